// The input bytes are a table file, and after a mark its memo file. It is
// opened, walked and closed through the read side of the table module, and
// every result is checked against what the bytes themselves say: the open
// status, the outcome of each dbf_goto, and the exact bytes and type letter
// of every field, and the status and text of every memo field, from a
// model of the memo files of its own. The table must be byte for byte
// unchanged afterwards.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "table/dbf_table.h"

namespace {

// Field copies checked per input; the walk stops at whichever comes first,
// this budget or the end of the file, so one input stays fast.
constexpr std::size_t kFieldChecks = 1 << 14;
// Memo texts read for the first this many records (each may read the whole
// memo file).
constexpr std::uint32_t kMemoRecords = 16;
// An input holding this is a table and, after the mark, its memo file.
constexpr std::string_view kMemoMark = "<<memo>>";

unsigned get16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

// A descriptor as the bytes give it: its type, width byte and byte 17.
struct Descriptor {
    char type;
    unsigned low, high;
};

// What the bytes announce, read without the module's help: the header form
// from the version byte (dBASE II's 16-byte descriptors from byte 8, dBASE
// 7's 48-byte ones from byte 68, else 32-byte ones from byte 32); the
// descriptors up to a 0x0D where one would start, or as many as the header
// length holds, at most 255.
struct Expected {
    const std::uint8_t* data;
    std::size_t size;
    TableStatus open = DBF_NOT_DBASE;
    std::uint32_t count = 0;
    std::uint64_t header_length = 0;
    std::uint64_t record_length = 0;
    unsigned field_count = 0;
    std::vector<std::uint64_t> start;  // field's place in the record, not cut
    std::vector<unsigned> length;
    std::vector<char> type;

    // False when the file ends inside a descriptor.
    bool descriptors(std::size_t first, std::size_t step, std::vector<Descriptor>& out) const {
        out.clear();
        const std::size_t held = std::min<std::size_t>(size, header_length);
        for (std::size_t at = first; at + step <= header_length && out.size() < 255; at += step) {
            if (at < held && data[at] == 0x0D) break;
            if (at + step > held) return false;
            const std::uint8_t* d = data + at;
            if (step == 16)
                out.push_back({static_cast<char>(d[11]), d[12], d[15]});
            else if (step == 48)
                out.push_back({static_cast<char>(d[32]), d[33], d[34]});
            else
                out.push_back({static_cast<char>(d[11]), d[16], d[17]});
        }
        return true;
    }

    static std::uint64_t sum(const std::vector<Descriptor>& fields, bool wide) {
        std::uint64_t n = 1;
        for (const Descriptor& f : fields) n += f.low + (wide && f.type == 'C' ? f.high * 256 : 0);
        return n;
    }

    Expected(const std::uint8_t* d, std::size_t n) : data(d), size(n) {
        if (size < 12) return;
        const std::uint8_t v = data[0];
        std::size_t step = 0;
        if (v == 0x02) step = 16;
        if (v == 0x04 || v == 0x8C) step = 48;
        for (const std::uint8_t w : {0x03, 0x83, 0x7B, 0x8B, 0xCB, 0xF5, 0xFB, 0x30, 0x31, 0x32})
            if (v == w) step = 32;
        if (step == 0) return;
        if (step == 16) {
            count = get16(data + 1);
            record_length = get16(data + 6);
            header_length = 521;
            if (record_length == 0) return;
        } else {
            count = get32(data + 4);
            header_length = get16(data + 8);
            record_length = get16(data + 10);
            if (data[2] == 0 || header_length < 33 || record_length == 0) return;
        }
        std::vector<Descriptor> fields;
        if (step == 48) {
            const bool fits = header_length >= 68 && size >= 68 && descriptors(68, 48, fields) &&
                              (v == 0x8C || sum(fields, false) == record_length);
            if (!fits && v == 0x8C) return;
            if (!fits) step = 32;
        }
        if (step == 16 && !descriptors(8, 16, fields)) return;
        if (step == 32 && !descriptors(32, 32, fields)) return;
        // Byte 17 widens C fields only when the record length says so.
        const bool wide =
            step == 32 && sum(fields, false) != record_length && sum(fields, true) == record_length;
        open = DBF_OK;
        field_count = static_cast<unsigned>(fields.size());
        std::uint64_t at = 1;
        for (const Descriptor& f : fields) {
            start.push_back(at);
            const unsigned width = f.low + (wide && f.type == 'C' ? f.high * 256 : 0);
            length.push_back(width);
            type.push_back(f.type);
            at += width;
        }
    }

    std::uint64_t record_end(std::uint64_t n) const { return header_length + n * record_length; }
    bool holds(std::uint64_t n) const { return record_end(n) <= size; }
};

// Field n as dbf_get_field must give it for record `record` (0: buffer
// contents undefined, only the bounds are checked).
void check_field(const DbfTable& table, const Expected& want, std::uint32_t record, int n,
                 char* out) {
    static const std::vector<char> garbage(DBF_TEXT_SIZE, '\xA5');
    std::memcpy(out, garbage.data(), DBF_TEXT_SIZE);
    const char type = dbf_get_field(table, n, out);
    if (n < 1 || static_cast<unsigned>(n) > want.field_count) {
        FUZZ_CHECK(type == 0);
        FUZZ_CHECK(out[0] == '\0');
        FUZZ_CHECK(std::memcmp(out + 1, garbage.data(), DBF_TEXT_SIZE - 1) == 0);
        return;
    }
    const std::size_t i = static_cast<std::size_t>(n - 1);
    FUZZ_CHECK(type == want.type[i]);
    std::size_t whole = 0;
    if (want.start[i] < want.record_length)
        whole = std::min<std::uint64_t>(want.length[i], want.record_length - want.start[i]);
    // dbf_get_field gives at most 255 bytes, dbf_get_text all of them.
    const std::size_t size = std::min<std::size_t>(whole, DBF_TEXT_SIZE - 1);
    FUZZ_CHECK(out[size] == '\0');
    FUZZ_CHECK(std::memcmp(out + size + 1, garbage.data(), DBF_TEXT_SIZE - size - 1) == 0);
    std::string text = "stale";
    FUZZ_CHECK(dbf_get_text(table, n, text) == type);
    FUZZ_CHECK(text.size() == whole);
    FUZZ_CHECK(std::memcmp(text.data(), out, size) == 0);
    if (record == 0) return;
    const std::uint64_t at = want.record_end(record - 1) + want.start[i];
    FUZZ_CHECK(std::memcmp(text.data(), want.data + at, whole) == 0);
}

bool is_visual_foxpro(std::uint8_t v) {
    return v == 0x30 || v == 0x31 || v == 0x32;
}

// A memo text as the bytes give it.
struct MemoText {
    TableStatus status = DBF_OK;
    std::string text;
};

MemoText memo_outcome(TableStatus status) {
    return {status, {}};
}

// The text up to its first NUL (and, with end_mark, its first 0x1A).
MemoText memo_text(std::string_view bytes, bool end_mark) {
    std::size_t end = bytes.find('\0');
    if (end_mark) end = std::min(end, bytes.find('\x1A'));
    bytes = bytes.substr(0, end);
    if (bytes.size() > DBF_MEMO_TEXT_LIMIT) return memo_outcome(DBF_MEMO_TOO_LONG);
    return {DBF_OK, std::string(bytes)};
}

// Field i of record n as a memo field reads it, from the table's bytes and
// the memo file's (memo: nullptr for none): the field's digits, or its 4
// bytes in Visual FoxPro, name a block; the version names the memo file's
// layout (FoxPro's, dBASE IV's, else dBASE III's).
MemoText expected_memo(const Expected& want, std::uint32_t n, std::size_t i,
                       const std::string_view* memo) {
    const std::uint8_t v = want.data[0];
    std::size_t width = 0;
    if (want.start[i] < want.record_length)
        width = std::min<std::uint64_t>(want.length[i], want.record_length - want.start[i]);
    const std::uint8_t* field = want.data + want.record_end(n - 1) + want.start[i];
    std::uint64_t block = 0;
    if (is_visual_foxpro(v) && width == 4) {
        block = get32(field);
    } else {
        const std::string_view digits =
            std::string_view(reinterpret_cast<const char*>(field), width);
        const std::size_t first = digits.find_first_not_of(std::string_view(" \0", 2));
        const std::size_t last = digits.find_last_not_of(std::string_view(" \0", 2));
        for (std::size_t k = first; first != std::string_view::npos && k <= last; ++k) {
            if (digits[k] < '0' || digits[k] > '9') return memo_outcome(DBF_NOT_BLOCK_NUMBER);
            block = std::min<std::uint64_t>(block * 10 + (digits[k] - '0'), std::uint64_t{1} << 40);
        }
    }
    if (block == 0) return {};
    if (memo == nullptr) return memo_outcome(DBF_NO_MEMO_FILE);
    const std::string_view m = *memo;
    const auto* b = reinterpret_cast<const std::uint8_t*>(m.data());
    const bool fox = v == 0xF5 || v == 0xFB || is_visual_foxpro(v);
    const bool dbase4 = v == 0x7B || v == 0x8B || v == 0xCB || v == 0x8C || v == 0x04;
    std::uint64_t block_size = 512;
    if (fox) block_size = m.size() >= 8 ? (b[6] << 8 | b[7]) : 0;
    if (dbase4 && m.size() >= 22 && (b[20] | b[21]) != 0) block_size = b[20] | (b[21] << 8);
    if (block_size == 0 || block * block_size >= m.size()) return memo_outcome(DBF_BAD_MEMO);
    const std::size_t at = static_cast<std::size_t>(block * block_size);
    const std::string_view rest = m.substr(at);
    if (fox) {
        if (rest.size() < 8) return memo_outcome(DBF_BAD_MEMO);
        const std::uint64_t length =
            std::uint64_t{b[at + 4]} << 24 | b[at + 5] << 16 | b[at + 6] << 8 | b[at + 7];
        if (8 + length > rest.size()) return memo_outcome(DBF_BAD_MEMO);
        return memo_text(rest.substr(8, length), false);
    }
    if (rest.substr(0, 4) == std::string_view("\xFF\xFF\x08\x00", 4)) {
        if (rest.size() < 8) return memo_outcome(DBF_BAD_MEMO);
        const std::uint64_t length = get32(b + at + 4);
        if (length < 8 || length > rest.size()) return memo_outcome(DBF_BAD_MEMO);
        return memo_text(rest.substr(8, length - 8), false);
    }
    return memo_text(rest, true);
}

// Every memo field of record n, the buffered one: exactly the status and
// text the bytes give.
void check_memos(DbfTable& table, const Expected& want, std::uint32_t n,
                 const std::string_view* memo) {
    for (int f = 0; f <= static_cast<int>(want.field_count) + 1; ++f) {
        std::string text = "stale";
        const TableStatus status = dbf_get_memo(table, f, text);
        const std::size_t i = static_cast<std::size_t>(f - 1);
        const bool memo_field =
            f >= 1 && static_cast<unsigned>(f) <= want.field_count &&
            (want.type[i] == 'M' || want.type[i] == 'G' || want.type[i] == 'P' ||
             (want.type[i] == 'B' && !is_visual_foxpro(want.data[0])));
        FUZZ_CHECK(dbf_is_memo_field(table, f) == memo_field);
        if (!memo_field) {
            FUZZ_CHECK(status == DBF_NOT_MEMO);
            FUZZ_CHECK(text.empty());
            continue;
        }
        const MemoText expected = expected_memo(want, n, i, memo);
        FUZZ_CHECK(status == expected.status);
        FUZZ_CHECK(text == expected.text);
    }
}

void check_record(DbfTable& table, const Expected& want, std::uint32_t n, char* out) {
    const std::uint32_t before = dbf_current_record(table);
    const TableStatus status = dbf_goto(table, n);
    if (n == 0 || n > want.count) {
        FUZZ_CHECK(status == DBF_BAD_RECORD);
        FUZZ_CHECK(dbf_current_record(table) == before);
        return;
    }
    if (!want.holds(n)) {
        FUZZ_CHECK(status == DBF_READ_FAULT);
        FUZZ_CHECK(dbf_current_record(table) == before);
        return;
    }
    FUZZ_CHECK(status == DBF_OK);
    FUZZ_CHECK(dbf_current_record(table) == n);
    for (int f = 0; f <= static_cast<int>(want.field_count) + 1; ++f)
        check_field(table, want, n, f, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile scratch;
    // Bytes after the first kMemoMark are the memo file beside the table.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t mark = input.find(kMemoMark);
    const bool memo_file = mark != std::string_view::npos;
    const std::size_t table_size = memo_file ? mark : size;
    const std::string_view memo =
        memo_file ? input.substr(mark + kMemoMark.size()) : std::string_view();
    scratch.write(data, table_size);
    const Expected want(data, table_size);

    DbfTable table;
    dbf_set_path(table, scratch.path());
    const TableStatus opened = dbf_open(table);
    FUZZ_CHECK(opened == want.open);
    if (opened != DBF_OK) {
        FUZZ_CHECK(dbf_state(table) == TABLE_CLOSED);
        FUZZ_CHECK(!has_file(table));
    } else {
        FUZZ_CHECK(dbf_state(table) == TABLE_OPEN);
        FUZZ_CHECK(static_cast<unsigned>(dbf_field_count(table)) == want.field_count);
        FUZZ_CHECK(dbf_record_count(table) == want.count);
        FUZZ_CHECK(dbf_current_record(table) == 0);
        const std::string memo_path = dbf_memo_path(table);
        FUZZ_CHECK(memo_path.empty() == (dbf_memo_kind(table) == DBF_MEMO_NONE));
        if (memo_file && !memo_path.empty()) {
            std::FILE* f = std::fopen(memo_path.c_str(), "wb");
            FUZZ_CHECK(f != nullptr);
            FUZZ_CHECK(memo.empty() || std::fwrite(memo.data(), 1, memo.size(), f) == memo.size());
            FUZZ_CHECK(std::fclose(f) == 0);
        }
        // Heap-allocated to its exact size, so a copy one byte too long shows.
        const std::unique_ptr<char[]> out(new char[DBF_TEXT_SIZE]);
        for (int f = 0; f <= static_cast<int>(want.field_count) + 1; ++f)
            check_field(table, want, 0, f, out.get());

        const std::uint64_t per_record = want.field_count + 2u;
        const std::uint64_t walk = std::min<std::uint64_t>(
            want.count, std::max<std::uint64_t>(1, kFieldChecks / per_record));
        for (std::uint32_t n = 1; n <= walk; ++n) {
            check_record(table, want, n, out.get());
            if (dbf_current_record(table) != n) break;
            if (n <= kMemoRecords && !memo_path.empty())
                check_memos(table, want, n, memo_file ? &memo : nullptr);
        }
        // The edges the walk may not reach: the last complete record, the one
        // after it, the last announced one and the ones out of range.
        if (want.size >= want.header_length) {
            const std::uint64_t complete = (want.size - want.header_length) / want.record_length;
            if (complete >= 1 && complete <= want.count)
                check_record(table, want, static_cast<std::uint32_t>(complete), out.get());
            if (complete < want.count)
                check_record(table, want, static_cast<std::uint32_t>(complete + 1), out.get());
        }
        check_record(table, want, want.count, out.get());
        check_record(table, want, 0, out.get());
        if (want.count < UINT32_MAX) check_record(table, want, want.count + 1, out.get());

        FUZZ_CHECK(dbf_close(table) == DBF_OK);
        FUZZ_CHECK(dbf_state(table) == TABLE_CLOSED);
        FUZZ_CHECK(dbf_memo_path(table).empty() && !has_file(table));
        if (!memo_path.empty()) std::remove(memo_path.c_str());
    }

    const std::vector<std::uint8_t> after = scratch.read();
    FUZZ_CHECK(after.size() == table_size);
    FUZZ_CHECK(table_size == 0 || std::memcmp(after.data(), data, table_size) == 0);
    return 0;
}
