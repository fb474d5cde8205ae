// Code pages: conversion to UTF-8 checked against python3's codecs, the
// names a .cpg file or a language-driver byte give, finding the .cpg file,
// and wrapping by characters.
#include "text/codepage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/item_layout.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"
#include "text/utf8.h"
#include "text/width.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using test_support::read_file;
using test_support::write_file;

namespace {

// Debian's python3: its codecs are the independent converter, and its
// dbfread the independent table of language-driver IDs.
const char* const kPython = "/usr/bin/python3";

bool have_python() {
    return e2e::run_shell(std::string(kPython) + " -c 'import codecs' >/dev/null 2>&1").status == 0;
}

struct Page {
    CodePage page;
    const char* python_codec;
};
const Page kPages[] = {
    {CodePage::cp437, "cp437"},           {CodePage::cp850, "cp850"},
    {CodePage::cp852, "cp852"},           {CodePage::cp865, "cp865"},
    {CodePage::cp866, "cp866"},           {CodePage::cp1250, "cp1250"},
    {CodePage::cp1251, "cp1251"},         {CodePage::cp1252, "cp1252"},
    {CodePage::iso8859_1, "latin_1"},     {CodePage::iso8859_2, "iso8859_2"},
    {CodePage::iso8859_15, "iso8859_15"}, {CodePage::cp737, "cp737"},
    {CodePage::cp775, "cp775"},           {CodePage::cp855, "cp855"},
    {CodePage::cp857, "cp857"},           {CodePage::cp860, "cp860"},
    {CodePage::cp861, "cp861"},           {CodePage::cp862, "cp862"},
    {CodePage::cp863, "cp863"},           {CodePage::cp864, "cp864"},
    {CodePage::cp869, "cp869"},           {CodePage::cp874, "cp874"},
    {CodePage::cp1253, "cp1253"},         {CodePage::cp1254, "cp1254"},
    {CodePage::cp1255, "cp1255"},         {CodePage::cp1256, "cp1256"},
    {CodePage::cp1257, "cp1257"},         {CodePage::cp1258, "cp1258"},
    {CodePage::koi8_r, "koi8_r"},         {CodePage::koi8_u, "koi8_u"},
    {CodePage::mac_roman, "mac_roman"},   {CodePage::iso8859_5, "iso8859_5"},
    {CodePage::iso8859_7, "iso8859_7"},   {CodePage::iso8859_9, "iso8859_9"},
    {CodePage::iso8859_13, "iso8859_13"}, {CodePage::utf8, "utf-8"},
};
// The double-byte pages, by the codec names dbfread gives them.
const Page kDoubleBytePages[] = {
    {CodePage::cp932, "cp932"},
    {CodePage::cp936, "cp936"},
    {CodePage::cp949, "cp949"},
    {CodePage::cp950, "cp950"},
};

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string utf8_of(CodePage page, std::string_view text) {
    std::string out;
    append_utf8(page, text, out);
    return out;
}

std::string rep(std::size_t n, const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

// What python3 makes of each input in codec: the hex of its UTF-8 form with
// errors replaced, and whether the input decodes without error.
struct PythonDecoded {
    std::string utf8_hex;
    bool valid = false;
};
std::vector<PythonDecoded> python_decode(const std::string& codec,
                                         const std::vector<std::string>& inputs) {
    std::vector<std::string> args = {
        "-c",
        "import sys\n"
        "for h in sys.argv[2:]:\n"
        "    b = bytes.fromhex(h)\n"
        "    try:\n"
        "        b.decode(sys.argv[1]); ok = 1\n"
        "    except UnicodeDecodeError:\n"
        "        ok = 0\n"
        "    print(b.decode(sys.argv[1], 'replace').encode('utf-8').hex(), ok)\n",
        codec};
    for (const std::string& input : inputs) args.push_back(hex(input));
    const e2e::RunResult r = e2e::run_program(kPython, args, fs::current_path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<PythonDecoded> decoded;
    // One line per input: the hex (empty for an empty text), a blank, 0 or 1.
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t blank = line.rfind(' ');
        if (blank == std::string::npos) break;
        decoded.push_back({line.substr(0, blank), line.substr(blank + 1) == "1"});
    }
    if (decoded.size() != inputs.size()) ADD_FAILURE() << "python3 printed:\n" << r.out;
    return decoded;
}

TEST(Conversion, EveryByteOfEveryCodePageAsPythonDecodesIt) {
    if (!have_python()) GTEST_SKIP() << kPython << " is not installed";
    std::vector<std::string> bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(std::string(1, static_cast<char>(b)));
    // Every byte again inside ASCII runs of different lengths, so that the
    // eight-byte fast path meets non-ASCII bytes at every alignment.
    std::string mixed;
    for (int b = 0; b < 256; ++b) mixed += std::string(b % 11, 'a') + static_cast<char>(b);
    bytes.push_back(mixed);
    for (const Page& p : kPages) {
        SCOPED_TRACE(p.python_codec);
        const std::vector<PythonDecoded> expected = python_decode(p.python_codec, bytes);
        ASSERT_EQ(expected.size(), bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            SCOPED_TRACE(i < 256 ? "byte " + std::to_string(i) : "all bytes among ASCII"s);
            std::string want = expected[i].utf8_hex;
            // One departure: python3's cp864 reads 0x25 as the Arabic
            // percent sign; here every page keeps ASCII as it is, as DOS
            // programs that print "%" in an Arabic table mean.
            if (p.page == CodePage::cp864)
                for (std::size_t at = want.find("d9aa"); at != std::string::npos;
                     at = want.find("d9aa", at))
                    want.replace(at, 4, "25");
            EXPECT_EQ(hex(utf8_of(p.page, bytes[i])), want);
        }
    }
}

// UTF-8 inputs at the edges of well-formedness.
const std::vector<std::string> kUtf8Edges = {
    "",
    "plain ASCII, longer than eight bytes",
    "\xC3\xA9t\xC3\xA9",         // été
    "\xD0\x9A\xD0\xB0\xD0\xBA",  // Как
    "\xE2\x82\xAC",              // euro sign
    "\xF0\x9F\x98\x80",          // U+1F600, four bytes
    "\x7F",
    "\xC0\x80",          // overlong NUL
    "\xC1\xBF",          // overlong U+007F
    "\xE0\x80\x80",      // overlong, three bytes
    "\xE0\x9F\xBF",      // overlong U+07FF
    "\xE0\xA0\x80",      // U+0800, shortest three-byte
    "\xF0\x8F\xBF\xBF",  // overlong U+FFFF
    "\xF0\x90\x80\x80",  // U+10000
    "\xED\x9F\xBF",      // U+D7FF, last before the surrogates
    "\xED\xA0\x80",      // U+D800, a surrogate
    "\xED\xBF\xBF",      // U+DFFF, a surrogate
    "\xEE\x80\x80",      // U+E000
    "\xEF\xBF\xBF",      // U+FFFF
    "\xF4\x8F\xBF\xBF",  // U+10FFFF
    "\xF4\x90\x80\x80",  // above U+10FFFF
    "\xF5\x80\x80\x80",
    "\xF8\x88\x80\x80\x80",  // old five-byte form
    "\xFF",
    "\xFE",
    "\x80",  // continuation byte alone
    "a\xBF\xBFz",
    "\xC3",  // cut sequences, at the end ...
    "\xE2\x82",
    "\xF0\x9F\x98",
    "abcdefgh\xF0\x9F",  // ... after the fast path
    "\xE2\x82 x",        // ... and before more text
    "\xF0\x9F\x98z\xC3\xA9",
    "\xC3\xC3\xA9",
    "\xE2\xE2\x82\xAC",
    "\xED\xA0\x80\xED\xB0\x80",  // a surrogate pair, as CESU-8 writes it
};

TEST(Conversion, Utf8EdgesAsPythonDecodesThem) {
    if (!have_python()) GTEST_SKIP() << kPython << " is not installed";
    const std::vector<PythonDecoded> expected = python_decode("utf-8", kUtf8Edges);
    ASSERT_EQ(expected.size(), kUtf8Edges.size());
    for (std::size_t i = 0; i < kUtf8Edges.size(); ++i) {
        SCOPED_TRACE(hex(kUtf8Edges[i]));
        EXPECT_EQ(hex(utf8_of(CodePage::utf8, kUtf8Edges[i])), expected[i].utf8_hex);
        EXPECT_EQ(is_valid_utf8(kUtf8Edges[i]), expected[i].valid);
    }
}

// The same without python3, for the cases that matter most.
TEST(Conversion, KnownCharactersAndReplacements) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    const struct {
        CodePage page;
        std::string in;
        std::string out;
    } cases[] = {
        {CodePage::cp437,
         "\x81"
         "ber",
         "\xC3\xBC"
         "ber"},                                                         // über
        {CodePage::cp850, "\x90t\x82", "\xC3\x89t\xC3\xA9"},             // Été
        {CodePage::cp866, "\x80\xA0", "\xD0\x90\xD0\xB0"},               // Аа
        {CodePage::cp1251, "\xCA\xE0\xEA", "\xD0\x9A\xD0\xB0\xD0\xBA"},  // Как
        {CodePage::cp1252, "\x80", "\xE2\x82\xAC"},                      // euro sign
        {CodePage::cp1252, "a\x81z", "a" + kReplacement + "z"},          // undefined
        {CodePage::cp1250, "\x81\x83\x88\x90\x98",
         kReplacement + kReplacement + kReplacement + kReplacement + kReplacement},
        {CodePage::cp1251, "\x98", kReplacement},
        {CodePage::iso8859_15, "\xA4", "\xE2\x82\xAC"},
        {CodePage::iso8859_1, "\xA4", "\xC2\xA4"},
        {CodePage::utf8, "a\xC3", "a" + kReplacement},
        {CodePage::utf8, "\xE2\x82 x", kReplacement + " x"},
        {CodePage::cp437, "nul\0kept"s, "nul\0kept"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(code_page_name(c.page)) + " " + hex(c.in));
        std::string out = "#";  // appends: what was there stays
        append_utf8(c.page, c.in, out);
        EXPECT_EQ(out, "#" + c.out);
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

TEST(Conversion, LongTextIsWholeAndValid) {
    // Every byte value many times over: nothing cut, one character per byte.
    std::string text;
    for (int i = 0; i < 4096; ++i) text += static_cast<char>((i * 37) & 0xFF);
    for (const Page& p : kPages) {
        SCOPED_TRACE(p.python_codec);
        const std::string out = utf8_of(p.page, text);
        EXPECT_TRUE(is_valid_utf8(out));
        if (p.page != CodePage::utf8) {
            EXPECT_EQ(utf8_characters(out), text.size());
        }
    }
}

// Question texts as people write them in each double-byte page, in UTF-8.
const struct {
    CodePage page;
    const char* codec;  // python3's
    std::string text;
} kDoubleByteTexts[] = {
    {CodePage::cp932, "cp932",
     "日本の首都はどこですか？　東京、大阪、京都のうち一つ選びなさい。ｶﾀｶﾅ ①②"},
    {CodePage::cp936, "gbk", "中华人民共和国的首都是哪个城市？请选择正确的答案：北京、上海。"},
    {CodePage::cp949, "cp949", "대한민국의 수도는 어디입니까? 서울, 부산, 인천 중에서 고르세요."},
    {CodePage::cp950, "cp950", "臺灣最高的山是哪一座？玉山、雪山、合歡山，請選出正確答案。"},
};

// The hex of each text encoded by python3 in codec.
std::vector<std::string> python_encode(const std::string& codec,
                                       const std::vector<std::string>& texts) {
    std::vector<std::string> args = {
        "-c",
        "import sys\n"
        "for t in sys.argv[2:]:\n"
        "    print(bytes.fromhex(t).decode('utf-8').encode(sys.argv[1]).hex())\n",
        codec};
    for (const std::string& t : texts) args.push_back(hex(t));
    const e2e::RunResult r = e2e::run_program(kPython, args, fs::current_path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> encoded;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        encoded.push_back(bytes);
    }
    EXPECT_EQ(encoded.size(), texts.size()) << r.out;
    return encoded;
}

TEST(DoubleBytePages, TextsPythonEncodedComeBackWhole) {
    if (!have_python()) GTEST_SKIP() << kPython << " is not installed";
    for (const auto& t : kDoubleByteTexts) {
        SCOPED_TRACE(t.codec);
        ASSERT_TRUE(code_page_converts(t.page));
        // Alone, after ASCII, and many times over (past any buffer's first
        // guess at the size).
        const std::vector<std::string> texts = {t.text, "Q1. " + t.text, rep(200, t.text + " ")};
        const std::vector<std::string> encoded = python_encode(t.codec, texts);
        ASSERT_EQ(encoded.size(), texts.size());
        Utf8Converter converter(t.page);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_NE(encoded[i], texts[i]);
            std::string out = "#";
            EXPECT_EQ(converter.append(encoded[i], out), 0u);
            EXPECT_EQ(out, "#" + texts[i]);
            EXPECT_EQ(utf8_of(t.page, encoded[i]), texts[i]);
        }
        // A copy converts on a descriptor of its own, the same.
        Utf8Converter copy(converter);
        std::string out;
        EXPECT_EQ(copy.append(encoded[0], out), 0u);
        EXPECT_EQ(out, texts[0]);
    }
}

TEST(DoubleBytePages, EachBadByteIsOneReplacementAsPythonReadsIt) {
    if (!have_python()) GTEST_SKIP() << kPython << " is not installed";
    const struct {
        CodePage page;
        const char* codec;
        std::string in;
        std::size_t replaced;
    } cases[] = {
        {CodePage::cp932, "cp932", "\x82", 1},                // a lead byte cut by the end
        {CodePage::cp932, "cp932", "abc\x82", 1},             // ... after ASCII
        {CodePage::cp932, "cp932", "\x81 x", 1},              // a blank is no trail byte: kept
        {CodePage::cp932, "cp932", "\x85@\x82\xA0", 1},       // a pair no one assigned
        {CodePage::cp932, "cp932", "\xB1\xB2 \x5C", 0},       // half-width katakana, backslash
        {CodePage::cp936, "gbk", "\xC4\xE3\xFF\xBA\xC3", 1},  // 0xFF between two characters
        {CodePage::cp936, "gbk", "\xFF\xFF", 2},
        {CodePage::cp949, "cp949", "\xC9\xA1", 2},  // the user-defined area: both bytes
        {CodePage::cp949, "cp949", "\xB0\xA1\xB0", 1},
        // glibc's iconv stops past this pair, not at it: the 'a' is kept.
        {CodePage::cp949, "cp949",
         "\xB0\xA1\xA2\xE8"
         "a",
         2},
        {CodePage::cp950, "cp950", "\xA4\x40\xA4 ", 1},
        {CodePage::cp950, "cp950", "nul\0kept\xA4\x40"s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + hex(c.in));
        const std::vector<PythonDecoded> expected = python_decode(c.codec, {c.in});
        ASSERT_EQ(expected.size(), 1u);
        Utf8Converter converter(c.page);
        std::string out;
        EXPECT_EQ(converter.append(c.in, out), c.replaced);
        EXPECT_EQ(hex(out), expected[0].utf8_hex);
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

TEST(DoubleBytePages, NoByteOfAnyPairIsLostOrReadPast) {
    // Every lead byte with every second byte, each pair alone in a buffer
    // of its own size (ASan sees a read past it), and cut after its lead:
    // the output is UTF-8, and a pair gives one character or one U+FFFD a
    // byte that stands for none.
    for (const Page& p : kDoubleBytePages) {
        SCOPED_TRACE(p.python_codec);
        Utf8Converter converter(p.page);
        ASSERT_TRUE(converter.ready());
        for (int lead = 0x80; lead < 0x100; ++lead) {
            for (int second = 0; second < 0x100; ++second) {
                const std::unique_ptr<char[]> pair(new char[2]);
                pair[0] = static_cast<char>(lead);
                pair[1] = static_cast<char>(second);
                std::string out;
                const std::size_t replaced = converter.append(std::string_view(pair.get(), 2), out);
                ASSERT_TRUE(is_valid_utf8(out)) << lead << " " << second;
                ASSERT_LE(replaced, 2u);
                ASSERT_GE(utf8_characters(out), replaced);
                ASSERT_LE(utf8_characters(out), 2u);
            }
            std::string out;
            const std::unique_ptr<char[]> one(new char[1]);
            one[0] = static_cast<char>(lead);
            converter.append(std::string_view(one.get(), 1), out);
            ASSERT_EQ(utf8_characters(out), 1u) << lead;
        }
    }
}

TEST(CodePageNames, OptionValuesRoundTrip) {
    std::vector<Page> pages(std::begin(kPages), std::end(kPages));
    pages.insert(pages.end(), std::begin(kDoubleBytePages), std::end(kDoubleBytePages));
    for (const Page& p : pages) {
        const std::string_view name = code_page_name(p.page);
        EXPECT_EQ(code_page_by_name(name), p.page) << name;
        std::string upper(name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(code_page_by_name(upper), p.page) << upper;
    }
    // The usual other spellings.
    const struct {
        const char* name;
        CodePage page;
    } aliases[] = {
        {"latin1", CodePage::iso8859_1},
        {"latin-1", CodePage::iso8859_1},
        {"iso8859-1", CodePage::iso8859_1},
        {"ISO_8859_1", CodePage::iso8859_1},
        {"windows-1252", CodePage::cp1252},
        {"win1252", CodePage::cp1252},
        {"1252", CodePage::cp1252},
        {"ibm850", CodePage::cp850},
        {"dos-850", CodePage::cp850},
        {"utf8", CodePage::utf8},
        {"UTF-8", CodePage::utf8},
        {"koi8r", CodePage::koi8_r},
        {"KOI8-U", CodePage::koi8_u},
        {"macroman", CodePage::mac_roman},
        {"latin-9", CodePage::iso8859_15},
        {"windows-1258", CodePage::cp1258},
        {"iso-8859-13", CodePage::iso8859_13},
        {"cp-1253", CodePage::cp1253},
        {"shift_jis", CodePage::cp932},
        {"Shift-JIS", CodePage::cp932},
        {"sjis", CodePage::cp932},
        {"windows-31j", CodePage::cp932},
        {"932", CodePage::cp932},
        {"GBK", CodePage::cp936},
        {"gb2312", CodePage::cp936},
        {"936", CodePage::cp936},
        {"uhc", CodePage::cp949},
        {"euc-kr", CodePage::cp949},
        {"949", CodePage::cp949},
        {"Big5", CodePage::cp950},
        {"950", CodePage::cp950},
        {"windows-950", CodePage::cp950},
    };
    for (const auto& a : aliases) EXPECT_EQ(code_page_by_name(a.name), a.page) << a.name;
    for (const char* name : {"", "auto", "cp437 ", "iso-8859-1x", "latin-8", "cp999", "ansi", "oem",
                             "big5-hkscs", "euc-jp", "gb18030", "cp9320"})
        EXPECT_EQ(code_page_by_name(name), std::nullopt) << '"' << name << '"';
}

TEST(CpgContents, CommonSpellings) {
    const struct {
        std::string contents;
        std::optional<CodePage> page;
    } cases[] = {
        {"UTF-8", CodePage::utf8},
        {"UTF-8\r\n", CodePage::utf8},
        {"utf-8\n", CodePage::utf8},
        {"UTF8", CodePage::utf8},
        {"  utf8  \n\n", CodePage::utf8},
        {"\xEF\xBB\xBFUTF-8", CodePage::utf8},
        {"65001", CodePage::utf8},
        {"1252", CodePage::cp1252},
        {"1252\r\n", CodePage::cp1252},
        {"CP1252", CodePage::cp1252},
        {"cp1251", CodePage::cp1251},
        {"ANSI 1251", CodePage::cp1251},
        {"ansi 1250", CodePage::cp1250},
        {"Windows-1250", CodePage::cp1250},
        {"ANSI", CodePage::cp1252},
        {"OEM", CodePage::cp437},
        {"oem\n", CodePage::cp437},
        {"437", CodePage::cp437},
        {"850", CodePage::cp850},
        {"852", CodePage::cp852},
        {"865", CodePage::cp865},
        {"866", CodePage::cp866},
        {"CP866", CodePage::cp866},
        {"IBM866", CodePage::cp866},
        {"ISO-8859-1", CodePage::iso8859_1},
        {"ISO8859-1", CodePage::iso8859_1},
        {"iso_8859_1", CodePage::iso8859_1},
        {"88591", CodePage::iso8859_1},
        {"8859-1", CodePage::iso8859_1},
        {"28591", CodePage::iso8859_1},
        {"LATIN1", CodePage::iso8859_1},
        {"88592", CodePage::iso8859_2},
        {"ISO-8859-2", CodePage::iso8859_2},
        {"885915", CodePage::iso8859_15},
        {"ISO-8859-15", CodePage::iso8859_15},
        {"1251\nUTF-8", CodePage::cp1251},  // the first line counts
        // Code pages not converted here, and no code page at all.
        {"", std::nullopt},
        {" \r\n", std::nullopt},
        {"932", CodePage::cp932},
        {"CP936", CodePage::cp936},
        {"GBK", CodePage::cp936},
        {"ANSI 949", CodePage::cp949},
        {"EUC-KR", CodePage::cp949},
        {"BIG5", CodePage::cp950},
        {"Big5", CodePage::cp950},
        {"SHIFT_JIS", CodePage::cp932},
        {"EUC-JP", std::nullopt},
        {"1253", CodePage::cp1253},
        {"UTF-16", std::nullopt},
        {"88595", CodePage::iso8859_5},
        {"8859-1x", std::nullopt},
        {"12520", std::nullopt},
        {"CP", std::nullopt},
        {"SYSTEM", std::nullopt},
        {std::string(2000, '1'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.contents.substr(0, 40)));
        EXPECT_EQ(code_page_from_cpg(c.contents), c.page);
    }
}

TEST(FindCpg, BesideTheTableInEitherCase) {
    test_support::TempDir dir;
    const auto path = [&](const std::string& name) { return (dir / name).string(); };
    fs::create_directories(dir / "with.dots");

    write_file(dir / "lower.cpg", "1251\n");
    write_file(dir / "UPPER.CPG", "UTF-8");
    write_file(dir / "mixed.CPG", "cp866");
    write_file(dir / "odd.cpg", "EBCDIC");
    write_file(dir / "with.dots/t.cpg", "1250");
    write_file(dir / "bare.cpg", "852");
    write_file(dir / "limit.cpg", "1252" + std::string(kCpgFileLimit - 4, ' '));
    write_file(dir / "large.cpg", "1252" + std::string(kCpgFileLimit - 3, ' '));
    fs::create_directories(dir / "folder.cpg");
    ASSERT_EQ(mkfifo((dir / "fifo.cpg").c_str(), 0600), 0);

    const struct {
        std::string table;
        CpgLookup::Status status;
        std::string cpg;  // the file looked at, when there is one
        std::optional<CodePage> page;
    } cases[] = {
        {path("lower.dbf"), CpgLookup::named, path("lower.cpg"), CodePage::cp1251},
        {path("lower.DBF"), CpgLookup::named, path("lower.cpg"), CodePage::cp1251},
        {path("UPPER.DBF"), CpgLookup::named, path("UPPER.CPG"), CodePage::utf8},
        {path("UPPER.dbf"), CpgLookup::named, path("UPPER.CPG"), CodePage::utf8},
        {path("mixed.dbf"), CpgLookup::named, path("mixed.CPG"), CodePage::cp866},
        {path("odd.dbf"), CpgLookup::unknown_name, path("odd.cpg"), std::nullopt},
        {path("with.dots/t.dbf"), CpgLookup::named, path("with.dots/t.cpg"), CodePage::cp1250},
        // A table without an extension; a full stop in a folder's name is
        // not one.
        {path("bare"), CpgLookup::named, path("bare.cpg"), CodePage::cp852},
        {path("with.dots/none"), CpgLookup::none, "", std::nullopt},
        {path("absent.dbf"), CpgLookup::none, "", std::nullopt},
        {path("no-folder/t.dbf"), CpgLookup::none, "", std::nullopt},
        {path("limit.dbf"), CpgLookup::named, path("limit.cpg"), CodePage::cp1252},
        {path("large.dbf"), CpgLookup::unreadable, path("large.cpg"), std::nullopt},
        // Only a regular file is a .cpg, as only one is a memo file: a
        // folder, or a FIFO (which would stall a blocking open), is none.
        {path("folder.dbf"), CpgLookup::none, "", std::nullopt},
        {path("fifo.dbf"), CpgLookup::none, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const CpgLookup found = find_cpg(c.table);
        EXPECT_EQ(found.status, c.status);
        EXPECT_EQ(found.path, c.cpg);
        EXPECT_EQ(found.code_page, c.page);
    }
}

TEST(LanguageDriver, EveryIdAsDbfreadReadsIt) {
    // python3-dbfread's table of IDs (it reads field texts by it); an ID it
    // maps to a code page converted here must give that code page, any other
    // must give nothing. Two exceptions, both as GDAL reads them: 0 is a
    // table that names no code page, not ASCII; 0x87 (Slovenian OEM) is
    // cp852.
    if (e2e::run_shell(std::string(kPython) + " -c 'import dbfread' >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "python3-dbfread is not installed";
    const e2e::RunResult r =
        e2e::run_program(kPython,
                         {"-c",
                          "from dbfread.codepages import codepages\n"
                          "for i in range(256):\n"
                          "    print(codepages[i][0] if i in codepages else '-')\n"},
                         fs::current_path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string codec;
    int read = 0;
    for (int id = 0; id < 256 && lines >> codec; ++id) {
        SCOPED_TRACE("id " + std::to_string(id) + ", dbfread " + codec);
        std::optional<CodePage> expected;
        for (const Page& p : kPages)
            if (codec == p.python_codec) expected = p.page;
        for (const Page& p : kDoubleBytePages)
            if (codec == p.python_codec) expected = p.page;
        if (id == 0x00) expected = std::nullopt;
        if (id == 0x87) expected = CodePage::cp852;
        EXPECT_EQ(code_page_from_language_driver(static_cast<std::uint8_t>(id)), expected);
        ++read;
    }
    EXPECT_EQ(read, 256);
    // And dbfread names each double-byte page by two IDs.
    const struct {
        std::uint8_t id;
        const char* codec;
    } ids[] = {{0x13, "cp932"}, {0x7B, "cp932"}, {0x4D, "cp936"}, {0x7A, "cp936"},
               {0x4E, "cp949"}, {0x79, "cp949"}, {0x4F, "cp950"}, {0x78, "cp950"}};
    std::vector<std::string> codecs;
    std::istringstream again(r.out);
    for (std::string line; again >> line;) codecs.push_back(line);
    ASSERT_EQ(codecs.size(), 256u);
    for (const auto& i : ids) EXPECT_EQ(codecs[i.id], i.codec) << static_cast<int>(i.id);
}

TEST(LanguageDriver, TheIdsOfTheCodePagesHere) {
    const struct {
        std::uint8_t id;
        std::optional<CodePage> page;
    } cases[] = {
        {0x01, CodePage::cp437},  {0x1B, CodePage::cp437},  {0x02, CodePage::cp850},
        {0x03, CodePage::cp1252}, {0x57, CodePage::cp1252}, {0x58, CodePage::cp1252},
        {0x64, CodePage::cp852},  {0x65, CodePage::cp866},  {0x26, CodePage::cp866},
        {0x66, CodePage::cp865},  {0x08, CodePage::cp865},  {0xC8, CodePage::cp1250},
        {0xC9, CodePage::cp1251}, {0x00, std::nullopt},     {0x04, CodePage::mac_roman},
        {0x13, CodePage::cp932},  {0x68, std::nullopt},     {0x69, std::nullopt},
        {0xCA, CodePage::cp1254}, {0xCB, CodePage::cp1253}, {0x7D, CodePage::cp1255},
        {0x6A, CodePage::cp737},  {0x96, std::nullopt},     {0x4D, CodePage::cp936},
        {0xF0, std::nullopt},     {0xFF, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code_page_from_language_driver(c.id), c.page) << static_cast<int>(c.id);
}

// What a table written in a page gets: the usual ID and the .cpg text GDAL
// writes, each read back here as that page.
TEST(WrittenCodePage, DriverByteAndCpgNameReadBackAsThePage) {
    const struct {
        CodePage page;
        std::uint8_t id;
        const char* cpg;
    } usual[] = {
        {CodePage::cp437, 0x01, "437"},         {CodePage::cp850, 0x02, "850"},
        {CodePage::cp1252, 0x03, "1252"},       {CodePage::cp852, 0x64, "852"},
        {CodePage::cp866, 0x65, "866"},         {CodePage::cp865, 0x66, "865"},
        {CodePage::cp1250, 0xC8, "1250"},       {CodePage::cp1251, 0xC9, "1251"},
        {CodePage::utf8, 0x00, "UTF-8"},        {CodePage::iso8859_1, 0x00, "88591"},
        {CodePage::iso8859_15, 0x00, "885915"}, {CodePage::koi8_r, 0x00, "KOI8-R"},
    };
    for (const auto& c : usual) {
        EXPECT_EQ(language_driver_of(c.page), c.id) << code_page_name(c.page);
        EXPECT_EQ(cpg_name(c.page), c.cpg) << code_page_name(c.page);
    }
    for (std::size_t p = 0; p <= kOneBytePageCount; ++p) {
        const auto page = static_cast<CodePage>(p);
        SCOPED_TRACE(code_page_name(page));
        EXPECT_EQ(code_page_from_cpg(cpg_name(page)), page);
        const std::uint8_t id = language_driver_of(page);
        if (id != 0) {
            EXPECT_EQ(code_page_from_language_driver(id), page);
        }
    }
}

// Back from UTF-8: every byte a page defines comes back as itself (the first
// of two that mean one character, as in cp864), a character it lacks as "?".
TEST(WrittenCodePage, EveryCharacterBackToItsByte) {
    for (std::size_t p = 0; p < kOneBytePageCount; ++p) {
        const auto page = static_cast<CodePage>(p);
        SCOPED_TRACE(code_page_name(page));
        std::string all;
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
        std::string utf8;
        append_utf8(page, all, utf8);
        std::string back;
        const std::size_t missing = append_in_code_page(page, utf8, back);
        ASSERT_EQ(back.size(), 256u);
        std::size_t undefined = 0;
        for (int b = 0; b < 256; ++b) {
            const char32_t c = code_page_char(page, static_cast<unsigned char>(b));
            if (c == 0xFFFD) {
                ++undefined;
                EXPECT_EQ(back[static_cast<std::size_t>(b)], '?') << b;
                continue;
            }
            // The byte, or an earlier one that means the same character.
            const unsigned char got = static_cast<unsigned char>(back[static_cast<std::size_t>(b)]);
            EXPECT_EQ(code_page_char(page, got), c) << b;
            EXPECT_LE(got, b);
        }
        EXPECT_EQ(missing, undefined);
    }
    std::string out;
    EXPECT_EQ(append_in_code_page(CodePage::cp1252, "\xE2\x82\xAC \xD0\x96 \xFF", out), 2u);
    EXPECT_EQ(out, "\x80 ? ?");
    out.clear();
    EXPECT_EQ(append_in_code_page(CodePage::utf8, "\xD0\x96\xFF", out), 0u);
    EXPECT_EQ(out, "\xD0\x96\xFF");
}

// Real tables: the code page their header byte 29 names, and what their
// bytes after the header look like.
TEST(PeerTables, LanguageDriverBytes) {
    const char* folder = std::getenv("QUENDAL_PEER_TABLES");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QUENDAL_PEER_TABLES is not set";
    const struct {
        const char* name;
        std::uint8_t id;
        std::optional<CodePage> page;
        bool utf8_records;  // every byte after the header is well-formed UTF-8
    } cases[] = {
        {"infused__cp1251.dbf", 0xC9, CodePage::cp1251, false},
        {"infused__mazovia.dbf", 0x69, std::nullopt, false},
        {"infused__dbase_03_cyrillic.dbf", 0xF0, std::nullopt, true},
        {"infused__dbase_30.dbf", 0x03, CodePage::cp1252, false},
        {"javadbf__continents.dbf", 0x57, CodePage::cp1252, true},
        {"shapelib__3dpoints.dbf", 0x57, CodePage::cp1252, true},
        {"dbase-rs__KUNDEN_schema_only.DBF", 0x1B, CodePage::cp437, true},
        {"infused__dbase_03.dbf", 0x00, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string table = read_file(fs::path(folder) / c.name);
        ASSERT_GE(table.size(), 32u);
        EXPECT_EQ(static_cast<std::uint8_t>(table[29]), c.id);
        EXPECT_EQ(code_page_from_language_driver(static_cast<std::uint8_t>(table[29])), c.page);
        const std::size_t header = static_cast<unsigned char>(table[8]) |
                                   static_cast<std::size_t>(static_cast<unsigned char>(table[9]))
                                       << 8;
        const std::string_view records =
            std::string_view(table).substr(std::min(header, table.size()));
        EXPECT_EQ(is_valid_utf8(records), c.utf8_records);
    }
}

TEST(PeerTables, Cp1251TextAsPythonDecodesIt) {
    const char* folder = std::getenv("QUENDAL_PEER_TABLES");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QUENDAL_PEER_TABLES is not set";
    if (!have_python()) GTEST_SKIP() << kPython << " is not installed";
    const std::string table = read_file(fs::path(folder) / "infused__cp1251.dbf");
    ASSERT_GE(table.size(), 32u);
    const std::size_t header = static_cast<unsigned char>(table[8]) |
                               static_cast<std::size_t>(static_cast<unsigned char>(table[9])) << 8;
    ASSERT_LT(header, table.size());
    const std::string records = table.substr(header);
    const std::vector<PythonDecoded> expected = python_decode("cp1251", {records});
    ASSERT_EQ(expected.size(), 1u);
    const std::string utf8 = utf8_of(CodePage::cp1251, records);
    EXPECT_EQ(hex(utf8), expected[0].utf8_hex);
    EXPECT_NE(utf8.find("\xD0\xB2"), std::string::npos) << utf8;  // a Cyrillic letter
}

TEST(Width, EveryAssignedCharacterAsUnicodedataHasIt) {
    // python3's unicodedata: W or F is wide. Unassigned code points are
    // left out (the table may join ranges across them).
    if (!have_python()) GTEST_SKIP() << kPython << " is not installed";
    const e2e::RunResult r =
        e2e::run_program(kPython,
                         {"-c",
                          "import unicodedata as u\n"
                          "run = None\n"
                          "for c in range(0x110000):\n"
                          "    ch = chr(c)\n"
                          "    if u.category(ch) == 'Cn': continue\n"
                          "    w = u.east_asian_width(ch) in 'WF'\n"
                          "    if run is None or run[1] != w or run[2] != c - 1:\n"
                          "        if run: print(run[0], run[2], int(run[1]))\n"
                          "        run = [c, w, c]\n"
                          "    else:\n"
                          "        run[2] = c\n"
                          "print(run[0], run[2], int(run[1]))\n"},
                         fs::current_path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::uint32_t first = 0, last = 0;
    int wide = 0;
    std::size_t runs = 0, wide_characters = 0;
    while (lines >> first >> last >> wide) {
        ++runs;
        for (std::uint32_t c = first; c <= last; ++c) {
            if (is_wide(c) != (wide == 1)) {
                ADD_FAILURE() << "U+" << std::hex << c << (wide ? " is wide" : " is not wide");
                return;
            }
            wide_characters += wide;
        }
    }
    EXPECT_GT(runs, 500u);
    EXPECT_GT(wide_characters, 90000u);  // the ideographs and Hangul, at least
}

// Wrapping by characters: the UTF-8 form of a one-byte text wraps at the
// same character positions as the text itself, so laying out the UTF-8 form
// by characters gives the UTF-8 form of the byte-wise layout.
enum class Writer { stem, option };
struct CharWrapCase {
    const char* name;
    CodePage page;
    Writer writer;
    std::string text;  // in page
};

const std::vector<CharWrapCase> kCharWrapCases = {
    {"CyrillicStem", CodePage::cp1251, Writer::stem,
     "\xCA\xE0\xEA\xEE\xE9 \xE3\xE0\xE7 \xEF\xEE\xE3\xEB\xEE\xF9\xE0\xFE\xF2 "
     "\xF0\xE0\xF1\xF2\xE5\xED\xE8\xFF \xE8\xE7 \xE2\xEE\xE7\xE4\xF3\xF5\xE0 "
     "\xE4\xEB\xFF \xF4\xEE\xF2\xEE\xF1\xE8\xED\xF2\xE5\xE7\xE0?"},
    {"BlankAtFortyBreaks", CodePage::cp1252, Writer::stem, rep(40, "\xE9") + " \xFC\xFC\xFC"},
    {"WordOnFortyIsFinished", CodePage::cp1252, Writer::stem, rep(39, "\xE9") + " \xFC\xFC"},
    {"WordAcrossFortyBreaksAtItsEnd", CodePage::cp850, Writer::option,
     "Quelle est la premi\x8Are lettre de l'alphabet grec utilis\x82\x65 en \x82t\x82?"},
    {"BlanksBeforeWrapDropped", CodePage::cp866, Writer::stem, rep(38, "\xA0") + "     \xA1\xA1"},
    {"BlankRunReachingNextWrap", CodePage::cp852, Writer::stem,
     rep(40, "\xA5") + std::string(50, ' ') + "\xA7"},
    {"OverrunShortensNextLine", CodePage::cp1250, Writer::option,
     rep(37, "\x9A") + " " + rep(7, "\x9E") + " " + rep(34, "\xE8") + " \xF8\xF8"},
    {"LongWordOverrun", CodePage::cp437, Writer::stem,
     "ab " + rep(80, "\xDB") + " " + rep(36, "\xB0") + " \x81\x81"},
    {"ThreeByteCharacters", CodePage::cp437, Writer::option,
     rep(12, "\xC9\xCD\xBB ") + "\xC8\xCD\xBC"},
    {"MixedAsciiAndAccents", CodePage::iso8859_15, Writer::stem,
     "\xC0 quelle temp\xE9rature l'eau bout-elle au niveau de la mer, en degr\xE9s "
     "Celsius, \xE0 peu pr\xE8s? \xA4 \xA4 \xA4"},
    {"UndefinedBytesCountAsOne", CodePage::cp1252, Writer::stem,
     rep(39, "\x81") + " " + rep(20, "\x8D") + " x"},
};

TEST(WrapByCharacters, Utf8FormWrapsWhereTheOneByteFormDoes) {
    std::size_t differ = 0;
    for (const CharWrapCase& c : kCharWrapCases) {
        SCOPED_TRACE(c.name);
        std::string by_bytes, by_characters, utf8_by_bytes;
        const std::string utf8 = utf8_of(c.page, c.text);
        ASSERT_GT(utf8.size(), c.text.size());  // the case has non-ASCII text
        if (c.writer == Writer::stem) {
            write_stem(c.text.c_str(), 7, by_bytes);
            write_stem(utf8.c_str(), 7, by_characters, WrapCount::characters);
            write_stem(utf8.c_str(), 7, utf8_by_bytes);
        } else {
            write_option(c.text.c_str(), 2, by_bytes);
            write_option(utf8.c_str(), 2, by_characters, WrapCount::characters);
            write_option(utf8.c_str(), 2, utf8_by_bytes);
        }
        EXPECT_EQ(by_characters, utf8_of(c.page, by_bytes));
        differ += utf8_by_bytes != by_characters;
    }
    // Counted in bytes, the UTF-8 form of most cases would wrap elsewhere
    // (the others break on a blank either way).
    EXPECT_GT(2 * differ, kCharWrapCases.size());
}

TEST(WrapByCharacters, IllFormedTextKeepsEveryByte) {
    // Continuation bytes with nothing before them, a cut sequence at the end:
    // every byte goes out, and a break still falls on a blank.
    const std::string text = "\x80\xBF" + rep(39, "\xC3\xA9") + " \xE2\x82";
    std::string out;
    write_stem(text.c_str(), 1, out, WrapCount::characters);
    EXPECT_EQ(out, "\n   1.  \x80\xBF" + rep(39, "\xC3\xA9") + "\n       \xE2\x82\n");
}

}  // namespace
