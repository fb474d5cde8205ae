// Memo files: finding the one beside a table, reading a memo text from it
// and appending one. Every read is bounded by the memo file's size,
// whatever a block number or a stored length says.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "dbf_internal.h"
#include "dbf_names.h"
#include "dbf_table.h"

namespace {

bool is_visual_foxpro(std::uint8_t version) {
    return version == 0x30 || version == 0x31 || version == 0x32;
}

bool is_foxpro(std::uint8_t version) {
    return version == 0xF5 || version == 0xFB || is_visual_foxpro(version);
}

// dBASE IV and 7 keep the block size in the .dbt header; dBASE III's is 512.
bool is_dbase4(std::uint8_t version) {
    return version == 0x7B || version == 0x8B || version == 0xCB || version == 0x8C ||
           version == 0x04;
}

std::uint32_t get32le(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put32le(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put32be(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

std::uint32_t get32be(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

DbfMemoKind kind_of_dbt(std::uint8_t version) {
    return is_dbase4(version) ? DBF_MEMO_DBT4 : DBF_MEMO_DBT3;
}

// Reads exactly size bytes at offset into out.
TableStatus read_at(std::FILE* stream, std::uint64_t offset, std::size_t size, std::string& out) {
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        out.clear();
        return DBF_NO_MEMORY;
    }
    if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0 ||
        (size > 0 && std::fread(out.data(), 1, size, stream) != size)) {
        out.clear();
        return DBF_BAD_MEMO;
    }
    return DBF_OK;
}

TableStatus open_memo(dbf_detail::TableData& table) {
    if (table.memo_stream != nullptr) return DBF_OK;
    std::error_code ec;
    // A FIFO would block the first read: only a regular file is a memo file.
    if (table.memo_path.empty() || !std::filesystem::is_regular_file(table.memo_path, ec))
        return DBF_NO_MEMO_FILE;
    // For update when the table is, so that dbf_put_memo writes through
    // the stream dbf_get_memo reads; read-only when only that is allowed.
    std::FILE* stream = table.read_only ? nullptr : std::fopen(table.memo_path.c_str(), "r+b");
    const bool writable = stream != nullptr;
    if (stream == nullptr) stream = std::fopen(table.memo_path.c_str(), "rb");
    if (stream == nullptr) return DBF_NO_MEMO_FILE;
    long size = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0) size = std::ftell(stream);
    if (size < 0) {
        std::fclose(stream);
        return DBF_NO_MEMO_FILE;
    }
    std::uint8_t head[22] = {};
    const std::size_t got =
        std::fseek(stream, 0, SEEK_SET) == 0 ? std::fread(head, 1, sizeof head, stream) : 0;
    // A header too short to hold the block size leaves it 0: every block
    // number then points outside the file.
    std::uint32_t block_size = 0;
    switch (table.memo_kind) {
        case DBF_MEMO_FPT:
            if (got >= 8) block_size = (static_cast<std::uint32_t>(head[6]) << 8) | head[7];
            break;
        case DBF_MEMO_DBT4:
            if (got >= 22) block_size = static_cast<std::uint32_t>(head[20] | (head[21] << 8));
            if (block_size == 0) block_size = 512;
            break;
        default:
            block_size = 512;
            break;
    }
    table.memo_stream = stream;
    table.memo_writable = writable;
    table.memo_size = static_cast<std::uint64_t>(size);
    table.memo_block_size = block_size;
    return DBF_OK;
}

// The block number in a memo field: 4 bytes little-endian in a Visual
// FoxPro field of width 4, else decimal digits with blanks (or NULs) around
// them. A blank field is block 0. False for anything else: the field then
// holds text, not a number.
bool block_number(const std::uint8_t* bytes, std::size_t size, bool binary, std::uint64_t& block) {
    block = 0;
    if (binary && size == 4) {
        block = get32le(bytes);
        return true;
    }
    const auto blank = [](std::uint8_t c) { return c == ' ' || c == 0; };
    std::size_t from = 0, to = size;
    while (from < to && blank(bytes[from])) ++from;
    while (to > from && blank(bytes[to - 1])) --to;
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return false;
        // Past any file this module can seek in: kept there, so that it
        // points outside the file without overflowing.
        if (block <= (std::uint64_t{1} << 40)) block = block * 10 + (bytes[i] - '0');
    }
    return true;
}

// A memo text: the bytes from at up to end, or up to the first NUL (with
// end_mark also 0x1A) before it. The pieces read start small and double,
// so a short text costs one small read and a length of gigabytes no more
// memory than the text. With exact, the bytes up to end are the block's
// own: a file that gives fewer is damaged.
TableStatus read_text(dbf_detail::TableData& table, std::uint64_t at, std::uint64_t end,
                      bool end_mark, bool exact, std::string& out) {
    if (std::fseek(table.memo_stream, static_cast<long>(at), SEEK_SET) != 0) return DBF_BAD_MEMO;
    // A first piece below the stream's buffer is served from it: the next
    // block's text is then often read already.
    std::size_t piece = 512;
    while (at < end) {
        const std::size_t held = out.size();
        // One byte past the limit tells a text that is too long.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>({piece, end - at, DBF_MEMO_TEXT_LIMIT + 1 - held}));
        try {
            out.resize(held + want);
        } catch (const std::bad_alloc&) {
            out.clear();
            return DBF_NO_MEMORY;
        }
        char* from = out.data() + held;
        const std::size_t got = std::fread(from, 1, want, table.memo_stream);
        std::size_t kept = got;
        if (const void* nul = std::memchr(from, '\0', kept))
            kept = static_cast<std::size_t>(static_cast<const char*>(nul) - from);
        if (const void* mark = end_mark ? std::memchr(from, 0x1A, kept) : nullptr)
            kept = static_cast<std::size_t>(static_cast<const char*>(mark) - from);
        out.resize(held + kept);
        if (out.size() > DBF_MEMO_TEXT_LIMIT) {
            out.clear();
            return DBF_MEMO_TOO_LONG;
        }
        if (kept < got) break;
        if (got < want) {
            if (!exact) break;
            out.clear();
            return DBF_BAD_MEMO;
        }
        at += got;
        piece = std::min<std::size_t>(piece * 2, 64 * 1024);
    }
    return DBF_OK;
}

}  // namespace

namespace dbf_detail {

std::string memo_name(const std::string& table_path, std::uint8_t version, DbfMemoKind& kind) {
    const bool fox = is_foxpro(version);
    kind = fox ? DBF_MEMO_FPT : kind_of_dbt(version);
    std::string name;
    // Its callers take a name that cannot be had as memory running out.
    if (dbf_sibling_name(table_path, fox ? ".fpt" : ".dbt", name) != DBF_OK) throw std::bad_alloc();
    return name;
}

bool find_memo(TableData& table) {
    close_memo(table);
    bool any = false;
    for (std::int16_t n = 1; n <= table.field_count && !any; ++n) any = dbf_is_memo_field(table, n);
    if (!any) return true;
    try {
        const bool fox = is_foxpro(table.header.version);
        // The version's own extension first, each in the table's case first.
        for (const char* e : {fox ? ".fpt" : ".dbt", fox ? ".dbt" : ".fpt"}) {
            std::string candidate;
            const TableStatus found = dbf_find_sibling(table.path, e, candidate);
            if (found == DBF_NO_MEMORY) return false;
            if (found == DBF_OK) {
                table.memo_path = std::move(candidate);
                table.memo_kind = e[1] == 'f' ? DBF_MEMO_FPT : kind_of_dbt(table.header.version);
                return true;
            }
        }
        table.memo_path = memo_name(table.path, table.header.version, table.memo_kind);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void close_memo(TableData& table) {
    if (table.memo_stream != nullptr) std::fclose(table.memo_stream);
    table.memo_stream = nullptr;
    table.memo_writable = false;
    table.memo_size = 0;
    table.memo_block_size = 0;
    table.memo_kind = DBF_MEMO_NONE;
    table.memo_path.clear();
}

bool dbf_is_memo_field(const TableData& table, int n) {
    const DbfField* field = dbf_detail::field_at(table, n);
    if (field == nullptr) return false;
    switch (field->type()) {
        case 'M':
        case 'G':
        case 'P':
            return true;
        case 'B':
            return !is_visual_foxpro(table.header.version);
        default:
            return false;
    }
}

}  // namespace dbf_detail

bool dbf_is_memo_field(const DbfTable& handle, int n) {
    return dbf_is_memo_field(dbf_detail::data(handle), n);
}

TableStatus dbf_get_memo(DbfTable& handle, int n, std::string& out) {
    auto& table = dbf_detail::data(handle);
    out.clear();
    if (!dbf_is_memo_field(table, n) || table.memo_kind == DBF_MEMO_NONE) return DBF_NOT_MEMO;
    const dbf_detail::FieldSpan span =
        dbf_detail::field_span(table, *dbf_detail::field_at(table, n));
    std::uint64_t block = 0;
    if (!block_number(table.record.data() + span.offset, span.size,
                      is_visual_foxpro(table.header.version), block))
        return DBF_NOT_BLOCK_NUMBER;
    if (block == 0) return DBF_OK;
    if (const TableStatus opened = open_memo(table); opened != DBF_OK) return opened;
    const std::uint64_t size = table.memo_size;
    if (table.memo_block_size == 0) return DBF_BAD_MEMO;
    const std::uint64_t at = block * table.memo_block_size;
    if (at >= size) return DBF_BAD_MEMO;

    std::string head;
    const std::size_t head_size = static_cast<std::size_t>(std::min<std::uint64_t>(8, size - at));
    if (const TableStatus s = read_at(table.memo_stream, at, head_size, head); s != DBF_OK)
        return s;
    const auto* h = reinterpret_cast<const std::uint8_t*>(head.data());
    if (table.memo_kind == DBF_MEMO_FPT) {
        // Type (1 text, 0 picture, 2 object: all given as stored), length.
        if (head_size < 8) return DBF_BAD_MEMO;
        const std::uint32_t length = get32be(h + 4);
        if (length > size - at - 8) return DBF_BAD_MEMO;
        return read_text(table, at + 8, at + 8 + length, false, true, out);
    }
    // dBASE IV blocks start FF FF 08 00 and a length that counts those 8
    // bytes (dBASE IV's own files show it); one cut before its length is
    // damaged. Other .dbt blocks are dBASE III text up to the end mark.
    if (head_size >= 4 && h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
        if (head_size < 8) return DBF_BAD_MEMO;
        const std::uint32_t length = get32le(h + 4);
        if (length < 8 || length > size - at) return DBF_BAD_MEMO;
        return read_text(table, at + 8, at + length, false, true, out);
    }
    return read_text(table, at, size, true, false, out);
}

TableStatus dbf_put_memo(DbfTable& handle, int n, std::string_view text) {
    auto& table = dbf_detail::data(handle);
    if (!dbf_is_memo_field(table, n) || table.memo_kind == DBF_MEMO_NONE) return DBF_NOT_MEMO;
    if (table.stream == nullptr || table.read_only) return DBF_WRITE_FAULT;
    const bool binary = is_visual_foxpro(table.header.version);
    const dbf_detail::FieldSpan span =
        dbf_detail::field_span(table, *dbf_detail::field_at(table, n));
    std::uint8_t* const field = table.record.data() + span.offset;
    // What dbf_get_memo would not give back whole is refused here.
    if (text.find('\0') != std::string_view::npos ||
        (table.memo_kind == DBF_MEMO_DBT3 && text.find('\x1A') != std::string_view::npos))
        return DBF_BAD_VALUE;
    if (text.size() > DBF_MEMO_TEXT_LIMIT) return DBF_MEMO_TOO_LONG;
    if (text.empty()) {
        std::fill(field, field + span.size,
                  static_cast<std::uint8_t>(binary && span.size == 4 ? 0 : ' '));
        return DBF_OK;
    }
    if (const TableStatus opened = open_memo(table); opened != DBF_OK) return opened;
    if (!table.memo_writable) return DBF_WRITE_FAULT;
    const std::uint64_t block_size = table.memo_block_size;
    if (block_size == 0) return DBF_BAD_MEMO;

    // The new blocks go after the last one in use: the header's next free
    // block, or the file's end when a writer left blocks past it, never
    // into the header.
    std::uint8_t head[8] = {};
    if (std::fseek(table.memo_stream, 0, SEEK_SET) != 0 ||
        std::fread(head, 1, sizeof head, table.memo_stream) != sizeof head)
        return DBF_BAD_MEMO;
    const bool fox = table.memo_kind == DBF_MEMO_FPT;
    std::uint64_t block = fox ? get32be(head) : get32le(head);
    block = std::max({block, (table.memo_size + block_size - 1) / block_size,
                      (512 + block_size - 1) / block_size});

    // The block number in the field's own form, checked before anything
    // is written.
    std::string number;
    if (binary && span.size == 4) {
        if (block > 0xFFFFFFFFu) return DBF_BAD_MEMO;
        number.resize(4);
        put32le(reinterpret_cast<std::uint8_t*>(number.data()), static_cast<std::uint32_t>(block));
    } else {
        // Not std::to_string: its digit table would be a unique symbol the
        // shared library exports.
        char digits[24];
        const int length =
            std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(block));
        number.assign(digits, static_cast<std::size_t>(length));
        if (number.size() > span.size) return DBF_BAD_MEMO;
        number.insert(0, span.size - number.size(), ' ');
    }

    std::string bytes;
    try {
        const std::size_t lead = table.memo_kind == DBF_MEMO_DBT3 ? 0 : 8;
        const std::size_t tail = table.memo_kind == DBF_MEMO_DBT3 ? 2 : 0;
        const std::size_t used = lead + text.size() + tail;
        bytes.assign(static_cast<std::size_t>((used + block_size - 1) / block_size * block_size),
                     '\0');
        auto* b = reinterpret_cast<std::uint8_t*>(bytes.data());
        if (table.memo_kind == DBF_MEMO_FPT) {
            put32be(b, 1);  // text
            put32be(b + 4, static_cast<std::uint32_t>(text.size()));
        } else if (table.memo_kind == DBF_MEMO_DBT4) {
            b[0] = 0xFF;
            b[1] = 0xFF;
            b[2] = 0x08;
            b[3] = 0x00;
            put32le(b + 4, static_cast<std::uint32_t>(text.size() + 8));
        }
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(lead));
        if (tail != 0) {
            bytes[lead + text.size()] = '\x1A';
            bytes[lead + text.size() + 1] = '\x1A';
        }
    } catch (const std::bad_alloc&) {
        return DBF_NO_MEMORY;
    }
    const std::uint64_t at = block * block_size;
    const std::uint64_t end = at + bytes.size();
    const std::uint64_t next = end / block_size;
    if (next > 0xFFFFFFFFu || end > static_cast<std::uint64_t>(std::numeric_limits<long>::max()))
        return DBF_BAD_MEMO;
    std::uint8_t next_bytes[4];
    if (fox)
        put32be(next_bytes, static_cast<std::uint32_t>(next));
    else
        put32le(next_bytes, static_cast<std::uint32_t>(next));
    // The text first, then the header that hands its blocks out: a failure
    // between leaves blocks no one points to, never a text overwritten.
    const bool flush = !table.buffered;
    const bool written =
        std::fseek(table.memo_stream, static_cast<long>(at), SEEK_SET) == 0 &&
        std::fwrite(bytes.data(), 1, bytes.size(), table.memo_stream) == bytes.size() &&
        (!flush || std::fflush(table.memo_stream) == 0) &&
        std::fseek(table.memo_stream, 0, SEEK_SET) == 0 &&
        std::fwrite(next_bytes, 1, 4, table.memo_stream) == 4 &&
        (!flush || std::fflush(table.memo_stream) == 0);
    if (!written) return DBF_WRITE_FAULT;
    table.memo_size = std::max(table.memo_size, end);
    std::copy(number.begin(), number.end(), field);
    return DBF_OK;
}
