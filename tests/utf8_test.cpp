// The UTF-8 decoder against its own definition: every character decodes
// back from its encoding, nothing else decodes as valid, and is_valid_utf8
// (with its fast paths) says what stepping through the decoder says. The
// conversion of ill-formed text, which steps by the decoder's lengths, is
// checked against python3 in codepage_test.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::literals;

namespace {

// The shortest UTF-8 form of c, written here from the encoding's bit layout
// alone.
std::string encode(char32_t c) {
    std::string s;
    const auto put = [&](unsigned v) { s += static_cast<char>(v); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
    return s;
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

TEST(DecodeUtf8, BoundariesAndIllFormedParts) {
    const struct {
        std::string_view text;
        std::size_t at;
        char32_t character;
        std::size_t length;
        bool valid;
    } cases[] = {
        {"A", 0, U'A', 1, true},
        {"\0"sv, 0, 0, 1, true},
        {"\xC2\x80", 0, 0x80, 2, true},
        {"\xDF\xBF", 0, 0x7FF, 2, true},
        {"\xE0\xA0\x80", 0, 0x800, 3, true},
        {"\xED\x9F\xBF", 0, 0xD7FF, 3, true},
        {"\xEE\x80\x80", 0, 0xE000, 3, true},
        {"\xEF\xBF\xBE", 0, 0xFFFE, 3, true},
        {"\xEF\xBF\xBF", 0, 0xFFFF, 3, true},
        {"\xF0\x90\x80\x80", 0, 0x10000, 4, true},
        {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
        {"ab\xD0\x96z", 2, 0x416, 2, true},  // from the middle of a text
        // Ill-formed: the maximal part that could begin a character.
        {"\x80", 0, 0xFFFD, 1, false},
        {"\xC0\x80", 0, 0xFFFD, 1, false},  // overlong, never a lead
        {"\xC1\xBF", 0, 0xFFFD, 1, false},
        {"\xE0\x9F\xBF", 0, 0xFFFD, 1, false},      // overlong
        {"\xED\xA0\x80", 0, 0xFFFD, 1, false},      // surrogate
        {"\xF0\x8F\xBF\xBF", 0, 0xFFFD, 1, false},  // overlong
        {"\xF4\x90\x80\x80", 0, 0xFFFD, 1, false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0xFFFD, 1, false},
        {"\xFF", 0, 0xFFFD, 1, false},
        {"\xC3", 0, 0xFFFD, 1, false},  // cut by the end
        {"\xE2\x82", 0, 0xFFFD, 2, false},
        {"\xF0\x9F\x98", 0, 0xFFFD, 3, false},
        {"\xE2\x82 x", 0, 0xFFFD, 2, false},  // cut by a byte that continues nothing
        {"\xF0\x9F\x98z", 0, 0xFFFD, 3, false},
        {"\xE2\xE2\x82\xAC", 0, 0xFFFD, 1, false},
        // The end of the view is the end, whatever the bytes after it.
        {std::string_view("\xC3\xA9", 1), 0, 0xFFFD, 1, false},
        {std::string_view("x\xF0\x9F\x98\x80", 4), 1, 0xFFFD, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.text) + " at " + std::to_string(c.at));
        const Utf8Sequence s = decode_utf8(c.text, c.at);
        EXPECT_EQ(s.character, c.character);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.valid, c.valid);
    }
}

TEST(DecodeUtf8, EveryCharacterDecodesFromItsEncoding) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string bytes = encode(c);
        const Utf8Sequence s = decode_utf8(bytes, 0);
        ASSERT_TRUE(s.valid && s.character == c && s.length == bytes.size()) << hex(bytes);
    }
}

// Every text of one or two bytes, and of three and four from the bytes where
// the ranges change: a valid sequence must be the shortest encoding of a
// character, and is_valid_utf8 must agree with the steps, also behind
// ASCII runs that take its fast paths.
TEST(DecodeUtf8, OnlyCharactersAreValidAndIsValidUtf8Agrees) {
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                   0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    const std::string prefixes[] = {"", std::string(7, 'a'), std::string(8, 'a'),
                                    std::string(33, 'a')};
    const auto check = [&](const std::string& text) {
        bool all_valid = true;
        for (std::size_t at = 0; at < text.size();) {
            const Utf8Sequence s = decode_utf8(text, at);
            ASSERT_GE(s.length, 1u);
            ASSERT_LE(at + s.length, text.size());
            if (s.valid) {
                ASSERT_FALSE(s.character >= 0xD800 && s.character <= 0xDFFF) << hex(text);
                ASSERT_EQ(hex(encode(s.character)), hex(text.substr(at, s.length)));
            } else {
                ASSERT_EQ(s.character, char32_t{0xFFFD});
                all_valid = false;
            }
            at += s.length;
        }
        for (const std::string& prefix : prefixes)
            ASSERT_EQ(is_valid_utf8(prefix + text), all_valid) << hex(text);
    };
    for (unsigned a = 0; a < 256; ++a) {
        check(std::string(1, static_cast<char>(a)));
        for (unsigned b = 0; b < 256; ++b)
            check(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    for (unsigned char a : edges)
        for (unsigned char b : edges)
            for (unsigned char c : edges) {
                const std::string three{static_cast<char>(a), static_cast<char>(b),
                                        static_cast<char>(c)};
                check(three);
                for (unsigned char d : edges) check(three + static_cast<char>(d));
            }
}

TEST(Utf8Counts, CharactersAndOffsets) {
    const struct {
        std::string_view text;
        std::size_t characters;
        std::size_t offset_of_2;  // byte position of character number 2
    } cases[] = {
        {"", 0, 0},
        {"abc", 3, 2},
        {"ab", 2, 2},                        // no character 2: the size
        {"\xD0\x96\xD0\x96\xD0\x96", 3, 4},  // two bytes each
        {"a\xF0\x9F\x98\x80z", 3, 5},
        {"\x80\x80zz", 2, 4},     // a continuation byte alone begins no character
        {"\xC3\xC3\xA9z", 3, 3},  // a lead without its continuation is one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.text));
        EXPECT_EQ(utf8_characters(c.text), c.characters);
        EXPECT_EQ(utf8_offset(c.text, 2), c.offset_of_2);
    }
}

}  // namespace
