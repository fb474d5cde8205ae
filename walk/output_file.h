// The output file: items are gathered in memory and handed to the stream in
// blocks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The output is handed to the stream in blocks of about this size.
inline constexpr std::size_t kOutputBlock = 1 << 20;

// Any failed write is remembered so the run can report it at the end.
struct Output {
    std::FILE* stream = nullptr;
    std::string buffer;
    bool failed = false;

    void drain() {
        if (!buffer.empty() &&
            std::fwrite(buffer.data(), 1, buffer.size(), stream) != buffer.size())
            failed = true;
        buffer.clear();
    }
    // Drains when a block has gathered.
    void maybe_drain() {
        if (buffer.size() >= kOutputBlock) drain();
    }
    // Drains and closes; false when anything written was lost.
    bool finish() {
        drain();
        if (std::fflush(stream) != 0) failed = true;
        if (std::fclose(stream) != 0) failed = true;
        stream = nullptr;
        return !failed;
    }
};
