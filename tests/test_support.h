// Helpers shared by the tests: dBASE files built in memory (good, odd and
// malformed ones, in the 32- and 48-byte descriptor forms), memo files, temp directories, and
// whole-file reads and writes.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "table/dbf_table.h"

namespace test_support {

using Bytes = std::vector<std::uint8_t>;
using Date = std::array<std::uint8_t, 3>;  // years since 1900, month, day

struct FieldDef {
    std::string name;
    char type = 'C';
    std::uint8_t length = 1;
};

// Writes v little-endian into width bytes of b from at.
template <class Buffer>
void put_le(Buffer& b, std::size_t at, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        b[at + i] = static_cast<typename Buffer::value_type>((v >> (8 * i)) & 0xFF);
}

inline std::string rep(std::size_t n, char c) {
    return std::string(n, c);
}

inline std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

inline Bytes to_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A table file as dBASE III lays it out. The optional members override what
// the fields and records imply, to make odd and malformed files.
struct TableLayout {
    std::uint8_t version = 0x03;
    std::uint8_t year = 124;
    std::uint8_t month = 1;
    std::uint8_t day = 15;
    std::vector<FieldDef> fields;
    std::vector<std::string> records;  // whole records, deletion flag first
    std::optional<std::uint32_t> record_count;
    std::optional<std::uint16_t> header_length;
    std::optional<std::uint16_t> record_length;
    // On: the header is padded with NULs or cut to header_length. Off:
    // header_length is only the number in the header, the descriptors and
    // terminator stay whole and the records follow them.
    bool fit_header = true;
    bool end_mark = true;
    std::string trailing;               // bytes after the end mark
    std::optional<std::size_t> cut_to;  // keep only this many bytes
    std::uint8_t language_driver = 0;   // header byte 29
    // Bytes 12 to 15 of every descriptor, as other programs leave them.
    std::array<std::uint8_t, 4> descriptor_filler{};
    // 32, or 48 for dBASE 7 (descriptors from byte 68, after a 32-byte
    // language driver name and 4 reserved bytes).
    std::size_t descriptor_size = 32;
    std::optional<char> terminator = '\x0D';  // nullopt: none at all
    std::size_t backlink = 0;                 // zero bytes after it (Visual FoxPro: 263)
    std::uint8_t table_flags = 0;             // header byte 28

    Date date() const { return {year, month, day}; }
    void set_date(const Date& d) {
        year = d[0];
        month = d[1];
        day = d[2];
    }

    std::uint16_t natural_record_length() const {
        std::size_t n = 1;
        for (const FieldDef& f : fields) n += f.length;
        return static_cast<std::uint16_t>(n);
    }
    std::uint16_t record_size() const { return record_length.value_or(natural_record_length()); }

    // One record: the flag, then each value filled with blanks to its width.
    std::string record(const std::vector<std::string>& values, char flag = ' ') const {
        std::string r(1, flag);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string v = i < values.size() ? values[i] : std::string();
            if (v.size() > fields[i].length) throw std::length_error("value wider than its field");
            v.resize(fields[i].length, ' ');
            r += v;
        }
        return r;
    }

    std::size_t first_descriptor() const { return descriptor_size == 48 ? 68 : 32; }

    std::string descriptor(const FieldDef& f) const {
        if (descriptor_size == 48) {
            std::string d(48, '\0');
            d.replace(0, std::min<std::size_t>(f.name.size(), 31), f.name, 0, 31);
            d[32] = f.type;
            d[33] = static_cast<char>(f.length);
            return d;
        }
        std::string d(32, '\0');
        d.replace(0, std::min<std::size_t>(f.name.size(), 10), f.name, 0, 10);
        d[11] = f.type;
        std::copy(descriptor_filler.begin(), descriptor_filler.end(), d.begin() + 12);
        d[16] = static_cast<char>(f.length);
        return d;
    }

    std::string bytes() const {
        const std::uint16_t hl = header_length.value_or(
            static_cast<std::uint16_t>(first_descriptor() + descriptor_size * fields.size() +
                                       (terminator ? 1 : 0) + backlink));
        const std::uint32_t count =
            record_count.value_or(static_cast<std::uint32_t>(records.size()));
        std::string b(32, '\0');
        b[0] = static_cast<char>(version);
        b[1] = static_cast<char>(year);
        b[2] = static_cast<char>(month);
        b[3] = static_cast<char>(day);
        put_le(b, 4, count, 4);
        put_le(b, 8, hl, 2);
        put_le(b, 10, record_size(), 2);
        b[28] = static_cast<char>(table_flags);
        b[29] = static_cast<char>(language_driver);
        if (descriptor_size == 48) b += std::string("DB437US0") + std::string(28, '\0');
        for (const FieldDef& f : fields) b += descriptor(f);
        if (terminator) b += *terminator;
        b += std::string(backlink, '\0');
        if (fit_header) b.resize(hl, '\0');
        for (const std::string& r : records) b += r;
        if (end_mark) b += '\x1A';
        b += trailing;
        if (cut_to) b.resize(*cut_to);
        return b;
    }
};

// A layout as another dBASE program might leave one: an old date, a language
// driver byte as shapelib writes one, stale bytes 12 to 15 in each descriptor.
inline TableLayout foreign_layout() {
    TableLayout t;
    t.set_date({88, 5, 17});
    t.language_driver = 0x57;
    t.descriptor_filler = {0xAA, 0xBB, 0xCC, 0xDD};
    return t;
}

// Memo files, block by block: a header block, then each text at the block
// numbers 1, 2, ... in the order given (a text longer than a block takes the
// blocks after it; the next text starts on the next free block).
enum class MemoForm { dbt3, dbt4, fpt };

struct MemoFile {
    MemoForm form = MemoForm::dbt3;
    std::size_t block_size = 512;  // fpt: 64 is usual
    std::vector<std::string> texts;
    std::vector<std::uint32_t> blocks;  // filled by bytes(): where each text starts

    static void put_be(std::string& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    }

    std::string bytes() {
        std::string b(std::max<std::size_t>(512, block_size), '\0');
        if (form == MemoForm::fpt) {
            b[6] = static_cast<char>(block_size >> 8);
            b[7] = static_cast<char>(block_size & 0xFF);
        } else if (form == MemoForm::dbt4) {
            put_le(b, 20, static_cast<std::uint32_t>(block_size), 2);
        }
        b.resize((b.size() + block_size - 1) / block_size * block_size, '\0');
        blocks.clear();
        for (const std::string& text : texts) {
            blocks.push_back(static_cast<std::uint32_t>(b.size() / block_size));
            std::string block;
            if (form == MemoForm::fpt) {
                block.assign(8, '\0');
                put_be(block, 0, 1);
                put_be(block, 4, static_cast<std::uint32_t>(text.size()));
                block += text;
            } else if (form == MemoForm::dbt4) {
                block = std::string("\xFF\xFF\x08\x00", 4) + std::string(4, '\0');
                put_le(block, 4, static_cast<std::uint32_t>(text.size() + 8), 4);
                block += text;
            } else {
                block = text + "\x1A\x1A";
            }
            block.resize((block.size() + block_size - 1) / block_size * block_size, '\0');
            b += block;
        }
        if (form == MemoForm::fpt)
            put_be(b, 0, static_cast<std::uint32_t>(b.size() / block_size));
        else
            put_le(b, 0, static_cast<std::uint32_t>(b.size() / block_size), 4);
        return b;
    }
};

// A memo field's block number as dBASE writes it: 10 digits, blank-padded.
inline std::string memo_block(std::uint32_t block) {
    std::string digits = std::to_string(block);
    return std::string(10 - std::min<std::size_t>(10, digits.size()), ' ') + digits;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Bytes read_bytes(const std::filesystem::path& path) {
    return to_bytes(read_file(path));
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

// Today's date bytes as a changed table's close stamps them.
inline Date today() {
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    return {static_cast<std::uint8_t>(t->tm_year), static_cast<std::uint8_t>(t->tm_mon + 1),
            static_cast<std::uint8_t>(t->tm_mday)};
}

// A fresh directory under the system's temp directory, removed with its
// contents when the object goes.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quendal-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The table's record buffer, deletion flag first.
inline std::string record_text(const DbfTable& table) {
    const auto* data = reinterpret_cast<const char*>(dbf_record_data(table));
    return data == nullptr ? std::string() : std::string(data, dbf_record_length(table));
}
inline Bytes record_bytes(const DbfTable& table) {
    return to_bytes(record_text(table));
}

// Where field n starts in the record buffer (the deletion flag is byte 0).
inline std::ptrdiff_t field_offset(const DbfTable& table, int n) {
    return reinterpret_cast<const std::uint8_t*>(dbf_field_view(table, n).data()) -
           dbf_record_data(table);
}

// True while the table has its file open: a read of no records fails only
// for a table without one, and changes nothing.
inline bool has_file(const DbfTable& table) {
    std::uint32_t got = 0;
    std::uint8_t none = 0;
    return dbf_read_records(table, 1, 0, &none, got) != DBF_READ_FAULT;
}

}  // namespace test_support
