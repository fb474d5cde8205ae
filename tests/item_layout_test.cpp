#include "formats/item_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/ascii.h"

using namespace std::string_literals;

namespace {

std::string rep(std::size_t n, char c) {
    return std::string(n, c);
}

std::string rep(std::size_t n, const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

const std::string A38 = rep(38, 'A');
const std::string A39 = rep(39, 'A');
const std::string A40 = rep(40, 'A');
const std::string SB = "\n       ";       // stem break
const std::string OB = "\n            ";  // option break

// Nine-letter words, a blank after each but the last.
std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i > 0) s += ' ';
        s += "abcdefghi";
    }
    return s;
}

enum class Writer { Stem, Option };

struct WrapCase {
    const char* name;
    Writer writer;
    int n;  // item number for a stem, option 1..5 for an option
    std::string text;
    std::string expected;
};

// Expected outputs are worked out from the wrap rules: wrap positions at 40,
// 80, ... from the start of the text; a non-blank at a wrap position moves it
// on (the overrun), a blank there breaks and the next position is 40 after
// the previous one; blanks after a break are dropped.
const std::vector<WrapCase> kWrapCases = {
    {"ShortStem", Writer::Stem, 1, "short", "\n   1.  short\n"},
    {"FortyOrLessStaysOnOneLine", Writer::Stem, 1, rep(20, 'a') + rep(19, ' ') + "b" + rep(10, ' '),
     "\n   1.  " + rep(20, 'a') + rep(19, ' ') + "b\n"},
    {"BlankAtFortyBreaks", Writer::Stem, 1, A40 + " BBBBB", "\n   1.  " + A40 + SB + "BBBBB\n"},
    {"WordOnFortyIsFinishedWithoutBreak", Writer::Stem, 1, A39 + " BBBBB",
     "\n   1.  " + A39 + " BBBBB\n"},
    {"WordAcrossFortyBreaksAtItsEnd", Writer::Option, 1,
     "Which of the following numbers is the smallest prime above twenty?",
     "        a)  Which of the following numbers is the smallest" + OB + "prime above twenty?\n"},
    {"BlanksBeforeWrapWrittenAfterBreakDropped", Writer::Stem, 1, A38 + "     CCC",
     "\n   1.  " + A38 + "  " + SB + "CCC\n"},
    {"BlankRunReachingNextWrapBreaksAgain", Writer::Stem, 1, A40 + rep(50, ' ') + "CCC",
     "\n   1.  " + A40 + SB + SB + "CCC\n"},
    {"OverrunShortensNextLine", Writer::Option, 2,
     rep(37, 'a') + " " + rep(7, 'b') + " " + rep(34, 'c') + " dd",
     "        b)  " + rep(37, 'a') + " " + rep(7, 'b') + OB + rep(34, 'c') + OB + "dd\n"},
    {"SteadyOverrunEveryLine", Writer::Stem, 1, words(12),
     "\n   1.  " + words(5) + SB + words(4) + SB + words(3) + "\n"},

    // The sample item with options three, empty, five, all blank, six.
    {"OptionA", Writer::Option, 1, "three", "        a)  three\n"},
    {"EmptyOptionB", Writer::Option, 2, "", ""},
    {"OptionC", Writer::Option, 3, "five", "        c)  five\n"},
    {"AllBlankOptionD", Writer::Option, 4, rep(100, ' '), ""},
    {"OptionE", Writer::Option, 5, "six", "        e)  six\n"},

    {"PerCentInStem", Writer::Stem, 1, "100% sure %d %s", "\n   1.  100% sure %d %s\n"},
    {"PerCentInOption", Writer::Option, 2, "%s%n%%", "        b)  %s%n%%\n"},
    {"LeadingBlanksWritten", Writer::Stem, 1, "   three blanks", "\n   1.     three blanks\n"},
    {"LeadingBlanksCountTowardWrap", Writer::Option, 3, rep(5, ' ') + rep(35, 'x') + " yy",
     "        c)  " + rep(5, ' ') + rep(35, 'x') + OB + "yy\n"},
    {"EmptyStem", Writer::Stem, 1, "", "\n   1.  \n"},
    {"AllBlankStem", Writer::Stem, 1, rep(254, ' '), "\n   1.  \n"},
    {"Number42", Writer::Stem, 42, "x", "\n  42.  x\n"},
    {"Number9999", Writer::Stem, 9999, "x", "\n9999.  x\n"},
    {"Number12345KeepsContinuationIndent", Writer::Stem, 12345, A40 + " BBBBB",
     "\n12345.  " + A40 + SB + "BBBBB\n"},
    {"NumberPast32767", Writer::Stem, 33000, "x", "\n33000.  x\n"},
    {"TabAtWrapIsOrdinary", Writer::Stem, 1, A40 + "\tBB CC",
     "\n   1.  " + A40 + "\tBB" + SB + "CC\n"},
    {"TabAloneIsText", Writer::Option, 1, "\t", "        a)  \t\n"},
    {"NulEndsText", Writer::Stem, 1, "abc\0def"s, "\n   1.  abc\n"},
    {"NulEndsTextAtWrap", Writer::Stem, 1, A40 + "\0 BBBB"s, "\n   1.  " + A40 + "\n"},
    {"NulAfterBlanksLeavesOptionOut", Writer::Option, 1, "  \0xyz"s, ""},

    // Words running from before one wrap position to the next or beyond.
    {"LongWordOverrun43KeepsRest", Writer::Stem, 1,
     "ab " + rep(80, 'W') + " " + rep(36, 'c') + " ddd",
     "\n   1.  ab " + rep(80, 'W') + SB + rep(36, 'c') + SB + "ddd\n"},
    {"LongWordOverrun40KeepsRest", Writer::Stem, 1, "ab " + rep(77, 'W') + " zz",
     "\n   1.  ab " + rep(77, 'W') + SB + "zz\n"},
    {"LongWordOverrun83KeepsRest", Writer::Stem, 1, "ab " + rep(120, 'W') + " tail",
     "\n   1.  ab " + rep(120, 'W') + SB + "tail\n"},
    {"LongWordInOptionKeepsRest", Writer::Option, 5, "ab " + rep(80, 'W') + " rest",
     "        e)  ab " + rep(80, 'W') + OB + "rest\n"},
    {"Overrun39StillBreaksAtNextPosition", Writer::Stem, 1, "ab " + rep(76, 'W') + "  qq",
     "\n   1.  ab " + rep(76, 'W') + SB + SB + "qq\n"},
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class WrapTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, WritesExactBytes) {
    const WrapCase& c = GetParam();
    // The writers append: what the buffer held before must stay.
    std::string out = "#";
    if (c.writer == Writer::Stem)
        write_stem(c.text.c_str(), c.n, out);
    else
        write_option(c.text.c_str(), c.n, out);
    EXPECT_EQ(out, "#" + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrapTest, testing::ValuesIn(kWrapCases),
                         [](const testing::TestParamInfo<WrapCase>& info) {
                             return std::string(info.param.name);
                         });

// UTF-8 texts wrap by display columns: a wide East Asian character takes
// two, so a line of them holds 20 before the wrap position.
TEST(WrapByColumns, WideCharactersCountTwo) {
    const std::string wide = "\xE5\xAD\x97";       // 字, U+5B57
    const std::string fullwidth = "\xEF\xBC\xA1";  // Ａ, U+FF21
    const std::string hangul = "\xED\x95\x9C";     // 한, U+D55C
    const struct {
        const char* name;
        Writer writer;
        std::string text;
        std::string expected;
    } cases[] = {
        // 20 ideographs fill 40 columns: the blank after them is the break.
        {"BlankAtFortyColumnsBreaks", Writer::Stem, rep(20, wide) + " abc",
         "\n   1.  " + rep(20, wide) + SB + "abc\n"},
        // Counted in characters, 20 of them would leave the blank at 20.
        {"TwentyWideAndABlankAreNotTheEnd", Writer::Stem,
         rep(10, wide) + " " + rep(10, wide) + " " + rep(10, wide),
         "\n   1.  " + rep(10, wide) + " " + rep(10, wide) + SB + rep(10, wide) + "\n"},
        // Column 40 is the second half of a character: its word runs on to
        // the blank, as a Latin word across the wrap position does.
        {"WideCharacterAcrossFortyFinishesItsWord", Writer::Option,
         "a" + rep(20, fullwidth) + " xyz", "        a)  a" + rep(20, fullwidth) + OB + "xyz\n"},
        // Without a blank, nothing breaks: Chinese and Japanese texts.
        {"NoBlankNoBreak", Writer::Stem, rep(60, wide), "\n   1.  " + rep(60, wide) + "\n"},
        // Korean, which has blanks between words: 41 characters, but 70
        // columns, and the word across column 40 ("부산,") ends the line.
        {"KoreanStem", Writer::Stem,
         "\xEB\x8C\x80\xED\x95\x9C\xEB\xAF\xBC\xEA\xB5\xAD\xEC\x9D\x98 "
         "\xEC\x88\x98\xEB\x8F\x84\xEB\x8A\x94 "
         "\xEC\x96\xB4\xEB\x94\x94\xEC\x9E\x85\xEB\x8B\x88\xEA\xB9\x8C? "
         "\xEC\x84\x9C\xEC\x9A\xB8, \xEB\xB6\x80\xEC\x82\xB0, "
         "\xEC\x9D\xB8\xEC\xB2\x9C \xEC\xA4\x91\xEC\x97\x90\xEC\x84\x9C "
         "\xED\x95\x98\xEB\x82\x98\xEB\xA5\xBC \xEA\xB3\xA0\xEB\xA5\xB4\xEC\x84\xB8\xEC\x9A\x94.",
         "\n   1.  "
         "\xEB\x8C\x80\xED\x95\x9C\xEB\xAF\xBC\xEA\xB5\xAD\xEC\x9D\x98 "
         "\xEC\x88\x98\xEB\x8F\x84\xEB\x8A\x94 "
         "\xEC\x96\xB4\xEB\x94\x94\xEC\x9E\x85\xEB\x8B\x88\xEA\xB9\x8C? "
         "\xEC\x84\x9C\xEC\x9A\xB8, \xEB\xB6\x80\xEC\x82\xB0," +
             SB +
             "\xEC\x9D\xB8\xEC\xB2\x9C \xEC\xA4\x91\xEC\x97\x90\xEC\x84\x9C "
             "\xED\x95\x98\xEB\x82\x98\xEB\xA5\xBC "
             "\xEA\xB3\xA0\xEB\xA5\xB4\xEC\x84\xB8\xEC\x9A\x94.\n"},
        // Overrun in columns is taken off the next line: 38 columns, a wide
        // word over 40 to column 44, then 36 columns to the next break.
        {"OverrunInColumns", Writer::Option,
         rep(19, hangul) + " " + rep(3, hangul) + " " + rep(34, "c") + " dd",
         "        a)  " + rep(19, hangul) + " " + rep(3, hangul) + OB + rep(34, "c") + OB + "dd\n"},
        // A cut or ill-formed sequence is one column, and no byte is lost.
        {"CutWideCharacterIsNarrow", Writer::Stem, rep(39, "\xE5\xAD") + " x",
         "\n   1.  " + rep(39, "\xE5\xAD") + " x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "#";
        if (c.writer == Writer::Stem)
            write_stem(c.text, 1, out, WrapCount::characters);
        else
            write_option(c.text, 1, out, WrapCount::characters);
        EXPECT_EQ(out, "#" + c.expected);
    }
}

TEST(TrimmedLength, CountsUpToLastNonBlank) {
    const struct {
        std::string text;
        std::size_t expected;
    } cases[] = {
        {"", 0},
        {"   ", 0},
        {"abc", 3},
        {"abc   ", 3},
        {"  abc  ", 5},
        {"a b  ", 3},
        {"\t", 1},
        {"ab\t ", 3},
        {"abc\0   x"s, 3},
        {rep(255, 'z'), 255},
        {rep(254, ' ') + "z", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(trimmed_length(c.text.c_str()), c.expected);
    }
}

}  // namespace
