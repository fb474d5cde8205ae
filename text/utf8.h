// UTF-8: the one decoder of the program (conversion from a table's bytes, the
// checks, the XML writer read through it), the check of a whole text, and
// counts of characters.
#pragma once

#include <cstddef>
#include <string_view>

// One sequence read from a UTF-8 text.
struct Utf8Sequence {
    char32_t character;  // U+FFFD when the sequence is ill-formed
    std::size_t length;  // bytes read, at least 1
    bool valid;
};

// Reads the sequence at text[at], at < text.size(), by the well-formed byte
// ranges Unicode lists: no overlong forms, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF, no sequence cut by the end of text. The length of
// an ill-formed one is that of its maximal part that could begin a character:
// a step of that length past each one replaces it with one U+FFFD, as
// Unicode recommends and Python's "replace" does. Inline: the scans call it
// for every character that is not ASCII.
constexpr Utf8Sequence decode_utf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    const std::size_t left = text.size() - at;
    // Byte k is there and in [low, high]: by default, a continuation byte.
    const auto continues = [&](std::size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return k < left && byte(k) >= low && byte(k) <= high;
    };
    const auto bits = [&](std::size_t k) { return static_cast<char32_t>(byte(k) & 0x3F); };
    // One branch per length, the two-byte one (accented Latin, Greek,
    // Cyrillic) first, without loops: this is the inner step of the scans.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!continues(1)) return {0xFFFD, 1, false};
        return {static_cast<char32_t>(lead & 0x1F) << 6 | bits(1), 2, true};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms, no surrogates.
        if (!continues(1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF))
            return {0xFFFD, 1, false};
        if (!continues(2)) return {0xFFFD, 2, false};
        return {static_cast<char32_t>(lead & 0x0F) << 12 | bits(1) << 6 | bits(2), 3, true};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // No overlong forms, nothing above U+10FFFF.
        if (!continues(1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF))
            return {0xFFFD, 1, false};
        if (!continues(2)) return {0xFFFD, 2, false};
        if (!continues(3)) return {0xFFFD, 3, false};
        return {static_cast<char32_t>(lead & 0x07) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3),
                4, true};
    }
    return {0xFFFD, 1, false};  // 0x80..0xC1, 0xF5..0xFF never begin a character
}

// True when text is well-formed UTF-8: every sequence of it decode_utf8
// reads is valid.
bool is_valid_utf8(std::string_view text);

// The position in bytes of the character numbered k (from 0) of a UTF-8
// text, or text.size() when it has k characters or fewer. A character is a
// byte that is not a continuation byte (10xxxxxx) and the continuation bytes
// after it.
std::size_t utf8_offset(std::string_view text, std::size_t k);

// The number of characters of a UTF-8 text, counted as utf8_offset does.
std::size_t utf8_characters(std::string_view text);
