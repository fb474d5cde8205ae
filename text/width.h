// How many columns a character takes on a terminal or in a fixed-pitch font:
// two for the wide and fullwidth characters of East Asian scripts, one for
// every other.
#pragma once

// True for a character whose East_Asian_Width is W or F (CJK ideographs,
// Hiragana, Katakana, Hangul syllables and Jamo, fullwidth forms, the wide
// emoji): such a character takes two columns.
bool is_wide(char32_t c);
