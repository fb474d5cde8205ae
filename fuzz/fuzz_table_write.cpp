// The input bytes are a sequence of table operations, played on a copy of
// the example table: go to, blank, put a field, write in place, append, read
// a field back, close and reopen, create a new table like the current one,
// and every call on a table that is not open (closed, or whose open failed). A model beside the
// module keeps what every record buffer and file must hold; each result is checked against it, each
// closed file must be exactly the model's bytes (with the date of today), and at the end the last
// table must open again and every record read back as written.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "table/dbf_table.h"

namespace {

// Operations taken from one input, so the files stay small.
constexpr std::size_t kMaxOps = 200;
// New tables made from one input.
constexpr int kMaxCreates = 3;

struct OpBytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

const std::vector<std::uint8_t>& example_table() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(QUENDAL_EXAMPLE_TABLE, std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
        FUZZ_CHECK(b.size() > 33);
        return b;
    }();
    return bytes;
}

void put_le(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}

// What the module's table and its file must hold.
struct Model {
    std::vector<std::uint8_t> file;
    // The header as the table holds it in memory.
    std::uint8_t version = 0, date[3] = {};
    std::uint32_t count = 0;
    std::uint16_t header_length = 0, record_length = 0;
    std::vector<std::array<std::uint8_t, 32>> descriptors;  // as in the file
    std::vector<std::size_t> offset, length;                // of each field in a record
    std::vector<std::uint8_t> buffer;
    bool buffer_known = false;
    bool changed = false;
    std::uint32_t current = 0;

    // What dbf_open must load from `file`.
    void open() {
        version = file[0];
        std::memcpy(date, &file[1], 3);
        count = get_le(file, 4, 4);
        header_length = static_cast<std::uint16_t>(get_le(file, 8, 2));
        record_length = static_cast<std::uint16_t>(get_le(file, 10, 2));
        const std::size_t fields = ((header_length - 33u) >> 5) & 0xFF;
        descriptors.assign(fields, {});
        offset.clear();
        length.clear();
        std::size_t at = 1;
        for (std::size_t i = 0; i < fields; ++i) {
            std::memcpy(descriptors[i].data(), &file[32 + 32 * i], 32);
            offset.push_back(at);
            length.push_back(descriptors[i][16]);
            at += descriptors[i][16];
        }
        FUZZ_CHECK(at <= record_length);  // the example is well formed
        buffer.assign(record_length, 0);
        buffer_known = false;
        changed = false;
        current = 0;
    }
    int field_count() const { return static_cast<int>(descriptors.size()); }
    std::size_t record_at(std::uint32_t n) const {
        return header_length + static_cast<std::size_t>(n - 1) * record_length;
    }
    void write_record(std::size_t at) {
        if (file.size() < at + record_length) file.resize(at + record_length);
        std::memcpy(&file[at], buffer.data(), record_length);
    }
};

void check_table(const DbfTable& table, const Model& model) {
    FUZZ_CHECK(dbf_state(table) == (model.changed ? TABLE_CHANGED : TABLE_OPEN));
    FUZZ_CHECK(dbf_current_record(table) == model.current);
    FUZZ_CHECK(dbf_record_count(table) == model.count);
    FUZZ_CHECK(dbf_field_count(table) == model.field_count());
}

// Closes the table and checks its file against the model; a changed table
// gets today's date, its record count and one more end mark 0x1A.
void close_and_check(DbfTable& table, Model& model, const ScratchFile& file) {
    FUZZ_CHECK(dbf_close(table) == DBF_OK);
    FUZZ_CHECK(dbf_state(table) == TABLE_CLOSED);
    FUZZ_CHECK(!has_file(table));
    const std::vector<std::uint8_t> disk = file.read();
    if (model.changed) {
        FUZZ_CHECK(disk.size() >= 12);
        const std::time_t now = std::time(nullptr);
        const std::tm* today = std::localtime(&now);
        FUZZ_CHECK(today != nullptr);
        // Checked loosely: the clock may pass midnight between close and here.
        FUZZ_CHECK(disk[2] >= 1 && disk[2] <= 12 && disk[3] >= 1 && disk[3] <= 31);
        FUZZ_CHECK(disk[1] == static_cast<std::uint8_t>(today->tm_year) ||
                   disk[1] == static_cast<std::uint8_t>(today->tm_year - 1));
        model.file[0] = model.version;
        std::memcpy(&model.file[1], &disk[1], 3);
        put_le(model.file, 4, model.count, 4);
        put_le(model.file, 8, model.header_length, 2);
        put_le(model.file, 10, model.record_length, 2);
        model.file.push_back(0x1A);
    }
    FUZZ_CHECK(disk == model.file);
}

void open_and_check(DbfTable& table, Model& model, const ScratchFile& file) {
    dbf_set_path(table, file.path());
    FUZZ_CHECK(dbf_open(table) == DBF_OK);
    model.open();
    check_table(table, model);
}

std::uint32_t record_number(OpBytes& in, const Model& model) {
    const unsigned raw = in.next() | (in.next() << 8);
    if (raw == 0xFFFF) return UINT32_MAX;
    return raw % (model.count + 3u);
}

int field_number(OpBytes& in, const Model& model) {
    return static_cast<int>(in.next() % (model.field_count() + 4)) - 1;
}

// A write needs a known record buffer: until the first goto or blank its
// contents are not defined.
void know_buffer(DbfTable& table, Model& model) {
    if (model.buffer_known) return;
    FUZZ_CHECK(dbf_blank(table) == DBF_OK);
    model.buffer.assign(model.record_length, ' ');
    model.buffer_known = true;
}

void put_field(DbfTable& table, Model& model, int n, OpBytes& in) {
    know_buffer(table, model);
    const bool valid = n >= 1 && n <= model.field_count();
    const std::size_t length = valid ? model.length[static_cast<std::size_t>(n - 1)] : 0;
    // Exactly the field's width, so a read past it shows.
    const std::unique_ptr<char[]> data(new char[length + 1]);
    for (std::size_t i = 0; i < length; ++i)
        data[i] = in.done() ? '#' : static_cast<char>(in.next());
    const int put = dbf_put_field(table, n, data.get());
    FUZZ_CHECK(put == static_cast<int>(length));
    if (valid)
        std::memcpy(&model.buffer[model.offset[static_cast<std::size_t>(n - 1)]], data.get(),
                    length);
}

void append(DbfTable& table, Model& model) {
    know_buffer(table, model);
    FUZZ_CHECK(dbf_append(table) == DBF_OK);
    model.write_record(model.record_at(model.count + 1));
    ++model.count;
    model.current = model.count;
    model.changed = true;
}

void get_field(const DbfTable& table, const Model& model, int n) {
    const std::unique_ptr<char[]> out(new char[DBF_TEXT_SIZE]);
    std::memset(out.get(), 0x5A, DBF_TEXT_SIZE);
    const char type = dbf_get_field(table, n, out.get());
    if (n < 1 || n > model.field_count()) {
        FUZZ_CHECK(type == 0 && out[0] == '\0');
        return;
    }
    const std::size_t i = static_cast<std::size_t>(n - 1);
    FUZZ_CHECK(type == static_cast<char>(model.descriptors[i][11]));
    FUZZ_CHECK(out[model.length[i]] == '\0');
    if (model.buffer_known)
        FUZZ_CHECK(std::memcmp(out.get(), &model.buffer[model.offset[i]], model.length[i]) == 0);
}

// The file dbf_create_like must write for a source in the state of `from`.
Model created_like(const Model& from) {
    Model m = from;
    m.count = 0;
    m.header_length = static_cast<std::uint16_t>(33 + 32 * from.descriptors.size());
    m.file.assign(32, 0);
    m.file[0] = m.version;
    std::memcpy(&m.file[1], m.date, 3);
    put_le(m.file, 4, 0, 4);
    put_le(m.file, 8, m.header_length, 2);
    put_le(m.file, 10, m.record_length, 2);
    for (std::size_t i = 0; i < m.descriptors.size(); ++i) {
        // In memory, and so in the new file, bytes 12 and 13 hold the offset.
        std::array<std::uint8_t, 32> d = m.descriptors[i];
        d[12] = static_cast<std::uint8_t>(m.offset[i] & 0xFF);
        d[13] = static_cast<std::uint8_t>(m.offset[i] >> 8);
        m.descriptors[i] = d;
        m.file.insert(m.file.end(), d.begin(), d.end());
    }
    m.file.push_back(0x0D);
    m.buffer_known = false;
    m.changed = true;
    m.current = 0;
    return m;
}

// Every call on a table with no open file returns its status and changes
// nothing; the table is closed after.
void check_not_open(DbfTable& table, OpBytes& in, const Model& model, const std::string& spare) {
    const std::uint32_t n = record_number(in, model);
    const int f = field_number(in, model);
    FUZZ_CHECK(!has_file(table));
    FUZZ_CHECK(dbf_goto(table, n) == DBF_READ_FAULT);
    FUZZ_CHECK(dbf_write(table, n) == DBF_WRITE_FAULT);
    FUZZ_CHECK(dbf_append(table) == DBF_WRITE_FAULT);
    FUZZ_CHECK(dbf_blank(table) == DBF_OK);
    const char data[DBF_TEXT_SIZE] = {};
    FUZZ_CHECK(dbf_put_field(table, f, data) == 0);
    FUZZ_CHECK(dbf_field_view(table, f).empty());
    FUZZ_CHECK(dbf_set_deleted(table, true) == DBF_WRITE_FAULT);
    FUZZ_CHECK(!dbf_is_deleted(table));
    DbfTable target;
    dbf_set_path(target, spare);
    FUZZ_CHECK(dbf_create_like(table, target) == DBF_CANT_OPEN);
    FUZZ_CHECK(!std::filesystem::exists(spare));
    FUZZ_CHECK(dbf_close(table) == DBF_OK);
    FUZZ_CHECK(dbf_state(table) == TABLE_CLOSED && !has_file(table));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile scratch[2];
    static const ScratchFile broken;                   // for tables whose open fails
    const std::string spare = broken.path() + ".new";  // never created
    int live = 0;                                      // which scratch file holds the current table
    const std::vector<std::uint8_t>& example = example_table();
    scratch[live].write(example.data(), example.size());

    DbfTable table;
    Model model;
    model.file = example;
    open_and_check(table, model, scratch[live]);

    OpBytes in{data, size};
    int creates = 0;
    for (std::size_t op = 0; op < kMaxOps && !in.done(); ++op) {
        // The calls on a table that is not open take the bytes from 243 (27
        // times 9) up, so that the saved inputs keep their operations.
        const std::uint8_t code = in.next();
        switch (code < 243 ? code % 9 : 9 + code % 2) {
            case 0: {
                const std::uint32_t n = record_number(in, model);
                const TableStatus status = dbf_goto(table, n);
                if (n == 0 || n > model.count) {
                    FUZZ_CHECK(status == DBF_BAD_RECORD);
                } else {
                    FUZZ_CHECK(status == DBF_OK);
                    const std::size_t at = model.record_at(n);
                    model.buffer.assign(
                        model.file.begin() + static_cast<long>(at),
                        model.file.begin() + static_cast<long>(at) + model.record_length);
                    model.buffer_known = true;
                    model.current = n;
                }
                break;
            }
            case 1:
                FUZZ_CHECK(dbf_blank(table) == DBF_OK);
                model.buffer.assign(model.record_length, ' ');
                model.buffer_known = true;
                break;
            case 2:
                put_field(table, model, field_number(in, model), in);
                break;
            case 3: {
                const std::uint32_t n = record_number(in, model);
                know_buffer(table, model);
                const TableStatus status = dbf_write(table, n);
                if (n > model.count) {
                    FUZZ_CHECK(status == DBF_BAD_RECORD);
                } else {
                    FUZZ_CHECK(status == DBF_OK);
                    if (n != 0) {
                        model.write_record(model.record_at(n));
                        model.changed = true;
                    }
                    model.current = n;
                }
                break;
            }
            case 4:
                append(table, model);
                break;
            case 5:
                get_field(table, model, field_number(in, model));
                break;
            case 6:
                close_and_check(table, model, scratch[live]);
                open_and_check(table, model, scratch[live]);
                break;
            case 7: {
                if (creates == kMaxCreates) break;
                ++creates;
                DbfTable fresh;
                dbf_set_path(fresh, scratch[1 - live].path());
                FUZZ_CHECK(dbf_create_like(table, fresh) == DBF_OK);
                Model fresh_model = created_like(model);
                check_table(fresh, fresh_model);
                FUZZ_CHECK(scratch[1 - live].read() == fresh_model.file);
                close_and_check(table, model, scratch[live]);
                table = std::move(fresh);
                model = std::move(fresh_model);
                live = 1 - live;
                break;
            }
            case 8:
                // A whole new record: every field filled from the input.
                FUZZ_CHECK(dbf_blank(table) == DBF_OK);
                model.buffer.assign(model.record_length, ' ');
                model.buffer_known = true;
                for (int f = 1; f <= model.field_count(); ++f) put_field(table, model, f, in);
                append(table, model);
                break;
            case 9:
                close_and_check(table, model, scratch[live]);
                check_not_open(table, in, model, spare);
                FUZZ_CHECK(scratch[live].read() == model.file);
                open_and_check(table, model, scratch[live]);
                break;
            case 10: {
                // The current file cut short, with a version byte from the
                // input: its open fails, mostly, with a header half read.
                std::vector<std::uint8_t> bytes = model.file;
                bytes.resize((in.next() | (in.next() << 8)) % (bytes.size() + 1));
                if (!bytes.empty()) bytes[0] = in.next();
                broken.write(bytes.data(), bytes.size());
                DbfTable other;
                dbf_set_path(other, broken.path());
                const TableStatus status = dbf_open(other);
                if (status == DBF_OK)
                    FUZZ_CHECK(dbf_close(other) == DBF_OK);
                else
                    FUZZ_CHECK(status == DBF_NOT_DBASE);
                check_not_open(other, in, model, spare);
                FUZZ_CHECK(broken.read() == bytes);
                break;
            }
        }
        check_table(table, model);
    }
    close_and_check(table, model, scratch[live]);

    // The last table opens again and every record reads back as written.
    open_and_check(table, model, scratch[live]);
    for (std::uint32_t n = 1; n <= model.count; ++n) {
        FUZZ_CHECK(dbf_goto(table, n) == DBF_OK);
        const std::size_t at = model.record_at(n);
        model.buffer.assign(model.file.begin() + static_cast<long>(at),
                            model.file.begin() + static_cast<long>(at) + model.record_length);
        model.buffer_known = true;
        for (int f = 0; f <= model.field_count() + 1; ++f) get_field(table, model, f);
    }
    model.current = model.count;
    check_table(table, model);
    close_and_check(table, model, scratch[live]);
    return 0;
}
