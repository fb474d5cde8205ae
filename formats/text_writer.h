// The text format: the program's own layout of numbered, wrapped items.
#pragma once

#include <string>

#include "formats/format.h"

// Appends the item separator, the wrapped stem behind its number, the options
// that are there under the letters of their positions, and with the key the
// answer and record lines.
void write_text_item(const Item& item, const WriteSettings& settings, WriteStats& stats,
                     std::string& out);
