// The structure of a question bank, shared by the programs that write one:
// stem, options a) to e), the selection mark (a logical field: T, t, Y or y
// selects) and the answer letter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "table/dbf_table.h"

namespace question_table {

struct Column {
    const char* name;
    char type;
    std::uint8_t width;
};

inline constexpr Column kColumns[] = {
    {"STEM", 'C', 254},  {"OPT_A", 'C', 100}, {"OPT_B", 'C', 100}, {"OPT_C", 'C', 100},
    {"OPT_D", 'C', 100}, {"OPT_E", 'C', 100}, {"USE", 'L', 1},     {"ANSWER", 'C', 1},
};
inline constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];

// dbf_create_like copies the structure of an open table and reads nothing
// of it but its header, field count and descriptors; so the structure is
// described here in memory, with no file behind it.
inline DbfTable structure() {
    DbfTable t;
    t.state = TABLE_OPEN;
    t.header.version = 0x03;
    t.header.month = 1;
    t.header.day = 1;
    t.header.record_length = 1;
    for (const Column& c : kColumns) {
        DbfField f;
        std::memcpy(f.raw.data(), c.name, std::min<std::size_t>(std::strlen(c.name), 10));
        f.raw[11] = static_cast<std::uint8_t>(c.type);
        f.raw[16] = c.width;
        t.fields.push_back(f);
        t.header.record_length = static_cast<std::uint16_t>(t.header.record_length + c.width);
    }
    t.field_count = kColumnCount;
    t.header.header_length = static_cast<std::uint16_t>(33 + 32 * kColumnCount);
    return t;
}

// Puts text into field n (counted from 1) of the record buffer, cut to the
// field's width and padded with blanks.
inline void put_text(DbfTable& table, int n, const char* text, std::size_t length) {
    char field[DBF_TEXT_SIZE];
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text, std::min<std::size_t>(length, kColumns[n - 1].width));
    dbf_put_field(table, static_cast<std::int16_t>(n), field);
}

}  // namespace question_table
