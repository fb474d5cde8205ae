// The CSV reader of question banks: the forms a well-formed file takes, each
// malformed one with its line and message, the program's own CSV export read
// back, and the file's opening.
#include "model/csv_bank.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/export_writers.h"
#include "tests/test_support.h"

namespace {

using namespace std::string_literals;
using test_support::TempDir;
using test_support::write_file;
using Rows = std::vector<std::vector<std::string>>;

// Every field of every row, up to the header's columns (a short row's
// missing fields come back empty), and the line each row starts on.
Rows rows_of(const CsvBank& bank) {
    Rows rows;
    // Rows and columns both count from 1 and the header is no row, so row 1 is the first one after
    // it. The upper bounds are therefore inclusive, and starting at 0 would add an empty entry in
    // front.
    for (std::uint32_t r = 1; r <= bank.row_count(); ++r) {
        std::vector<std::string> row;
        // Each text is copied into a string of its own, so the result can be compared after the
        // bank has changed. A missing field and one written empty look the same here: under a
        // two-column header, "q" and "q," both give {"q", ""}.
        for (int c = 1; c <= bank.column_count(); ++c) row.emplace_back(bank.field(r, c));
        rows.push_back(row);
    }
    return rows;
}

// Collects the names by position, so empty and repeated ones stay in the list where a lookup by
// name would not tell them apart.
std::vector<std::string> header_of(const CsvBank& bank) {
    std::vector<std::string> names;
    for (int c = 1; c <= bank.column_count(); ++c) names.emplace_back(bank.column_name(c));
    return names;
}

// Gives the line of the file on which each row begins, counted from 1 with the header's lines
// included. It differs from the row number as soon as empty lines or quoted line breaks come
// before.
std::vector<std::uint64_t> lines_of(const CsvBank& bank) {
    std::vector<std::uint64_t> lines;
    for (std::uint32_t r = 1; r <= bank.row_count(); ++r) lines.push_back(bank.line_of(r));
    return lines;
}

TEST(CsvBank, ReadsTheWellFormedForms) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> header;
        Rows rows;
        std::vector<std::uint64_t> lines;
    };
    const std::vector<Case> cases = {
        {"plain LF", "stem,a\nq1,x\nq2,y\n", {"stem", "a"}, {{"q1", "x"}, {"q2", "y"}}, {2, 3}},
        {"CRLF, the last row without its line end",
         "stem,a\r\nq1,x\r\nq2,y",
         {"stem", "a"},
         {{"q1", "x"}, {"q2", "y"}},
         {2, 3}},
        {"LF and CRLF mixed",
         "stem,a\r\nq1,x\nq2,y\r\n",
         {"stem", "a"},
         {{"q1", "x"}, {"q2", "y"}},
         {2, 3}},
        {"quotes around commas, doubled quotes, empty quoted field",
         "stem,a,b\n\"one, two\",\"say \"\"hi\"\"\",\"\"\n\"\"\"\",x,\"a\"\"\"\n",
         {"stem", "a", "b"},
         {{"one, two", "say \"hi\"", ""}, {"\"", "x", "a\""}},
         {2, 3}},
        {"line breaks inside quotes count in the lines after",
         "stem,a\n\"one\ntwo\r\nthree\",x\nq2,\"y\n\"\nq3,z\n",
         {"stem", "a"},
         {{"one\ntwo\r\nthree", "x"}, {"q2", "y\n"}, {"q3", "z"}},
         {2, 5, 7}},
        {"a line break in a quoted header name",
         "\"st\nem\",a\nq,x\n",
         {"st\nem", "a"},
         {{"q", "x"}},
         {3}},
        {"the byte order mark is passed over",
         "\xEF\xBB\xBFstem,a\nq,x\n",
         {"stem", "a"},
         {{"q", "x"}},
         {2}},
        {"a byte order mark before a quoted name",
         "\xEF\xBB\xBF\"stem\",a\nq,x\n",
         {"stem", "a"},
         {{"q", "x"}},
         {2}},
        {"short rows have the rest empty",
         "stem,a,b\nq1\nq2,x\n\"q3\"\n",
         {"stem", "a", "b"},
         {{"q1", "", ""}, {"q2", "x", ""}, {"q3", "", ""}},
         {2, 3, 4}},
        {"empty lines are no rows",
         "\n\r\nstem,a\n\nq1,x\r\n\r\n\nq2,y\n\n\n",
         {"stem", "a"},
         {{"q1", "x"}, {"q2", "y"}},
         {5, 8}},
        {"a quote inside an unquoted field is a character",
         "stem,a\nsay \"hi\",5\" long\n",
         {"stem", "a"},
         {{"say \"hi\"", "5\" long"}},
         {2}},
        {"a lone CR is a character, a blank line a row",
         "stem,a\nq\rr,x\r\n \n",
         {"stem", "a"},
         {{"q\rr", "x"}, {" ", ""}},
         {2, 3}},
        {"a comma at the end of the file leaves an empty field",
         "stem,a\nq,",
         {"stem", "a"},
         {{"q", ""}},
         {2}},
        {"empty fields and a closing quote at the end of the file",
         "stem,a,b\n,,\n,,\"z\"",
         {"stem", "a", "b"},
         {{"", "", ""}, {"", "", "z"}},
         {2, 3}},
        {"only a header", "stem,a\r\n", {"stem", "a"}, {}, {}},
        {"a header of one empty quoted name", "\"\"\nq\n", {""}, {{"q"}}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsvBank bank;
        CsvProblem problem;
        // The assertion ends the whole test, not just this round, so the cases after a failing one
        // do not run. The problem's line and text are printed because they say where the parser
        // stopped.
        ASSERT_TRUE(bank.parse(c.bytes, problem)) << problem.line << ": " << problem.what;
        EXPECT_EQ(header_of(bank), c.header);
        EXPECT_EQ(rows_of(bank), c.rows);
        EXPECT_EQ(lines_of(bank), c.lines);
    }
}

// A refused file must yield both the right message and the right line, and must leave the bank
// empty even if it held another file before.
TEST(CsvBank, NamesTheLineAndTheFaultOfAMalformedFile) {
    struct Case {
        std::string bytes;
        std::uint64_t line;
        std::string what;
    };
    const std::vector<Case> cases = {
        {"stem,a\nq,\"x\ny\n", 2, "a quoted field is not closed"},
        {"stem,a\nq1,x\n\n\"q2\n\"\"\n,y\n", 4, "a quoted field is not closed"},
        {"\"stem,a\n", 1, "a quoted field is not closed"},
        {"stem,a\nq,\"", 2, "a quoted field is not closed"},
        {"stem,a\nq,\"x\"y\n", 2, "a character follows the closing quote"},
        {"stem,a\n\"q\n1\" ,x\n", 3, "a character follows the closing quote"},
        {"stem,a\nq,\"x\"\r\r\n", 2, "a character follows the closing quote"},
        {"stem,a\nq,\"x\"\r", 2, "a character follows the closing quote"},
        {"stem,a\nq1,x\n\"q\n2\",x,y,\"z\"\n", 3, "4 fields where the header has 2"},
        {"stem,a\nq,x,\n", 2, "3 fields where the header has 2"},
        {"stem\nq,x", 2, "2 fields where the header has 1"},
        {"", 1, "the file has no header row"},
        {"\xEF\xBB\xBF", 1, "the file has no header row"},
        {"\xEF\xBB\xBF\r\n\n\n", 1, "the file has no header row"},
        {"stem,a\nq1,x\n\"q\n2\",\0y\n"s, 4, "the file holds a NUL byte"},
        {"\0"s, 1, "the file holds a NUL byte"},
        // The NUL is found first, whatever else is wrong.
        {"stem\n\"open\n\0"s, 3, "the file holds a NUL byte"},
    };
    for (const Case& c : cases) {
        // These cases have no names, so the bytes themselves identify a failure, printed with line
        // ends and NULs escaped.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        CsvBank bank;
        CsvProblem problem;
        // The bank is filled first so that the checks for emptiness below mean something: on a new
        // bank they would pass even if a failed parse cleared nothing. Here field(1, 1) is "1"
        // until the second parse.
        ASSERT_TRUE(bank.parse("old,bank\n1,2\n", problem));
        EXPECT_FALSE(bank.parse(c.bytes, problem));
        EXPECT_EQ(problem.line, c.line);
        EXPECT_EQ(problem.what, c.what);
        // Nothing of the bank read before stays.
        EXPECT_EQ(bank.column_count(), 0);
        EXPECT_EQ(bank.row_count(), 0u);
        EXPECT_EQ(bank.field(1, 1), "");
    }
}

// Callers may ask for a row or column that does not exist and get an empty text or 0. A line of 0
// cannot be mistaken for a real one, since lines count from 1.
TEST(CsvBank, AnswersOutsideTheBankAreEmpty) {
    CsvBank bank;
    // A bank that has parsed nothing answers like one with no columns and no rows.
    EXPECT_EQ(bank.column_count(), 0);
    EXPECT_EQ(bank.column_name(1), "");
    EXPECT_EQ(bank.field(1, 1), "");
    EXPECT_EQ(bank.line_of(1), 0u);
    EXPECT_EQ(bank.column_width(1), 0u);
    CsvProblem problem;
    ASSERT_TRUE(bank.parse("stem,a\nq,x\n", problem));
    // With two columns, 0 and 3 are the nearest numbers outside the range on either side, and -1
    // covers a negative one.
    for (int c : {0, 3, -1}) {
        EXPECT_EQ(bank.column_name(c), "") << c;
        EXPECT_EQ(bank.field(1, c), "") << c;
        EXPECT_EQ(bank.column_width(c), 0u) << c;
    }
    EXPECT_EQ(bank.field(0, 1), "");
    EXPECT_EQ(bank.field(2, 1), "");
    EXPECT_EQ(bank.line_of(0), 0u);
    EXPECT_EQ(bank.line_of(2), 0u);
}

TEST(CsvBank, ColumnWidthIsTheWidestUnquotedFieldOfTheRows) {
    CsvBank bank;
    CsvProblem problem;
    // Widths are taken after the quotes are removed and doubled ones joined. The first column's
    // texts have 3, 4 and 4 bytes, the line break inside the last one counting as a byte. In the
    // second, "ab" gives 2 although its header name has 13. The third has only missing or empty
    // fields.
    ASSERT_TRUE(
        bank.parse("stem,a long header,b\r\n\"x\"\"y\",ab\r\nabcd\r\n\"a,\nb\",,\r\n", problem));
    EXPECT_EQ(bank.column_width(1), 4u);  // abcd and "a,\nb"; "x""y" is 3
    EXPECT_EQ(bank.column_width(2), 2u);  // the header's name does not count
    EXPECT_EQ(bank.column_width(3), 0u);
}

// Empty and repeated names are no fault of the file; the name a caller maps
// tells it whether the column is missing or ambiguous.
TEST(CsvBank, ColumnsAreFoundByNameInEitherCase) {
    CsvBank bank;
    CsvProblem problem;
    // The header holds an empty name in column 3, and "a" and "A" in columns 2 and 6, which are
    // the same name when case is ignored.
    ASSERT_TRUE(bank.parse("Stem,a,,ANSWER,b,A\nq,1,2,3,4,5\n", problem));
    EXPECT_EQ(bank.column_count(), 6);
    EXPECT_EQ(bank.column_index("stem"), 1);
    EXPECT_EQ(bank.column_index("answer"), 4);
    EXPECT_EQ(bank.column_index("B"), 5);
    // Two columns match, so neither is chosen; taking the first would silently map the wrong one.
    EXPECT_EQ(bank.column_index("a"), CsvBank::kAmbiguous);
    // 0 stands for not found, which is free because columns count from 1. An empty name finds
    // nothing even though column 3 has one.
    EXPECT_EQ(bank.column_index(""), 0);
    EXPECT_EQ(bank.column_index("c"), 0);
    // Only case is ignored: a trailing space makes it another name.
    EXPECT_EQ(bank.column_index("stem "), 0);
}

// What the program's CSV export writes reads back to the same texts: the
// header's names and every field, commas, quotes and line ends included.
TEST(CsvBank, ReadsBackTheProgramsOwnExport) {
    // The numbers 1, 2, 3 and records 4, 9, 12 never agree within an item, so an export that
    // swapped those two columns would fail. The texts include a lone quote, a lone comma, a
    // leading space and a stem ending in a bare CR, which must come back as a character and does
    // not count as a line end.
    std::vector<Item> items(3);
    items[0] = {1, 4, "Plain stem?", {"one", "two", "", "", ""}, 'b', 'Y'};
    items[1] = {2,
                9,
                "Commas, \"quotes\" and\r\nline ends\nboth kinds\r",
                {"\"", ",", "\"\"", "a\"b,c\r\nd", "x\ny"},
                'E',
                'Y'};
    items[2] = {3, 12, "Quoted at the end\"", {"", "", "", "", " lead"}, 'e', 'Y'};
    WriteSettings settings;
    WriteStats stats;
    std::string csv;
    // The head has to come before the items, because the parser takes the first row that is not
    // empty as the header.
    write_csv_head(settings, csv);
    for (const Item& item : items) write_csv_item(item, settings, stats, csv);

    CsvBank bank;
    CsvProblem problem;
    ASSERT_TRUE(bank.parse(csv, problem)) << problem.line << ": " << problem.what;
    EXPECT_EQ(header_of(bank), (std::vector<std::string>{"number", "record", "stem", "a", "b", "c",
                                                         "d", "e", "answer"}));
    // This must stop the test on a mismatch: the loop below uses the row number to index the
    // items, and a surplus row would read past their end.
    ASSERT_EQ(bank.row_count(), items.size());
    for (std::uint32_t r = 1; r <= bank.row_count(); ++r) {
        const Item& item = items[r - 1];
        SCOPED_TRACE(item.stem);
        EXPECT_EQ(bank.field(r, 1), std::to_string(item.number));
        EXPECT_EQ(bank.field(r, 2), std::to_string(item.record));
        EXPECT_EQ(bank.field(r, 3), item.stem);
        // The five options lie in columns 4 to 8, between the stem in 3 and the answer in 9.
        for (int o = 0; o < 5; ++o) EXPECT_EQ(bank.field(r, 4 + o), item.options[o]);
        // The answer is expected as a lower-case letter built from its position counted from 0, so
        // position 1 reads "b", whichever case the item's own letter has.
        EXPECT_EQ(bank.field(r, 9),
                  std::string(1, static_cast<char>('a' + answer_position(item.answer))));
    }
    // The second item's stem holds two line ends, its options d and e one each.
    EXPECT_EQ(lines_of(bank), (std::vector<std::uint64_t>{2, 3, 8}));
}

// A file parsed in parts, joined again, gives the bank (or the fault) of the
// file parsed whole, wherever the cuts fall: each case is cut in parts of every
// size from 1 byte up, on one thread and on three.
TEST(CsvBankInParts, GivesWhatOnePassGives) {
    struct Case {
        const char* name;
        std::string bytes;
        bool in_parts;  // joined from parts (else the parts cannot be read alone: one pass)
    };
    // The cases marked false that are still well formed turn on a quote inside an unquoted field.
    // There it is plain text, so counting quotes no longer tells whether a cut lies inside a
    // quoted field: after the single quote in say "hi, the line end behind x would seem to be
    // quoted though it ends the row.
    const std::vector<Case> cases = {
        {"quotes around line ends and commas across the cuts",
         "stem,a\n\"one\ntwo, three\nfour\",x\n\"q2\n\",y\nq3,z\n\"\n\n\",\"\"\n", true},
        {"doubled quotes across the cuts",
         "stem,\"a\"\"b\"\n\"say "
         "\"\"hi\"\"\",\"\"\"\"\n\"\"\"\",x\n\"\"\"\n\"\"\",\"\"\"\"\"\"\"\"\n",
         true},
        {"CRLF at the cuts, a quoted CRLF, empty lines",
         "stem,a\r\nq1,x\r\n\r\n\"q\r\n2\",y\r\n\r\n\nq3,\"z\"\r\nq4\r\n", true},
        {"a byte order mark, a lone CR, short rows, a comma at the end",
         "\xEF\xBB\xBFstem,a,b\n\nq1\rx,,\n\"a,\nb\",c\nlong question,\rr\nq,", true},
        {"the last row without its line end, closing quote at the end", "stem,a\nq1,x\nq2,\"y\"",
         true},
        {"only a header, empty lines after it", "\n\"st\nem\",a\r\n\n\r\n\n\n", true},
        {"a quote inside an unquoted field", "stem,a\nsay \"hi,x\nq2,\"y\n\"\nq3,z\n", false},
        {"a quote inside an unquoted header name", "st\"em,a\nq,\"x\ny\"\nq2,z\n", false},
        {"a quote inside an unquoted field after quoted ones",
         "stem,a\n\"q\n1\",x\nq2,5\" long\nq3,\"z,\"\n", false},
        // The parts must leave the bytes as they were for the pass that reads the file whole.
        {"doubled quotes, then a quote inside an unquoted field",
         "stem,a\n\"say \"\"hi\"\"\",x\nq2,5\" long\nq3,\"z\"\"\"\n", false},
        {"a quoted field not closed", "stem,a\nq1,x\nq2,\"x\ny\nq3\n", false},
        {"a character after a closing quote", "stem,a\nq1,\"x\"\nq2,\"y\"z\nq3,w\n", false},
        {"a row longer than the header", "stem,a\nq1,x\n\"q\n2\",x,y\nq3,z\n", false},
        {"a NUL in a later row", "stem,a\nq1,x\nq2,\"\0\"\n"s, false},
        {"a NUL in the header, a quoted field not closed", "st\0em\nq,\"x\n"s, false},
        {"no header row", "\n\r\n\n", false},
        {"a quote inside an unquoted field, then a fault", "stem,a\nq1,x\"\nq2,\"y\nq3,\"z\"w\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsvBank whole;
        CsvProblem whole_problem;
        // The result of the parse without a split is the reference, for the malformed cases as
        // well, so no expected values are listed in the table.
        const bool whole_ok = whole.parse(c.bytes, whole_problem);
        // One thread shows that the joining itself is right, three that the result does not depend
        // on how the parts are shared out.
        for (const unsigned threads : {1u, 3u}) {
            // The last size is the whole file, which leaves nothing to cut. A case of n bytes is
            // parsed 2n times here, so the inputs are kept short.
            for (std::size_t part = 1; part <= c.bytes.size(); ++part) {
                SCOPED_TRACE("parts of " + std::to_string(part) + " bytes on " +
                             std::to_string(threads) + " threads");
                CsvBank cut;
                CsvProblem problem;
                ASSERT_EQ(cut.parse(c.bytes, problem, CsvSplit{part, threads}), whole_ok);
                // A malformed case ends its round here, after its line, text and emptied bank are
                // checked; the comparisons below and the check on the number of parts apply to
                // well-formed cases.
                if (!whole_ok) {
                    EXPECT_EQ(problem.line, whole_problem.line);
                    EXPECT_EQ(problem.what, whole_problem.what);
                    EXPECT_EQ(cut.column_count(), 0);
                    continue;
                }
                EXPECT_EQ(header_of(cut), header_of(whole));
                EXPECT_EQ(rows_of(cut), rows_of(whole));
                EXPECT_EQ(lines_of(cut), lines_of(whole));
                for (int col = 1; col <= whole.column_count(); ++col)
                    EXPECT_EQ(cut.column_width(col), whole.column_width(col)) << col;
                // Each case has rows after its header, so its smallest parts are many.
                if (part == 1) {
                    // Equal results alone would not show that the parts were used, since a parser
                    // that quietly fell back to one pass would give them too. This tells the two
                    // apart.
                    EXPECT_EQ(cut.parts() > 1, c.in_parts);
                }
            }
        }
    }
}

TEST(CsvOpen, ReadsAFileAndTellsWhyOneCannotBeRead) {
    const TempDir dir;
    write_file(dir / "bank.csv", std::string("\xEF\xBB\xBFstem,a\r\nq,\"x,y\"\r\n"));
    write_file(dir / "broken.csv", std::string("stem,a\n\nq,\"x\n"));
    write_file(dir / "empty.csv", std::string());

    CsvBank bank;
    CsvProblem problem;
    ASSERT_EQ(csv_open(bank, (dir / "bank.csv").string(), problem), CsvStatus::ok);
    EXPECT_EQ(bank.column_name(1), "stem");
    EXPECT_EQ(bank.field(1, 2), "x,y");

    EXPECT_EQ(csv_open(bank, (dir / "broken.csv").string(), problem), CsvStatus::malformed);
    EXPECT_EQ(problem.line, 3u);
    EXPECT_EQ(problem.what, "a quoted field is not closed");
    EXPECT_EQ(bank.row_count(), 0u);

    EXPECT_EQ(csv_open(bank, (dir / "empty.csv").string(), problem), CsvStatus::malformed);
    EXPECT_EQ(problem.what, "the file has no header row");

    EXPECT_EQ(csv_open(bank, (dir / "missing.csv").string(), problem), CsvStatus::cant_open);
    EXPECT_EQ(problem.what, "no such file");
    EXPECT_EQ(csv_open(bank, dir.path().string(), problem), CsvStatus::cant_open);
    EXPECT_EQ(problem.what, "it is a directory");
    // The path leads through a regular file as if it were a directory. The system reports that
    // with an error of its own, but the caller is given the same text as for a missing file.
    EXPECT_EQ(csv_open(bank, (dir / "bank.csv/x").string(), problem), CsvStatus::cant_open);
    EXPECT_EQ(problem.what, "no such file");
    // Root may read a file whatever its permission bits say, so the open would succeed there and
    // the check is passed over. It comes last because the file cannot be read by others
    // afterwards.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((dir / "bank.csv").c_str(), 0), 0);
        EXPECT_EQ(csv_open(bank, (dir / "bank.csv").string(), problem), CsvStatus::cant_open);
        EXPECT_EQ(problem.what, "permission denied");
    }
}

// A file large enough to be read, and parsed, in parts on several threads
// reads as the same bytes parsed whole.
TEST(CsvOpen, ReadsALargeFileInPartsAsOnePassReadsIt) {
    std::string csv = "stem,a,b\r\n";
    for (int r = 0; csv.size() < (std::size_t{6} << 20); ++r)
        csv += r % 7 == 0 ? "\"question " + std::to_string(r) + ",\n \"\"quoted\"\"\",x,\"y\"\r\n"
                          : "question " + std::to_string(r) + ",a,b\n";
    const TempDir dir;
    write_file(dir / "large.csv", csv);
    CsvBank bank;
    CsvProblem problem;
    ASSERT_EQ(csv_open(bank, (dir / "large.csv").string(), problem), CsvStatus::ok);
    // Without this the comparison below could be between two single passes and prove nothing about
    // parts.
    EXPECT_GT(bank.parts(), 1u);
    EXPECT_EQ(bank.bytes().size(), csv.size());
    CsvBank whole;
    // A part as large as the text, on one thread, forces the single pass that serves as reference.
    ASSERT_TRUE(whole.parse(csv, problem, CsvSplit{csv.size(), 1}));
    EXPECT_EQ(whole.parts(), 1u);
    EXPECT_EQ(header_of(bank), header_of(whole));
    EXPECT_EQ(rows_of(bank), rows_of(whole));
    EXPECT_EQ(lines_of(bank), lines_of(whole));
    for (int c = 1; c <= whole.column_count(); ++c)
        EXPECT_EQ(bank.column_width(c), whole.column_width(c)) << c;
}

// Offsets are 32 bits: a larger file is refused from its size, unread (a
// sparse file here, so the test costs no disk).
TEST(CsvOpen, RefusesAFileOf4GiBOrMore) {
    const TempDir dir;
    const std::string path = (dir / "huge.csv").string();
    write_file(path, std::string("stem\nq\n"));
    // The limit itself must be refused and not just sizes above it: 4 GiB is 4294967296, one more
    // than the largest number 32 bits hold.
    for (const std::uint64_t size : {CsvBank::kTooLarge, CsvBank::kTooLarge + 1}) {
        // Growing the file this way fills it with NUL bytes after the first row. Had it been read,
        // the fault would be the NUL, so the message expected below also shows that the size is
        // checked first.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
        CsvBank bank;
        CsvProblem problem;
        EXPECT_EQ(csv_open(bank, path, problem), CsvStatus::malformed);
        EXPECT_EQ(problem.what, "the file is 4 GiB or larger");
    }
}

}  // namespace
