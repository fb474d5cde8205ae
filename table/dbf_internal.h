// The table's insides, shared by the read and write sides of the module and
// never installed: a DbfTable holds a TableData, and every call starts by
// taking it (dbf_detail::data).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dbf_table.h"

inline constexpr std::size_t DBF_HEADER_SIZE = 12;
inline constexpr std::size_t DBF_DESCRIPTOR_SIZE = 32;

// The first 12 bytes of the file, decoded. dbf_decode_header and
// dbf_encode_header are the only places that touch those raw bytes.
struct DbfHeader {
    std::uint8_t version = 0;
    std::uint8_t year = 0;  // years since 1900, kept in 8 bits
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint32_t record_count = 0;
    std::uint16_t header_length = 0;
    std::uint16_t record_length = 0;  // deletion flag included
};

DbfHeader dbf_decode_header(const std::uint8_t* bytes);
void dbf_encode_header(const DbfHeader& header, std::uint8_t* bytes);

// One field descriptor in the 32-byte file form of dBASE III, IV and FoxPro
// (the 16-byte descriptors of dBASE II and the 48-byte ones of dBASE 7 are
// turned into this form at open). Bytes 12 and 13 hold, in memory, the
// field's offset inside the record (16-bit little-endian). Byte 17 of a C
// field is the high byte of its width, as FoxPro and Clipper write a C field
// wider than 255; at open it is kept only when the table's record length
// shows its C fields are wide, and is set to 0 otherwise (a C field has no
// decimals). The other bytes are carried as the file had them.
struct DbfField {
    std::array<std::uint8_t, DBF_DESCRIPTOR_SIZE> raw{};

    char type() const { return static_cast<char>(raw[11]); }
    std::uint16_t length() const {
        // Without a branch: this is on the path of every field read.
        const unsigned high = raw[17] & (0u - static_cast<unsigned>(raw[11] == 'C'));
        return static_cast<std::uint16_t>(raw[16] | (high << 8));
    }
    std::uint16_t offset() const { return static_cast<std::uint16_t>(raw[12] | (raw[13] << 8)); }
    void set_offset(std::uint16_t at) {
        raw[12] = static_cast<std::uint8_t>(at & 0xFF);
        raw[13] = static_cast<std::uint8_t>(at >> 8);
    }
};

namespace dbf_detail {

struct TableData {
    std::string path;  // given by dbf_set_path or dbf_open
    std::FILE* stream = nullptr;
    // The buffer of a new table's stream: larger than stdio's own, so that
    // records written many at once go in few system calls. Freed only once
    // the stream is closed.
    std::unique_ptr<char[]> stream_buffer;
    // Where the stream stands after the record put_record wrote last, while
    // nothing else has moved it since; -1 when that is not known. The next
    // record written there needs no seek (a seek of a stream open for
    // update also reads a block, to fill its buffer).
    mutable long written_to = -1;
    // Set by dbf_open when the file could be opened for reading only: every
    // write then gives DBF_WRITE_FAULT and the file stays as it was.
    bool read_only = false;
    std::uint32_t current_record = 0;
    TableState state = TABLE_CLOSED;
    std::uint8_t field_count = 0;
    DbfHeader header;
    // Header byte 28 (dBASE IV: production index; Visual FoxPro: 0x01 index,
    // 0x02 memo, 0x04 database container) and byte 29, the language driver
    // (code page) ID.
    std::uint8_t table_flags = 0;
    std::uint8_t language_driver = 0;
    // Size of the descriptors in the file: 16 (dBASE II, FoxBASE), 32 or 48
    // (dBASE 7).
    std::uint8_t descriptor_size = DBF_DESCRIPTOR_SIZE;
    // Set by dbf_open for a table with memo fields: the memo file found
    // beside the table, or the name it would have; opened on first use.
    std::string memo_path;
    DbfMemoKind memo_kind = DBF_MEMO_NONE;
    std::FILE* memo_stream = nullptr;
    // The memo stream was opened for update: dbf_put_memo may write to it.
    bool memo_writable = false;
    // dbf_buffer_writes: writes stay in the streams' buffers until they
    // fill, a flush, or dbf_close.
    bool buffered = false;
    std::uint64_t memo_size = 0;
    std::uint32_t memo_block_size = 0;
    std::vector<DbfField> fields;
    std::vector<std::uint8_t> record;  // the current record, deletion flag first
    // Read-ahead for dbf_goto: the file bytes from window_start on, of which
    // the first window_fill are valid. It serves only while the table is
    // TABLE_OPEN; whatever writes to the file sets TABLE_CHANGED before the
    // next dbf_goto, and from then on every record is read from the file.
    std::vector<std::uint8_t> window;
    long window_start = 0;
    std::size_t window_fill = 0;
};

// A DbfTable gets its TableData when it is first given a path or created;
// until then, and once moved from, it has none, and reads as a closed table.
struct Access {
    static TableData* get(const DbfTable& handle) { return handle.data_.get(); }
    static std::unique_ptr<TableData>& slot(DbfTable& handle) { return handle.data_; }
};

// What a table without its own TableData reads as: closed, no path, no
// fields. Never written: every call that changes a table returns before it
// would for a closed one, dbf_open and dbf_close at once for one without a
// TableData. An object, not a call, so that the calls on the record path
// stay leaf functions.
extern TableData closed_table;

inline const TableData& data(const DbfTable& handle) {
    const TableData* table = Access::get(handle);
    return table != nullptr ? *table : closed_table;
}
inline TableData& data(DbfTable& handle) {
    TableData* table = Access::get(handle);
    return table != nullptr ? *table : closed_table;
}
// The table's own TableData, made when it has none; nullptr when memory is
// short. For the calls that give a table its path or its file.
TableData* make(DbfTable& handle);

// The module's own calls of its public calls, on the TableData: the same
// names, found by argument-dependent lookup.
bool dbf_is_memo_field(const TableData& table, int n);
bool dbf_is_table_file(const TableData& table, const std::string& path);
TableStatus dbf_create_like(const TableData& source, DbfTable& target);

// The bytes of a field inside the record buffer: a field that runs past the
// end of the record is cut there, one that starts at or past it is empty.
struct FieldSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
};

inline FieldSpan field_span(const TableData& table, const DbfField& field) {
    const std::size_t record_length = table.record.size();
    const std::size_t offset = field.offset();
    if (offset >= record_length) return {record_length, 0};
    const std::size_t room = record_length - offset;
    return {offset, field.length() < room ? field.length() : room};
}

// The descriptor of field n (counted from 1), or nullptr when out of range.
inline const DbfField* field_at(const TableData& table, int n) {
    if (n <= 0 || n > table.field_count) return nullptr;
    return &table.fields[static_cast<std::size_t>(n - 1)];
}

// Sets each field's offset: fields follow the deletion flag with no gaps.
// Offsets past the record are kept at the record's end, so they fit 16 bits.
void link_fields(TableData& table);

// Gives back the field array and record buffer (the field count drops to
// 0 with them) and forgets the stream.
void release(TableData& table);

// Sets memo_path and memo_kind of a table with memo fields (to the memo
// file found beside it, or the name it would have), or clears them. False
// when memory ran short.
bool find_memo(TableData& table);

// The memo file's name for a table of this version at table_path, in the
// case of the table's extension, and its kind.
std::string memo_name(const std::string& table_path, std::uint8_t version, DbfMemoKind& kind);

// Closes the memo file, if open, and forgets its name and layout.
void close_memo(TableData& table);

// Absolute file offset of record n (counted from 1), in 64 bits.
inline long record_offset(const TableData& table, std::uint32_t n) {
    return static_cast<long>(table.header.header_length) +
           static_cast<long>(n - 1) * table.header.record_length;
}

}  // namespace dbf_detail
