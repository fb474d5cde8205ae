// The export formats, one file each: GIFT, Moodle XML, Aiken, CSV and HTML. Each
// writes only items that item_problem() passes for its format; the answer is
// always part of the output. Their rows are in formats.cpp.
#pragma once

#include <string>

#include "formats/format.h"
#include "model/item.h"

// GIFT: the category line, when there is a category.
void write_gift_head(const WriteSettings& settings, std::string& out);
// GIFT: one block per item, "::Record N::" as its name, a blank line after.
void write_gift_item(const Item& item, const WriteSettings& settings, WriteStats& stats,
                     std::string& out);
// A text holding a placeholder Moodle's GIFT reader uses inside.
std::string gift_problem(const Item& item);

// Moodle XML: the declaration and <quiz> (and the category question), a
// <question> per item, </quiz>.
void write_moodle_xml_head(const WriteSettings& settings, std::string& out);
void write_moodle_xml_item(const Item& item, const WriteSettings& settings, WriteStats& stats,
                           std::string& out);
void write_moodle_xml_tail(const WriteSettings& settings, const WriteStats& stats,
                           std::string& out);

// Aiken: the stem line, "A. " to "E. " option lines, "ANSWER: X", a blank line.
void write_aiken_item(const Item& item, const WriteSettings& settings, WriteStats& stats,
                      std::string& out);
// A stem Moodle's Aiken reader would skip or read as another line.
std::string aiken_problem(const Item& item);

// CSV (RFC 4180): a header row, then a row per item.
void write_csv_head(const WriteSettings& settings, std::string& out);
void write_csv_item(const Item& item, const WriteSettings& settings, WriteStats& stats,
                    std::string& out);

// HTML: a page to print, one per form: the title, the form's letter and
// lines for name, class and date; the items; an answer sheet; with the key,
// a key page.
void write_html_head(const WriteSettings& settings, std::string& out);
void write_html_item(const Item& item, const WriteSettings& settings, WriteStats& stats,
                     std::string& out);
void write_html_tail(const WriteSettings& settings, const WriteStats& stats, std::string& out);
// The forms' key as a page: a table per form.
extern const FormsKey kHtmlFormsKey;
