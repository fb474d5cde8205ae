// Writing items in a format, through its row in the table of formats.
#pragma once

#include <string>

#include "formats/format.h"

// True for the formats whose writer writes item.number (text, CSV).
inline bool writes_item_numbers(OutputFormat format) {
    return format_of(format).numbered;
}

// What goes before the first item (an XML declaration, a CSV header row).
inline void write_head(OutputFormat format, const WriteSettings& settings, std::string& out) {
    if (const auto head = format_of(format).head) head(settings, out);
}
// One item.
inline void write_item(OutputFormat format, const Item& item, const WriteSettings& settings,
                       WriteStats& stats, std::string& out) {
    format_of(format).item(item, settings, stats, out);
}
// What goes after the last item, from what the writer kept of the items.
inline void write_tail(OutputFormat format, const WriteSettings& settings, const WriteStats& stats,
                       std::string& out) {
    if (const auto tail = format_of(format).tail) tail(settings, stats, out);
}
