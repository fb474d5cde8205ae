// Helpers shared by the tests: small dBASE III files built in memory, temp
// directories, and whole-file reads and writes.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

struct FieldDef {
    std::string name;
    char type = 'C';
    std::uint8_t length = 1;
};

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
    bool end_mark = true;
    std::optional<std::size_t> cut_to;  // keep only this many bytes

    std::uint16_t natural_record_length() const {
        std::size_t n = 1;
        for (const FieldDef& f : fields) n += f.length;
        return static_cast<std::uint16_t>(n);
    }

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

    std::string bytes() const {
        const std::uint16_t hl =
            header_length.value_or(static_cast<std::uint16_t>(33 + 32 * fields.size()));
        const std::uint16_t rl = record_length.value_or(natural_record_length());
        const std::uint32_t count =
            record_count.value_or(static_cast<std::uint32_t>(records.size()));
        std::string b(32, '\0');
        b[0] = static_cast<char>(version);
        b[1] = static_cast<char>(year);
        b[2] = static_cast<char>(month);
        b[3] = static_cast<char>(day);
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>(count >> (8 * i));
        b[8] = static_cast<char>(hl & 0xFF);
        b[9] = static_cast<char>(hl >> 8);
        b[10] = static_cast<char>(rl & 0xFF);
        b[11] = static_cast<char>(rl >> 8);
        for (const FieldDef& f : fields) {
            std::string d(32, '\0');
            d.replace(0, std::min<std::size_t>(f.name.size(), 10), f.name, 0, 10);
            d[11] = f.type;
            d[16] = static_cast<char>(f.length);
            b += d;
        }
        b += '\x0D';
        b.resize(hl, '\0');
        for (const std::string& r : records) b += r;
        if (end_mark) b += '\x1A';
        if (cut_to) b.resize(*cut_to);
        return b;
    }
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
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

}  // namespace test_support
