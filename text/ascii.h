// Scans of ASCII bytes, for any text whatever its code page: the bytes they
// look for are ASCII in every one of them and never part of a UTF-8
// character.
#pragma once

#include <cstddef>

// Length of text up to and including its last non-blank; 0 for an empty or
// all-blank text.
std::size_t trimmed_length(const char* text);
// The same for a text of known length.
std::size_t trimmed_length(const char* text, std::size_t length);
