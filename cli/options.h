// The command line: options of the form --name or --name=value before INPUT,
// then INPUT, OUTPUT and the key switch by position, as they always were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/format.h"
#include "forms/forms.h"

inline constexpr int kMostWorkersAsked = 64;

struct Options {
    // A code page name, or "auto"; empty when --encoding was not given.
    std::string encoding;
    OutputFormat format = OutputFormat::text;
    bool check = false;
    bool shuffle_answers = false;
    int forms = 0;  // 0: --forms not given
    std::optional<std::uint64_t> seed;
    std::optional<ShuffleWhat> shuffle;
    // --workers: threads for the walk over the table; -1 leaves it to the
    // machine and the table's size.
    int workers = -1;
    // --title: the HTML page's title; empty for the table's name.
    std::string title;
    // INPUT, OUTPUT, the key switch and whatever follows, as given.
    std::vector<std::string> arguments;
};

// Reads argv[1..argc) into options; on a bad option returns false with the
// message to print in error (one line, ending in a newline).
bool parse_options(int argc, char** argv, Options& options, std::string& error);

// The message for options that make no sense without --forms (one line
// ending in a newline), or an empty text.
std::string forms_option_error(const Options& options);

// The options, one line each, for the help text.
void print_option_list(std::FILE* out);
