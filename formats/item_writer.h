// One writer per output format over the one Item model; the driver picks the
// format and calls these three in order.
#pragma once

#include <charconv>
#include <string>

#include "model/item.h"

// Appends the decimal digits of value, as the writers and the key file
// write numbers.
template <typename Int>
void append_number(std::string& out, Int value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// True for the formats whose writer writes item.number (text, CSV); the
// others take the record number only, so an item can be written before its
// number is known.
constexpr bool writes_item_numbers(OutputFormat format) {
    return format == OutputFormat::text || format == OutputFormat::csv;
}

// What goes before the first item (an XML declaration, a CSV header row).
void write_head(OutputFormat format, const WriteSettings& settings, std::string& out);
// One item.
void write_item(OutputFormat format, const Item& item, const WriteSettings& settings,
                WriteStats& stats, std::string& out);
// What goes after the last item.
void write_tail(OutputFormat format, const WriteSettings& settings, std::string& out);
