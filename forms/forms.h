// Printed test forms: several versions of one test, A, B, C..., each with
// the selected items in its own order and their options shuffled, and one
// key file that lines every form up with its source records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"
#include "model/bank.h"
#include "model/item.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"
#include "text/codepage.h"

// The files of a run with --forms: the form's letter goes before the
// extension of OUTPUT's file name (test.txt: test-A.txt ...), or at the end
// of a name without one (test: test-A); the key is the same stem with
// "-key.csv". A dot in a directory part or at the start of the file name
// (.txt) does not start an extension.
// A format with a key file of its own (HTML) gets that too, with its suffix.
struct FormFiles {
    std::vector<std::string> forms;  // one per form, A first
    std::string key;
    std::string format_key;  // empty without key_suffix
};
FormFiles form_file_names(const std::string& output, int forms, std::string_view key_suffix = {});

// Each form draws from its own std::mt19937_64, seeded with
// splitmix64(seed + (form + 1) * 0x9E3779B97F4A7C15), form counted from 0:
// the engine's output is fixed by the C++ standard, so the same seed gives
// the same forms with every compiler and library.
std::uint64_t form_seed(std::uint64_t seed, int form);

// A number in [0, bound) with every value equally likely, bound >= 1: draws
// below 2^64 mod bound are thrown away, so what is left is a whole number of
// copies of [0, bound).
std::uint64_t draw_below(std::mt19937_64& engine, std::uint64_t bound);

// Fisher-Yates over values[0, count): from the last place down, each place
// takes a value drawn from the places not yet fixed.
void shuffle_values(std::uint32_t* values, std::size_t count, std::mt19937_64& engine);

// Option letters (bit 0 for a ... bit 4 for e) that an option's text names:
// "a)", "(b)", "a and b", "a, b y c", "option d", in English, Spanish,
// French, German, Portuguese and Italian.
unsigned named_letters(std::string_view text);
// Whether an option's text speaks of the other options as a whole ("all of
// the above", "ninguna de las anteriores", "les deux", "keine der
// genannten"...).
bool refers_to_others(std::string_view text);

// Why a selected item cannot go into forms, or an empty text: the key must
// follow the right option, so the answer must be one of the options there;
// and an option that names others by letter must still name the same ones
// once the options are lettered without gaps.
std::string forms_problem(const Item& item);

// The places (bit 0 for a ... bit 4 for e, counted once the empty options
// are left out) whose options keep their place when the others shuffle: an
// option that refers to the others, one that names another by letter, and
// each option so named.
unsigned pinned_places(const Item& item);

// The item as a form shows it: the options present lettered from a without
// gaps, the pinned places kept, the other options shuffled among the free
// places when shuffle is set; the answer follows its option, as a lower-case
// letter. number, record and mark are copied. When sources is given, it
// gets the source option (0 for a ... 4 for e) of each place, for the key.
void arrange_options(const Item& source, unsigned pinned, bool shuffle, std::mt19937_64& engine,
                     Item& form_item, std::array<std::uint8_t, 5>* sources = nullptr);

enum class ShuffleWhat { questions, options, both };

// What a run with --forms asks for.
struct FormsSettings {
    int forms = 1;
    OutputFormat format = OutputFormat::text;
    WriteSettings write;
    std::optional<CodePage> page;       // none: texts keep the table's bytes
    std::optional<std::uint64_t> seed;  // none: one is drawn
    ShuffleWhat shuffle = ShuffleWhat::both;
    QuestionMap map;      // where the parts of a question are
    Selection selection;  // which records are taken
};

// What a run with --forms did, for the console.
struct FormsRun {
    enum Failure {
        none,
        output_is_input,  // file would be the table, its memo or .cpg file
        cannot_open,      // file cannot be opened for writing
        same_file,        // file and other_file are one file
        read_failed,      // record could not be read: status
        cannot_write,     // writing file failed
        no_item,          // Moodle XML forms without a question: none is written
    } failure = none;
    std::string file;
    std::string other_file;
    int error = 0;  // cannot_open, cannot_write: the system's errno, when known
    std::uint32_t record = 0;
    TableStatus status = DBF_OK;
    // The seed was drawn, not given (then it is shown, to make the forms
    // again); set once the outputs are open.
    bool seed_drawn = false;
    std::uint64_t seed = 0;
    // "Record # N: ..." lines of the items left out, the first after a
    // blank line.
    std::string notes;
    std::size_t left_out = 0;
    std::size_t deleted = 0;         // records whose mark selects them, left out as deleted
    std::size_t items = 0;           // in each form
    std::vector<std::string> files;  // written: the forms, then the keys
    WriteStats stats;                // of form A
};

// Writes settings.forms forms of the test and their key. Every output is
// opened before anything is written: a failure to open one leaves every
// file as it was. The table stays open.
FormsRun write_forms(Bank& bank, const FormsSettings& settings, const std::string& output_name);
