#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dbf_internal.h"
#include "dbf_names.h"
#include "dbf_table.h"

static_assert(sizeof(DbfField) == DBF_DESCRIPTOR_SIZE);

namespace {

bool put(std::FILE* stream, const void* data, std::size_t size) {
    return size == 0 || std::fwrite(data, 1, size, stream) == size;
}

// The record buffer goes to the system at once, so that a full disk is
// reported by the call that wrote the record, not by a later one; unless
// the caller asked for buffered writes.
bool put_record(dbf_detail::TableData& table, long offset) {
    const bool there = table.written_to == offset;
    table.written_to = -1;
    if (!(there || std::fseek(table.stream, offset, SEEK_SET) == 0) ||
        !put(table.stream, table.record.data(), table.record.size()) ||
        (!table.buffered && std::fflush(table.stream) != 0))
        return false;
    table.written_to = offset + static_cast<long>(table.record.size());
    return true;
}

bool is_visual_foxpro(std::uint8_t version) {
    return version == 0x30 || version == 0x31 || version == 0x32;
}

// Visual FoxPro's header ends in 263 bytes naming the table's database
// container; zeros name none.
constexpr std::size_t kBacklinkSize = 263;

// An empty memo file of the kind: a 512-byte header whose next free block
// is the first after it, as each writer leaves a new one.
std::vector<std::uint8_t> empty_memo(DbfMemoKind kind, const std::string& memo_path) {
    std::vector<std::uint8_t> b(512, 0);
    if (kind == DBF_MEMO_FPT) {
        // Blocks of 64 bytes: the header is blocks 0 to 7. Big-endian.
        b[3] = 8;
        b[7] = 64;
    } else {
        b[0] = 1;
        if (kind == DBF_MEMO_DBT4) {
            // The table's name (8 bytes at most, no extension) and the
            // block size, as dBASE IV writes them.
            const std::string_view name = dbf_file_name(dbf_stem(memo_path)).substr(0, 8);
            std::copy(name.begin(), name.end(), b.begin() + 8);
            b[18] = 0x02;
            b[19] = 0x01;
            b[21] = 0x02;  // 512, little-endian
        }
    }
    return b;
}

}  // namespace

TableStatus dbf_create_like(const DbfTable& source, DbfTable& target) {
    return dbf_create_like(dbf_detail::data(source), target);
}

TableStatus dbf_detail::dbf_create_like(const TableData& source, DbfTable& handle) {
    if (source.state != TABLE_OPEN && source.state != TABLE_CHANGED) return DBF_CANT_OPEN;
    if (source.fields.size() < source.field_count) return DBF_CANT_OPEN;
    TableData* const made = make(handle);
    if (made == nullptr) return DBF_NO_MEMORY;
    TableData& target = *made;
    // "w+b" empties the file before anything else can look at it: the
    // source's own file, or the open file of the target, would be lost.
    if (&source == &target || target.stream != nullptr || dbf_is_table_file(source, target.path))
        return DBF_CANT_OPEN;
    if (source.descriptor_size != DBF_DESCRIPTOR_SIZE) return DBF_FORM_NOT_WRITTEN;
    bool memo = false;
    for (std::int16_t n = 1; n <= source.field_count && !memo; ++n)
        memo = dbf_is_memo_field(source, n);
    const bool vfp = is_visual_foxpro(source.header.version);
    DbfMemoKind memo_kind = DBF_MEMO_NONE;
    std::string memo_path;
    if (memo) {
        try {
            memo_path = dbf_detail::memo_name(target.path, source.header.version, memo_kind);
        } catch (const std::bad_alloc&) {
            return DBF_NO_MEMORY;
        }
        // Emptying the source's memo file would lose its texts; a target
        // named as its own memo file (NOTES.DBT) would be emptied by it.
        std::error_code ec;
        if (!source.memo_path.empty() &&
            std::filesystem::equivalent(source.memo_path, memo_path, ec) && !ec)
            return DBF_CANT_OPEN;
        if (memo_path == target.path ||
            (std::filesystem::equivalent(target.path, memo_path, ec) && !ec))
            return DBF_CANT_OPEN;
    }

    target.state = TABLE_CLOSED;
    dbf_detail::close_memo(target);
    dbf_detail::release(target);
    DbfHeader header = source.header;
    header.record_count = 0;
    header.header_length =
        static_cast<std::uint16_t>(source.field_count * 32u + 33u + (vfp ? kBacklinkSize : 0));
    // Memory first: when it is short, no file has been created or emptied.
    try {
        target.fields.assign(source.fields.begin(), source.fields.begin() + source.field_count);
        target.record.assign(header.record_length, 0);
    } catch (const std::bad_alloc&) {
        dbf_detail::release(target);
        return DBF_NO_MEMORY;
    }
    target.header = header;
    target.field_count = source.field_count;
    target.descriptor_size = DBF_DESCRIPTOR_SIZE;
    // No index is made, so no index flag is kept; Visual FoxPro's memo flag
    // stays true of the copy.
    target.table_flags = vfp ? source.table_flags & 0x02 : 0;
    target.language_driver = source.language_driver;
    target.current_record = 0;
    dbf_detail::link_fields(target);

    std::FILE* stream = std::fopen(target.path.c_str(), "w+b");
    if (stream == nullptr) {
        dbf_detail::release(target);
        return DBF_CANT_OPEN;
    }
    // Declared after nothing that outlives it: a failure below closes the
    // stream before the buffer goes.
    constexpr std::size_t kStreamBuffer = 64 << 10;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStreamBuffer]);
    if (buffer != nullptr) std::setvbuf(stream, buffer.get(), _IOFBF, kStreamBuffer);
    std::uint8_t head[DBF_HEADER_SIZE];
    dbf_encode_header(header, head);
    // Bytes 12 to 31 go as one block: the bytes on disk are the same.
    std::uint8_t reserved[20] = {};
    reserved[16] = target.table_flags;
    reserved[17] = target.language_driver;
    static constexpr std::uint8_t terminator = 0x0D;
    static constexpr std::uint8_t backlink[kBacklinkSize] = {};
    bool written = put(stream, head, sizeof head) && put(stream, reserved, sizeof reserved) &&
                   put(stream, target.fields.data(), target.fields.size() * DBF_DESCRIPTOR_SIZE) &&
                   put(stream, &terminator, 1) &&
                   (!vfp || put(stream, backlink, sizeof backlink)) && std::fflush(stream) == 0;
    const bool table_written = written;
    if (written && memo) {
        try {
            const std::vector<std::uint8_t> bytes = empty_memo(memo_kind, memo_path);
            std::FILE* memo_stream = std::fopen(memo_path.c_str(), "wb");
            written = memo_stream != nullptr && put(memo_stream, bytes.data(), bytes.size());
            if (memo_stream != nullptr && std::fclose(memo_stream) != 0) written = false;
            target.memo_path = memo_path;
            target.memo_kind = memo_kind;
        } catch (const std::bad_alloc&) {
            written = false;
        }
    }
    if (!written) {
        std::fclose(stream);
        dbf_detail::close_memo(target);
        dbf_detail::release(target);
        // The memo file's name stays when it was the file that failed.
        if (table_written && memo) target.memo_path = std::move(memo_path);
        return DBF_WRITE_FAULT;
    }
    target.stream = stream;
    target.stream_buffer = std::move(buffer);
    target.written_to = -1;
    target.state = TABLE_CHANGED;
    return DBF_OK;
}

TableStatus dbf_blank(DbfTable& handle) {
    auto& table = dbf_detail::data(handle);
    std::fill(table.record.begin(), table.record.end(), static_cast<std::uint8_t>(' '));
    return DBF_OK;
}

int dbf_put_field(DbfTable& handle, int n, const char* data) {
    auto& table = dbf_detail::data(handle);
    const DbfField* field = dbf_detail::field_at(table, n);
    if (field == nullptr) return 0;
    const dbf_detail::FieldSpan span = dbf_detail::field_span(table, *field);
    std::copy_n(data, span.size, table.record.data() + span.offset);
    return field->length();
}

TableStatus dbf_write(DbfTable& handle, std::uint32_t n) {
    auto& table = dbf_detail::data(handle);
    if (table.stream == nullptr || table.read_only) return DBF_WRITE_FAULT;
    if (n > table.header.record_count) return DBF_BAD_RECORD;
    if (n != 0) {
        // Changed before the write: a record written in part still needs
        // the header and end mark at close.
        table.state = TABLE_CHANGED;
        if (!put_record(table, dbf_detail::record_offset(table, n))) return DBF_WRITE_FAULT;
    }
    table.current_record = n;
    return DBF_OK;
}

TableStatus dbf_append(DbfTable& handle) {
    auto& table = dbf_detail::data(handle);
    if (table.stream == nullptr || table.read_only) return DBF_WRITE_FAULT;
    std::uint32_t& count = table.header.record_count;
    if (count == std::numeric_limits<std::uint32_t>::max()) return DBF_BAD_RECORD;
    table.state = TABLE_CHANGED;
    if (!put_record(table, dbf_detail::record_offset(table, count + 1))) return DBF_WRITE_FAULT;
    ++count;
    table.current_record = count;
    return DBF_OK;
}

TableStatus dbf_buffer_writes(DbfTable& handle, bool buffered) {
    auto& table = dbf_detail::data(handle);
    if (table.stream == nullptr || table.read_only) return DBF_WRITE_FAULT;
    table.buffered = buffered;
    if (buffered) return DBF_OK;
    // Back to writes that each reach the system: what is held goes now.
    const bool flushed = std::fflush(table.stream) == 0 && !std::ferror(table.stream) &&
                         (table.memo_stream == nullptr || !table.memo_writable ||
                          (std::fflush(table.memo_stream) == 0 && !std::ferror(table.memo_stream)));
    return flushed ? DBF_OK : DBF_WRITE_FAULT;
}

TableStatus dbf_set_language_driver(DbfTable& handle, std::uint8_t driver) {
    auto& table = dbf_detail::data(handle);
    if (table.stream == nullptr || table.read_only) return DBF_WRITE_FAULT;
    table.state = TABLE_CHANGED;
    table.written_to = -1;
    if (std::fseek(table.stream, 29, SEEK_SET) != 0 || !put(table.stream, &driver, 1) ||
        std::fflush(table.stream) != 0)
        return DBF_WRITE_FAULT;
    table.language_driver = driver;
    return DBF_OK;
}

namespace {

// The bytes of field n of the record buffer, if it is there and (with a
// type given) of that type.
bool field_bytes(dbf_detail::TableData& table, int n, const char* types,
                 dbf_detail::FieldSpan& span) {
    const DbfField* field = dbf_detail::field_at(table, n);
    if (field == nullptr) return false;
    if (types != nullptr && std::strchr(types, field->type()) == nullptr) return false;
    span = dbf_detail::field_span(table, *field);
    return true;
}

// Writes text left-aligned into span, blanks after it; false when it was cut.
bool fill(dbf_detail::TableData& table, const dbf_detail::FieldSpan& span, std::string_view text) {
    std::uint8_t* at = table.record.data() + span.offset;
    const std::size_t kept = std::min(text.size(), span.size);
    std::copy_n(text.data(), kept, at);
    std::fill(at + kept, at + span.size, static_cast<std::uint8_t>(' '));
    return kept == text.size();
}

}  // namespace

TableStatus dbf_put_text(DbfTable& handle, int n, std::string_view text) {
    auto& table = dbf_detail::data(handle);
    dbf_detail::FieldSpan span;
    if (!field_bytes(table, n, nullptr, span)) return DBF_BAD_FIELD;
    if (dbf_detail::dbf_is_memo_field(table, n)) return DBF_USE_PUT_MEMO;
    return fill(table, span, text) ? DBF_OK : DBF_TEXT_CUT;
}

TableStatus dbf_put_number(DbfTable& handle, int n, double value) {
    auto& table = dbf_detail::data(handle);
    dbf_detail::FieldSpan span;
    if (!field_bytes(table, n, "NF", span)) return DBF_BAD_FIELD;
    std::uint8_t* at = table.record.data() + span.offset;
    const int decimals = dbf_detail::field_at(table, n)->raw[17];
    // 20 digits, a sign, a point and 255 decimals at most, or a finite double's
    // 309 digits: a buffer of 600 holds any of them.
    char text[600];
    int length = -1;
    if (std::isfinite(value)) {
        // Halves go away from zero, as dBASE rounds them; printf would take
        // an exact half (0.125, 2.5) to the even digit. Past 2^52 a double
        // holds no fraction at this scale, and is printed as it is.
        if (decimals <= 18) {
            const double scale = std::pow(10.0, decimals);
            const double scaled = value * scale;
            if (std::fabs(scaled) < 0x1p52) value = std::round(scaled) / scale;
        }
        length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
        // Rounded to nothing, a negative number is 0, not "-0.00".
        if (length > 0 && text[0] == '-' &&
            std::strspn(text + 1, "0.") == static_cast<std::size_t>(length - 1)) {
            std::memmove(text, text + 1, static_cast<std::size_t>(length));
            --length;
        }
    }
    if (length < 0 || static_cast<std::size_t>(length) > span.size) {
        std::fill(at, at + span.size, static_cast<std::uint8_t>('*'));
        return DBF_BAD_VALUE;
    }
    const std::size_t lead = span.size - static_cast<std::size_t>(length);
    std::fill(at, at + lead, static_cast<std::uint8_t>(' '));
    std::copy_n(text, length, at + lead);
    return DBF_OK;
}

TableStatus dbf_put_logical(DbfTable& handle, int n, bool value) {
    auto& table = dbf_detail::data(handle);
    dbf_detail::FieldSpan span;
    if (!field_bytes(table, n, "L", span)) return DBF_BAD_FIELD;
    fill(table, span, value ? "T" : "F");
    return DBF_OK;
}

TableStatus dbf_put_date(DbfTable& handle, int n, int year, int month, int day) {
    auto& table = dbf_detail::data(handle);
    dbf_detail::FieldSpan span;
    if (!field_bytes(table, n, "D", span)) return DBF_BAD_FIELD;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return DBF_BAD_VALUE;
    // Room for any int, though the checks above leave 8 characters.
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    fill(table, span, std::string_view(text, 8));
    return DBF_OK;
}
