// The input bytes are a table file. It is opened, walked and closed through
// the read side of the table module, and every result is checked against
// what the bytes themselves say: the open status, the outcome of each
// dbf_goto, and the exact bytes and type letter of every field. The file
// must be byte for byte unchanged afterwards.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "table/dbf_table.h"

namespace {

// Field copies checked per input; the walk stops at whichever comes first,
// this budget or the end of the file, so one input stays fast.
constexpr std::size_t kFieldChecks = 1 << 14;

unsigned get16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// What the bytes announce, read without the module's help.
struct Expected {
    const std::uint8_t* data;
    std::size_t size;
    TableStatus open = DBF_NOT_DBASE;
    std::uint32_t count = 0;
    std::uint64_t header_length = 0;
    std::uint64_t record_length = 0;
    unsigned field_count = 0;
    std::vector<std::uint64_t> start;  // field's place in the record, not cut
    std::vector<std::uint8_t> length;
    std::vector<char> type;

    Expected(const std::uint8_t* d, std::size_t n) : data(d), size(n) {
        if (size < 12) return;
        const bool version_ok = data[0] == 0x03 || data[0] == 0x83;
        count = static_cast<std::uint32_t>(data[4] | (data[5] << 8) | (data[6] << 16)) |
                (static_cast<std::uint32_t>(data[7]) << 24);
        header_length = get16(data + 8);
        record_length = get16(data + 10);
        if (!version_ok || data[2] == 0 || header_length < 33 || record_length == 0) return;
        field_count = ((header_length - 33) >> 5) & 0xFF;
        if (field_count > 0 && size < 32 + 32 * field_count) return;
        open = DBF_OK;
        std::uint64_t at = 1;
        for (unsigned i = 0; i < field_count; ++i) {
            const std::uint8_t* d = data + 32 + 32 * i;
            start.push_back(at);
            length.push_back(d[16]);
            type.push_back(static_cast<char>(d[11]));
            at += d[16];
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
    const char type = dbf_get_field(table, static_cast<std::int16_t>(n), out);
    if (n < 1 || static_cast<unsigned>(n) > want.field_count) {
        FUZZ_CHECK(type == 0);
        FUZZ_CHECK(out[0] == '\0');
        FUZZ_CHECK(std::memcmp(out + 1, garbage.data(), DBF_TEXT_SIZE - 1) == 0);
        return;
    }
    const std::size_t i = static_cast<std::size_t>(n - 1);
    FUZZ_CHECK(type == want.type[i]);
    std::size_t size = 0;
    if (want.start[i] < want.record_length)
        size = std::min<std::uint64_t>(want.length[i], want.record_length - want.start[i]);
    FUZZ_CHECK(out[size] == '\0');
    FUZZ_CHECK(std::memcmp(out + size + 1, garbage.data(), DBF_TEXT_SIZE - size - 1) == 0);
    if (record == 0) return;
    const std::uint64_t at = want.record_end(record - 1) + want.start[i];
    FUZZ_CHECK(std::memcmp(out, want.data + at, size) == 0);
}

void check_record(DbfTable& table, const Expected& want, std::uint32_t n, char* out) {
    const std::uint32_t before = table.current_record;
    const TableStatus status = dbf_goto(table, n);
    if (n == 0 || n > want.count) {
        FUZZ_CHECK(status == DBF_BAD_RECORD);
        FUZZ_CHECK(table.current_record == before);
        return;
    }
    if (!want.holds(n)) {
        FUZZ_CHECK(status == DBF_READ_FAULT);
        FUZZ_CHECK(table.current_record == before);
        return;
    }
    FUZZ_CHECK(status == DBF_OK);
    FUZZ_CHECK(table.current_record == n);
    for (int f = 0; f <= static_cast<int>(want.field_count) + 1; ++f)
        check_field(table, want, n, f, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile scratch;
    scratch.write(data, size);
    const Expected want(data, size);

    DbfTable table;
    table.path = scratch.path();
    const TableStatus opened = dbf_open(table);
    FUZZ_CHECK(opened == want.open);
    if (opened != DBF_OK) {
        FUZZ_CHECK(table.state == TABLE_CLOSED);
        FUZZ_CHECK(table.stream == nullptr);
    } else {
        FUZZ_CHECK(table.state == TABLE_OPEN);
        FUZZ_CHECK(table.field_count == want.field_count);
        FUZZ_CHECK(table.header.record_count == want.count);
        FUZZ_CHECK(table.current_record == 0);
        // Heap-allocated to its exact size, so a copy one byte too long shows.
        const std::unique_ptr<char[]> out(new char[DBF_TEXT_SIZE]);
        for (int f = 0; f <= static_cast<int>(want.field_count) + 1; ++f)
            check_field(table, want, 0, f, out.get());

        const std::uint64_t per_record = want.field_count + 2u;
        const std::uint64_t walk = std::min<std::uint64_t>(
            want.count, std::max<std::uint64_t>(1, kFieldChecks / per_record));
        for (std::uint32_t n = 1; n <= walk; ++n) {
            check_record(table, want, n, out.get());
            if (table.current_record != n) break;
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
        FUZZ_CHECK(table.state == TABLE_CLOSED);
    }

    const std::vector<std::uint8_t> after = scratch.read();
    FUZZ_CHECK(after.size() == size);
    FUZZ_CHECK(size == 0 || std::memcmp(after.data(), data, size) == 0);
    return 0;
}
