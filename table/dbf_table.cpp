#include "dbf_table.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>

#include "dbf_internal.h"

// A jump reads its record with pread where the system has it.
#if defined(__has_include)
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif
#endif
#if defined(_POSIX_VERSION)
#define QUENDAL_HAVE_PREAD 1
#else
#define QUENDAL_HAVE_PREAD 0
#endif

namespace {

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Size of the read-ahead window of a table that is only read: large enough
// that its refills cost little, small enough to stay in the processor's cache
// (512 KiB a core here).
constexpr std::size_t kWindowSize = 1 << 18;
// Window refills start on a multiple of this, so the stream reads whole blocks.
constexpr long kWindowAlign = 4096;
// The window's bytes start on a cache line: the kernel copies into a buffer
// placed so about twice as fast as into one 16 bytes off it.
constexpr std::size_t kCacheLine = 64;

// The descriptor size of each version read: 32 for the dBASE III form, 16
// for dBASE II's, 48 for dBASE 7's; 0 for a version not read. 0x04 is
// dBASE 7 by dBASE's own documentation, but other writers mark a dBASE IV
// table so: it gets 48 here and load() falls back to 32 when the 48-byte
// reading does not fit the record length.
std::uint8_t descriptor_size_of(std::uint8_t version) {
    switch (version) {
        case 0x02:
            return 16;
        case 0x04:
        case 0x8C:
            return 48;
        case 0x03:
        case 0x83:
        case 0x7B:
        case 0x8B:
        case 0xCB:
        case 0xF5:
        case 0xFB:
        case 0x30:
        case 0x31:
        case 0x32:
            return 32;
        default:
            return 0;
    }
}

// Where the descriptors start in each form, and dBASE II's fixed header
// length (8 bytes, 32 descriptors of 16, the terminator).
constexpr std::size_t kFirstDescriptor32 = 32;
constexpr std::size_t kFirstDescriptor48 = 68;
constexpr std::size_t kFirstDescriptor16 = 8;
constexpr std::uint16_t kDbase2HeaderLength = 521;

// One descriptor of any form in the 32-byte form: name, type, width,
// decimals; dBASE 7's production index flag goes where dBASE IV keeps it.
DbfField to_field(const std::uint8_t* d, std::size_t size) {
    DbfField f;
    if (size == 32) {
        std::copy_n(d, 32, f.raw.begin());
    } else if (size == 16) {
        std::copy_n(d, 11, f.raw.begin());
        f.raw[11] = d[11];
        f.raw[16] = d[12];
        f.raw[17] = d[15];
    } else {
        std::copy_n(d, 10, f.raw.begin());
        f.raw[11] = d[32];
        f.raw[16] = d[33];
        f.raw[17] = d[34];
        f.raw[31] = d[37];
    }
    return f;
}

// The descriptors in head (the file's first bytes, up to the header length
// where the file holds that many) from `first` on, each `size` bytes: up
// to the 0x0D terminator, or as many as the header length holds, at most
// 255. False when the file ends inside one.
bool read_descriptors(const std::vector<std::uint8_t>& head, std::size_t header_length,
                      std::size_t first, std::size_t size, std::vector<DbfField>& fields) {
    fields.clear();
    for (std::size_t at = first; at + size <= header_length && fields.size() < 255; at += size) {
        if (at < head.size() && head[at] == 0x0D) break;
        if (at + size > head.size()) return false;
        fields.push_back(to_field(head.data() + at, size));
    }
    return true;
}

std::size_t width_sum(const std::vector<DbfField>& fields, bool wide) {
    std::size_t sum = 1;
    for (const DbfField& f : fields)
        sum += f.raw[16] + (wide && f.type() == 'C' ? f.raw[17] << 8 : 0);
    return sum;
}

// Byte 17 of a C field is its width's high byte only when the record length
// says so: Excel and others leave a decimal count there in a narrow field.
void settle_widths(std::vector<DbfField>& fields, std::size_t record_length, bool may_be_wide) {
    const bool wide = may_be_wide && width_sum(fields, false) != record_length &&
                      width_sum(fields, true) == record_length;
    if (wide) return;
    for (DbfField& f : fields)
        if (f.type() == 'C') f.raw[17] = 0;
}

// Reads header, descriptors and record buffer of an opened stream.
TableStatus load(dbf_detail::TableData& table, std::FILE* stream) {
    std::uint8_t lead[32] = {};
    std::rewind(stream);
    const std::size_t got = std::fread(lead, 1, sizeof lead, stream);
    if (got < DBF_HEADER_SIZE) return DBF_NOT_DBASE;
    std::size_t size = descriptor_size_of(lead[0]);
    if (size == 0) return DBF_NOT_DBASE;

    DbfHeader& h = table.header;
    if (size == 16) {
        h = {};
        h.version = lead[0];
        h.record_count = get16(lead + 1);
        h.month = lead[3];
        h.day = lead[4];
        h.year = lead[5];
        h.record_length = get16(lead + 6);
        h.header_length = kDbase2HeaderLength;
        if (h.record_length == 0) return DBF_NOT_DBASE;
    } else {
        h = dbf_decode_header(lead);
        if (h.month == 0) return DBF_NOT_DBASE;
        // Below 33 the header cannot hold its own terminator; a record of
        // length 0 holds not even its deletion flag.
        if (h.header_length < 33 || h.record_length == 0) return DBF_NOT_DBASE;
    }

    // The whole header, as far as the file holds it, in one read.
    std::vector<std::uint8_t> head;
    std::vector<DbfField> fields;
    try {
        head.resize(h.header_length);
        if (std::fseek(stream, 0, SEEK_SET) != 0) return DBF_NOT_DBASE;
        head.resize(std::fread(head.data(), 1, head.size(), stream));
        if (size == 48) {
            const bool fits =
                h.header_length >= kFirstDescriptor48 && head.size() >= kFirstDescriptor48 &&
                read_descriptors(head, h.header_length, kFirstDescriptor48, 48, fields) &&
                (h.version == 0x8C || width_sum(fields, false) == h.record_length);
            if (!fits) {
                if (h.version == 0x8C) return DBF_NOT_DBASE;
                size = 32;
            }
        }
        if (size == 16 && !read_descriptors(head, h.header_length, kFirstDescriptor16, 16, fields))
            return DBF_NOT_DBASE;
        if (size == 32 && !read_descriptors(head, h.header_length, kFirstDescriptor32, 32, fields))
            return DBF_NOT_DBASE;
        settle_widths(fields, h.record_length, size == 32);

        table.fields = std::move(fields);
        table.record.assign(h.record_length, 0);
        // Room for a whole record however its start falls after alignment.
        const std::size_t least = h.record_length + static_cast<std::size_t>(kWindowAlign);
        table.window.assign(std::max(kWindowSize, least) + kCacheLine, 0);
        table.window_fill = 0;
    } catch (const std::bad_alloc&) {
        return DBF_NO_MEMORY;
    }
    table.field_count = static_cast<std::uint8_t>(table.fields.size());
    table.current_record = 0;
    table.descriptor_size = static_cast<std::uint8_t>(size);
    table.table_flags = size == 16 ? 0 : lead[28];
    table.language_driver = size == 16 ? 0 : lead[29];
    dbf_detail::link_fields(table);
    return dbf_detail::find_memo(table) ? DBF_OK : DBF_NO_MEMORY;
}

}  // namespace

DbfHeader dbf_decode_header(const std::uint8_t* b) {
    DbfHeader h;
    h.version = b[0];
    h.year = b[1];
    h.month = b[2];
    h.day = b[3];
    h.record_count = get32(b + 4);
    h.header_length = get16(b + 8);
    h.record_length = get16(b + 10);
    return h;
}

void dbf_encode_header(const DbfHeader& h, std::uint8_t* b) {
    b[0] = h.version;
    b[1] = h.year;
    b[2] = h.month;
    b[3] = h.day;
    put32(b + 4, h.record_count);
    put16(b + 8, h.header_length);
    put16(b + 10, h.record_length);
}

namespace dbf_detail {

void link_fields(TableData& table) {
    const std::size_t end = table.record.size();
    std::size_t at = 1;
    for (DbfField& f : table.fields) {
        f.set_offset(static_cast<std::uint16_t>(std::min(at, end)));
        at += f.length();
    }
}

void release(TableData& table) {
    // The field count goes with the field array, or field_at would index it.
    table.field_count = 0;
    table.fields = {};
    table.record = {};
    table.window = {};
    table.window_fill = 0;
    table.stream = nullptr;
    table.written_to = -1;
    table.read_only = false;
}

// Constant-initialized: it is there before any other file's constructors.
TableData closed_table;

TableData* make(DbfTable& handle) {
    std::unique_ptr<TableData>& slot = Access::slot(handle);
    if (slot == nullptr) slot.reset(new (std::nothrow) TableData);
    return slot.get();
}

}  // namespace dbf_detail

DbfTable::DbfTable() noexcept = default;

DbfTable::~DbfTable() {
    if (data_ != nullptr) dbf_close(*this);
}

DbfTable::DbfTable(DbfTable&& other) noexcept : data_(std::move(other.data_)) {}

DbfTable& DbfTable::operator=(DbfTable&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) dbf_close(*this);
        data_ = std::move(other.data_);
    }
    return *this;
}

TableStatus dbf_open(DbfTable& handle) {
    // No TableData, no path: nothing to open.
    if (dbf_detail::Access::get(handle) == nullptr) return DBF_CANT_OPEN;
    auto& table = dbf_detail::data(handle);
    // Opening again over an open file would lose that file's stream and
    // whatever its close still has to write.
    if (table.stream != nullptr) return DBF_CANT_OPEN;
    table.state = TABLE_CLOSED;
    table.read_only = false;
    dbf_detail::close_memo(table);
    // A FIFO or a device would open for update and then block the first read
    // or never end: only a regular file can be a table.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(table.path, ec)) return DBF_CANT_OPEN;
    std::FILE* stream = std::fopen(table.path.c_str(), "r+b");
    // A table the user may only read is still a table to read: the writes
    // are refused by the module, not by the system.
    bool read_only = false;
    if (stream == nullptr && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        stream = std::fopen(table.path.c_str(), "rb");
        read_only = true;
    }
    if (stream == nullptr) return DBF_CANT_OPEN;
    const TableStatus status = load(table, stream);
    if (status != DBF_OK) {
        std::fclose(stream);
        dbf_detail::close_memo(table);
        dbf_detail::release(table);
        return status;
    }
    table.stream = stream;
    table.written_to = -1;
    table.read_only = read_only;
    table.state = TABLE_OPEN;
    return DBF_OK;
}

namespace {

std::uint8_t* window_bytes(dbf_detail::TableData& table) {
    const auto address = reinterpret_cast<std::uintptr_t>(table.window.data());
    return table.window.data() + (kCacheLine - address % kCacheLine) % kCacheLine;
}

// Reads the record at file offset `at` straight into the record buffer,
// leaving the window as it is: a jump costs one read of the record's own
// bytes, not a seek that drops the stream's buffer and a read of whole
// blocks. The stream has nothing unwritten while the table is TABLE_OPEN
// (every write sets TABLE_CHANGED first), so the file holds what the stream
// would give. A record the file cuts short is copied as far as it goes.
bool read_record_at(dbf_detail::TableData& table, long at) {
    const std::size_t size = table.record.size();
#if QUENDAL_HAVE_PREAD
    const int fd = ::fileno(table.stream);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, table.record.data() + got, size - got,
                                  static_cast<off_t>(at) + static_cast<off_t>(got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
#else
    return std::fseek(table.stream, at, SEEK_SET) == 0 &&
           std::fread(table.record.data(), 1, size, table.stream) == size;
#endif
}

// Copies the record at file offset `at` out of the read-ahead window. A
// record not wholly inside refills the window from the block that holds it
// when the walk goes on in file order (the record starts inside the window
// or just after it, or `follows` the one read last); any other jump reads
// the record alone. A record the file cuts short is copied as far as it goes.
bool read_through_window(dbf_detail::TableData& table, long at, bool follows) {
    const std::size_t size = table.record.size();
    std::uint8_t* const window = window_bytes(table);
    const std::size_t capacity = table.window.size() - kCacheLine;
    const auto inside = [&] {
        return at >= table.window_start &&
               static_cast<std::size_t>(at - table.window_start) + size <= table.window_fill;
    };
    if (!inside()) {
        const bool onward =
            follows || table.window_fill == 0 ||
            (at >= table.window_start &&
             static_cast<std::size_t>(at - table.window_start) <= table.window_fill);
        if (!onward) return read_record_at(table, at);
        table.window_fill = 0;
        table.window_start = at - at % kWindowAlign;
        if (std::fseek(table.stream, table.window_start, SEEK_SET) != 0) return false;
        table.window_fill = std::fread(window, 1, capacity, table.stream);
        if (!inside()) {
            const std::size_t from = static_cast<std::size_t>(at - table.window_start);
            if (from < table.window_fill)
                std::copy(window + from, window + table.window_fill, table.record.begin());
            return false;
        }
    }
    std::copy_n(window + (at - table.window_start), size, table.record.data());
    return true;
}

}  // namespace

bool dbf_detail::dbf_is_table_file(const TableData& table, const std::string& path) {
    std::error_code ec;
    if (std::filesystem::equivalent(table.path, path, ec) && !ec) return true;
    // The memo file holds the table's texts: it is as much the table.
    return !table.memo_path.empty() && std::filesystem::equivalent(table.memo_path, path, ec) &&
           !ec;
}

bool dbf_is_table_file(const DbfTable& handle, const std::string& path) {
    return dbf_is_table_file(dbf_detail::data(handle), path);
}

TableStatus dbf_goto(DbfTable& handle, std::uint32_t n) {
    auto& table = dbf_detail::data(handle);
    // After a close or a failed open the header may still hold a count.
    if (table.stream == nullptr) return DBF_READ_FAULT;
    if (n > table.header.record_count || n == 0) return DBF_BAD_RECORD;
    // Whatever is read below moves the stream.
    table.written_to = -1;
    const long at = dbf_detail::record_offset(table, n);
    if (table.state == TABLE_OPEN && !table.window.empty()) {
        const bool follows = table.current_record != 0 && n == table.current_record + 1;
        if (!read_through_window(table, at, follows)) return DBF_READ_FAULT;
    } else {
        if (std::fseek(table.stream, at, SEEK_SET) != 0) return DBF_READ_FAULT;
        const std::size_t size = table.record.size();
        if (std::fread(table.record.data(), 1, size, table.stream) != size) return DBF_READ_FAULT;
    }
    table.current_record = n;
    return DBF_OK;
}

bool dbf_is_deleted(const DbfTable& handle) {
    const auto& table = dbf_detail::data(handle);
    return !table.record.empty() && table.record[0] == '*';
}

char dbf_get_field(const DbfTable& handle, int n, char* out) {
    const auto& table = dbf_detail::data(handle);
    const DbfField* field = dbf_detail::field_at(table, n);
    if (field == nullptr) {
        out[0] = '\0';
        return 0;
    }
    const dbf_detail::FieldSpan span = dbf_detail::field_span(table, *field);
    const std::size_t size = std::min(span.size, DBF_TEXT_SIZE - 1);
    std::copy_n(table.record.data() + span.offset, size, out);
    out[size] = '\0';
    return field->type();
}

char dbf_get_text(const DbfTable& handle, int n, std::string& out) {
    const auto& table = dbf_detail::data(handle);
    const DbfField* field = dbf_detail::field_at(table, n);
    if (field == nullptr) {
        out.clear();
        return 0;
    }
    const dbf_detail::FieldSpan span = dbf_detail::field_span(table, *field);
    const char* at = reinterpret_cast<const char*>(table.record.data()) + span.offset;
    out.assign(at, span.size);
    return field->type();
}

std::string_view dbf_field_view(const DbfTable& handle, int n) {
    const auto& table = dbf_detail::data(handle);
    return dbf_record_field(handle, table.record.data(), n);
}

std::string_view dbf_record_field(const DbfTable& handle, const std::uint8_t* record, int n) {
    const auto& table = dbf_detail::data(handle);
    const DbfField* field = dbf_detail::field_at(table, n);
    if (field == nullptr) return {};
    const dbf_detail::FieldSpan span = dbf_detail::field_span(table, *field);
    return {reinterpret_cast<const char*>(record) + span.offset, span.size};
}

TableStatus dbf_read_records(const DbfTable& handle, std::uint32_t first, std::uint32_t count,
                             std::uint8_t* out, std::uint32_t& got) {
    const auto& table = dbf_detail::data(handle);
    got = 0;
    if (table.stream == nullptr) return DBF_READ_FAULT;
    if (first == 0 || first > table.header.record_count ||
        count > table.header.record_count - first + 1)
        return DBF_BAD_RECORD;
    const std::size_t record_length = table.record.size();
    const std::size_t size = static_cast<std::size_t>(count) * record_length;
    const long at = dbf_detail::record_offset(table, first);
    std::size_t done = 0;
#if QUENDAL_HAVE_PREAD
    // pread leaves the stream's position and buffer alone, so readers on
    // several threads do not disturb one another or a later dbf_goto.
    const int fd = ::fileno(table.stream);
    while (done < size) {
        const ssize_t n =
            ::pread(fd, out + done, size - done, static_cast<off_t>(at) + static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
#else
    table.written_to = -1;
    if (std::fseek(table.stream, at, SEEK_SET) == 0) done = std::fread(out, 1, size, table.stream);
#endif
    got = static_cast<std::uint32_t>(done / record_length);
    return got == count ? DBF_OK : DBF_READ_FAULT;
}

TableStatus dbf_close(DbfTable& handle) {
    if (dbf_detail::Access::get(handle) == nullptr) return DBF_OK;
    auto& table = dbf_detail::data(handle);
    bool ok = true;
    if (table.stream != nullptr) {
        if (table.state == TABLE_CHANGED) {
            const std::time_t now = std::time(nullptr);
            if (const std::tm* today = std::localtime(&now)) {
                table.header.year = static_cast<std::uint8_t>(today->tm_year);
                table.header.month = static_cast<std::uint8_t>(today->tm_mon + 1);
                table.header.day = static_cast<std::uint8_t>(today->tm_mday);
            }
            std::uint8_t head[DBF_HEADER_SIZE];
            dbf_encode_header(table.header, head);
            table.written_to = -1;
            const std::uint8_t end_mark = 0x1A;
            ok = std::fseek(table.stream, 0, SEEK_SET) == 0 &&
                 std::fwrite(head, 1, sizeof head, table.stream) == sizeof head &&
                 std::fseek(table.stream, 0, SEEK_END) == 0 &&
                 std::fwrite(&end_mark, 1, 1, table.stream) == 1 && std::fflush(table.stream) == 0;
            // The stream's error mark outlives a failed write that was
            // reported before (and whose bytes the stream dropped); nothing
            // here clears it, so the file's loss is not forgotten.
            if (std::ferror(table.stream)) ok = false;
        }
        // A failed close may be the first word of a failed write.
        if (std::fclose(table.stream) != 0 && table.state == TABLE_CHANGED) ok = false;
        table.stream_buffer.reset();
    }
    // Memo texts written (buffered or not) reach the file here at the
    // latest; a loss on the way is this call's to report.
    if (table.memo_stream != nullptr && table.memo_writable &&
        (std::fflush(table.memo_stream) != 0 || std::ferror(table.memo_stream)))
        ok = false;
    dbf_detail::close_memo(table);
    dbf_detail::release(table);
    table.state = TABLE_CLOSED;
    return ok ? DBF_OK : DBF_WRITE_FAULT;
}

std::uint32_t dbf_record_count(const DbfTable& handle) {
    return dbf_detail::data(handle).header.record_count;
}
std::uint16_t dbf_record_length(const DbfTable& handle) {
    return dbf_detail::data(handle).header.record_length;
}
std::uint16_t dbf_header_length(const DbfTable& handle) {
    return dbf_detail::data(handle).header.header_length;
}
std::uint8_t dbf_version(const DbfTable& handle) {
    return dbf_detail::data(handle).header.version;
}
std::uint8_t dbf_language_driver(const DbfTable& handle) {
    return dbf_detail::data(handle).language_driver;
}
void dbf_last_update(const DbfTable& handle, int& year, int& month, int& day) {
    const DbfHeader& header = dbf_detail::data(handle).header;
    year = 1900 + header.year;
    month = header.month;
    day = header.day;
}
std::uint8_t dbf_table_flags(const DbfTable& handle) {
    return dbf_detail::data(handle).table_flags;
}
TableState dbf_state(const DbfTable& handle) {
    return dbf_detail::data(handle).state;
}
std::uint32_t dbf_current_record(const DbfTable& handle) {
    return dbf_detail::data(handle).current_record;
}
bool dbf_is_read_only(const DbfTable& handle) {
    return dbf_detail::data(handle).read_only;
}
const std::string& dbf_path(const DbfTable& handle) {
    return dbf_detail::data(handle).path;
}
const std::string& dbf_memo_path(const DbfTable& handle) {
    return dbf_detail::data(handle).memo_path;
}
DbfMemoKind dbf_memo_kind(const DbfTable& handle) {
    return dbf_detail::data(handle).memo_kind;
}
const std::uint8_t* dbf_record_data(const DbfTable& handle) {
    return dbf_detail::data(handle).record.data();
}

TableStatus dbf_open(DbfTable& handle, std::string_view path) {
    const TableStatus given = dbf_set_path(handle, path);
    return given == DBF_OK ? dbf_open(handle) : given;
}

TableStatus dbf_set_path(DbfTable& handle, std::string_view path) {
    // The memo file and dbf_is_table_file go by the path of the open file.
    if (dbf_detail::data(handle).stream != nullptr) return DBF_CANT_OPEN;
    dbf_detail::TableData* const made = dbf_detail::make(handle);
    if (made == nullptr) return DBF_NO_MEMORY;
    auto& table = *made;
    try {
        table.path.assign(path.data(), path.size());
    } catch (const std::bad_alloc&) {
        return DBF_NO_MEMORY;
    }
    return DBF_OK;
}

int dbf_field_count(const DbfTable& handle) {
    return dbf_detail::data(handle).field_count;
}

std::string_view dbf_field_name(const DbfTable& handle, int n) {
    const auto& table = dbf_detail::data(handle);
    const DbfField* field = dbf_detail::field_at(table, n);
    if (field == nullptr) return {};
    // Bytes 0 to 10: up to 10 characters and the NUL that ends them; a
    // writer that filled all 11 gets them all.
    const char* name = reinterpret_cast<const char*>(field->raw.data());
    return {name, static_cast<std::size_t>(std::find(name, name + 11, '\0') - name)};
}

char dbf_field_type(const DbfTable& handle, int n) {
    const auto& table = dbf_detail::data(handle);
    const DbfField* field = dbf_detail::field_at(table, n);
    return field == nullptr ? '\0' : field->type();
}

int dbf_field_width(const DbfTable& handle, int n) {
    const auto& table = dbf_detail::data(handle);
    const DbfField* field = dbf_detail::field_at(table, n);
    return field == nullptr ? 0 : field->length();
}

int dbf_field_decimals(const DbfTable& handle, int n) {
    const auto& table = dbf_detail::data(handle);
    const DbfField* field = dbf_detail::field_at(table, n);
    // Byte 17 of a C field is kept only as the high byte of a wide width.
    return field == nullptr || field->type() == 'C' ? 0 : field->raw[17];
}

int dbf_field_index(const DbfTable& handle, std::string_view name) {
    const auto trimmed = [](std::string_view s) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    };
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    const std::string_view wanted = trimmed(name);
    if (wanted.empty()) return 0;
    for (int n = 1; n <= dbf_field_count(handle); ++n) {
        const std::string_view have = trimmed(dbf_field_name(handle, n));
        if (have.size() == wanted.size() &&
            std::equal(have.begin(), have.end(), wanted.begin(),
                       [&](char a, char b) { return fold(a) == fold(b); }))
            return n;
    }
    return 0;
}
