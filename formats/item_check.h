// Whether an item can be a valid multiple-choice question in a format.
#pragma once

#include <string>

#include "model/item.h"

// Why the item cannot be written in that format, or an empty text when it
// can. The text format writes every selected record as it is, so it is
// always empty there.
std::string item_problem(const Item& item, OutputFormat format);

// A byte as the console can show it: a printable ASCII character in double
// quotes, any other as 0xNN.
std::string shown_byte(char c);
