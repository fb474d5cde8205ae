#include "text/ascii.h"

#include <bit>
#include <cstdint>
#include <cstring>

std::size_t trimmed_length(const char* text) {
    return trimmed_length(text, std::strlen(text));
}

std::size_t trimmed_length(const char* text, std::size_t n) {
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
