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
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0xFFFD, 1, false};  // 0x80..0xC1, 0xF5..0xFF never begin a character
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (k >= left || byte(k) < low || byte(k) > high) return {0xFFFD, k, false};
        low = 0x80;
        high = 0xBF;
    }
    // The character from the checked bytes, so that a caller that does not
    // look at it does not pay for it.
    char32_t c = lead & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) c = (c << 6) | (byte(k) & 0x3F);
    return {c, need, true};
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
