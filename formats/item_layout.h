// The layout of one multiple-choice item: the stem behind its number, then
// the options a) to e), every text wrapped at a blank near every 40th
// character, continuation lines indented to where the text began.
//
// Texts are NUL-terminated byte strings written as they are; only the blank
// 0x20 counts as white space. The writers append to a caller's buffer.
// Wrap positions count bytes, or display columns when the texts are UTF-8:
// a character one, a wide East Asian one (text/width.h) two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/ascii.h"  // trimmed_length, which the layout cuts every text with

// Distance between wrap positions, counted from the start of the text.
inline constexpr std::size_t WRAP_WIDTH = 40;

// Labels of options 1 to 5 (index 0 to 4): 8 blanks, letter, ")", 2 blanks.
extern const char option_labels[5][13];

// What the wrap positions count: bytes, or the columns of a UTF-8 text, so
// that a converted one-byte text (whose characters are all one column wide)
// wraps where its one-byte form does and a CJK text at 40 columns.
enum class WrapCount { bytes, characters };

// Appends "\n%4d.  " with number, then the wrapped stem and a newline.
void write_stem(const char* text, std::int32_t number, std::string& out,
                WrapCount count = WrapCount::bytes);
void write_stem(std::string_view text, std::int32_t number, std::string& out,
                WrapCount count = WrapCount::bytes);

// Appends the label of option 1..5 and the wrapped text, unless the text is
// empty or all blank; then nothing is written and 0 is returned, else 1.
int write_option(const char* text, int option, std::string& out,
                 WrapCount count = WrapCount::bytes);
int write_option(std::string_view text, int option, std::string& out,
                 WrapCount count = WrapCount::bytes);
