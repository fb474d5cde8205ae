// A question bank kept in a CSV file: read by every mode as a table is,
// the CSV this program writes read back to the same items, and the files
// that cannot be read refused with the line that is wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace {

using e2e::Question;
using e2e::RunResult;

class Csv : public e2e::InDirectory {
  protected:
    // What the console says after the banner, up to the end lines.
    static std::string after_banner(const RunResult& r) {
        const std::string& banner = e2e::banner();
        return r.out.compare(0, banner.size(), banner) == 0 ? r.out.substr(banner.size()) : r.out;
    }
};

// Texts with what CSV must quote: commas, quotes, and a long stem.
const std::vector<Question> kBank = {
    {"What is the sum of two and two?", "three", "four", "five", "", "", "T", "b"},
    {"Which of these, by \"weight\", is heaviest: a kilogram of iron, or of feathers?", "iron",
     "feathers", "neither, they weigh the same", "", "", "Y", "c"},
    {"Not used.", "x", "y", "", "", "", "N", "a"},
    {"Which gas do plants take in from the air to make their food by photosynthesis, in the "
     "presence of sunlight and water?",
     "oxygen", "nitrogen", "carbon dioxide", "hydrogen", "helium", "t", "c"},
};

TEST_F(Csv, TheCsvThisProgramWritesReadsBackToTheSameItems) {
    put("items.dbf", e2e::question_table(kBank));
    ASSERT_EQ(run({"--format=csv", "items.dbf", "items.csv"}).status, 0);
    // The items of each format, from the table and from its CSV; the CSV's
    // record numbers are its rows', so the formats compared name none.
    for (const char* format : {"text", "aiken", "csv"}) {
        SCOPED_TRACE(format);
        const std::string option = std::string("--format=") + format;
        ASSERT_EQ(run({option, "items.dbf", "from-table.out"}).status, 0);
        const RunResult r = run({option, "items.csv", "from-csv.out"});
        ASSERT_EQ(r.status, 0) << r.out;
        std::string expected = file("from-table.out");
        if (std::string(format) == "csv") {
            // number,record,...: records 1, 2, 4 of the table are rows 1, 2, 3.
            const std::string row4 = "\r\n3,4,";
            ASSERT_NE(expected.find(row4), std::string::npos);
            expected.replace(expected.find(row4), row4.size(), "\r\n3,3,");
        }
        EXPECT_EQ(file("from-csv.out"), expected);
    }
    // The console of a plain run: the code page it read the file in, and the
    // usual end.
    const RunResult r = run({"items.csv", "plain.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r),
              "\nCode page: utf-8, every text of the questions is valid UTF-8.\n"
              "\n\n       ===>   Program is ended.  If successful, output is on  \n"
              "              file plain.txt  \n\n");
}

TEST_F(Csv, TableToCsvToTableAndBack) {
    put("items.dbf", e2e::question_table(kBank));
    ASSERT_EQ(run({"--format=csv", "items.dbf", "items.csv"}).status, 0);
    // CSV -> table -> items: the table written from the CSV holds its items.
    const RunResult written = run({"--format=dbf", "items.csv", "bank.dbf"});
    ASSERT_EQ(written.status, 0) << written.out;
    for (const char* format : {"--format=text", "--format=csv", "--format=gift"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(run({format, "items.csv", "from-csv.out"}).status, 0);
        ASSERT_EQ(run({format, "bank.dbf", "from-table.out"}).status, 0);
        EXPECT_EQ(file("from-table.out"), file("from-csv.out"));
    }
    // Table -> CSV -> table: the second CSV is the first one's items again.
    ASSERT_EQ(run({"--format=csv", "bank.dbf", "again.csv"}).status, 0);
    ASSERT_EQ(run({"--format=csv", "items.csv", "items-again.csv"}).status, 0);
    EXPECT_EQ(file("again.csv"), file("items-again.csv"));
}

TEST_F(Csv, ColumnsAreTakenByNameAndEveryModeReadsThem) {
    // A spreadsheet's own column names and order, CRLF and a BOM, a line
    // break inside a quoted stem (a cell's own break is LF).
    put("bank.csv",
        "\xEF\xBB\xBF"
        "Key,Question,A,B,C,Use\r\n"
        "b,\"Two and two,\nadded?\",three,four,five,1\r\n"
        "a,Largest planet?,Jupiter,Mars,,0\r\n"
        "a,Primary colour?,red,grey,,1\r\n");
    const std::vector<std::string> fields = {"--fields=question,a,b,c,,,use,key", "--select=1"};
    std::vector<std::string> args = fields;
    args.insert(args.end(), {"--format=aiken", "bank.csv", "out.txt"});
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(file("out.txt"),
              "Two and two, added?\nA. three\nB. four\nC. five\nANSWER: B\n\n"
              "Primary colour?\nA. red\nB. grey\nANSWER: A\n\n");

    args = fields;
    args.insert(args.end(), {"--info", "bank.csv"});
    EXPECT_EQ(after_banner(run(args)),
              "\nFile:         bank.csv\n"
              "Kind:         CSV, a header row naming the columns\n"
              "Rows:         3 questions\n"
              "Code page:    utf-8, every text of the questions is valid UTF-8\n"
              "\nColumns:      6\n"
              "    #  name        type  width  decimals\n"
              "    1  Key         C         1         0\n"
              "    2  Question    C        19         0\n"
              "    3  A           C         7         0\n"
              "    4  B           C         4         0\n"
              "    5  C           C         4         0\n"
              "    6  Use         C         1         0\n"
              "\nQuestions (--fields):\n"
              "  stem    column 2 (Question), C(19)\n"
              "  a       column 3 (A), C(7)\n"
              "  b       column 4 (B), C(4)\n"
              "  c       column 5 (C), C(4)\n"
              "  d       none\n"
              "  e       none\n"
              "  mark    column 6 (Use), C(1)\n"
              "  answer  column 1 (Key), C(1)\n"
              "Selected:     2 of 3 rows (marks 1)\n");

    args = fields;
    args.insert(args.end(), {"--check", "bank.csv"});
    const RunResult check = run(args);
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find("Checked 3 records, 2 of them selected: nothing to report.\n"),
              std::string::npos)
        << check.out;

    args = fields;
    args.insert(args.end(), {"--forms=2", "--seed=7", "bank.csv", "test.txt", "k"});
    const RunResult forms = run(args);
    EXPECT_EQ(forms.status, 0) << forms.out;
    EXPECT_NE(file("test-A.txt").find("Primary colour?"), std::string::npos);
    EXPECT_NE(file("test-key.csv").find("\r\nB,"), std::string::npos);
}

TEST_F(Csv, ThreadsWriteWhatOneThreadWrites) {
    // Rows enough for several chunks, some not selected, some left out by
    // the exports (no answer), texts of every length.
    std::string csv = "stem,a,b,c,mark,answer\n";
    for (int i = 1; i <= 12000; ++i) {
        const std::string n = std::to_string(i);
        csv += "\"Question " + n + ", " + std::string(static_cast<std::size_t>(i % 97), 'x') +
               " about \"\"this\"\"?\",yes " + n + ",no,maybe," + (i % 5 == 0 ? "N" : "Y") + "," +
               (i % 11 == 0 ? "" : "a") + "\n";
    }
    put("bank.csv", csv);
    for (const char* format : {"--format=text", "--format=gift", "--format=csv"}) {
        SCOPED_TRACE(format);
        const RunResult one = run({format, "--workers=0", "bank.csv", "items.out", "k"});
        const std::string one_file = file("items.out");
        const RunResult three = run({format, "--workers=3", "bank.csv", "items.out", "k"});
        EXPECT_EQ(three.out, one.out);
        EXPECT_EQ(three.status, one.status);
        EXPECT_EQ(file("items.out"), one_file);
    }
}

TEST_F(Csv, ANameOtherThanCsvIsReadAsOneWhenTheRunSaysSo) {
    put("bank.txt", "stem,a,b,answer\nOne?,yes,no,a\n");
    const RunResult r = run({"--input-format=CSV", "--format=aiken", "bank.txt", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(file("out.txt"), "One?\nA. yes\nB. no\nANSWER: A\n\n");
}

TEST_F(Csv, TextsInAnotherCodePageAreConverted) {
    // As a spreadsheet saves "CSV" on a Western Windows machine.
    const std::string header = "stem,a,b,answer\n";
    const std::string rows =
        "Caf\xE9 au lait: o\xF9 est la cr\xE8me?,dans la tasse,\xE0 c\xF4t\xE9,a\n"
        "Quelle est la capitale de l'Allemagne?,Berlin,M\xFCnchen,a\n";
    put("bank.csv", header + rows);
    RunResult r = run({"--encoding=cp1252", "--format=aiken", "bank.csv", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(file("out.txt"),
              "Caf\xC3\xA9 au lait: o\xC3\xB9 est la cr\xC3\xA8me?\nA. dans la tasse\n"
              "B. \xC3\xA0 c\xC3\xB4t\xC3\xA9\nANSWER: A\n\n"
              "Quelle est la capitale de l'Allemagne?\nA. Berlin\nB. M\xC3\xBCnchen\n"
              "ANSWER: A\n\n");
    // Not UTF-8 and no page named: guessed from the texts, as for a table.
    r = run({"--format=aiken", "bank.csv", "guessed.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("guessed from the texts"), std::string::npos) << r.out;
    EXPECT_EQ(file("guessed.txt"), file("out.txt"));
}

TEST_F(Csv, AFileThatCannotBeReadIsRefusedWithItsLine) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> options;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unclosed quote",
         "stem,a,b,answer\nOne?,yes,no,a\n\"Two?,yes,no,a\n",
         {},
         "\nError reading file: bank.csv, line 3: a quoted field is not closed.\n"},
        {"too many fields",
         "stem,a,b,answer\nOne?,yes,no,a\nTwo?,yes,no,a,extra\n",
         {},
         "\nError reading file: bank.csv, line 3: 5 fields where the header has 4.\n"},
        {"no header",
         "",
         {},
         "\nError reading file: bank.csv, line 1: the file has no header row.\n"},
        {"no stem column",
         "question,a,b\nOne?,yes,no\n",
         {},
         "\nThe CSV file bank.csv has no column named stem (its columns: question,a,b). Name the "
         "columns of the stem, options a to e, the mark and the answer with "
         "--fields=STEM,A,B,C,D,E,MARK,ANSWER (an empty entry for one the file lacks).\n"},
        {"unknown column",
         "stem,a,b\nOne?,yes,no\n",
         {"--fields=stem,a,b,c,,,,key"},
         "\nOption --fields=stem,a,b,c,,,,key: the file has no column c (its columns: "
         "stem,a,b).\n"},
        {"nothing selected",
         "stem,a,b,mark\nOne?,yes,no,N\n",
         {},
         "\nNo record of 1 is selected: the mark column 4 (mark) holds none of Y, y, T, t in any "
         "of them (--select=VALUES names the marks that select, --select=all takes every "
         "record).\n"},
        {"no rows", "stem,a,b\n", {}, "\nThe CSV file bank.csv holds no questions.\n"},
        {"two stem columns",
         "stem,a,Stem\nOne?,x,y\n",
         {},
         "\nThe CSV file bank.csv has more than one column named stem (its columns: "
         "stem,a,Stem). Name the columns to take with --fields=STEM,A,B,C,D,E,MARK,ANSWER (names "
         "or numbers).\n"},
        {"a name two columns have",
         "stem,a,a\nOne?,x,y\n",
         {"--fields=stem,a,,,,,,"},
         "\nOption --fields=stem,a,,,,,,: the file has more than one column a (its columns: "
         "stem,a,a): name it by its number.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("bank.csv", c.bytes);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"bank.csv", "out.txt"});
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(after_banner(r), c.message);
        EXPECT_FALSE(exists("out.txt"));
    }
    const RunResult missing = run({"none.csv", "out.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("none.csv"), std::string::npos);
}

// A file the user may not read: as the user nobody when the tests run as
// root, who reads any file.
TEST_F(Csv, AFileTheUserMayNotReadIsRefused) {
    put("bank.csv", "stem,a,b\nOne?,x,y\n");
    ASSERT_EQ(chmod((dir_ / "bank.csv").c_str(), 0), 0);
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    const std::string quendal = e2e::runnable_copy(QUENDAL_BIN, dir_.path());
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args = {quendal, "bank.csv", "out.txt"};
        if (quiet) args.insert(args.begin() + 1, "--quiet");
        const RunResult r = e2e::run_unprivileged(args, dir_.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(quiet ? r.err : after_banner(r),
                  quiet ? "\nError opening file: Can not open file bank.csv: Permission denied.\n"
                        : "\nError opening file: Can not open file bank.csv.\n");
        EXPECT_FALSE(exists("out.txt"));
    }
}

}  // namespace
