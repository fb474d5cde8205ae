// Scans of ASCII bytes, for any text whatever its code page: the bytes they
// look for are ASCII in every one of them and never part of a UTF-8
// character.
//
// Inline: the layout trims every text with trimmed_length, and as a call into
// another file it cost the layout about 2% more instructions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Length of text up to and including its last non-blank; 0 for an empty or
// all-blank text.
inline std::size_t trimmed_length(const char* text, std::size_t n) {
    // Field texts end in long runs of blanks: step over them eight bytes at a
    // time, and find the last non-blank inside the first word that is not
    // all blank from its highest differing byte.
    constexpr std::uint64_t kBlanks = 0x2020202020202020;
    if constexpr (std::endian::native == std::endian::little) {
        while (n >= 8) {
            std::uint64_t tail;
            std::memcpy(&tail, text + n - 8, 8);
            const std::uint64_t differ = tail ^ kBlanks;
            if (differ != 0) return n - static_cast<std::size_t>(std::countl_zero(differ)) / 8;
            n -= 8;
        }
    }
    while (n > 0 && text[n - 1] == ' ') --n;
    return n;
}

// The same for a NUL-terminated text.
inline std::size_t trimmed_length(const char* text) {
    return trimmed_length(text, std::strlen(text));
}
