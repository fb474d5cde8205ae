// Helpers shared by the read and write sides of the table module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbf_table.h"

namespace dbf_detail {

// The bytes of a field inside the record buffer: a field that runs past the
// end of the record is cut there, one that starts at or past it is empty.
struct FieldSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
};

inline FieldSpan field_span(const DbfTable& table, const DbfField& field) {
    const std::size_t record_length = table.record.size();
    const std::size_t offset = field.offset();
    if (offset >= record_length) return {record_length, 0};
    const std::size_t room = record_length - offset;
    return {offset, field.length() < room ? field.length() : room};
}

// The descriptor of field n (counted from 1), or nullptr when out of range.
inline const DbfField* field_at(const DbfTable& table, int n) {
    if (n <= 0 || n > table.field_count) return nullptr;
    return &table.fields[static_cast<std::size_t>(n - 1)];
}

// Sets each field's offset: fields follow the deletion flag with no gaps.
// Offsets past the record are kept at the record's end, so they fit 16 bits.
void link_fields(DbfTable& table);

// Gives back the field array and record buffer (the field count drops to
// 0 with them) and forgets the stream.
void release(DbfTable& table);

// Sets memo_path and memo_kind of a table with memo fields (to the memo
// file found beside it, or the name it would have), or clears them. False
// when memory ran short.
bool find_memo(DbfTable& table);

// The memo file's name for a table of this version at table_path, in the
// case of the table's extension, and its kind.
std::string memo_name(const std::string& table_path, std::uint8_t version, DbfMemoKind& kind);

// Closes the memo file, if open, and forgets its name and layout.
void close_memo(DbfTable& table);

// Absolute file offset of record n (counted from 1), in 64 bits.
inline long record_offset(const DbfTable& table, std::uint32_t n) {
    return static_cast<long>(table.header.header_length) +
           static_cast<long>(n - 1) * table.header.record_length;
}

}  // namespace dbf_detail
