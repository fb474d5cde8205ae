// The export formats, one file each: GIFT, Moodle XML, Aiken and CSV. Each
// writes only items that item_problem() passes for its format; the answer is
// always part of the output.
#pragma once

#include <string>

#include "model/item.h"

// GIFT: one block per item, "::Record N::" as its name, a blank line after.
void write_gift_item(const Item& item, WriteStats& stats, std::string& out);

// Moodle XML: the declaration and <quiz>, a <question> per item, </quiz>.
void write_moodle_xml_head(std::string& out);
void write_moodle_xml_item(const Item& item, const WriteSettings& settings, WriteStats& stats,
                           std::string& out);
void write_moodle_xml_tail(std::string& out);

// Aiken: the stem line, "A. " to "E. " option lines, "ANSWER: X", a blank line.
void write_aiken_item(const Item& item, WriteStats& stats, std::string& out);

// CSV (RFC 4180): a header row, then a row per item.
void write_csv_head(std::string& out);
void write_csv_item(const Item& item, std::string& out);
