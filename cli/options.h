// The command line: options of the form --name or --name=value before INPUT,
// then INPUT, OUTPUT and the key switch by position, as they always were. An
// option after INPUT is refused rather than taken for a file name; "--"
// ends the options, so that a file whose name begins with dashes is reached.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/format.h"
#include "forms/forms.h"

inline constexpr int kMostWorkersAsked = 64;

// What INPUT is read as: by its name (a CSV file when it ends in .csv), or
// as --input-format says.
enum class InputKind { by_name, dbf, csv };

struct Options {
    // A code page name, or "auto"; empty when --encoding was not given.
    std::string encoding;
    OutputFormat format = OutputFormat::text;
    bool check = false;
    bool strict = false;  // --check: the notes count as errors
    bool quiet = false;   // nothing on the console but errors and warnings
    bool shuffle_answers = false;
    // --category: the category of the course's question bank to import into.
    std::string category;
    int forms = 0;  // 0: --forms not given
    std::optional<std::uint64_t> seed;
    std::optional<ShuffleWhat> shuffle;
    // --workers: threads for the walk over the table; -1 leaves it to the
    // machine and the table's size.
    int workers = -1;
    bool info = false;
    InputKind input = InputKind::by_name;
    // --fields as given: the eight parts' fields by name or number.
    std::string fields;
    // --select: the marks that select a record; empty for the default.
    std::vector<std::string> select;
    bool select_all = false;
    bool include_deleted = false;
    // How many options were given: a run with none keeps every byte of the
    // program's first form, a run with any says more of what is wrong.
    int given = 0;
    // --score: the answer sheets to score; empty when not given.
    std::string score;
    // --title: the HTML page's title; empty for the table's name.
    std::string title;
    // INPUT, OUTPUT, the key switch and whatever follows, as given.
    std::vector<std::string> arguments;
};

// Reads argv[1..argc) into options; on a bad option returns false with the
// message to print in error (one line, ending in a newline), the options and
// arguments around it read all the same.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

// OUTPUT "-": the items go to standard output.
bool writes_to_stdout(const Options& options);

// The message for an option that would have no effect with the others or
// with the arguments given (one line ending in a newline), or an empty text.
std::string option_conflict(const Options& options);

// The options, one line each, for the help text.
void print_option_list(std::FILE* out);
