// Code pages and memo texts through the built program: converted output is
// what iconv makes of the table's bytes, memo texts are items like any other,
// and a memo file that fails names itself and the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/item_layout.h"
#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using e2e::banner;
using e2e::closing;
using e2e::Question;
using e2e::question_table;
using e2e::quoted;
using e2e::RunResult;
using test_support::MemoFile;
using test_support::MemoForm;
using test_support::rep;
using test_support::TableLayout;

namespace {

class Texts : public e2e::InDirectory {
  protected:
    // The file converted to UTF-8 by iconv, the independent converter.
    std::string iconv(const std::string& name, const std::string& from) const {
        const RunResult r =
            e2e::run_shell("iconv -f " + from + " -t UTF-8 " + quoted(name), dir_.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

std::string code_page_line(const std::string& text) {
    return "\nCode page: " + text + ".\n";
}

// Long enough to wrap, with a word across the first wrap position whose
// letters are two bytes each in UTF-8: counted in bytes it would wrap early.
const std::vector<Question> kWestern = {
    {"Quelle est la cath\xE9"
     "drale la plus c\xE9l\xE8"
     "bre de Paris, pr\xE8s de la Seine?",
     "Notre-Dame",
     "Sacr\xE9-C\x9C"
     "ur",
     "\xC9glise \xFC"
     "ber alles",
     "", "", "T", "a"},
    // Five two-byte letters put byte 40 on the blank before the b's; in
    // characters, position 40 is inside them.
    {"\xE9\xE9\xE9\xE9\xE9 " + std::string(29, 'a') + " bbbbbbbbbb ccc", "x", "y", "", "", "", "T",
     "a"},
    {"Welche Stra\xDF"
     "e f\xFChrt \xFC"
     "ber die Br\xFC"
     "cke nach \xD6sterreich hin\xFC"
     "ber?",
     "die \xC4u\xDF"
     "ere",
     "die gr\xF6\xDF"
     "ere",
     "", "", "", "Y", "b"},
};

TEST_F(Texts, OneBytePagesComeOutAsIconvConvertsThem) {
    struct Case {
        std::string page, iconv_name;
        std::uint8_t language_driver;
        std::string cpg;  // contents of a .cpg beside the table, if any
        std::string console;
        std::vector<Question> questions;
    };
    const std::vector<Case> cases = {
        {"cp1252", "CP1252", 0x03, "", "cp1252, named by the table's language driver byte 0x03",
         kWestern},
        {"cp850",
         "CP850",
         0x02,
         "",
         "cp850, named by the table's language driver byte 0x02",
         {{"Qu\x82 es un \xA4u, se\xA4or?", "s\xA1", "no", "", "", "", "T", "a"}}},
        // The .cpg file wins over the language driver byte.
        {"cp1251",
         "CP1251",
         0x03,
         "1251\r\n",
         "cp1251, named by t.cpg",
         {{"\xCA\xE0\xEA\xE0\xFF \xF1\xF2\xEE\xEB\xE8\xF6\xE0 \xD0\xEE\xF1\xF1\xE8\xE8 \xED"
           "\xE0\xF5\xEE\xE4\xE8\xF2\xF1\xFF \xED\xE0 \xF0\xE5\xEA\xE5?",
           "\xCC\xEE\xF1\xEA\xE2\xE0", "\xCA\xE8\xE5\xE2", "", "", "", "T", "a"}}},
        {"cp866",
         "CP866",
         0x65,
         "",
         "cp866, named by the table's language driver byte 0x65",
         {{"\x8A\xA0\xAA\xA0\xEF \xE0\xA5\xAA\xA0 \xE1\xA0\xAC\xA0\xEF "
           "\xA4\xAB\xA8\xAD\xAD\xA0\xEF?",
           "\x82\xAE\xAB\xA3\xA0", "\x8B\xA5\xAD\xA0", "", "", "", "T", "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        TableLayout t = question_table(c.questions);
        t.language_driver = c.language_driver;
        put("t.dbf", t.bytes());
        fs::remove(dir_ / "t.cpg");
        if (!c.cpg.empty()) put("t.cpg", c.cpg);
        const RunResult raw = run({"t.dbf", "raw.txt", "k"});
        EXPECT_EQ(raw.out, banner() + closing("raw.txt"));
        const RunResult auto_run = run({"--encoding=auto", "t.dbf", "auto.txt", "k"});
        EXPECT_EQ(auto_run.status, 0);
        EXPECT_EQ(auto_run.out, banner() + code_page_line(c.console) + closing("auto.txt"));
        const std::string expected = iconv("raw.txt", c.iconv_name);
        EXPECT_EQ(file("auto.txt"), expected);
        const RunResult named = run({"--encoding=" + c.page, "t.dbf", "named.txt", "k"});
        EXPECT_EQ(named.out,
                  banner() + code_page_line(c.page + ", as asked") + closing("named.txt"));
        EXPECT_EQ(file("named.txt"), expected);
    }
}

// The questions of a table in one of the double-byte pages, in UTF-8.
struct DoubleByteBank {
    std::string page;   // the option's name
    std::string codec;  // python3's, which encodes the table's texts
    std::vector<std::uint8_t> language_drivers;
    std::vector<Question> questions;
};

const std::vector<DoubleByteBank> kDoubleByteBanks = {
    {"cp932",
     "cp932",
     {0x13, 0x7B},
     {{"日本で一番高い山はどれですか？", "富士山", "北岳", "奥穂高岳", "", "", "T", "a"},
      {"「ありがとう」を英語で言うと？　ｶﾀｶﾅも使えます（①②③）。", "Thank you", "Good morning", "",
       "", "", "Y", "a"}}},
    {"cp936",
     "gbk",
     {0x4D, 0x7A},
     {{"中国的首都是哪个城市？", "北京", "上海", "广州", "深圳", "", "T", "a"},
      {"下列哪一项是长江流经的省份？请选择正确答案。", "湖北省", "黑龙江省", "", "", "", "T",
       "a"}}},
    {"cp949",
     "cp949",
     {0x4E, 0x79},
     {{"대한민국의 수도는 어디입니까? 서울, 부산, 인천 중에서 하나를 고르세요.", "서울", "부산",
       "인천", "", "", "T", "a"}}},
    {"cp950",
     "cp950",
     {0x4F, 0x78},
     {{"臺灣最高的山是哪一座？", "玉山", "雪山", "合歡山", "", "", "T", "a"},
      {"「謝謝」的英文是什麼？", "Thank you", "Hello", "", "", "", "T", "a"}}},
};

TEST_F(Texts, DoubleBytePagesNamedByTheTableComeOutAsUtf8) {
    // The texts encoded by python3's codecs, the independent converter; the
    // output must be byte for byte what the same questions give from a
    // UTF-8 table, in the text format and GIFT.
    for (const DoubleByteBank& bank : kDoubleByteBanks) {
        SCOPED_TRACE(bank.page);
        std::vector<Question> encoded;
        for (Question q : bank.questions) {
            for (std::string* text : {&q.stem, &q.a, &q.b, &q.c, &q.d, &q.e}) {
                put("one.txt", *text);
                const RunResult r = e2e::run_shell(
                    "/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(open(\"one.txt\", "
                    "encoding=\"utf-8\").read().encode(sys.argv[1]))' " +
                        bank.codec,
                    dir_.path());
                ASSERT_EQ(r.status, 0) << r.err;
                *text = r.out;
            }
            encoded.push_back(q);
        }
        ASSERT_NE(encoded[0].stem, bank.questions[0].stem);
        for (const std::string format : {"--format=text", "--format=gift"}) {
            // The same table's name and the same output's for both runs, as
            // the key and the console name them.
            put("q.dbf", question_table(bank.questions).bytes());
            const RunResult utf8 = run({"--encoding=utf-8", format, "q.dbf", "out", "k"});
            ASSERT_EQ(utf8.status, 0);
            const std::string expected = file("out");
            for (const std::uint8_t id : bank.language_drivers) {
                SCOPED_TRACE(format + " " + std::to_string(id));
                TableLayout t = question_table(encoded);
                t.language_driver = id;
                put("q.dbf", t.bytes());
                const RunResult r = run({"--encoding=auto", format, "q.dbf", "out", "k"});
                EXPECT_EQ(r.status, 0);
                char byte[8];
                std::snprintf(byte, sizeof byte, "0x%02X", id);
                std::string console = utf8.out;
                const std::string asked = code_page_line("utf-8, as asked");
                ASSERT_NE(console.find(asked), std::string::npos);
                console.replace(
                    console.find(asked), asked.size(),
                    code_page_line(bank.page + ", named by the table's language driver byte " +
                                   byte));
                EXPECT_EQ(r.out, console);
                EXPECT_EQ(file("out"), expected);
            }
        }
    }
    // The whole item, wrapped at 40 columns: the Korean stem has 41
    // characters, 70 columns.
    TableLayout korean = question_table({kDoubleByteBanks[2].questions[0]});
    put("k.dbf", korean.bytes());
    ASSERT_EQ(run({"--encoding=utf-8", "k.dbf", "k.txt"}).status, 0);
    EXPECT_EQ(file("k.txt"),
              "   \n\n   1.  대한민국의 수도는 어디입니까? 서울, 부산,\n"
              "       인천 중에서 하나를 고르세요.\n"
              "        a)  서울\n        b)  부산\n        c)  인천\n");
}

TEST_F(Texts, DoubleBytePagesByNameAndCpgAndTheirBadBytes) {
    // 日本 in cp932, a lead byte with a blank after it, 東京 cut after its
    // first byte by the end of the field; 0xFF in GBK.
    put("t.dbf",
        question_table({{"\x93\xFA\x96\x7B", "\x93\x8C\x8B\x9E", "ok", "", "", "", "T", "a"},
                        {"\x81 x", "\x93", "ok", "", "", "", "T", "a"}})
            .bytes());
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string items =
        "   \n\n   1.  日本\n        a)  東京\n        b)  ok\n"
        "   \n\n   2.  " +
        replacement + " x\n        a)  " + replacement + "\n        b)  ok\n";
    for (const std::string name : {"cp932", "shift_jis", "SJIS", "windows-31j", "932"}) {
        SCOPED_TRACE(name);
        const RunResult r = run({"--encoding=" + name, "t.dbf", "n.txt"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner() + code_page_line("cp932, as asked") +
                             "\n2 bytes of record 2 could not be read as cp932 and became "
                             "U+FFFD.\n" +
                             closing("n.txt"));
        EXPECT_EQ(file("n.txt"), items);
    }
    // A .cpg file names the page; so does one a GIS program writes.
    for (const std::string cpg : {"932", "CP932", "SHIFT_JIS\r\n"}) {
        put("t.cpg", cpg);
        const RunResult r = run({"--encoding=auto", "t.dbf", "c.txt"});
        EXPECT_EQ(r.out, banner() + code_page_line("cp932, named by t.cpg") +
                             "\n2 bytes of record 2 could not be read as cp932 and became "
                             "U+FFFD.\n" +
                             closing("c.txt"));
        EXPECT_EQ(file("c.txt"), items);
    }
    fs::remove(dir_ / "t.cpg");
    // Without either, the guess stays among the one-byte pages.
    const RunResult guessed = run({"--encoding=auto", "t.dbf", "g.txt"});
    EXPECT_EQ(guessed.status, 0);
    EXPECT_EQ(guessed.out.find("cp932"), std::string::npos) << guessed.out;
    EXPECT_NE(guessed.out.find("guessed from the texts"), std::string::npos) << guessed.out;

    put("g.dbf",
        question_table({{"\xC4\xE3\xFF\xBA\xC3", "a", "b", "", "", "", "T", "a"}}).bytes());
    const RunResult gbk = run({"--encoding=gbk", "g.dbf", "g.txt"});
    EXPECT_EQ(gbk.out, banner() + code_page_line("cp936, as asked") +
                           "\n1 byte of record 1 could not be read as cp936 and became U+FFFD.\n" +
                           closing("g.txt"));
    EXPECT_EQ(file("g.txt"),
              "   \n\n   1.  你" + replacement + "好\n        a)  a\n        b)  b\n");
}

TEST_F(Texts, ACLibraryWithoutTheConverterEndsTheRun) {
    // Named or found by the language driver byte, the page cannot be read:
    // an error and status 1, no output written. The one-byte pages need no
    // iconv and still convert.
    TableLayout t = question_table({{"\x93\xFA\x96\x7B", "a", "b", "", "", "", "T", "a"}});
    t.language_driver = 0x13;
    put("t.dbf", t.bytes());
    // The sanitizer runtime must come first, and the preload comes before it.
    const std::string preload = std::string("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=") +
                                quoted(ICONV_MISSING) + " " + quoted(QUENDAL_BIN) + " ";
    const std::string error =
        "\nError converting texts: the C library has no iconv converter for cp932, the table's "
        "code page.\n";
    for (const std::string options :
         {"--encoding=cp932", "--encoding=auto", "--format=gift", "--forms=2 --format=html"}) {
        SCOPED_TRACE(options);
        const RunResult r = e2e::run_shell(preload + options + " t.dbf out.txt", dir_.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.out, banner() + error);
        EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
    }
    const RunResult one_byte =
        e2e::run_shell(preload + "--encoding=cp1252 t.dbf out.txt", dir_.path());
    EXPECT_EQ(one_byte.status, 0) << one_byte.out;
    // A CSV file's page is the file's, not a table's.
    put("t.csv", "stem,a,b\n\x93\xFA\x96\x7B,a,b\n");
    const RunResult csv = e2e::run_shell(preload + "--encoding=cp932 t.csv out.txt", dir_.path());
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.out, banner() +
                           "\nError converting texts: the C library has no iconv converter for "
                           "cp932, the file's code page.\n");
}

TEST_F(Texts, Utf8TablesWrapByCharacters) {
    // The same questions in cp1252 and in UTF-8 give the same items.
    put("w/t.dbf", question_table(kWestern).bytes());
    put("u/t.dbf", "");
    ASSERT_EQ(run({"--encoding=cp1252", "w/t.dbf", "w.txt"}).status, 0);
    const std::string utf8_table = iconv("w/t.dbf", "CP1252");
    put("u/t.dbf", utf8_table.substr(0, 0));
    std::vector<Question> utf8_questions;
    for (Question q : kWestern) {
        for (std::string* s : {&q.stem, &q.a, &q.b, &q.c}) {
            put("one.txt", *s);
            *s = iconv("one.txt", "CP1252");
        }
        utf8_questions.push_back(q);
    }
    TableLayout u = question_table(utf8_questions);
    put("u/t.dbf", u.bytes());
    const RunResult r = run({"--encoding=auto", "u/t.dbf", "u.txt"});
    EXPECT_EQ(r.out, banner() +
                         code_page_line("utf-8, every text of the questions is valid UTF-8") +
                         closing("u.txt"));
    EXPECT_EQ(file("u.txt"), file("w.txt"));
    // Counted in bytes, the first stem would have wrapped a word earlier.
    ASSERT_EQ(run({"u/t.dbf", "bytes.txt"}).status, 0);
    EXPECT_NE(file("bytes.txt"), file("u.txt"));
}

TEST_F(Texts, AutoFallsBackToCp437AndBadBytesBecomeReplacementCharacters) {
    // No .cpg, no language driver, not UTF-8: the page guessed from the
    // texts, here the DOS one, whose letters cp850 reads alike.
    put("dos.dbf", question_table({{"Ca\x87\x84 \x81"
                                    "ber",
                                    "\x82t\x82", "ja", "", "", "", "T", "a"}})
                       .bytes());
    const std::string guessed =
        "cp437, guessed from the texts, as no code page is named and they are not UTF-8 (";
    const RunResult dos = run({"--encoding=auto", "dos.dbf", "dos.txt"});
    EXPECT_EQ(dos.out,
              banner() +
                  code_page_line(guessed + "cp850 reads them alike, so the output is the same "
                                           "either way)") +
                  closing("dos.txt"));
    ASSERT_EQ(run({"dos.dbf", "dos_raw.txt"}).status, 0);
    EXPECT_EQ(file("dos.txt"), iconv("dos_raw.txt", "CP437"));

    // Texts that read as UTF-8 until a later record's do not: one page for
    // all, and an export run says so once, its left-out lines once; the
    // UTF-8 record does not read as running text in it, and a warning says so.
    const std::string late_page =
        code_page_line(guessed + "cp865 reads them alike, so the output is the same either way)") +
        "Warning: cp437 and cp850 fit these texts about equally and read them differently: if the "
        "output is wrong, give the table's code page with --encoding=NAME.\n"
        "Warning: the texts of record 2 do not read as running text in cp437: give the table's "
        "code page with --encoding=NAME.\n";
    put("late.dbf", question_table({{"plain", "a", "b", "", "", "", "T", "a"},
                                    {"caf\xC3\xA9", "a", "b", "", "", "", "T", "a"},
                                    {"no option", "a", "", "", "", "", "T", "a"},
                                    {"\x82t\x82", "a", "b", "", "", "", "T", "b"}})
                        .bytes());
    const RunResult late = run({"--encoding=auto", "late.dbf", "late.txt", "k"});
    EXPECT_EQ(late.out, banner() + late_page + closing("late.txt"));
    ASSERT_EQ(run({"late.dbf", "late_raw.txt", "k"}).status, 0);
    EXPECT_EQ(file("late.txt"), iconv("late_raw.txt", "CP437"));
    const RunResult csv = run({"--format=csv", "late.dbf", "late.csv"});
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.out,
              banner() + late_page +
                  "\nRecord # 3: one option only: a question needs two at least\n\n3 items "
                  "written, 1 left out.\n" +
                  closing("late.csv"));

    // An output that cannot start again (a device, a pipe) has the table
    // read first; either way only the questions' texts count.
    const RunResult to_device = run({"--format=csv", "late.dbf", "/dev/null"});
    EXPECT_EQ(to_device.status, 1);
    EXPECT_EQ(to_device.out,
              banner() + late_page +
                  "\nRecord # 3: one option only: a question needs two at least\n\n3 items "
                  "written, 1 left out.\n" +
                  closing("/dev/null"));
    put("unused.dbf", question_table({{"Gr\xC3\xBC\xC3\x9F"
                                       "e?",
                                       "a", "b", "", "", "", "T", "a"},
                                      {"\x81", "a", "b", "", "", "", "N", "a"}})
                          .bytes());
    for (const std::string out : {"unused.txt", "/dev/null"}) {
        const RunResult r = run({"--encoding=auto", "unused.dbf", out});
        EXPECT_EQ(r.out, banner() +
                             code_page_line("utf-8, every text of the questions is valid UTF-8") +
                             closing(out));
    }

    // 0x81 stands for no character in cp1252; a cut UTF-8 sequence is none.
    put("bad.dbf", question_table({{"a\x81z", "\xC3", "ok", "", "", "", "T", "a"}}).bytes());
    ASSERT_EQ(run({"--encoding=cp1252", "bad.dbf", "w.txt"}).status, 0);
    EXPECT_EQ(file("w.txt"),
              "   \n\n   1.  a\xEF\xBF\xBDz\n        a)  \xC3\x83\n        b)  ok\n");
    ASSERT_EQ(run({"--encoding=utf-8", "bad.dbf", "u.txt"}).status, 0);
    EXPECT_EQ(file("u.txt"),
              "   \n\n   1.  a\xEF\xBF\xBDz\n        a)  \xEF\xBF\xBD\n        b)  ok\n");

    const RunResult wrong = run({"--encoding=latin-8", "bad.dbf", "x.txt"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(
        wrong.out.rfind(banner() + "\nOption --encoding=latin-8: the code page is cp437, ", 0), 0u);
    EXPECT_NE(wrong.out.find(", koi8-r, koi8-u, mac-roman, "), std::string::npos);
}

// A question bank whose stem (field 1) and option e (field 6) are memo fields.
struct MemoBank {
    std::uint8_t version;
    MemoForm form;
    std::size_t block_size;
    std::string extension;
};

TableLayout memo_table(std::uint8_t version, const std::vector<std::vector<std::string>>& rows,
                       std::uint8_t memo_width = 10) {
    TableLayout t;
    t.version = version;
    if (version == 0x30) t.backlink = 263;
    t.fields = {{"STEM", 'M', memo_width}, {"OPT_A", 'C', 40}, {"OPT_B", 'C', 40},
                {"OPT_C", 'C', 40},        {"OPT_D", 'C', 40}, {"OPT_E", 'M', memo_width},
                {"USE", 'L', 1},           {"ANSWER", 'C', 1}};
    for (const auto& r : rows) t.records.push_back(t.record(r));
    return t;
}

// A memo field's block number: 10 digits, or 4 bytes in Visual FoxPro (0
// there is no memo text).
std::string block_field(std::uint32_t block, std::uint8_t width) {
    if (width == 10) return block == 0 ? "" : test_support::memo_block(block);
    std::string b(4, '\0');
    test_support::put_le(b, 0, block, 4);
    return b;
}

TEST_F(Texts, MemoTextsAreWholeItemsInEveryMemoFormat) {
    const std::string long_stem = "A stem kept in a memo because it is long: " + rep(60, 'x') +
                                  " then\r\nlines broken\x8D\nsoftly and " + rep(300, 'y') +
                                  " end.\r\n\r\n";
    const std::string flat = "A stem kept in a memo because it is long: " + rep(60, 'x') +
                             " then lines broken softly and " + rep(300, 'y') + " end.";
    // What the layout gives for the flattened texts, with the key.
    std::string expected = "   \n";
    write_stem(flat, 1, expected);
    write_option("first", 1, expected);
    write_option("second", 2, expected);
    write_option("a memo option", 5, expected);
    expected += "\n   The answer to question 1 is:  e  \n   Record # 1 from file bank.dbf \n";
    expected += "   \n";
    write_stem("Short memo", 2, expected);
    write_option("one", 1, expected);
    write_option("two", 2, expected);
    expected += "\n   The answer to question 2 is:  b  \n   Record # 3 from file bank.dbf \n";

    const MemoBank banks[] = {
        {0x83, MemoForm::dbt3, 512, ".dbt"},
        {0x8B, MemoForm::dbt4, 512, ".DBT"},
        {0xF5, MemoForm::fpt, 64, ".fpt"},
        {0x30, MemoForm::fpt, 64, ".FPT"},
    };
    for (const MemoBank& b : banks) {
        SCOPED_TRACE(b.extension + " for version " + std::to_string(b.version));
        for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
        MemoFile m{b.form, b.block_size, {long_stem, "a memo option", "Short memo"}, {}};
        put("bank" + b.extension, m.bytes());
        const std::uint8_t width = b.version == 0x30 ? 4 : 10;
        put("bank.dbf", memo_table(b.version,
                                   {{block_field(m.blocks[0], width), "first", "second", "", "",
                                     block_field(m.blocks[1], width), "T", "e"},
                                    {block_field(m.blocks[0], width), "x", "y", "", "",
                                     block_field(0, width), "N", "a"},
                                    {block_field(m.blocks[2], width), "one", "two", "", "",
                                     block_field(0, width), "T", "b"}},
                                   width)
                            .bytes());
        const RunResult r = run({"bank.dbf", "out.txt", "k"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner() + closing("out.txt"));
        EXPECT_EQ(file("out.txt"), expected);
    }
}

TEST_F(Texts, MemoFileThatFailsNamesItselfAndTheRecord) {
    MemoFile m{MemoForm::dbt3, 512, {"First memo stem"}, {}};
    const std::string memo = m.bytes();
    const TableLayout t =
        memo_table(0x83, {{test_support::memo_block(m.blocks[0]), "a", "b", "", "", "", "T", "a"},
                          {test_support::memo_block(99), "a", "b", "", "", "", "T", "a"}});
    std::string first = "   \n";
    write_stem("First memo stem", 1, first);
    write_option("a", 1, first);
    write_option("b", 2, first);

    put("bank.dbf", t.bytes());
    put("bank.dbt", memo);
    const RunResult outside = run({"bank.dbf", "out.txt"});
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.out, banner() +
                               "\nError reading file: Record # 2 of bank.dbf points outside its "
                               "memo file bank.dbt.\n");
    EXPECT_EQ(file("out.txt"), first);  // the items written so far are kept

    // Written over, the memo file or the .cpg file would change what the run
    // reads: they are refused as the table itself is.
    put("bank.cpg", "1252");
    for (const std::string name : {"bank.dbt", "bank.cpg"}) {
        const std::string before = file(name);
        const RunResult over = run({"bank.dbf", name});
        EXPECT_EQ(over.status, 1);
        EXPECT_EQ(over.out,
                  banner() + "\nError opening file: Output file " + name + " is the input file.\n");
        EXPECT_EQ(file(name), before);
    }
    fs::remove(dir_ / "bank.cpg");

    // Failing before its first item, a run leaves an output as it was and
    // makes none that was not there.
    fs::remove(dir_ / "bank.dbt");
    for (const std::string name : {"out.txt", "new.txt"}) {
        const RunResult missing = run({"bank.dbf", name});
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.out,
                  banner() +
                      "\nError reading file: Record # 1 of bank.dbf has a memo text, but "
                      "its memo file bank.dbt is missing or cannot be read.\n");
    }
    EXPECT_EQ(file("out.txt"), first);
    EXPECT_FALSE(exists("new.txt"));
}

// Memo fields that hold text in place of a block number, with no memo file:
// their texts are the questions' like any other, and --encoding=auto judges
// them so, while writing and when it reads the table first.
TEST_F(Texts, MemoFieldsThatHoldTextChooseTheCodePage) {
    const struct {
        std::string stem, why, written, warning;
    } cases[] = {
        {"Gr\xC3\xB6\xC3\x9F"
         "e?",
         "utf-8, every text of the questions is valid UTF-8",
         "Gr\xC3\xB6\xC3\x9F"
         "e?",
         ""},
        {"\x81"
         "ber?",
         "cp437, guessed from the texts, as no code page is named and they are not UTF-8 (cp850 "
         "reads them alike, so the output is the same either way)",
         "\xC3\xBC"
         "ber?",
         // One letter alone: Mac Roman reads it as another letter as well.
         "Warning: cp437 and mac-roman fit these texts about equally and read them differently: "
         "if the output is wrong, give the table's code page with --encoding=NAME.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        put("text.dbf", memo_table(0x03, {{c.stem, "a", "b", "", "", "", "T", "a"}}).bytes());
        const RunResult r = run({"--encoding=auto", "text.dbf", "out.txt"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner() + code_page_line(c.why) + c.warning + closing("out.txt"));
        std::string expected = "   \n";
        write_stem(c.written, 1, expected);
        write_option("a", 1, expected);
        write_option("b", 2, expected);
        EXPECT_EQ(file("out.txt"), expected);
        // An output that cannot start again has the table read first.
        const RunResult device = run({"--encoding=auto", "text.dbf", "/dev/null"});
        EXPECT_EQ(device.out, banner() + code_page_line(c.why) + c.warning + closing("/dev/null"));
    }
}

}  // namespace
