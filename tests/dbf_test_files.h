// Small helpers for tests that build dBASE III files byte by byte, look at
// what the table module wrote, and run other programs on it.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dbf_test {

using Bytes = std::vector<std::uint8_t>;

struct Field {
    std::string name;
    char type;
    std::uint8_t length;
};

struct Layout {
    std::uint8_t version = 0x03;
    std::array<std::uint8_t, 3> date{88, 5, 17};
    std::vector<Field> fields;
    std::vector<std::string> records;  // whole records, deletion flag first
    bool end_mark = true;
    int record_length = -1;  // -1: 1 + the sum of the field lengths
};

inline void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline unsigned record_length(const Layout& layout) {
    if (layout.record_length >= 0) return static_cast<unsigned>(layout.record_length);
    unsigned n = 1;
    for (const Field& f : layout.fields) n += f.length;
    return n;
}

// One 32-byte descriptor as another program might have left it: bytes 12 to
// 15 hold stale values, byte 17 a decimal count.
inline Bytes descriptor(const Field& f) {
    Bytes d(32, 0);
    for (std::size_t i = 0; i < f.name.size() && i < 10; ++i)
        d[i] = static_cast<std::uint8_t>(f.name[i]);
    d[11] = static_cast<std::uint8_t>(f.type);
    d[12] = 0xAA;
    d[13] = 0xBB;
    d[14] = 0xCC;
    d[15] = 0xDD;
    d[16] = f.length;
    d[17] = 0;
    return d;
}

inline Bytes table_bytes(const Layout& layout) {
    const unsigned n = static_cast<unsigned>(layout.fields.size());
    Bytes b(32, 0);
    b[0] = layout.version;
    b[1] = layout.date[0];
    b[2] = layout.date[1];
    b[3] = layout.date[2];
    const auto count = static_cast<std::uint32_t>(layout.records.size());
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    put16(b, 8, 32 * n + 33);
    put16(b, 10, record_length(layout));
    b[29] = 0x57;  // a language driver byte, as shapelib writes one
    for (const Field& f : layout.fields) {
        const Bytes d = descriptor(f);
        b.insert(b.end(), d.begin(), d.end());
    }
    b.push_back(0x0D);
    for (const std::string& r : layout.records) b.insert(b.end(), r.begin(), r.end());
    if (layout.end_mark) b.push_back(0x1A);
    return b;
}

// A record of the layout's fields: flag, then each value padded with blanks.
inline std::string record(const Layout& layout, char flag, const std::vector<std::string>& values) {
    std::string r(1, flag);
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        std::string v = i < values.size() ? values[i] : "";
        v.resize(layout.fields[i].length, ' ');
        r += v;
    }
    return r;
}

inline std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

inline Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void write_file(const std::filesystem::path& p, const std::string& s) {
    write_file(p, Bytes(s.begin(), s.end()));
}

// Today's date bytes as a changed table's close stamps them.
inline std::array<std::uint8_t, 3> today() {
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    return {static_cast<std::uint8_t>(t->tm_year), static_cast<std::uint8_t>(t->tm_mon + 1),
            static_cast<std::uint8_t>(t->tm_mday)};
}

// A fresh directory, removed with everything in it at the end of the test.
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
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs a shell command and gathers its standard output.
inline RunResult run(const std::string& command) {
    RunResult r;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) r.out.append(chunk, got);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace dbf_test
