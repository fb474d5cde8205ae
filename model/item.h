// One question between reading and writing: the walk over the table fills an
// Item per selected record, and a writer per output format (formats/) turns
// items into bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Item {
    std::int32_t number = 0;   // item number in the output, from 1
    std::uint32_t record = 0;  // record number in the table, from 1
    // The stem, then options a) to e) by their position in the table; an
    // empty text is an option that is not there. Each text ends at its
    // first NUL and has no trailing blanks; leading blanks are kept. With a
    // code page in use the texts are UTF-8.
    std::string stem;
    std::array<std::string, 5> options;
    char answer = 0;  // first character of the answer field, 0 when empty
    char mark = 0;    // first character of the mark field, 0 when empty
};

// The options that are there (not empty), in table order and lettered
// without gaps: what an export writes, and what a shuffle reorders.
struct LetteredOptions {
    std::array<std::string_view, 5> text{};
    std::array<int, 5> position{};  // table position of each, 0 for a)
    int count = 0;
    int right = -1;  // index of the option the answer letter names, -1 if none
};

// The answer letter as a table position 0..4 (a-e or A-E), or -1.
int answer_position(char answer);

LetteredOptions lettered_options(const Item& item);
