// Every export format through the built program: hostile tables in one-byte
// code pages and real tables written by other software, each output proven
// by the independent readers of export_support.h, and the console of a run
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/item_check.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"
#include "tests/e2e_support.h"
#include "tests/export_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using e2e::RunResult;
using test_support::MemoFile;
using test_support::MemoForm;
using test_support::TempDir;

namespace {

using exports::name_of;

// Each TEST_P of this fixture runs once per format named in the instantiation at the end. All the
// runs of one test share dir_, so a table or an output of one round is still there in the next
// unless the test removes it or writes over it.
class ExportRun : public testing::TestWithParam<OutputFormat> {
  protected:
    std::string format() const { return name_of(GetParam()); }
    // Puts --format before the caller's arguments. Death by a signal or a single byte on standard
    // error fails the test here, so no caller checks for them. The exit status is left to the
    // caller, because a run that leaves a record out ends with 1 and is still a good run.
    RunResult run(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--format=" + format()};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = e2e::run_quendal(dir_.path(), all);
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.err, "");
        return r;
    }
    TempDir dir_;
};

// What a run says about the records it left out and the items it wrote.
struct Console {
    // The numbers stand in the order the lines were printed, which the hostile tables test relies
    // on when it compares this with its own list.
    std::vector<std::uint32_t> left_out;  // from the "Record # N: ..." lines
    // Both stay -1 until a whole summary line is read, which tells a run without a summary from
    // one that says "0 items written, 0 left out."
    long written = -1, counted_left_out = -1;
};

// The digits at the start of text, as a number, and how many there are.
std::pair<long, std::size_t> leading_number(std::string_view text) {
    // The count of digits tells "no number here" from the number 0: "12 items" gives {12, 2}, "0
    // items" gives {0, 1} and "items" gives {0, 0}. A sign or a leading blank is no digit and
    // gives a count of 0.
    std::size_t n = 0;
    long value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        value = value * 10 + (text[n++] - '0');
    return {value, n};
}

// Goes through the output line by line and keeps what has the exact shape of a record line or of
// the summary; the banner, the code page line and the closing lines match neither and are passed
// over.
Console console_of(const std::string& out) {
    Console c;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        // A last line without its newline is read as well: end becomes the size, at goes one past
        // it, and the loop ends.
        if (end == std::string::npos) end = out.size();
        const std::string_view line(out.data() + at, end - at);
        at = end + 1;
        // "Record # N: ..."
        if (line.starts_with("Record # ")) {
            // "Record # " is 9 characters long. For "Record # 12: the stem is empty" the number
            // starts at 9, digits is 2, and ": " must follow at 11.
            const auto [record, digits] = leading_number(line.substr(9));
            if (digits > 0 && line.substr(9 + digits).starts_with(": "))
                c.left_out.push_back(static_cast<std::uint32_t>(record));
            continue;
        }
        // "N item(s) written, M left out."
        const auto [written, digits] = leading_number(line);
        // A line that does not begin with a digit cannot be the summary.
        if (digits == 0) continue;
        std::string_view rest = line.substr(digits);
        if (rest.starts_with(" items written, ")) {
            // The lengths of the two phrases, blanks at both ends included: 16 for " items
            // written, " and 15 for " item written, ". What is left starts with the second number.
            rest.remove_prefix(16);
        } else if (rest.starts_with(" item written, ")) {
            rest.remove_prefix(15);
        } else {
            continue;
        }
        // The two counts are stored together, and only if the line ends right after " left out.",
        // so a summary of another shape leaves both at -1.
        const auto [left_out, more] = leading_number(rest);
        if (more > 0 && rest.substr(more) == " left out.")
            c.written = written, c.counted_left_out = left_out;
    }
    return c;
}

// ---- hostile tables

// One record of a question table as its bytes: stem, options a) to e), the
// mark and the answer.
struct RawQuestion {
    // Place 0 is the stem and 1 to 5 are the options a) to e). The memo flags of HostileTable go
    // by the same places, and an empty text is an option that is not there.
    std::array<std::string, 6> texts;
    char mark = 'T';
    char answer = 'a';
};

// A table together with what a run on it must report. Both the file on disk and the expected items
// are made from the same questions, so the two cannot drift apart.
struct HostileTable {
    std::string name;
    std::uint8_t version;
    std::array<bool, 6> memo;  // which of the six texts are memo fields
    std::vector<RawQuestion> questions;
    // Record numbers count from 1 and stand in table order. A record whose mark does not select it
    // does not belong here, since the program does not count it as left out.
    std::vector<std::uint32_t> left_out;  // selected records that are no question
};

// Both ends are included. The counter is an int so that the loop can pass 0xFF and end, and the
// default skip of -1 equals no byte.
std::string bytes_from(int lo, int hi, int skip = -1) {
    std::string s;
    for (int b = lo; b <= hi; ++b)
        if (b != skip) s.push_back(static_cast<char>(b));
    return s;
}

// The piece is repeated past the length and then cut, so the text has exactly that many bytes and
// may end in the middle of a piece. The piece must not be empty, or the loop would not end.
std::string cycled(const std::string& piece, std::size_t length) {
    std::string s;
    while (s.size() < length) s += piece;
    s.resize(length);
    return s;
}

// Characters with a meaning in one of the output formats: the braces, "~", "=", "#", ":" and
// backslash of GIFT, the quotes of CSV, and "]]>" and the tags of XML and HTML. A text written
// without the right escape breaks the file or reads back changed.
const std::string kSpecials =
    "Braces {x} colons a:b equals = hashes # tildes ~ quotes \" ' backslashes \\ \\\\ "
    "]]> </text> -> // ::not a name:: $CATEGORY: [html]<b>";

std::vector<HostileTable> hostile_tables() {
    // Of the seven records, number 5 has the mark N and is simply not selected, while number 6 is
    // selected but its answer d names an empty option. Only 6 is therefore listed as left out, and
    // five items remain.
    HostileTable c{"chars.dbf", 0x03, {}, {}, {6}};
    // The texts of 254 bytes fill their character fields to the last byte, so there is no padding
    // after them. Marks and answers come in both cases, and the last record has blanks at the
    // start and the end of its texts.
    c.questions = {
        {{"Every byte, 1 to 127: " + bytes_from(0x01, 0x7F), "High half: " + bytes_from(0x80, 0xBF),
          "Higher: " + bytes_from(0xC0, 0xFF), "plain", "", ""},
         'T',
         'b'},
        {{kSpecials, "%50%half", "%100% full", "[markdown]*x*", "a -> b", "\\{\\}\\~ =x #y"},
         'Y',
         'a'},
        {{"%25% of what?", "~tilde first", "=equals first", "#hash first", "}", "{"}, 't', 'E'},
        {{cycled(kSpecials, 254), cycled("~=#{}:\\\"'%", 254), cycled("a->b ]]></text>", 254),
          cycled(bytes_from(0x80, 0xFF), 254), cycled(bytes_from(0x21, 0x7E), 254),
          cycled(bytes_from(0x01, 0xFF), 254)},
         'y',
         'c'},
        {{"Not selected", "x", "y", "", "", ""}, 'N', 'a'},
        {{"Left out: the answer names an empty option", "x", "y", "", "", ""}, 'T', 'd'},
        {{"\t  Leading blanks and a tab", "  x", "y  ", "", "", ""}, 'T', 'B'},
    };
    // Memo texts of several kilobytes, with every byte the dBASE III memo
    // file can hold (0x1A ends a text) and its line breaks.
    std::string long_memo;
    // Each round adds 254 byte values and a line break beside the specials, 256 bytes in all.
    // Twenty rounds give more than 5,120 bytes, so the text runs over many of the 512-byte blocks
    // of the memo file.
    for (int i = 0; i < 20; ++i) long_memo += kSpecials + bytes_from(0x01, 0xFF, 0x1A) + "\r\n";
    // The stem and option e) are memo fields and the other four texts are character fields, so one
    // record draws on both files. Nothing is left out of this table, so a run on it must end with
    // status 0.
    HostileTable m{"memo.dbf", 0x83, {true, false, false, false, false, true}, {}, {}};
    m.questions = {
        {{long_memo, "first", "second", "", "", "Memo option " + cycled(long_memo, 3000)},
         'T',
         'e'},
        {{"Short memo stem?\r\n", "x", "y", "", "", ""}, 'T', 'b'},
    };
    return {c, m};
}

// The table's files: the .dbf and, for memo fields, its .dbt.
void write_table(const HostileTable& h, const fs::path& dir) {
    // Works in two passes, because a memo field holds the number of its text's block, and the
    // numbers are known once the memo file has been laid out. The first pass gathers the texts,
    // the second writes the records.
    MemoFile memo{MemoForm::dbt3, 512, {}, {}};
    // The texts are gathered record by record, field by field, with the empty ones passed over.
    // The loop that fills the records must go the same way, or a field would point at the text of
    // another.
    for (const RawQuestion& q : h.questions)
        for (std::size_t i = 0; i < 6; ++i)
            if (h.memo[i] && !q.texts[i].empty()) memo.texts.push_back(q.texts[i]);
    // This has to come before the records are built: it lays the memo file out, and memo.blocks is
    // read below.
    const std::string memo_bytes = memo.bytes();
    test_support::TableLayout t;
    t.version = h.version;
    const char* names[] = {"STEM", "OPT_A", "OPT_B", "OPT_C", "OPT_D", "OPT_E"};
    // A memo field is 10 bytes wide and holds a block number, not the text. The character fields
    // get 254 bytes, the length of the longest texts above.
    for (std::size_t i = 0; i < 6; ++i)
        t.fields.push_back(
            {names[i], h.memo[i] ? 'M' : 'C', static_cast<std::uint8_t>(h.memo[i] ? 10 : 254)});
    t.fields.push_back({"USE", 'C', 1});
    t.fields.push_back({"ANSWER", 'C', 1});
    // Moves on only when a memo text is not empty, in step with memo.texts. In the second record
    // of memo.dbf the empty option e) takes no block and leaves its field blank.
    std::size_t next_block = 0;
    for (const RawQuestion& q : h.questions) {
        std::vector<std::string> values;
        for (std::size_t i = 0; i < 6; ++i) {
            if (!h.memo[i])
                values.push_back(q.texts[i]);
            else if (q.texts[i].empty())
                values.push_back("");
            else
                values.push_back(test_support::memo_block(memo.blocks[next_block++]));
        }
        values.push_back(std::string(1, q.mark));
        values.push_back(std::string(1, q.answer));
        t.records.push_back(t.record(values));
    }
    const fs::path dbf = dir / h.name;
    test_support::write_file(dbf, t.bytes());
    // A table without memo texts gets no .dbt beside it. The extension is replaced in a copy of
    // the path, since replace_extension changes the path it is called on.
    if (!memo.texts.empty())
        test_support::write_file(fs::path(dbf).replace_extension(".dbt"), memo_bytes);
}

// The items the table must give, their texts decoded by Python's codecs
// from the table's bytes.
std::vector<Item> expected_items(const HostileTable& h, const std::string& encoding,
                                 const fs::path& scratch) {
    // The texts go to Python in one file with a NUL between them. That is unambiguous because no
    // text of the tables holds a NUL: their bytes start at 0x01. The letter before each text says
    // whether it comes from a memo or a character field.
    std::string pieces;
    for (const RawQuestion& q : h.questions)
        for (std::size_t i = 0; i < 6; ++i) {
            // As each piece has its letter, pieces is empty only before the first one, even when
            // texts are empty. Two questions thus give 12 pieces and 11 NULs.
            if (!pieces.empty()) pieces.push_back('\0');
            pieces += (h.memo[i] ? "M" : "C") + q.texts[i];
        }
    test_support::write_file(scratch / "raw.bin", pieces);
    const std::string command = "python3 " + exports::reader("decode_texts.py") + " " + encoding +
                                " " + e2e::quoted((scratch / "raw.bin").string()) + " " +
                                e2e::quoted((scratch / "decoded.bin").string());
    EXPECT_EQ(exports::run_checked(command), "");
    const std::string decoded = test_support::read_file(scratch / "decoded.bin");
    std::vector<std::string> texts;
    // The text is stored before the test for the end, so an empty text at the very end counts too.
    // At the last one find gives npos, and substr takes all that is left.
    for (std::size_t at = 0;;) {
        const std::size_t end = decoded.find('\0', at);
        texts.push_back(decoded.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::vector<Item> items;
    // With one text too many or too few, each later text would land in the wrong place. The
    // failure is recorded here and the list stays empty, instead of a flood of differences that
    // hide the cause.
    if (texts.size() != 6 * h.questions.size()) {
        ADD_FAILURE() << texts.size() << " texts decoded";
        return items;
    }
    // Items are numbered as they are given and records as they lie in the table, so the two part
    // after a gap: record 7 of chars.dbf is item 5.
    std::int32_t number = 0;
    for (std::size_t r = 0; r < h.questions.size(); ++r) {
        const RawQuestion& q = h.questions[r];
        const auto record = static_cast<std::uint32_t>(r + 1);
        // Which marks select is asked of the program's own rule; the expectation here is about
        // texts, numbers and answers.
        if (!question_fields::is_selected(q.mark)) continue;
        if (std::count(h.left_out.begin(), h.left_out.end(), record)) continue;
        // Six texts per record: t[0] is the stem and t[1] to t[5] are the options. For record 3
        // they start at texts[12].
        const std::string* t = &texts[6 * r];
        items.push_back(
            exports::make_item(++number, record, t[0], {t[1], t[2], t[3], t[4], t[5]}, q.answer));
    }
    return items;
}

TEST_P(ExportRun, HostileTablesInOneBytePagesReadBackAsPythonDecodesThem) {
    for (const HostileTable& h : hostile_tables()) {
        // Written once per table: the same bytes are then read under both code pages, and the
        // expected texts change with the page.
        write_table(h, dir_.path());
        for (const std::string page : {"cp1252", "cp437"}) {
            SCOPED_TRACE(h.name + " in " + page);
            const std::string out = "out." + format();
            const RunResult r = run({"--encoding=" + page, h.name, out});
            const Console c = console_of(r.out);
            const std::vector<Item> items = expected_items(h, page, dir_.path());
            EXPECT_NE(r.out.find("\nCode page: " + page + ", as asked.\n"), std::string::npos);
            // Numbers and order must both agree, and the summary's count is held against the same
            // list further down.
            EXPECT_EQ(c.left_out, h.left_out) << r.out;
            EXPECT_EQ(c.written, static_cast<long>(items.size())) << r.out;
            EXPECT_EQ(c.counted_left_out, static_cast<long>(h.left_out.size()));
            // One record left out is enough for status 1, although the export itself is written:
            // chars.dbf ends with 1, memo.dbf with 0.
            EXPECT_EQ(r.status, h.left_out.empty() ? 0 : 1);
            // The expected items must themselves be ones the format takes; otherwise the
            // comparison below would ask for something the program has to refuse.
            for (const Item& item : items) EXPECT_EQ(item_problem(item, GetParam()), "");
            EXPECT_EQ(exports::check_export(GetParam(), dir_ / out, items, {}, dir_.path()), "");
        }
    }
}

// ---- real tables written by other software

// The questions the independent readers find in an export.
long questions_found(OutputFormat format, const fs::path& file, std::string& problems) {
    // Gives -1 where no count can be had, which equals no count of written items, so the caller's
    // comparison fails. What the readers complain of is added to problems, which may already hold
    // text.
    const std::string content = test_support::read_file(file);
    const std::string f = e2e::quoted(file.string());
    switch (format) {
        case OutputFormat::gift:
            return static_cast<long>(exports::moodle_gift_import(content, problems).size());
        case OutputFormat::aiken:
            return static_cast<long>(exports::moodle_aiken_import(content, problems).size());
        case OutputFormat::moodle_xml: {
            // The schema is checked apart from the count: a file can hold the right number of
            // questions and still not have the structure the schema asks for.
            problems += exports::run_checked(
                "xmllint --noout --relaxng " +
                e2e::quoted(std::string(QUENDAL_SOURCE_DIR) + "/tests/moodle_xml_subset.rng") +
                " " + f);
            const RunResult r = e2e::run_shell("xmllint --xpath 'count(/quiz/question)' " + f);
            return r.status == 0 ? std::stol(r.out) : -1;
        }
        case OutputFormat::html: {
            // A text's "<" is escaped: only the writer's own items count.
            long items = 0;
            // Going on one character past the start of each match is enough, as the searched text
            // cannot overlap itself.
            for (std::size_t at = 0;
                 (at = content.find("<div class=\"item\">", at)) != std::string::npos; ++at)
                ++items;
            return items;
        }
        case OutputFormat::csv: {
            // One row is taken off for the header. strict makes the csv module raise an error on
            // bad quoting instead of guessing, and newline="" hands it the line breaks inside
            // quoted fields unchanged.
            const RunResult r = e2e::run_shell(
                "python3 -c 'import csv,sys; print(len(list(csv.reader(open(sys.argv[1], "
                "encoding=\"utf-8\", newline=\"\"), strict=True))) - 1)' " +
                f);
            if (r.status != 0) problems += r.err;
            return r.status == 0 ? std::stol(r.out) : -1;
        }
        default:
            return -1;
    }
}

// A peer table and the memo files beside it, by its base name.
std::vector<fs::path> with_memo_files(const fs::path& table) {
    std::vector<fs::path> files = {table};
    // The extension is tried in both cases because file names may be case-sensitive. The table
    // itself comes first in the list, and a table without memo files gives a list of one.
    for (const char* ext : {".dbt", ".DBT", ".fpt", ".FPT"}) {
        const fs::path memo = fs::path(table).replace_extension(ext);
        if (fs::exists(memo)) files.push_back(memo);
    }
    return files;
}

// Works on copies in dir_, so the peers' directory is only read. A table is first probed with the
// program's own reader, then run, and the output is judged by the console and by the independent
// readers.
TEST_P(ExportRun, RealTablesGiveOnlyProvenItemsAndTheirCount) {
    const char* peers = std::getenv("QUENDAL_PEER_TABLES");
    if (peers == nullptr || *peers == '\0') GTEST_SKIP() << "QUENDAL_PEER_TABLES unset";
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(peers)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".dbf" && ext != ".DBF") continue;
        DbfTable probe;
        dbf_set_path(probe, entry.path().string());
        // A file this reader does not open is passed over, not failed: the test is about the
        // exports of tables that can be read.
        if (dbf_open(probe) != DBF_OK) continue;
        const int fields = dbf_field_count(probe);
        dbf_close(probe);
        // A question takes eight fields: the stem, five options, the mark and the answer.
        if (fields < 8) continue;
        ++tables;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        // Each copy's path with the bytes of its source, so that the end of the round can show
        // that the run left its input as it was.
        std::vector<std::pair<fs::path, std::string>> copies;
        for (const fs::path& file : with_memo_files(entry.path())) {
            fs::copy_file(file, dir_ / file.filename().string(),
                          fs::copy_options::overwrite_existing);
            copies.emplace_back(dir_ / file.filename().string(), test_support::read_file(file));
        }
        const std::string out = "out." + format();
        // The name is the same for each table. Without this, the checks that no file was made
        // would find the export of the table before.
        fs::remove(dir_ / out);
        const RunResult r = run({name, out});
        // A table that is no question bank, or of which no record is
        // selected, says so and writes nothing.
        if (r.out.find("\nNo record of ") != std::string::npos ||
            r.out.find(" is taken from field ") != std::string::npos) {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_FALSE(fs::exists(dir_ / out)) << r.out;
            continue;
        }
        const Console c = console_of(r.out);
        // Here -1 means that no summary was found, and the comparisons below would make no sense.
        // The assertion ends the whole test, not just this table.
        ASSERT_GE(c.written, 0) << r.out;
        EXPECT_EQ(c.counted_left_out, static_cast<long>(c.left_out.size())) << r.out;
        // A set drops repeats, so equal sizes prove that no record was named twice.
        EXPECT_EQ(std::set<std::uint32_t>(c.left_out.begin(), c.left_out.end()).size(),
                  c.left_out.size());
        for (const auto& [copy, bytes] : copies)
            EXPECT_TRUE(test_support::read_file(copy) == bytes) << copy << " changed";
        // Moodle imports no quiz without a question: no such file is made.
        if (c.written == 0 && GetParam() == OutputFormat::moodle_xml) {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("\nNo item is written: "), std::string::npos) << r.out;
            EXPECT_FALSE(fs::exists(dir_ / out));
            continue;
        }
        EXPECT_EQ(r.status, c.left_out.empty() ? 0 : 1) << r.out;
        // The readers below add their findings to what iconv says, and the last check of the round
        // shows them together.
        std::string problems = exports::iconv_accepts(dir_ / out);
        EXPECT_EQ(questions_found(GetParam(), dir_ / out, problems), c.written);
        // A table that gives no item gives an export that is whole and empty.
        if (c.written == 0)
            problems += exports::check_export(GetParam(), dir_ / out, {}, {}, dir_.path());
        EXPECT_EQ(problems, "");
    }
    // A directory without a single suitable table would otherwise pass with nothing tested.
    EXPECT_GT(tables, 0);
}

// ---- the console

TEST_P(ExportRun, ConsoleOfARunByteForByte) {
    struct Extra {
        OutputFormat format;
        std::string lines;
    };
    // Record 1 has a line break and a control character, record 2 an answer without an option, and
    // record 3 is not selected. In record 4 the answer C names the table's third place, which is
    // filled although b) is empty. Two items and one left out remain.
    const std::vector<e2e::Question> questions = {
        {"Two\r\nlines and a bell\x07?", "yes", "no", "", "", "", "T", "a"},
        {"Left out?", "x", "y", "", "", "", "T", "c"},
        {"Not selected", "x", "y", "", "", "", "N", "a"},
        {"Last one?", "x", "", "y", "", "", "Y", "C"},
    };
    test_support::write_file(dir_ / "small.dbf", e2e::question_table(questions).bytes());
    const std::string out = "out." + format();
    const RunResult r = run({"small.dbf", out});
    // The notes come from the stem of record 1. The bell is the one character XML and HTML cannot
    // hold. In GIFT and Aiken the CR and the LF are counted each for itself, which makes 2. CSV
    // gets no note.
    std::string extra;
    if (GetParam() == OutputFormat::moodle_xml)
        extra = "1 character that XML cannot hold was replaced by U+FFFD.\n";
    if (GetParam() == OutputFormat::html)
        extra = "1 character that HTML cannot hold was replaced by U+FFFD.\n";
    if (GetParam() == OutputFormat::gift || GetParam() == OutputFormat::aiken)
        extra = "2 line breaks inside texts were written as blanks.\n";
    // The whole text is compared, so a line added, lost or moved anywhere on the console shows
    // here.
    EXPECT_EQ(r.out, e2e::banner() +
                         "\nCode page: utf-8, every text of the questions is valid UTF-8.\n"
                         "\nRecord # 2: the answer letter \"c\" names an empty option\n"
                         "\n2 items written, 1 left out.\n" +
                         extra + e2e::closing(out));
    EXPECT_EQ(r.status, 1);
}

// --category through the program: the readers find the questions in that
// category, whatever the name holds.
TEST(ExportsEndToEnd, CategoryNamesWhereTheImportGoes) {
    const std::vector<e2e::Question> questions = {
        {"Two and two?", "three", "four", "", "", "", "T", "b"},
        {"A planet?", "Mars", "Rome", "", "", "", "Y", "a"},
    };
    const TempDir dir;
    test_support::write_file(dir / "q.dbf", e2e::question_table(questions).bytes());
    const std::vector<Item> items = {
        exports::make_item(1, 1, "Two and two?", {"three", "four", "", "", ""}, 'b'),
        exports::make_item(2, 2, "A planet?", {"Mars", "Rome", "", "", ""}, 'a')};
    // The two formats whose category is read back here. The names try a slash, which Moodle takes
    // as a step between category levels, letters beyond ASCII, and the marks that XML and GIFT
    // need escaped.
    for (const OutputFormat f : {OutputFormat::gift, OutputFormat::moodle_xml}) {
        for (const std::string name : {"Biology", "Cells/Tissues", "Caf\xC3\xA9 & ]]> {x}"}) {
            const std::string out = std::string("out.") + name_of(f);
            const RunResult r = e2e::run_quendal(dir.path(), {std::string("--format=") + name_of(f),
                                                              "--category=" + name, "q.dbf", out});
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("\n2 items written, 0 left out.\n"), std::string::npos) << r.out;
            // The reader gets the category in the settings, as the program got it on its command
            // line, so check_export can hold the file against it.
            WriteSettings settings;
            settings.category = name;
            EXPECT_EQ(exports::check_export(f, dir / out, items, settings, dir.path()), "")
                << name_of(f) << " " << name;
        }
    }
}

// Moodle imports no quiz without a question: a Moodle XML run that would
// write none ends with status 1 and makes no file, or leaves OUTPUT as it
// was. The other formats still write theirs.
TEST(ExportsEndToEnd, MoodleXmlWithoutAnItemWritesNoFile) {
    const TempDir dir;
    test_support::write_file(dir / "left.dbf",
                             e2e::question_table({{"Left out?", "x", "y", "", "", "", "T", "c"},
                                                  {"Not selected", "x", "y", "", "", "", "N", "a"}})
                                 .bytes());
    test_support::write_file(
        dir / "none.dbf",
        e2e::question_table({{"Not selected", "x", "y", "", "", "", "N", "a"}}).bytes());
    // Two ways to no item: left.dbf has a selected record that is left out, none.dbf has no
    // selected record at all. The lines are everything printed after the banner, so no closing
    // lines may follow.
    const struct {
        std::string table;
        std::string lines;
    } cases[] = {
        {"left.dbf",
         "\nCode page: utf-8, every text of the questions is valid UTF-8.\n"
         "\nRecord # 1: the answer letter \"c\" names an empty option\n"
         "\n0 items written, 1 left out.\n"
         "\nNo item is written: every selected question was left out.\n"},
        // A table of which no record is selected says so before it reads on.
        {"none.dbf",
         "\nNo record of 1 is selected: the mark field 7 (USE) holds none of Y, y, T, t in any "
         "of them (--select=VALUES names the marks that select, --select=all takes every "
         "record).\n"},
    };
    for (const auto& c : cases) {
        // Each table is run with and without a category, because a category alone must not count
        // as something to write.
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{}, std::vector<std::string>{"--category=Biology"}}) {
            std::vector<std::string> args = {"--format=moodle-xml"};
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back(c.table);
            // Makes sure that a file found after the run was made by that run.
            fs::remove(dir / "new.xml");
            std::vector<std::string> fresh = args;
            fresh.push_back("new.xml");
            const RunResult r = e2e::run_quendal(dir.path(), fresh);
            EXPECT_EQ(r.status, 1) << c.table;
            EXPECT_EQ(r.out, e2e::banner() + c.lines);
            EXPECT_FALSE(fs::exists(dir / "new.xml")) << c.table;
            // An existing file stays as it was; standard output gets nothing.
            test_support::write_file(dir / "old.xml", "kept");
            std::vector<std::string> old = args;
            old.push_back("old.xml");
            EXPECT_EQ(e2e::run_quendal(dir.path(), old).status, 1);
            EXPECT_EQ(test_support::read_file(dir / "old.xml"), "kept");
            std::vector<std::string> piped = args;
            piped.push_back("-");
            // With "-" as the output, the messages go to standard error, so that nothing but an
            // export could reach standard output.
            const RunResult p = e2e::run_quendal(dir.path(), piped);
            EXPECT_EQ(p.status, 1);
            EXPECT_EQ(p.out, "");
            // The last paragraph that starts with "No " is the reason for stopping; the messages
            // before it are not asked for here.
            EXPECT_NE(p.err.find(c.lines.substr(c.lines.rfind("\nNo "))), std::string::npos)
                << p.err;
        }
    }
    // Nor forms, with a seed given or drawn: none of their files is made.
    for (const char* seed : {"--seed=1", "--shuffle=both"}) {
        // In the second round no seed is given and the program would have to draw one. The
        // expected text is the same in both, so no seed is printed when nothing is made.
        const RunResult forms = e2e::run_quendal(
            dir.path(), {"--format=moodle-xml", "--forms=2", seed, "left.dbf", "f.xml"});
        EXPECT_EQ(forms.status, 1);
        EXPECT_EQ(forms.out, e2e::banner() +
                                 "\nCode page: utf-8, every text of the questions is valid "
                                 "UTF-8.\n"
                                 "\nRecord # 1: the answer letter \"c\" names an empty option\n"
                                 "\nNo item is written: every selected question was left out.\n");
        // The names a run with two forms would derive from f.xml: one for each form and one for
        // the key.
        for (const char* file : {"f-A.xml", "f-B.xml", "f-key.csv"})
            EXPECT_FALSE(fs::exists(dir / file)) << file;
    }
    // Every export of a table of which no record is selected stops so.
    const RunResult gift = e2e::run_quendal(dir.path(), {"--format=gift", "none.dbf", "n.gift"});
    EXPECT_EQ(gift.status, 1);
    EXPECT_FALSE(fs::exists(dir / "n.gift"));
}

// The third argument makes the name of each format part of the test's name. GoogleTest allows no
// "-" there, so moodle-xml becomes moodle_xml.
INSTANTIATE_TEST_SUITE_P(Formats, ExportRun,
                         testing::Values(OutputFormat::gift, OutputFormat::moodle_xml,
                                         OutputFormat::aiken, OutputFormat::csv,
                                         OutputFormat::html),
                         [](const testing::TestParamInfo<OutputFormat>& info) {
                             std::string name = name_of(info.param);
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
