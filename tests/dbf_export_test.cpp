// --format=dbf, run as a user runs it: the table it writes reads back as the
// same items, keeps the code page, puts long texts in a memo file; peers
// read it; what it refuses and how a failure leaves the folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace {

using e2e::banner;
using e2e::closing;
using e2e::quoted;
using e2e::run_shell;
namespace fs = std::filesystem;

// A question of a table made here: stem, options a) to e), answer letter.
struct Q {
    std::string stem;
    std::vector<std::string> options;
    std::string answer = "a";
};

// Fields of the question bank; the stem an M field when stem_memo is
// set (the table then 0x83 with its .dbt).
void make_bank(const fs::path& path, const std::vector<Q>& questions, bool stem_memo,
               std::uint8_t driver = 0) {
    const DbfFieldSpec fields[] = {
        {"STEM", stem_memo ? 'M' : 'C', stem_memo ? std::uint8_t{10} : std::uint8_t{254}, 0},
        {"OPT_A", 'C', 200, 0},
        {"OPT_B", 'C', 100, 0},
        {"OPT_C", 'C', 100, 0},
        {"OPT_D", 'C', 100, 0},
        {"OPT_E", 'C', 100, 0},
        {"USE", 'L', 1, 0},
        {"ANSWER", 'C', 1, 0}};
    DbfTable t;
    ASSERT_EQ(dbf_set_path(t, path.string()), DBF_OK);
    ASSERT_EQ(dbf_create(t, fields, 8), DBF_OK);
    if (driver != 0) {
        ASSERT_EQ(dbf_set_language_driver(t, driver), DBF_OK);
    }
    for (const Q& q : questions) {
        dbf_blank(t);
        if (stem_memo)
            ASSERT_EQ(dbf_put_memo(t, 1, q.stem), DBF_OK);
        else
            ASSERT_EQ(dbf_put_text(t, 1, q.stem), DBF_OK);
        for (std::size_t o = 0; o < q.options.size(); ++o)
            ASSERT_EQ(dbf_put_text(t, static_cast<int>(2 + o), q.options[o]), DBF_OK);
        dbf_put_logical(t, 7, true);
        dbf_put_text(t, 8, q.answer);
        ASSERT_EQ(dbf_append(t), DBF_OK);
    }
    ASSERT_EQ(dbf_close(t), DBF_OK);
}

std::string long_stem() {
    std::string stem;
    for (int i = 0; i < 60; ++i) stem += "word" + std::to_string(i) + " ";
    return stem + "which one?";  // 419 bytes
}

const std::vector<Q> kLong = {
    {long_stem(), {"alpha", "beta", "gamma"}, "b"},
    {"A short stem?", {std::string(180, 'w') + " end", "no"}, "a"},
};

// The fields of a table as name, type and width, one a line.
std::string structure(const fs::path& path) {
    DbfTable t;
    if (dbf_open(t, path.string()) != DBF_OK) return "cannot open";
    std::string s;
    for (int f = 1; f <= dbf_field_count(t); ++f)
        s += std::string(dbf_field_name(t, f)) + " " + dbf_field_type(t, f) + " " +
             std::to_string(dbf_field_width(t, f)) + "\n";
    return s;
}

class DbfExport : public e2e::InDirectory {
  protected:
    // The text format's output for table (no key: the key names the file).
    std::string text_of(const std::string& table) {
        const e2e::RunResult r = run({table, table + ".txt"});
        EXPECT_EQ(r.status, 0) << r.out;
        return file(table + ".txt");
    }
    std::string console(const std::string& lines) { return banner() + lines; }
};

// The example table: with --include-deleted every record the text format
// writes is an item, and the table written gives the text format's output
// byte for byte. The console is that of --format=csv.
TEST_F(DbfExport, ExampleTableReadsBackAsTheSameItems) {
    fs::copy_file(fs::path(QUENDAL_SOURCE_DIR) / "examples/items.dbf", dir_ / "items.dbf");
    const e2e::RunResult r = run({"--format=dbf", "--include-deleted", "items.dbf", "out.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, console("\nCode page: utf-8, every text of the questions is valid UTF-8.\n"
                             "\n9 items written, 0 left out.\n" +
                             closing("out.dbf")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"items.dbf", "out.cpg", "out.dbf"}));
    EXPECT_EQ(file("out.cpg"), "UTF-8");
    const test_support::Bytes head = test_support::read_bytes(dir_ / "out.dbf");
    ASSERT_GT(head.size(), 32u);
    EXPECT_EQ(head[0], 0x03);
    EXPECT_EQ(head[29], 0x00);  // no ID names UTF-8
    EXPECT_EQ(structure(dir_ / "out.dbf"),
              "STEM C 254\nOPT_A C 100\nOPT_B C 100\nOPT_C C 100\nOPT_D C 100\nOPT_E C 100\n"
              "MARK L 1\nANSWER C 1\n");
    EXPECT_EQ(text_of("out.dbf"), text_of("items.dbf"));

    // Without --include-deleted, the console of --format=csv, but for the
    // file's name.
    const e2e::RunResult dbf = run({"--format=dbf", "items.dbf", "live.dbf"});
    const e2e::RunResult csv = run({"--format=csv", "items.dbf", "live.csv"});
    std::string want = csv.out;
    want.replace(want.find("live.csv"), 8, "live.dbf");
    EXPECT_EQ(dbf.out, want);
    EXPECT_EQ(dbf.status, csv.status);
}

// A stem over 254 bytes makes the stem an M field, in a .dbt beside the
// table; an option of 184 bytes widens its own field only.
TEST_F(DbfExport, LongTextsGoIntoAMemoFile) {
    make_bank(dir_ / "long.dbf", kLong, true);
    ASSERT_FALSE(HasFatalFailure());
    const e2e::RunResult r = run({"--format=dbf", "long.dbf", "out.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, console("\nCode page: utf-8, every text of the questions is valid UTF-8.\n"
                             "\n2 items written, 0 left out.\n" +
                             closing("out.dbf")));
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"long.dbf", "long.dbt", "out.cpg", "out.dbf", "out.dbt"}));
    EXPECT_EQ(test_support::read_bytes(dir_ / "out.dbf")[0], 0x83);
    EXPECT_EQ(structure(dir_ / "out.dbf"),
              "STEM M 10\nOPT_A C 184\nOPT_B C 100\nOPT_C C 100\nOPT_D C 100\nOPT_E C 100\n"
              "MARK L 1\nANSWER C 1\n");
    EXPECT_EQ(text_of("out.dbf"), text_of("long.dbf"));
}

// The code page of the run is the table's: its bytes, its language driver
// byte and a .cpg naming it, however the page was found.
TEST_F(DbfExport, TheCodePageIsKeptWithItsDriverByteAndCpgFile) {
    // "Privet" in Cyrillic, in cp1251 and cp866; "Ola" with an accent in
    // cp850 and ISO-8859-2 bytes that mean other letters in each.
    const struct {
        const char* name;
        std::uint8_t driver;  // of the input
        const char* cpg;      // beside the input, or nullptr
        const char* option;   // --encoding, or nullptr
        std::string stem;
        std::uint8_t want_driver;
        const char* want_cpg;
        const char* why;
    } cases[] = {
        {"driver byte", 0xC9, nullptr, nullptr, "\xCF\xF0\xE8\xE2\xE5\xF2?", 0xC9, "1251",
         "named by the table's language driver byte 0xC9"},
        {"cpg file", 0, "866", nullptr, "\x8F\xE0\xA8\xA2\xA5\xE2?", 0x65, "866",
         "named by in.cpg"},
        {"option", 0, nullptr, "--encoding=cp850", "\xA2la?", 0x02, "850", "as asked"},
        {"iso page", 0x03, nullptr, "--encoding=iso-8859-2", "\xB1\xE6?", 0x00, "88592",
         "as asked"},
        {"utf-8", 0, "UTF-8", nullptr, "\xC3\xB3la?", 0x00, "UTF-8", "named by in.cpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : entries()) fs::remove(dir_ / f);
        make_bank(dir_ / "in.dbf", {{c.stem, {"one", "two"}, "a"}}, false, c.driver);
        ASSERT_FALSE(HasFatalFailure());
        if (c.cpg != nullptr) put("in.cpg", c.cpg);
        std::vector<std::string> args = {"--format=dbf", "in.dbf", "out.dbf"};
        if (c.option != nullptr) args.insert(args.begin(), c.option);
        const e2e::RunResult r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(banner().size()),
                  "\nCode page: " +
                      std::string(c.option != nullptr ? std::string(c.option).substr(11)
                                  : c.cpg != nullptr && std::string(c.cpg) == "UTF-8" ? "utf-8"
                                  : c.driver == 0xC9                                  ? "cp1251"
                                                                                      : "cp866") +
                      ", " + c.why + ".\n\n1 item written, 0 left out.\n" + closing("out.dbf"));
        const test_support::Bytes out = test_support::read_bytes(dir_ / "out.dbf");
        ASSERT_GT(out.size(), 32u);
        EXPECT_EQ(out[29], c.want_driver);
        EXPECT_EQ(file("out.cpg"), c.want_cpg);
        DbfTable t;
        ASSERT_EQ(dbf_open(t, (dir_ / "out.dbf").string()), DBF_OK);
        ASSERT_EQ(dbf_goto(t, 1), DBF_OK);
        std::string stem(dbf_field_view(t, 1));
        stem.erase(stem.find_last_not_of(' ') + 1);
        EXPECT_EQ(stem, c.stem);  // the input's own bytes
    }
}

// A byte the page does not define became U+FFFD when read, and a character
// the page cannot hold is written as "?": the console says both.
TEST_F(DbfExport, CharactersThePageLacksBecomeQuestionMarks) {
    make_bank(dir_ / "in.dbf", {{"Caf\xE9 \x81 bar?", {"one", "two"}, "a"}}, false, 0x03);
    ASSERT_FALSE(HasFatalFailure());
    const e2e::RunResult r = run({"--format=dbf", "in.dbf", "out.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, console("\nCode page: cp1252, named by the table's language driver byte "
                             "0x03.\n"
                             "\n1 byte of record 1 could not be read as cp1252 and became U+FFFD.\n"
                             "\n1 item written, 0 left out.\n"
                             "1 character that cp1252 cannot hold was written as \"?\".\n" +
                             closing("out.dbf")));
    DbfTable t;
    ASSERT_EQ(dbf_open(t, (dir_ / "out.dbf").string()), DBF_OK);
    ASSERT_EQ(dbf_goto(t, 1), DBF_OK);
    EXPECT_EQ(dbf_field_view(t, 1).substr(0, 11), "Caf\xE9 ? bar?");
}

// OUTPUT, or the memo or .cpg file beside it, may not be a file of the
// input; nor can a table go to standard output, or be the forms. Nothing is
// written.
TEST_F(DbfExport, RefusedRunsWriteNothing) {
    make_bank(dir_ / "items.dbf", kLong, true);
    ASSERT_FALSE(HasFatalFailure());
    put("items.cpg", "UTF-8");
    const std::vector<std::string> before = entries();
    const test_support::Bytes memo = test_support::read_bytes(dir_ / "items.dbt");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--format=dbf", "items.dbf", "items.dbt"},
         "\nError opening file: Output file items.dbt is the input file.\n"},
        {{"--format=dbf", "items.dbf", "items.cpg"},
         "\nError opening file: Output file items.cpg is the input file.\n"},
        // Its memo file would be items.dbt, its .cpg items.cpg.
        {{"--format=dbf", "items.dbf", "items.new"},
         "\nError opening file: Output file items.dbt is the input file.\n"},
        // A table named as its own .cpg or memo file would be lost to it.
        {{"--format=dbf", "items.dbf", "new.cpg"},
         "\nError opening file: Output file new.cpg would be its own .cpg file.\n"},
        {{"--format=dbf", "items.dbf", "NEW.DBT"},
         "\nError opening file: Output file NEW.DBT would be its own memo file.\n"},
        {{"--format=dbf", "--forms=2", "items.dbf", "f.dbf"},
         "\nOption --forms cannot go with --format=dbf: the forms are pages to print, written as "
         "text.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const e2e::RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, console(c.message));
        EXPECT_EQ(entries(), before);
    }
    const e2e::RunResult r = e2e::run_quendal(dir_.path(), {"--format=dbf", "items.dbf", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, console("\nOUTPUT - takes no --format=dbf: a table is written to a file, "
                             "with its memo and .cpg files beside it.\n"));
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(test_support::read_bytes(dir_ / "items.dbt"), memo);
}

// A failure after the table was begun takes away every file it made: here a
// text of a FoxPro memo holds 0x1A, which a dBASE III memo cannot hold. A
// device that takes no byte stays, and the failure is said as for the
// other formats.
TEST_F(DbfExport, FailuresLeaveNoFilesBehind) {
    {
        test_support::TableLayout fox = test_support::foreign_layout();
        fox.version = 0xF5;
        fox.fields = {{"STEM", 'M', 10},  {"OPT_A", 'C', 10}, {"OPT_B", 'C', 10},
                      {"OPT_C", 'C', 10}, {"OPT_D", 'C', 10}, {"OPT_E", 'C', 10},
                      {"USE", 'L', 1},    {"ANSWER", 'C', 1}};
        put("source.dbf", fox);
        DbfTable source, t;
        ASSERT_EQ(dbf_open(source, (dir_ / "source.dbf").string()), DBF_OK);
        dbf_set_path(t, (dir_ / "fox.dbf").string());
        ASSERT_EQ(dbf_create_like(source, t), DBF_OK);
        dbf_blank(t);
        ASSERT_EQ(dbf_put_memo(t, 1,
                               std::string(300, 's') + "\x1A"
                                                       "end?"),
                  DBF_OK);
        dbf_put_text(t, 2, "one");
        dbf_put_text(t, 3, "two");
        dbf_put_logical(t, 7, true);
        dbf_put_text(t, 8, "a");
        ASSERT_EQ(dbf_append(t), DBF_OK);
        ASSERT_EQ(dbf_close(t), DBF_OK);
        fs::remove(dir_ / "source.dbf");
    }
    const std::vector<std::string> before = entries();
    e2e::RunResult r = run({"--format=dbf", "fox.dbf", "out.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.rfind("\nError")),
              "\nError writing file: Can not write file out.dbt: a text of item 1 holds the byte "
              "0x1A, which ends a dBASE III memo text.\n");
    EXPECT_EQ(entries(), before);

    // A CSV text longer than a memo text may be (one that dbf_get_memo
    // would not give back) is said to be so, not as a write that failed.
    test_support::write_file(dir_ / "huge.csv", "stem,a,b,mark,answer\nShort?,x,y,Y,a\n" +
                                                    std::string(DBF_MEMO_TEXT_LIMIT + 1, 'w') +
                                                    ",x,y,Y,a\n");
    const std::vector<std::string> with_csv = entries();
    r = run({"--format=dbf", "huge.csv", "out.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.rfind("\nError")),
              "\nError writing file: Can not write file out.dbt: a text of item 2 is longer than "
              "1 MiB, the most a memo text holds.\n");
    EXPECT_EQ(entries(), with_csv);
    fs::remove(dir_ / "huge.csv");

    // A memo file that cannot be made is named, not the table before it.
    make_bank(dir_ / "long.dbf", kLong, true);
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directory(dir_ / "out.dbt");
    const std::vector<std::string> with_folder = entries();
    r = run({"--format=dbf", "long.dbf", "out.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.rfind("\nError")),
              "\nError writing file: Can not write file out.dbt.\n");
    EXPECT_EQ(entries(), with_folder);
    fs::remove(dir_ / "out.dbt");
    for (const char* made : {"long.dbf", "long.dbt"}) fs::remove(dir_ / made);

    r = run({"--format=dbf", "fox.dbf", "no/such/folder/out.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, console(e2e::cant_open("no/such/folder/out.dbf")));
    EXPECT_EQ(entries(), before);

    make_bank(dir_ / "short.dbf", {{"Two and two?", {"three", "four"}, "b"}}, false);
    ASSERT_FALSE(HasFatalFailure());
    r = run({"--format=dbf", "short.dbf", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.rfind("\nError")),
              "\nError writing file: Can not write file /dev/full.\n");
    EXPECT_TRUE(fs::exists("/dev/full"));
}

// python3-dbfread (memo texts too, code page from the driver byte), GDAL,
// npm's dbffile and shapelib's dbfdump read the table written.
class DbfExportPeers : public DbfExport {
  protected:
    void SetUp() override {
        make_bank(dir_ / "long.dbf", kLong, true);
        ASSERT_FALSE(HasFatalFailure());
        const e2e::RunResult r = run({"--format=dbf", "long.dbf", "out.dbf"});
        ASSERT_EQ(r.status, 0) << r.out;
        make_bank(dir_ / "ru.dbf",
                  {{"\xCF\xF0\xE8\xE2\xE5\xF2?", {"\xE4\xE0", "\xED\xE5\xF2"}, "b"}}, false, 0xC9);
        ASSERT_FALSE(HasFatalFailure());
        const e2e::RunResult ru = run({"--format=dbf", "ru.dbf", "ru_out.dbf"});
        ASSERT_EQ(ru.status, 0) << ru.out;
    }
    std::string path(const std::string& name) const { return quoted((dir_ / name).string()); }
};

TEST_F(DbfExportPeers, Dbfread) {
    if (e2e::run_shell("/usr/bin/python3 -c 'import dbfread' 2>/dev/null").status != 0)
        GTEST_SKIP() << "python3 dbfread not installed";
    const std::string script =
        "import sys, dbfread\n"
        "for name in sys.argv[1:]:\n"
        "    t = dbfread.DBF(name)\n"
        "    print(t.encoding)\n"
        "    for r in t: print(\"|\".join(str(v) for v in r.values()))\n";
    const auto r = run_shell("/usr/bin/python3 -c " + quoted(script) + " " + path("out.dbf") + " " +
                             path("ru_out.dbf") + " 2>&1");
    EXPECT_EQ(r.out, "ascii\n" + kLong[0].stem + "|alpha|beta|gamma|||True|b\n" + kLong[1].stem +
                         "|" + kLong[1].options[0] +
                         "|no||||True|a\n"
                         "cp1251\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82?|"
                         "\xD0\xB4\xD0\xB0|\xD0\xBD\xD0\xB5\xD1\x82||||True|b\n");
}

TEST_F(DbfExportPeers, Ogrinfo) {
    if (!e2e::on_path("ogrinfo")) GTEST_SKIP() << "GDAL's ogrinfo not installed";
    // GDAL takes the .cpg's page and gives UTF-8; it shows a memo field's
    // block number.
    const auto r = run_shell("ogrinfo -ro -al -q " + path("ru_out.dbf") +
                             " | grep ' = ' | sed 's/^ *//' 2>&1");
    EXPECT_EQ(r.out,
              "STEM (String) = \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82?\n"
              "OPT_A (String) = \xD0\xB4\xD0\xB0\nOPT_B (String) = \xD0\xBD\xD0\xB5\xD1\x82\n"
              "OPT_C (String) = (null)\nOPT_D (String) = (null)\nOPT_E (String) = (null)\n"
              "MARK (String) = T\nANSWER (String) = b\n");
    const auto l = run_shell("ogrinfo -ro -al -q " + path("out.dbf") +
                             " | grep 'OPT_A\\|ANSWER' | sed 's/^ *//' 2>&1");
    EXPECT_EQ(l.out, "OPT_A (String) = alpha\nANSWER (String) = b\nOPT_A (String) = " +
                         kLong[1].options[0] + "\nANSWER (String) = a\n");
}

TEST_F(DbfExportPeers, Dbffile) {
    if (run_shell("NODE_PATH=\"$(npm root -g 2>/dev/null)\" node -e \"require('dbffile')\" "
                  ">/dev/null 2>&1")
            .status != 0)
        GTEST_SKIP() << "npm's dbffile not installed";
    const char* script =
        "const {DBFFile} = require('dbffile');"
        "DBFFile.open(process.argv[1]).then(d => d.readRecords(10)).then(rs => "
        "rs.forEach(r => console.log(Object.values(r).join('|'))),"
        " e => { console.log('error: ' + e.message); });";
    const auto r = run_shell("NODE_PATH=\"$(npm root -g)\" node -e " + quoted(script) + " " +
                             path("out.dbf") + " 2>&1");
    EXPECT_EQ(r.out, kLong[0].stem + "|alpha|beta|gamma|||true|b\n" + kLong[1].stem + "|" +
                         kLong[1].options[0] + "|no||||true|a\n");
}

TEST_F(DbfExportPeers, Dbfdump) {
    if (!e2e::on_path("dbfdump")) GTEST_SKIP() << "shapelib's dbfdump not installed";
    // shapelib reads no memo file: the stem is its block number, which
    // dbfdump -r shows as it shows a number, trimmed and then padded to its
    // width; the other fields as stored.
    const auto r = run_shell("dbfdump -m -r " + path("out.dbf") + " 2>&1");
    const auto padded = [](const std::string& text, std::size_t width) {
        return text + std::string(width - text.size(), ' ');
    };
    std::string want;
    int record = 0;
    for (const Q& q : kLong) {
        want += "\nRecord: " + std::to_string(record) +
                "\nSTEM: " + padded(std::to_string(record + 1), 10) + "\n";
        for (std::size_t o = 0; o < 5; ++o)
            want += "OPT_" + std::string(1, static_cast<char>('A' + o)) + ": " +
                    padded(o < q.options.size() ? q.options[o] : "", o == 0 ? 184 : 100) + "\n";
        want += "MARK: T\nANSWER: " + q.answer + "\n";
        ++record;
    }
    EXPECT_EQ(r.out, want + "\n");
}

}  // namespace
