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
