// One question between reading and writing: the walk over the table fills an
// Item per selected record, and a writer per output format turns items into
// bytes.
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

enum class OutputFormat { text, gift, moodle_xml, aiken, csv };

// What every writer may need besides the item itself.
struct WriteSettings {
    bool key = false;              // text: answer and record lines
    bool shuffle_answers = false;  // moodle-xml: <shuffleanswers>
    std::string_view table_path;   // text: the record line names it
    bool utf8 = false;             // texts are UTF-8: wrap by characters
};

// Counts a writer keeps over a run, reported on the console at the end.
struct WriteStats {
    std::size_t replaced_controls = 0;  // characters XML cannot hold
    // gift, aiken: a line end inside a text, written as a blank (a question
    // of these formats is read line by line)
    std::size_t line_breaks = 0;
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
