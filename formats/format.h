// The output formats: one writer file each and one row in the table of
// formats (formats.cpp), which is all the rest of the program knows of them.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/item.h"

enum class OutputFormat { text, gift, moodle_xml, aiken, csv, html, dbf };

// What every writer may need besides the item itself.
struct WriteSettings {
    bool key = false;              // text: answer and record lines
    bool shuffle_answers = false;  // moodle-xml: <shuffleanswers>
    std::string_view table_path;   // text: the record line names it
    bool utf8 = false;             // texts are UTF-8: wrap by characters
    std::string_view title;        // html: the page's title
    char form = 0;                 // html: the form's letter, 0 for a single test
    std::string_view category;     // gift, moodle-xml: the category to import into
};

// What a writer keeps over a run: counts, reported on the console at the
// end, and what its tail needs of the items.
struct WriteStats {
    std::size_t replaced_controls = 0;  // characters XML cannot hold
    // gift, aiken: a line end inside a text, written as a blank (a question
    // of these formats is read line by line)
    std::size_t line_breaks = 0;
    // html: a few bytes per item, in item order, for the answer sheet and
    // the key the tail writes
    std::string kept;
};

// One row of the forms' key: the item of a form, its right letter, the
// record it came from and its number in form A.
struct KeyRow {
    char form;
    std::size_t item;
    char answer;
    std::uint32_t record;
    std::uint32_t form_a_item;
};

// A format's own key file of the forms, beside the CSV key: the end of its
// name (after OUTPUT's stem) and what goes into it.
struct FormsKey {
    std::string_view suffix;
    void (*head)(const WriteSettings& settings, std::string& out);
    void (*form_head)(const WriteSettings& settings, char form, std::string& out);
    void (*row)(const KeyRow& row, std::string& out);
    void (*form_tail)(const WriteSettings& settings, std::string& out);
    void (*tail)(const WriteSettings& settings, std::string& out);
};

// One format: its name on the command line, what goes before the first item
// and after the last (nullptr: nothing), one item, and what it checks. A
// format that writes a table, not text, has no item writer (see
// writes_table).
struct Format {
    OutputFormat id;
    std::string_view name;
    void (*head)(const WriteSettings& settings, std::string& out);
    void (*item)(const Item& item, const WriteSettings& settings, WriteStats& stats,
                 std::string& out);
    void (*tail)(const WriteSettings& settings, const WriteStats& stats, std::string& out);
    // Writes only items that are valid questions; the text format writes
    // every selected record as it is.
    bool checked;
    // Why an item that is a valid question still cannot be written in this
    // format, or an empty text; nullptr when there is no such case.
    std::string (*problem)(const Item& item);
    // The writer writes item.number: an item is laid out only once its
    // number is known. The others take the record number only.
    bool numbered;
    // A key file of its own for --forms, or nullptr.
    const FormsKey* forms_key;
};

// The row of a format; every OutputFormat has one.
const Format& format_of(OutputFormat format);
// Every format, in the order of OutputFormat.
std::span<const Format> all_formats();
// The format of that name (ASCII case as given), or nullptr.
const Format* format_by_name(std::string_view name);
// Whether the format can name the category its questions go into.
bool holds_categories(OutputFormat format);
// Whether the format writes a dBASE table (formats/dbf_writer.h), which
// takes the items all at once, rather than text item by item.
bool writes_table(OutputFormat format);

// Appends the decimal digits of value, as the writers and the key file
// write numbers.
template <typename Int>
void append_number(std::string& out, Int value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
