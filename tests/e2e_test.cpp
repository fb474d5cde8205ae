// The built program run on real table files in a fresh directory: standard
// output, exit status and the output file compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using e2e::banner;
using e2e::cant_open;
using e2e::closing;
using e2e::not_dbase;
using e2e::Question;
using e2e::question_table;
using e2e::RunResult;
using test_support::rep;
using test_support::TableLayout;

namespace {

// Gives the tests a directory to work in. A test describes a table as a TableLayout, put() writes
// it there, run() starts the program on names relative to that directory, and file(), exists() and
// entries() show what was left behind. Expected console text is pieced together from the e2e
// helpers: banner() first, then closing() after success, or cant_open(), not_dbase() or a message
// spelled out in the test. A table is often read back after the run, since the program must leave
// its input as it found it.
class E2e : public e2e::InDirectory {};

// Two selected records around an unselected one.
TableLayout two_items() {
    // A row lists the stem, the options a to e, the mark and the answer letter. The middle row has
    // the mark N, so question numbers and record numbers drift apart: the third row becomes
    // question 2 but stays record 3.
    return question_table({
        {"What is the sum of two and two?", "three", "four", "five", "", "", "T", "b"},
        {"Skipped question", "x", "y", "", "", "", "N", "a"},
        {"Name the largest planet.", "Jupiter", "Mars", "", "", "", "Y", "a"},
    });
}

// An item opens with a line of three blanks and an empty line. The number is right-aligned in four
// columns and followed by a full stop and two blanks, so "   1.  " puts the stem at column 8.
// Empty options get no line, which is why the first item ends at c) and the second at b).
const std::string kTwoItemsNoKey =
    "   \n"
    "\n"
    "   1.  What is the sum of two and two?\n"
    "        a)  three\n"
    "        b)  four\n"
    "        c)  five\n"
    "   \n"
    "\n"
    "   2.  Name the largest planet.\n"
    "        a)  Jupiter\n"
    "        b)  Mars\n";

// The same two items with the key: after an empty line come the answer and the origin of the item.
// The file name is part of the text, so this string fits a table called two.dbf;
// LongPathsAndOutputNamesAreKeptWhole replaces that name before it compares.
const std::string kTwoItemsKey =
    "   \n"
    "\n"
    "   1.  What is the sum of two and two?\n"
    "        a)  three\n"
    "        b)  four\n"
    "        c)  five\n"
    "\n"
    "   The answer to question 1 is:  b  \n"
    "   Record # 1 from file two.dbf \n"
    "   \n"
    "\n"
    "   2.  Name the largest planet.\n"
    "        a)  Jupiter\n"
    "        b)  Mars\n"
    "\n"
    "   The answer to question 2 is:  a  \n"
    "   Record # 3 from file two.dbf \n";

// The table exists and could be read, so the refusal can come from the number of arguments alone.
TEST_F(E2e, FewerThanTwoArgumentsIsAUsageError) {
    const fs::path table = put("two.dbf", two_items());
    const std::string before = file("two.dbf");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"two.dbf"}}) {
        // The two cases differ in length, 0 and 1, so the size is enough to tell them apart in a
        // failure report.
        SCOPED_TRACE(args.size());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, banner() + e2e::kUsage);
        EXPECT_EQ(r.status, 1);
        // Listing the whole directory catches an output made under an unexpected name, which a
        // check for one file would miss.
        EXPECT_EQ(entries(), std::vector<std::string>{"two.dbf"});
        EXPECT_EQ(file("two.dbf"), before);
    }
}

// What --help prints, whole: the command lines, the arguments, the options,
// the examples and where the manual is.
constexpr const char* kHelp =
    "Usage: quendal [OPTION]... INPUT OUTPUT [k]\n"
    "       quendal --check [OPTION]... INPUT\n"
    "       quendal --score=RESPONSES KEY OUTPUT\n"
    "Writes each record of the dBASE or FoxPro table INPUT whose mark is Y or T\n"
    "to OUTPUT: as a numbered multiple-choice item (the text format), for an\n"
    "import into Moodle or a spreadsheet, or as a page to print (--format).\n"
    "--check lists what is wrong with the questions and writes nothing. --score\n"
    "scores answer sheets against the key of --forms and tells which items work.\n"
    "\n"
    "  INPUT   the table; .DBF (or .dbf) is added when its name has no extension\n"
    "  OUTPUT  the file to write (created, or emptied), or - for standard output;\n"
    "          --forms names its files after it\n"
    "  k, K    add the answer and the record number after each item\n"
    "\n"
    "Options, before INPUT (after --, every argument is a file name):\n"
    "  --encoding=NAME         write UTF-8, converted from code page NAME:\n"
    "                          cp437, cp850, cp852, cp865, cp866, cp1250, cp1251,\n"
    "                          cp1252, iso-8859-1, iso-8859-2, iso-8859-15, cp737,\n"
    "                          cp775, cp855, cp857, cp860, cp861, cp862, cp863,\n"
    "                          cp864, cp869, cp874, cp1253, cp1254, cp1255, cp1256,\n"
    "                          cp1257, cp1258, koi8-r, koi8-u, mac-roman,\n"
    "                          iso-8859-5, iso-8859-7, iso-8859-9, iso-8859-13,\n"
    "                          utf-8, cp932, cp936, cp949, cp950, or auto\n"
    "  --format=NAME           text (the default), gift, moodle-xml, aiken, csv,\n"
    "                          html or dbf\n"
    "  --check                 check every question of the table; write no output\n"
    "  --strict                with --check: the notes count as errors too\n"
    "  --shuffle-answers       moodle-xml: let Moodle shuffle the options\n"
    "  --category=NAME         gift, moodle-xml: import into the course's category NAME\n"
    "  --forms=N               N shuffled forms of the test (1 to 26) and their key\n"
    "  --seed=S                the number the shuffles of --forms start from\n"
    "  --shuffle=WHAT          with --forms: questions, options or both (default)\n"
    "  --workers=N             threads laying out a large table (default: by the machine)\n"
    "  --info                  describe the table and how its questions are read\n"
    "  --input-format=KIND     dbf or csv (default: csv for a name ending in .csv)\n"
    "  --fields=LIST           fields by name or number: stem,a,b,c,d,e,mark,answer\n"
    "  --select=VALUES         the marks that select a record (default Y,T), or all\n"
    "  --include-deleted       take deleted records (exports, forms, --check)\n"
    "  --quiet                 print only errors and warnings, on standard error\n"
    "  --score=RESPONSES       score the answer sheets in RESPONSES (CSV) against\n"
    "                          KEY, a key of --forms; writes OUTPUT-scores.csv\n"
    "                          and OUTPUT-items.csv\n"
    "  --title=TEXT            html: the title on the page (default: the table's name)\n"
    "\n"
    "Alone on the command line:\n"
    "  -h, --help              print this help and exit\n"
    "  --version               print the version and exit\n"
    "\n"
    "Examples:\n"
    "  quendal items.dbf items.txt k\n"
    "  quendal --format=moodle-xml items.dbf items.xml\n"
    "  quendal --format=html --forms=2 items.dbf test.html k\n"
    "  quendal --check items.dbf\n"
    "  quendal --score=answers.csv test-key.csv results\n"
    "\n"
    "The manual: man quendal\n";

// Alone on the command line, --help and --version print their text and no
// banner; anywhere else they are what they always were.
TEST_F(E2e, HelpAndVersionAlone) {
    // The expected text is built from the project's version macro, so a new version number needs
    // no change here. The comparison is with the whole output, which also shows that no banner is
    // printed.
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.out, std::string("quendal ") + QUENDAL_PROJECT_VERSION + "\n");
    EXPECT_EQ(version.status, 0);
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const RunResult r = run({help});
        EXPECT_EQ(r.status, 0);
        // This compares characters, as r.out is a std::string. A change to the wording or the
        // spacing of the help has to be made in kHelp as well.
        EXPECT_EQ(r.out, kHelp);
    }
    // The table is there for the last run below, so that its failure comes from the misplaced
    // option and not from a missing input.
    put("two.dbf", two_items());
    // -h among others is an argument: the table, here a missing one.
    EXPECT_EQ(run({"-h", "out.txt"}).out, banner() + cant_open("-h.DBF"));
    // After INPUT it is an option still, not a file name.
    const RunResult two = run({"two.dbf", "--version"});
    EXPECT_EQ(two.out, banner() +
                           "\nOption --version stands alone on the command line: quendal "
                           "--version.\n");
    EXPECT_EQ(two.status, 1);
    // Had --version been taken as OUTPUT, a file of that name would now stand beside the table;
    // likewise out.txt, had the run with -h got as far as its output.
    EXPECT_EQ(entries(), (std::vector<std::string>{"two.dbf"}));
}

TEST_F(E2e, MissingTableIsReportedAndNoOutputIsMade) {
    put("kept.txt", "left as it was\n");
    // The name has no extension, so the message shows the completed name, missing.DBF. In the
    // second run the name already has one and is reported as typed.
    RunResult r = run({"missing", "out.txt"});
    EXPECT_EQ(r.out, banner() + cant_open("missing.DBF"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists("out.txt"));

    // The table is opened first: an existing output file is not emptied.
    r = run({"missing.dbf", "kept.txt", "k"});
    EXPECT_EQ(r.out, banner() + cant_open("missing.dbf"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file("kept.txt"), "left as it was\n");
}

TEST_F(E2e, DirectoryAsTableCannotBeOpened) {
    // The name carries an extension, so it is tried as it stands and does exist. On POSIX systems
    // a directory can be opened for reading and fails only when it is read, so a successful open
    // is not enough to accept a table.
    fs::create_directory(dir_ / "dir.dbf");
    const RunResult r = run({"dir.dbf", "out.txt"});
    EXPECT_EQ(r.out, banner() + cant_open("dir.dbf"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists("out.txt"));
}

// A FIFO opens for update without waiting, and its first read would then
// wait for ever: only a regular file is taken as a table.
TEST_F(E2e, FifoAsTableCannotBeOpened) {
    // Nothing ever writes to this FIFO. If the program began to read it, the run would hang
    // instead of failing an expectation.
    ASSERT_EQ(mkfifo((dir_ / "pipe.dbf").c_str(), 0644), 0);
    const RunResult r = run({"pipe.dbf", "out.txt"});
    EXPECT_EQ(r.out, banner() + cant_open("pipe.dbf"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists("out.txt"));
}

// A user who may read the table but not write it gets the same items; the
// table keeps its bytes. Run as nobody, since root may write any file.
TEST_F(E2e, ReadOnlyTableIsRead) {
    const std::string before = two_items().bytes();
    put("two.dbf", before);
    // Mode 0444 takes write permission from the owner too, so the table is read-only for whichever
    // ordinary user runs the program.
    ASSERT_EQ(chmod((dir_ / "two.dbf").c_str(), 0444), 0);
    // Creating out.txt needs write permission on the directory, not on the table. Without this the
    // unprivileged run could fail at its output and say nothing about the read-only input.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    const RunResult r = e2e::run_unprivileged(
        {e2e::runnable_copy(QUENDAL_BIN, dir_.path()), "two.dbf", "out.txt", "k"}, dir_.path());
    // Standard error is compared first: a complaint there explains a failure of the expectations
    // that follow.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner() + closing("out.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out.txt"), kTwoItemsKey);
    EXPECT_EQ(file("two.dbf"), before);
}

TEST_F(E2e, FilesThatAreNotDbaseTablesAreReported) {
    // The intact table is the base for the cut and patched cases below. Each of those spoils one
    // property, so a refusal can be traced to that property.
    const std::string good = two_items().bytes();
    TableLayout version = two_items();
    version.version = 0x43;
    TableLayout month = two_items();
    month.month = 0;
    TableLayout zero_length = two_items();
    zero_length.record_length = 0;
    std::string low = good;
    // Bytes 8 and 9 of a dBASE header hold its length, low byte first. With eight fields it is 32
    // + 8 * 32 + 1 = 289, stored as 33 and 1. Both bytes have to be set: with the 1 left in place
    // the length would read 32 + 256 = 288. A length of 32 leaves no room for a field descriptor.
    low[8] = 32;
    low[9] = 0;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"version", version.bytes()},
        {"month", month.bytes()},
        {"empty", ""},
        {"five bytes", good.substr(0, 5)},
        {"header length 32", low},
        {"descriptors cut", good.substr(0, 32 + 5 * 32)},
        {"record length 0", zero_length.bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("bad.dbf", c.bytes);
        const RunResult r = run({"bad.dbf", "out.txt", "k"});
        EXPECT_EQ(r.out, banner() + not_dbase("bad.dbf"));
        EXPECT_EQ(r.status, 1);
        // The cases share one directory, so an output left by an earlier case would fail the later
        // ones too. The table has to be judged before the output is created.
        EXPECT_FALSE(exists("out.txt"));
        EXPECT_EQ(file("bad.dbf"), c.bytes);
    }
}

TEST_F(E2e, SampleItemWithKey) {
    // The upper-case extension is given in full, so no completion takes place, and the record line
    // repeats the name in the same case.
    put("ITEMS.DBF",
        question_table({
            {"Not this one", "x", "", "", "", "", "N", "a"},
            {"Nor this one", "x", "", "", "", "", "F", "a"},
            {"What is the sum of two and two?", "three", "four", "five", "", "", "T", "b"},
        }));
    const std::string before = file("ITEMS.DBF");
    const RunResult r = run({"ITEMS.DBF", "out.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out.txt"));
    EXPECT_EQ(r.status, 0);
    // Two records with the marks N and F come first, so the item is question 1 but record # 3: the
    // question number counts selected records, the record number counts the rows of the table from
    // 1.
    EXPECT_EQ(file("out.txt"),
              "   \n"
              "\n"
              "   1.  What is the sum of two and two?\n"
              "        a)  three\n"
              "        b)  four\n"
              "        c)  five\n"
              "\n"
              "   The answer to question 1 is:  b  \n"
              "   Record # 3 from file ITEMS.DBF \n");
    EXPECT_EQ(file("ITEMS.DBF"), before);
}

TEST_F(E2e, KeySwitch) {
    put("two.dbf", two_items());
    // The key depends on the first character of the third argument, k or K. So "key" turns it on,
    // "-k" does not, an empty argument counts as none, and what follows the third argument has no
    // effect.
    const struct {
        std::vector<std::string> args;
        bool key;
    } cases[] = {
        {{"two.dbf", "out.txt", "k"}, true},
        {{"two.dbf", "out.txt", "K"}, true},
        {{"two.dbf", "out.txt", "key"}, true},
        {{"two.dbf", "out.txt", "k", "further", "arguments"}, true},
        {{"two.dbf", "out.txt"}, false},
        {{"two.dbf", "out.txt", ""}, false},
        {{"two.dbf", "out.txt", "x"}, false},
        {{"two.dbf", "out.txt", "-k"}, false},
        {{"two.dbf", "out.txt", "y"}, false},
    };
    for (const auto& c : cases) {
        // The third argument may be absent, so the size is checked before the index is used.
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "(none)");
        const RunResult r = run(c.args);
        EXPECT_EQ(r.out, banner() + closing("out.txt"));
        EXPECT_EQ(r.status, 0);
        // The runs write to the same out.txt. The first case without a key follows one with it,
        // whose text is longer, so a file that was overwritten but not emptied would show the old
        // tail here.
        EXPECT_EQ(file("out.txt"), c.key ? kTwoItemsKey : kTwoItemsNoKey);
    }
}

TEST_F(E2e, NameCompletion) {
    // The expected item up to the file name. The runs below append the name the program settled
    // on, so the record line shows which file was opened.
    const std::string item_for =
        "   \n\n   1.  What is the sum of two and two?\n"
        "        a)  three\n        b)  four\n        c)  five\n"
        "\n   The answer to question 1 is:  b  \n   Record # 1 from file ";
    TableLayout one = question_table(
        {{"What is the sum of two and two?", "three", "four", "five", "", "", "T", "b"}});
    // The name typed is "items"; the file on disk carries the upper-case extension that is tried
    // first.
    put("items.DBF", one);
    RunResult r = run({"items", "out.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out.txt"), item_for + "items.DBF \n");

    // Without items.DBF, the name with the extension in another case is
    // taken, as a DOS command took it; the record line names that file.
    put("lower.dbf", one);
    r = run({"lower", "out2.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out2.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out2.txt"), item_for + "lower.dbf \n");
    // The exact completion is still preferred when both are there.
    put("items.dbf", question_table({{"Not this one", "a", "b", "", "", "", "T", "a"}}));
    // items.DBF and items.dbf now hold different questions, so the item itself, not just the name,
    // shows which was read. This needs a file system that tells upper and lower case apart;
    // elsewhere the second put would replace the first table.
    r = run({"items", "out5.txt", "k"});
    EXPECT_EQ(file("out5.txt"), item_for + "items.DBF \n");
    // And none there: the failure names the .DBF name.
    r = run({"absent", "out6.txt"});
    EXPECT_EQ(r.out, banner() + cant_open("absent.DBF"));
    EXPECT_EQ(r.status, 1);

    // A full stop in a directory part is no extension.
    fs::create_directory(dir_ / "sub.d");
    // The search for an extension has to stop at the last slash. If the ".d" of the directory
    // counted, "sub.d/items" would be tried without completion, and no file has that name.
    put("sub.d/items.DBF", one);
    r = run({"sub.d/items", "out3.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out3.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out3.txt"), item_for + "sub.d/items.DBF \n");

    // The same with a directory name without a full stop: the completion keeps the path in front
    // of the name.
    fs::create_directory(dir_ / "sub");
    put("sub/items.DBF", one);
    r = run({"sub/items", "out4.txt", "k"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out4.txt"), item_for + "sub/items.DBF \n");
}

TEST_F(E2e, PerCentSignsInNamesArePrintedAsTheyAre) {
    // Stem, option, answer and both file names hold printf conversions. Text passed as a format
    // string instead of as an argument would come out changed, or make the program read or write
    // through arguments that are not there.
    put("pct%s%d.dbf", question_table({{"100% sure?", "%n", "", "", "", "", "T", "%"}}));
    RunResult r = run({"pct%s%d.dbf", "out%n%s.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out%n%s.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out%n%s.txt"),
              "   \n\n   1.  100% sure?\n        a)  %n\n"
              "\n   The answer to question 1 is:  %  \n   Record # 1 from file pct%s%d.dbf \n");

    // The two error messages carry names as well: first a missing table, whose name is also
    // completed, then a file that is no table.
    r = run({"gone%s%n", "out.txt"});
    EXPECT_EQ(r.out, banner() + cant_open("gone%s%n.DBF"));
    put("bad%s.dbf", "not a table at all");
    r = run({"bad%s.dbf", "out.txt"});
    EXPECT_EQ(r.out, banner() + not_dbase("bad%s.dbf"));
}

TEST_F(E2e, ZeroRecordsGiveAnEmptyOutputFile) {
    put("none.dbf", question_table({}));
    // The old contents show that a run which succeeds without a single item still empties its
    // output. A run that fails before its first item leaves the file alone;
    // ARunThatFailsBeforeItsFirstItemKeepsTheOutput checks that side.
    put("out.txt", "old contents\n");
    const std::string before = file("none.dbf");
    const RunResult r = run({"none.dbf", "out.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out.txt"), "");
    EXPECT_EQ(file("none.dbf"), before);
}

TEST_F(E2e, SelectionDeletedRecordsAndNumbering) {
    // The ninth value of a row is the deletion flag, '*' for a deleted record. In the text format
    // records 2 and 7 are written in spite of it. The marks T, t, Y and y select; N, n, F, ? and a
    // blank do not, which leaves records 2, 6, 7 and 8 as questions 1 to 4.
    put("sel.dbf", question_table({
                       {"one", "a1", "", "", "", "", "N", "a"},
                       {"two", "a2", "", "", "", "", "T", "b", '*'},
                       {"three", "a3", "", "", "", "", " ", "c"},
                       {"four", "a4", "", "", "", "", "?", "d"},
                       {"five", "a5", "", "", "", "", "F", "e"},
                       {"six", "a6", "", "", "", "", "y", "a"},
                       {"seven", "a7", "", "", "", "", "t", "b", '*'},
                       {"eight", "", "", "", "", "b8", "Y", "e"},
                       {"nine", "a9", "", "", "", "", "n", "a"},
                   }));
    const RunResult r = run({"sel.dbf", "out.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out.txt"));
    EXPECT_EQ(r.status, 0);
    // In record 8 only the last option is filled. It keeps its own letter e) and does not move up
    // to a), so the answer letter still points to it.
    EXPECT_EQ(file("out.txt"),
              "   \n"
              "\n"
              "   1.  two\n"
              "        a)  a2\n"
              "\n"
              "   The answer to question 1 is:  b  \n"
              "   Record # 2 from file sel.dbf \n"
              "   \n"
              "\n"
              "   2.  six\n"
              "        a)  a6\n"
              "\n"
              "   The answer to question 2 is:  a  \n"
              "   Record # 6 from file sel.dbf \n"
              "   \n"
              "\n"
              "   3.  seven\n"
              "        a)  a7\n"
              "\n"
              "   The answer to question 3 is:  b  \n"
              "   Record # 7 from file sel.dbf \n"
              "   \n"
              "\n"
              "   4.  eight\n"
              "        e)  b8\n"
              "\n"
              "   The answer to question 4 is:  e  \n"
              "   Record # 8 from file sel.dbf \n");
}

TEST_F(E2e, TablesWithFewerThanEightFields) {
    TableLayout seven = question_table({{"stem", "opt", "", "", "", "", "T", "a"}});
    // The fields are found by position, and the answer is the eighth. Without it the item is still
    // written, with nothing between the two pairs of blanks after "is:".
    seven.fields.pop_back();
    // The records were laid out for eight fields, so they are built anew for seven.
    seven.records = {seven.record({"stem", "opt", "", "", "", "", "T"})};
    put("seven.dbf", seven);
    RunResult r = run({"seven.dbf", "out.txt", "k"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out.txt"),
              "   \n\n   1.  stem\n        a)  opt\n"
              "\n   The answer to question 1 is:    \n   Record # 1 from file seven.dbf \n");

    TableLayout six = seven;
    // Now the seventh field, the mark, is gone too. The T below lands in the sixth field, option
    // e, where it selects nothing; the run succeeds with an empty output.
    six.fields.pop_back();
    six.records = {six.record({"stem", "opt", "", "", "", "T"})};
    put("six.dbf", six);
    r = run({"six.dbf", "out.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out.txt"), "");
}

TEST_F(E2e, LongPathsAndOutputNamesAreKeptWhole) {
    // One path component of 100 characters keeps within the usual limit of 255 for a name, yet
    // would overflow a short fixed buffer for a path.
    const std::string deep = rep(100, 'd');
    fs::create_directory(dir_ / deep);
    put(deep + "/questions.DBF", two_items());
    const std::string output = deep + "/an_output_file_name_longer_than_twenty.txt";
    RunResult r = run({deep + "/questions", output, "k"});
    EXPECT_EQ(r.out, banner() + closing(output));
    EXPECT_EQ(r.status, 0);
    std::string expected = kTwoItemsKey;
    // The name occurs once per item, and 7 is the length of "two.dbf". The search resumes where
    // the replacement begins, which is sure to end because the new name does not contain the old
    // one.
    for (std::size_t at = expected.find("two.dbf"); at != std::string::npos;
         at = expected.find("two.dbf", at))
        expected.replace(at, 7, deep + "/questions.DBF");
    EXPECT_EQ(file(output), expected);

    r = run({deep + "/missing_with_a_rather_long_name", "out.txt"});
    EXPECT_EQ(r.out, banner() + cant_open(deep + "/missing_with_a_rather_long_name.DBF"));
    EXPECT_EQ(r.status, 1);
}

TEST_F(E2e, WideMarkAndAnswerFieldsGiveTheirFirstCharacter) {
    // The trailing 5 and 10 give the mark and answer fields room for these words. "Yes" and "true"
    // select by their first letter, and "c) carbon" gives the answer c. " Y" begins with a blank,
    // so the fourth record is left out.
    put("wide.dbf", question_table(
                        {
                            {"first", "x", "", "", "", "", "Yes", "c) carbon"},
                            {"second", "x", "", "", "", "", "No", "a) air"},
                            {"third", "x", "", "", "", "", "true", "b"},
                            {"fourth", "x", "", "", "", "", " Y", "d"},
                        },
                        5, 10));
    const RunResult r = run({"wide.dbf", "out.txt", "k"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out.txt"),
              "   \n\n   1.  first\n        a)  x\n"
              "\n   The answer to question 1 is:  c  \n   Record # 1 from file wide.dbf \n"
              "   \n\n   2.  third\n        a)  x\n"
              "\n   The answer to question 2 is:  b  \n   Record # 3 from file wide.dbf \n");
}

TEST_F(E2e, ItemNumbersGoPast32767) {
    // Fields of one character keep the table small: a record is eight bytes and its deletion flag,
    // so 33000 of them take about 300 kB.
    TableLayout s;
    s.fields = {{"STEM", 'C', 1}, {"A", 'C', 1}, {"B", 'C', 1},   {"C", 'C', 1},
                {"D", 'C', 1},    {"E", 'C', 1}, {"USE", 'C', 1}, {"ANSWER", 'C', 1}};
    const std::string record = s.record({"q", "x", "", "", "", "", "T", "a"});
    // 32767 is the largest signed 16-bit number. 33000 selected records take both the question
    // number and the record number past it.
    s.records.assign(33000, record);
    put("big.dbf", s);
    const RunResult r = run({"big.dbf", "out.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out.txt"));
    EXPECT_EQ(r.status, 0);
    std::string expected;
    char head[16];
    for (int i = 1; i <= 33000; ++i) {
        // Four columns are a minimum, not a limit: 1 gives "   1" and 32768 gives "32768" with no
        // blank in front. The two numbers in the key are not padded, hence the separate string n.
        std::snprintf(head, sizeof head, "%4d", i);
        const std::string n = std::to_string(i);
        expected += "   \n\n" + std::string(head) +
                    ".  q\n        a)  x\n\n   The answer to question " + n +
                    " is:  a  \n   Record # " + n + " from file big.dbf \n";
    }
    const std::string out = file("out.txt");
    // Too long to print whole: name the first byte that differs.
    const auto at = static_cast<std::size_t>(
        std::mismatch(out.begin(), out.end(), expected.begin(), expected.end()).first -
        out.begin());
    EXPECT_TRUE(out == expected) << "first difference at byte " << at << ": "
                                 << testing::PrintToString(out.substr(at, 80));
    // A five-digit number starts right at the line break, so this also checks that the widened
    // number keeps the full stop and two blanks after it.
    EXPECT_NE(out.find("\n32768.  q\n"), std::string::npos);
}

TEST_F(E2e, LongWordAcrossAWrapPositionKeepsTheRest) {
    // The runs of 80 and 90 letters have no blank to break at, so they stay whole and overrun the
    // line, and the words after them must still appear. Continuation lines are indented to where
    // the text began: 7 blanks under the stem, 12 under an option.
    put("long.dbf", question_table({{"ab " + rep(80, 'W') + " " + rep(36, 'c') + " ddd",
                                     "xy " + rep(90, 'V') + " rest", "", "", "", "", "T", "a"}}));
    const RunResult r = run({"long.dbf", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("out.txt"), "   \n\n   1.  ab " + rep(80, 'W') + "\n       " + rep(36, 'c') +
                                   "\n       ddd\n        a)  xy " + rep(90, 'V') +
                                   "\n            rest\n");
}

TEST_F(E2e, ShortTableStopsWithAReadError) {
    TableLayout s = question_table({
        {"one", "a1", "", "", "", "", "N", "a"},
        {"two", "a2", "", "", "", "", "T", "b"},
        {"three", "a3", "", "", "", "", "T", "c"},
        {"four", "a4", "", "", "", "", "T", "d"},
    });
    // The header promises six records, but the file ends at byte 289 + 2271 + 300 = 2860. The
    // fourth record would run from 2560 to 3317, so the error names record 4.
    s.record_count = 6;
    s.end_mark = false;
    s.cut_to = 289 + 3 * 757 + 300;  // three records and part of the fourth
    put("short.dbf", s);
    const std::string before = file("short.dbf");
    const RunResult r = run({"short.dbf", "out.txt", "k"});
    EXPECT_EQ(r.out, banner() + "\nError reading file: File short.dbf ends before record 4.\n");
    EXPECT_EQ(r.status, 1);
    // Items finished before the error stay in the output: records 2 and 3 are there, and nothing
    // of the incomplete record 4.
    EXPECT_EQ(file("out.txt"),
              "   \n\n   1.  two\n        a)  a2\n"
              "\n   The answer to question 1 is:  b  \n   Record # 2 from file short.dbf \n"
              "   \n\n   2.  three\n        a)  a3\n"
              "\n   The answer to question 2 is:  c  \n   Record # 3 from file short.dbf \n");
    EXPECT_EQ(file("short.dbf"), before);
}

// A run that fails before its first item leaves an existing output as it
// was, and makes none: in every format, with or without workers.
TEST_F(E2e, ARunThatFailsBeforeItsFirstItemKeepsTheOutput) {
    TableLayout cut = question_table({
        {"one", "a1", "b1", "", "", "", "T", "a"},
    });
    cut.record_count = 3;
    cut.end_mark = false;
    // Record 1 runs from byte 289 to 1046, so no complete record is left and no item can be
    // formed.
    cut.cut_to = 289 + 100;  // inside record 1
    put("cut.dbf", cut);
    // Record 1 is left out (not selected, or one option only), record 2 is cut.
    for (const char* first_mark : {"N", "T"}) {
        TableLayout late = question_table({
            {"one", "a1", "", "", "", "", first_mark, "a"},
            {"two", "a2", "b2", "", "", "", "T", "a"},
        });
        late.record_count = 3;
        late.end_mark = false;
        // Here record 1 is complete and record 2 ends after 100 of its 757 bytes. The walk gets
        // past one record without producing an item and then fails.
        late.cut_to = 289 + 757 + 100;
        put(std::string("late") + first_mark + ".dbf", late);
    }
    put("keep.txt", "left as it was\n");
    const struct {
        std::vector<std::string> args;
        std::string console;
    } cases[] = {
        {{"cut.dbf", "keep.txt", "k"}, e2e::ends_before("cut.dbf", 1)},
        {{"--format=moodle-xml", "cut.dbf", "keep.txt"}, e2e::ends_before("cut.dbf", 1)},
        {{"--workers=3", "--format=csv", "cut.dbf", "keep.txt"}, e2e::ends_before("cut.dbf", 1)},
        {{"lateN.dbf", "keep.txt"}, e2e::ends_before("lateN.dbf", 2)},
        {{"--format=gift", "lateT.dbf", "keep.txt"},
         "\nRecord # 1: one option only: a question needs two at least\n" +
             e2e::ends_before("lateT.dbf", 2)},
        {{"cut.dbf", "new.txt"}, e2e::ends_before("cut.dbf", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        // The code page line of an export comes first.
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.console.size())), c.console);
        EXPECT_EQ(file("keep.txt"), "left as it was\n");
        EXPECT_FALSE(exists("new.txt"));
    }
    // To standard output nothing is written either.
    const RunResult piped = e2e::run_quendal(dir_.path(), {"--format=moodle-xml", "cut.dbf", "-"});
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.status, 1);
    // An output that cannot be opened is reported first, as it always was.
    const RunResult blocked = run({"cut.dbf", "no/such/dir/out.txt"});
    EXPECT_EQ(blocked.out, banner() + cant_open("no/such/dir/out.txt"));
}

TEST_F(E2e, OutputThatCannotBeCreated) {
    put("two.dbf", two_items());
    const std::string before = file("two.dbf");
    // The program does not make missing directories for its output; the second run names a
    // directory that exists, which cannot be written as a file.
    RunResult r = run({"two.dbf", "no/such/dir/out.txt", "k"});
    EXPECT_EQ(r.out, banner() + cant_open("no/such/dir/out.txt"));
    EXPECT_EQ(r.status, 1);

    fs::create_directory(dir_ / "outdir");
    r = run({"two.dbf", "outdir"});
    EXPECT_EQ(r.out, banner() + cant_open("outdir"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file("two.dbf"), before);
}

TEST_F(E2e, OutputThatIsTheInputFileIsRefused) {
    // Two separate files whose names differ in case. The input "items" is completed to items.DBF,
    // so the last case clashes with that file and not with items.dbf.
    put("items.dbf", two_items());
    put("items.DBF", two_items());
    const std::string before = file("items.dbf");
    // The links give one file several names, which comparing the paths as text would not notice.
    // The refusal has to come before the output is emptied, or the table would be lost.
    fs::create_hard_link(dir_ / "items.dbf", dir_ / "hard.txt");
    fs::create_symlink("items.dbf", dir_ / "soft.txt");
    const struct {
        std::string input, output;
    } cases[] = {
        {"items.dbf", "items.dbf"}, {"items.dbf", "./items.dbf"}, {"items.dbf", "hard.txt"},
        {"items.dbf", "soft.txt"},  {"soft.txt", "items.dbf"},    {"items", "items.DBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        const RunResult r = run({c.input, c.output, "k"});
        EXPECT_EQ(r.out, banner() + "\nError opening file: Output file " + c.output +
                             " is the input file.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(file("items.dbf"), before);
        EXPECT_EQ(file("items.DBF"), before);
        // The link must still be a link: an output written by replacing the name would have turned
        // it into a plain file.
        EXPECT_TRUE(fs::is_symlink(dir_ / "soft.txt"));
    }
}

// /dev/full opens normally and fails on writing with "no space left". With two items the text is
// small enough to wait in the buffer, so the failure may show only at the final flush, and the
// exit status must reflect that too.
TEST_F(E2e, FailedWritesAreReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    put("two.dbf", two_items());
    // Enough items to fill the output buffer more than once during the walk.
    TableLayout many = two_items();
    many.records.assign(2000, many.records[0]);
    put("many.dbf", many);
    // With workers the walk writes chunk by chunk: a failure is the same.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"two.dbf", "/dev/full", "k"},
                                               {"many.dbf", "/dev/full", "k"},
                                               {"--workers=3", "many.dbf", "/dev/full", "k"}}) {
        // Counted from the end, because an option may stand in front: of three arguments the table
        // is the first, of four the second.
        const std::string& table = args[args.size() - 3];
        SCOPED_TRACE(args[0]);
        const std::string before = file(table);
        const RunResult r = run(args);
        EXPECT_EQ(r.out, banner() + "\nError writing file: Can not write file /dev/full.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(file(table), before);
    }
}

TEST_F(E2e, FieldsPastTheRecordLengthAreCut) {
    TableLayout s;
    s.fields = {{"STEM", 'C', 20}, {"A", 'C', 10}, {"B", 'C', 10},  {"C", 'C', 10},
                {"D", 'C', 10},    {"E", 'C', 10}, {"USE", 'C', 1}, {"ANSWER", 'C', 1}};
    // One byte short: the answer lies outside every record.
    s.record_length = 72;
    const std::string full = s.record({"stem", "a", "", "", "", "e", "T", "z"});
    // Two records, so that the byte behind the first is the deletion flag of the second. Reading
    // on past the record length would print that blank as the answer; the expected line has no
    // character there.
    s.records = {full.substr(0, 72), full.substr(0, 72)};
    put("cut.dbf", s);
    const std::string before = file("cut.dbf");
    const RunResult r = run({"cut.dbf", "out.txt", "k"});
    EXPECT_EQ(r.out, banner() + closing("out.txt"));
    EXPECT_EQ(r.status, 0);
    const std::string item = "\n        a)  a\n        e)  e\n\n   The answer to question ";
    EXPECT_EQ(file("out.txt"), "   \n\n   1.  stem" + item +
                                   "1 is:    \n   Record # 1 from file cut.dbf \n"
                                   "   \n\n   2.  stem" +
                                   item + "2 is:    \n   Record # 2 from file cut.dbf \n");
    EXPECT_EQ(file("cut.dbf"), before);
}

}  // namespace
