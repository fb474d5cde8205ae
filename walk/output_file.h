// The output file: items are gathered in memory and handed to the stream in
// blocks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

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

// An output file opened before anything is written, so that a name that
// cannot be created is refused while every file is still as it was.
struct OutputTarget {
    std::string name;
    int fd = -1;
    bool created = false;  // made by this run: taken away again on refusal
    Output out;
};

// Opens for writing without emptying; O_NONBLOCK keeps a FIFO with no reader
// from holding the run up (it is refused instead).
bool open_target(OutputTarget& t);

// Closes every target not yet handed to a stream and removes the files this
// run made; files that were there before stay as they were.
void abandon_targets(std::vector<OutputTarget>& targets);
