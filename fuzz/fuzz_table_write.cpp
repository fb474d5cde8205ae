// The input bytes are a sequence of table operations, played on a copy of
// the example table: go to, blank, put a field, write in place, append, read
// a field back, close and reopen, create a new table like the current one,
// and every call on a table that is not open (closed, or whose open failed). A model beside the
// module keeps what every record buffer and file must hold; each result is checked against it, each
// closed file must be exactly the model's bytes (with the date of today), and at the end the last
// table must open again and every record read back as written. A second
// pass plays the same bytes as values and memo texts put into a table made
// from a field list (play_values).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The second pass over the input: a table made by dbf_create from a field
// list the input gives (refused ones must say which field and create
// nothing), then values and memo texts put by the calls that take them, and
// every record and memo text read back at the end.
struct ValueTable {
    std::string path, memo;
    ValueTable() : path(ScratchFile().path() + "-values.dbf") {
        memo = path.substr(0, path.size() - 4) + ".dbt";
    }
    ~ValueTable() {
        std::remove(path.c_str());
        std::remove(memo.c_str());
    }
};

struct ValueModel {
    std::vector<DbfFieldSpec> fields;
    std::vector<std::size_t> offset;
    std::vector<std::uint8_t> buffer;
    std::vector<std::string> buffer_memo;  // the text each memo field points to
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::vector<std::string>> memos;
    std::size_t field(int n) const { return static_cast<std::size_t>(n - 1); }
    bool valid(int n) const { return n >= 1 && n <= static_cast<int>(fields.size()); }
};

// The record buffer must differ from the model only inside field n, which
// the model then takes from the table.
void take_field(const DbfTable& table, ValueModel& m, int n) {
    const std::uint8_t* record = dbf_record_data(table);
    for (std::size_t i = 0; i < m.buffer.size(); ++i) {
        const bool inside = m.valid(n) && i >= m.offset[m.field(n)] &&
                            i < m.offset[m.field(n)] + m.fields[m.field(n)].width;
        if (inside)
            m.buffer[i] = record[i];
        else
            FUZZ_CHECK(record[i] == m.buffer[i]);
    }
}

std::string input_text(OpBytes& in) {
    const std::size_t length = in.next() | ((in.next() & 0x0F) << 8);
    std::string text;
    for (std::size_t i = 0; i < length && !in.done(); ++i) text += static_cast<char>(in.next());
    return text;
}

void check_values_read_back(const ValueTable& file, const ValueModel& m) {
    DbfTable back;
    FUZZ_CHECK(dbf_open(back, file.path) == DBF_OK);
    FUZZ_CHECK(dbf_record_count(back) == m.records.size());
    for (std::uint32_t r = 1; r <= m.records.size(); ++r) {
        FUZZ_CHECK(dbf_goto(back, r) == DBF_OK);
        FUZZ_CHECK(std::memcmp(dbf_record_data(back), m.records[r - 1].data(), m.buffer.size()) ==
                   0);
        for (int n = 1; m.valid(n); ++n) {
            if (m.fields[m.field(n)].type != 'M') continue;
            std::string text = "stale";
            FUZZ_CHECK(dbf_get_memo(back, n, text) == DBF_OK);
            FUZZ_CHECK(text == m.memos[r - 1][m.field(n)]);
        }
    }
    FUZZ_CHECK(dbf_close(back) == DBF_OK);
}

void play_values(OpBytes in) {
    static const ValueTable file;
    std::remove(file.path.c_str());
    std::remove(file.memo.c_str());
    ValueModel m;
    std::vector<std::string> names;
    const std::size_t count = in.next() % 8;
    static const char kTypes[] = "CNFLDMG";
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t pick = in.next();
        // Mostly good names, and now and then one from the input.
        names.push_back(pick & 0x80 ? std::string(1 + in.next() % 11, static_cast<char>(in.next()))
                                    : std::to_string(i).insert(0, 1, 'F'));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const char type = kTypes[in.next() % 7];
        const std::uint8_t width = in.next(), decimals = in.next() & 0x1F;
        m.fields.push_back(
            {names[i], type, width, type == 'N' || type == 'F' ? decimals : std::uint8_t{0}});
    }
    DbfTable table;
    dbf_set_path(table, file.path);
    DbfFieldProblem problem{-1, nullptr};
    TableStatus status = dbf_create(table, m.fields.data(), m.fields.size(), problem);
    if (status != DBF_OK) {
        FUZZ_CHECK(status == DBF_BAD_FIELD);
        FUZZ_CHECK(problem.field >= 0 && problem.field <= static_cast<int>(count));
        FUZZ_CHECK(problem.reason != nullptr && problem.reason[0] != '\0');
        FUZZ_CHECK(!std::filesystem::exists(file.path) && !std::filesystem::exists(file.memo));
        FUZZ_CHECK(dbf_state(table) == TABLE_CLOSED);
        names = {"NAME", "PRICE", "USE", "DAY", "NOTE"};
        m.fields = {{names[0], 'C', 12, 0},
                    {names[1], 'N', 7, 2},
                    {names[2], 'L', 1, 0},
                    {names[3], 'D', 8, 0},
                    {names[4], 'M', 10, 0}};
        FUZZ_CHECK(dbf_create(table, m.fields.data(), m.fields.size(), problem) == DBF_OK);
    }
    FUZZ_CHECK(problem.field == 0);
    bool any_memo = false;
    std::size_t at = 1;
    for (const DbfFieldSpec& f : m.fields) {
        m.offset.push_back(at);
        at += f.width;
        any_memo = any_memo || f.type == 'M';
    }
    FUZZ_CHECK(dbf_version(table) == (any_memo ? 0x83 : 0x03));
    FUZZ_CHECK(std::filesystem::exists(file.memo) == any_memo);
    FUZZ_CHECK(dbf_field_count(table) == static_cast<int>(m.fields.size()));
    FUZZ_CHECK(dbf_blank(table) == DBF_OK);
    m.buffer.assign(at, ' ');
    m.buffer_memo.assign(m.fields.size(), "");

    for (std::size_t op = 0; op < kMaxOps && !in.done(); ++op) {
        const std::uint8_t code = in.next();
        const int n = static_cast<int>(in.next() % (m.fields.size() + 2));
        const char type = m.valid(n) ? m.fields[m.field(n)].type : 0;
        const std::size_t width = m.valid(n) ? m.fields[m.field(n)].width : 0;
        switch (code % 7) {
            case 0: {
                const std::string text = input_text(in);
                status = dbf_put_text(table, n, text);
                if (!m.valid(n)) {
                    FUZZ_CHECK(status == DBF_BAD_FIELD);
                } else if (type == 'M') {
                    FUZZ_CHECK(status == DBF_USE_PUT_MEMO);
                } else {
                    FUZZ_CHECK(status == (text.size() > width ? DBF_TEXT_CUT : DBF_OK));
                    std::string want = text.substr(0, width);
                    want.resize(width, ' ');
                    FUZZ_CHECK(dbf_field_view(table, n) == want);
                }
                take_field(table, m, n);
                break;
            }
            case 1: {
                double value = 0;
                std::uint8_t raw[8];
                for (std::uint8_t& b : raw) b = in.next();
                std::memcpy(&value, raw, sizeof value);
                if (code & 0x80)
                    value =
                        static_cast<double>(static_cast<std::int16_t>(raw[0] | (raw[1] << 8))) / 8;
                status = dbf_put_number(table, n, value);
                if (type != 'N' && type != 'F') {
                    FUZZ_CHECK(status == DBF_BAD_FIELD);
                } else {
                    const std::string shown(dbf_field_view(table, n));
                    if (status == DBF_BAD_VALUE) {
                        FUZZ_CHECK(shown == std::string(width, '*'));
                    } else {
                        FUZZ_CHECK(status == DBF_OK && shown.size() == width);
                        // Right-aligned: blanks, then the number and nothing after.
                        const std::size_t first = shown.find_first_not_of(' ');
                        FUZZ_CHECK(first != std::string::npos && shown.back() != ' ');
                        const int decimals = m.fields[m.field(n)].decimals;
                        const double back = std::strtod(shown.c_str() + first, nullptr);
                        FUZZ_CHECK(std::fabs(back - value) <=
                                   0.5000001 * std::pow(10.0, -decimals) +
                                       std::fabs(value) * 1e-15);
                    }
                }
                take_field(table, m, n);
                break;
            }
            case 2:
                status = dbf_put_logical(table, n, code & 0x10);
                FUZZ_CHECK(status == (type == 'L' ? DBF_OK : DBF_BAD_FIELD));
                if (status == DBF_OK)
                    FUZZ_CHECK(dbf_field_view(table, n) == (code & 0x10 ? "T" : "F"));
                take_field(table, m, n);
                break;
            case 3: {
                const int year = in.next() | (in.next() << 8), month = in.next() % 14,
                          day = in.next() % 33;
                status = dbf_put_date(table, n, year, month, day);
                if (type != 'D')
                    FUZZ_CHECK(status == DBF_BAD_FIELD);
                else
                    FUZZ_CHECK(status == DBF_OK || status == DBF_BAD_VALUE);
                take_field(table, m, n);
                break;
            }
            case 4: {
                const std::string text = input_text(in);
                status = dbf_put_memo(table, n, text);
                if (type != 'M') {
                    FUZZ_CHECK(status == DBF_NOT_MEMO);
                } else if (text.find('\0') != std::string::npos ||
                           text.find('\x1A') != std::string::npos) {
                    FUZZ_CHECK(status == DBF_BAD_VALUE);
                } else {
                    FUZZ_CHECK(status == DBF_OK);
                    m.buffer_memo[m.field(n)] = text;
                }
                take_field(table, m, n);
                break;
            }
            case 5:
                FUZZ_CHECK(dbf_append(table) == DBF_OK);
                m.records.push_back(m.buffer);
                m.memos.push_back(m.buffer_memo);
                break;
            case 6:
                FUZZ_CHECK(dbf_close(table) == DBF_OK);
                check_values_read_back(file, m);
                FUZZ_CHECK(dbf_open(table, file.path) == DBF_OK);
                // The buffer holds no record after an open: blank it again.
                FUZZ_CHECK(dbf_blank(table) == DBF_OK);
                m.buffer.assign(at, ' ');
                m.buffer_memo.assign(m.fields.size(), "");
                break;
        }
    }
    FUZZ_CHECK(dbf_close(table) == DBF_OK);
    check_values_read_back(file, m);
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

    play_values(OpBytes{data, size});
    return 0;
}
