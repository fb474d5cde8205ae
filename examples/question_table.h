// The structure of a question bank, shared by the programs that write one:
// stem, options a) to e), the selection mark (a logical field: T, t, Y or y
// selects) and the answer letter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "model/question_fields.h"
#include "table/dbf_table.h"

namespace question_bank {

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
// The columns stand where the program looks for each part of a question.
static_assert(kColumnCount == question_fields::kAnswer);
static_assert(kColumns[question_fields::kStem - 1].width == 254);
static_assert(kColumns[question_fields::option_field(1) - 1].width == 100 &&
              kColumns[question_fields::option_field(question_fields::kOptionCount) - 1].width ==
                  100);
static_assert(kColumns[question_fields::kMark - 1].type == 'L');
static_assert(kColumns[question_fields::kAnswer - 1].width == 1);

// Creates the table at path with the question bank's fields.
inline TableStatus create(DbfTable& table, const char* path) {
    if (const TableStatus s = dbf_set_path(table, path); s != DBF_OK) return s;
    DbfFieldSpec fields[kColumnCount];
    for (int i = 0; i < kColumnCount; ++i)
        fields[i] = {kColumns[i].name, kColumns[i].type, kColumns[i].width, 0};
    return dbf_create(table, fields, kColumnCount);
}

// Puts text into field n (counted from 1) of the record buffer, cut to the
// field's width and padded with blanks.
inline void put_text(DbfTable& table, int n, const char* text, std::size_t length) {
    char field[DBF_TEXT_SIZE];
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text, std::min<std::size_t>(length, kColumns[n - 1].width));
    dbf_put_field(table, n, field);
}

}  // namespace question_bank
