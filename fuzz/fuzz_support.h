// Shared by the fuzz targets: a property check, and a scratch file for the
// targets that work on table files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "table/dbf_table.h"

// A broken property aborts, so libFuzzer keeps the input and the corpus
// replay test fails.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

// True while the table has its file open: a read of no records fails only
// for a table without one, and changes nothing.
inline bool has_file(const DbfTable& table) {
    std::uint32_t got = 0;
    std::uint8_t none = 0;
    return dbf_read_records(table, 1, 0, &none, got) != DBF_READ_FAULT;
}

// A file of its own in the temp directory, so parallel fuzzing jobs never
// share one; removed when the process ends normally.
class ScratchFile {
  public:
    ScratchFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quendal-fuzz-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        FUZZ_CHECK(fd >= 0);
        close(fd);
        path_ = pattern;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

    void write(const std::uint8_t* data, std::size_t size) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
        FUZZ_CHECK(std::fclose(f) == 0);
    }
    std::vector<std::uint8_t> read() const {
        std::vector<std::uint8_t> bytes;
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        FUZZ_CHECK(f != nullptr);
        std::uint8_t block[4096];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + got);
        std::fclose(f);
        return bytes;
    }

  private:
    std::string path_;
};
