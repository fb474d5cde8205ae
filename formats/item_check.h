// Whether an item can be a valid multiple-choice question in a format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/format.h"

// Why the item cannot be a multiple-choice question in any format (an empty
// stem, fewer than two options, an option of blanks only, no answer or one
// that names no option there), or an empty text.
std::string question_problem(const Item& item);

// Why the item cannot be written in that format, or an empty text when it
// can: question_problem, then what the format itself cannot hold. The text
// format writes every selected record as it is, so it is always empty there.
std::string item_problem(const Item& item, OutputFormat format);

// A byte as the console can show it: a printable ASCII character in double
// quotes, any other as 0xNN.
std::string shown_byte(char c);

// The line that names a record and what was found there, as every mode
// writes it on the console: "Record # N: what\n".
std::string record_line(std::uint32_t record, std::string_view what);
