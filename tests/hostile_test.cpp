// Malformed tables run through the built program: each must end with its
// exact console text, exit status and output file, leave nothing on stderr,
// and leave the table byte for byte as it was.
//
// With QUENDAL_HOSTILE_DUMP set to a directory, every table is also written
// there as <case>.dbf; that is how the fuzz corpus got its malformed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::TableLayout;

// Stem, options a to e, mark, answer: the layout the program expects.
const std::vector<int> kWidths = {40, 10, 10, 10, 10, 10, 1, 1};

// Character fields F1, F2, ... of these widths.
std::vector<test_support::FieldDef> fields_of(const std::vector<int>& widths) {
    std::vector<test_support::FieldDef> fields;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        test_support::FieldDef f{"F", 'C', static_cast<std::uint8_t>(widths[i])};
        f.name += std::to_string(i + 1);
        fields.push_back(f);
    }
    return fields;
}

// A table of the expected layout whose header values can each be set to
// anything: header_length only goes into the header, the descriptors stay.
TableLayout hostile_table() {
    TableLayout t;
    t.month = 5;
    t.day = 17;
    t.fields = fields_of(kWidths);
    t.fit_header = false;
    return t;
}

// One record: each value filled with blanks to its width.
std::string hostile_record(char flag, const std::vector<std::string>& values,
                           const std::vector<int>& widths = kWidths) {
    TableLayout t;
    t.fields = fields_of(widths);
    return t.record(values, flag);
}

// Three records: selected, not selected, selected though marked deleted.
TableLayout hostile_base() {
    TableLayout t = hostile_table();
    t.records = {
        hostile_record(' ', {"Two and two?", "three", "four", "", "", "", "T", "b"}),
        hostile_record(' ', {"Not asked", "x", "y", "", "", "", "N", "a"}),
        hostile_record('*', {"Deleted, still asked", "yes", "", "", "", "no", "y", "a"}),
    };
    return t;
}

// What the program writes for items 1 and 2 of hostile_base with the key on.
const std::string kBaseItem1 =
    "   \n\n   1.  Two and two?\n        a)  three\n        b)  four\n"
    "\n   The answer to question 1 is:  b  \n   Record # 1 from file t.dbf \n";
const std::string kBaseItem2 =
    "   \n\n   2.  Deleted, still asked\n        a)  yes\n        e)  no\n"
    "\n   The answer to question 2 is:  a  \n   Record # 3 from file t.dbf \n";
const std::string kBaseItems = kBaseItem1 + kBaseItem2;

const std::string kNotDbase = e2e::not_dbase("t.dbf");
const std::string kDone = e2e::closing("out.txt");
std::string ends_before(unsigned long record) {
    return e2e::ends_before("t.dbf", record);
}

struct HostileCase {
    std::string name;
    std::string table;
    std::string console;  // after the banner
    int status;
    std::optional<std::string> output;  // nullopt: no output file at all
};

// Names the case in test output, in place of its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

HostileCase rejected(std::string name, std::string table) {
    return {std::move(name), std::move(table), kNotDbase, 1, std::nullopt};
}
HostileCase accepted(std::string name, const TableLayout& t, std::string output) {
    return {std::move(name), t.bytes(), kDone, 0, std::move(output)};
}
// A run cut off before its first item makes no output file: output nullopt.
HostileCase cut_off(std::string name, const TableLayout& t, unsigned long record,
                    std::optional<std::string> output) {
    return {std::move(name), t.bytes(), ends_before(record), 1, std::move(output)};
}

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases;
    const std::string base = hostile_base().bytes();
    cases.push_back(accepted("well_formed", hostile_base(), kBaseItems));
    cases.push_back(rejected("empty_file", ""));
    for (std::size_t n = 1; n <= 31; ++n)
        cases.push_back(rejected("first_" + std::to_string(n) + "_bytes", base.substr(0, n)));
    cases.push_back(rejected("header_then_nothing", base.substr(0, 32)));
    cases.push_back(rejected("cut_inside_descriptors", base.substr(0, 32 + 32 * 4 + 7)));

    // 0x02 is read in dBASE II's form, where this header's bytes 6 and 7
    // make a record length of 0.
    for (const int v : {0x00, 0x02, 0x43, 0xFF}) {
        TableLayout t = hostile_base();
        t.version = static_cast<std::uint8_t>(v);
        cases.push_back(rejected("version_" + std::to_string(v), t.bytes()));
    }
    // dBASE IV, FoxPro and Visual FoxPro tables of the dBASE III form;
    // 0x04 is tried as dBASE 7 first.
    for (const int v : {0x04, 0x30, 0x8B, 0xF5}) {
        TableLayout t = hostile_base();
        t.version = static_cast<std::uint8_t>(v);
        cases.push_back(accepted("version_" + std::to_string(v), t, kBaseItems));
    }
    {
        TableLayout t = hostile_base();
        t.version = 0x83;
        cases.push_back(accepted("version_131_memo", t, kBaseItems));
    }
    {
        TableLayout t = hostile_base();
        t.month = 0;
        cases.push_back(rejected("month_0", t.bytes()));
        t.month = 13;
        cases.push_back(accepted("month_13", t, kBaseItems));
        t.month = 255;
        t.year = 0;
        t.day = 0;
        cases.push_back(accepted("month_255_year_and_day_0", t, kBaseItems));
    }

    {
        // The other header forms, whole and cut short.
        TableLayout seven = hostile_base();
        seven.version = 0x8C;
        seven.descriptor_size = 48;
        cases.push_back(accepted("dbase7_48_byte_descriptors", seven, kBaseItems));
        const std::string b = seven.bytes();
        cases.push_back(rejected("dbase7_cut_at_60_bytes", b.substr(0, 60)));
        cases.push_back(rejected("dbase7_cut_inside_descriptors", b.substr(0, 68 + 48 * 3 + 9)));
        TableLayout fox = hostile_base();
        fox.version = 0x30;
        fox.backlink = 263;
        cases.push_back(accepted("visual_foxpro_backlink", fox, kBaseItems));
        TableLayout none = hostile_base();
        none.terminator = std::nullopt;
        cases.push_back(accepted("no_terminator", none, kBaseItems));
        // The header length says two descriptors more, the file has none.
        none.header_length = 32 + 32 * 10;
        none.records.clear();
        none.end_mark = false;
        cases.push_back(rejected("no_terminator_cut_inside_descriptors", none.bytes()));
    }

    // Below 33.
    for (const std::uint16_t h : {0, 1, 32}) {
        TableLayout t = hostile_base();
        t.header_length = h;
        cases.push_back(rejected("header_length_" + std::to_string(h), t.bytes()));
    }
    {
        // The descriptors end at their terminator; the records would start
        // past the file's end.
        TableLayout t = hostile_base();
        t.header_length = 65535;
        cases.push_back(cut_off("header_length_65535", t, 1, std::nullopt));
    }
    // 33 to 64 hold no field: records start there, nothing is ever selected.
    for (const std::uint16_t h : {33, 64}) {
        TableLayout t = hostile_base();
        t.header_length = h;
        cases.push_back(accepted("header_length_" + std::to_string(h), t, ""));
    }
    {
        TableLayout t = hostile_table();
        t.fields = {};
        t.header_length = 64;
        t.record_count = 0;
        t.end_mark = false;
        cases.push_back(accepted("header_length_64_file_of_33_bytes", t, ""));
    }
    {
        // Records start three bytes after the terminator.
        TableLayout t = hostile_base();
        t.header_length = 33 + 32 * 8 + 3;
        std::string b = t.bytes();
        b.insert(33 + 32 * 8, "\0\0\0", 3);
        cases.push_back({"header_length_3_past_terminator", b, kDone, 0, kBaseItems});
    }
    {
        // One byte short: 7 fields, every record read one byte early.
        TableLayout t = hostile_base();
        t.header_length = 33 + 32 * 8 - 1;
        cases.push_back(accepted("header_length_1_short", t, ""));
    }
    {
        TableLayout t = hostile_base();
        t.end_mark = false;
        cases.push_back(accepted("no_end_mark", t, kBaseItems));
        t.end_mark = true;
        t.trailing = std::string("\x1A garbage after the records \xFF\x00", 30);
        cases.push_back(accepted("bytes_after_the_records", t, kBaseItems));
        t.trailing.clear();
        t.record_count = 0;
        cases.push_back(accepted("records_but_count_0", t, ""));
        t.record_count = 1;
        cases.push_back(accepted("count_below_the_records", t, kBaseItem1));
    }

    {
        TableLayout t = hostile_base();
        t.record_length = 0;
        cases.push_back(rejected("record_length_0", t.bytes()));
        t.record_count = 0xFFFFFFFFu;
        cases.push_back(rejected("record_length_0_count_4294967295", t.bytes()));
    }
    {
        // Only the deletion flag: every field reads empty.
        TableLayout t = hostile_table();
        t.record_length = 1;
        t.records = {"T", "T", "T"};
        cases.push_back(accepted("record_length_1", t, ""));
        // The end mark 0x1A is a whole record of length 1: record 4.
        t.record_count = 0xFFFFFFFFu;
        cases.push_back(cut_off("record_length_1_count_4294967295", t, 5, std::nullopt));
    }
    {
        // The mark's field runs past the record (only its first byte is
        // inside), the answer's field starts past it.
        TableLayout t = hostile_table();
        t.fields = fields_of({40, 10, 10, 10, 10, 10, 200, 200});
        t.record_length = 1 + 90 + 1;
        t.records = {hostile_record(' ', {"Cut mark", "a1", "", "", "", "", "T"},
                                    {40, 10, 10, 10, 10, 10, 1})};
        cases.push_back(accepted("fields_past_the_record", t,
                                 "   \n\n   1.  Cut mark\n        a)  a1\n"
                                 "\n   The answer to question 1 is:    \n"
                                 "   Record # 1 from file t.dbf \n"));
    }
    {
        // Field widths add up to far beyond any record length.
        TableLayout t = hostile_base();
        std::vector<int> widths = kWidths;
        widths.resize(255, 255);
        t.fields = fields_of(widths);
        t.record_length = 93;
        std::string b = t.bytes();
        cases.push_back({"255_fields", b, kDone, 0, kBaseItems});
    }

    for (const std::uint32_t count : {4u, 1000000u, 0xFFFFFFFFu}) {
        TableLayout t = hostile_base();
        t.record_count = count;
        cases.push_back(
            cut_off("count_" + std::to_string(count) + "_three_records", t, 4, kBaseItems));
    }
    {
        TableLayout t = hostile_base();
        t.records[2].resize(50);
        t.end_mark = false;
        cases.push_back(cut_off("cut_inside_record_3", t, 3, kBaseItem1));
        t.records.clear();
        t.record_count = 3;
        cases.push_back(cut_off("cut_after_the_header", t, 1, std::nullopt));
    }

    {
        TableLayout t = hostile_table();
        t.records = {
            hostile_record(' ', {std::string("Two\0and two?", 12), std::string("\0three", 6),
                                 "four", "", "", "", "T", "b"}),
            hostile_record(' ', {"NUL mark", "x", "", "", "", "", std::string(1, '\0'), "a"}),
            hostile_record(' ', {"\xC4pfel \x80\x9F\xA0\xFF caf\xE9", "\xFE\xFF", "", "", "", "",
                                 "t", "\xE9"}),
        };
        cases.push_back(accepted("nul_and_high_bytes_in_texts", t,
                                 "   \n\n   1.  Two\n        b)  four\n"
                                 "\n   The answer to question 1 is:  b  \n"
                                 "   Record # 1 from file t.dbf \n"
                                 "   \n\n   2.  \xC4pfel \x80\x9F\xA0\xFF caf\xE9\n"
                                 "        a)  \xFE\xFF\n"
                                 "\n   The answer to question 2 is:  \xE9  \n"
                                 "   Record # 3 from file t.dbf \n"));
    }
    {
        TableLayout t = hostile_table();
        t.records = {
            hostile_record('\x1A', {"End\x1Amark inside", "\x1A", "", "", "", "", "Y", "\x1A"}),
            hostile_record(' ', {"Next", "", "", "", "", "a\x1A", "T", "e"}),
        };
        cases.push_back(accepted("end_mark_inside_records", t,
                                 "   \n\n   1.  End\x1Amark inside\n        a)  \x1A\n"
                                 "\n   The answer to question 1 is:  \x1A  \n"
                                 "   Record # 1 from file t.dbf \n"
                                 "   \n\n   2.  Next\n        e)  a\x1A\n"
                                 "\n   The answer to question 2 is:  e  \n"
                                 "   Record # 2 from file t.dbf \n"));
    }
    return cases;
}

struct HostileRun {
    std::string console, errors;
    int status = -1;
    std::optional<std::string> output;
};

HostileRun hostile_run(const fs::path& dir, const std::vector<std::string>& args) {
    const e2e::RunResult r = e2e::run_quendal(dir, args);
    HostileRun run;
    run.status = r.status;
    run.console = r.out;
    run.errors = r.err;
    if (fs::exists(dir / "out.txt")) run.output = test_support::read_file(dir / "out.txt");
    return run;
}

class HostileTest : public testing::TestWithParam<HostileCase> {
  protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<test_support::TempDir>();
        // The banner is whatever precedes the usage text.
        const std::string& usage = e2e::kUsage;
        const HostileRun bare = hostile_run(root_->path(), {});
        ASSERT_EQ(bare.status, 1);
        ASSERT_GT(bare.console.size(), usage.size());
        ASSERT_EQ(bare.console.substr(bare.console.size() - usage.size()), usage);
        banner_ = bare.console.substr(0, bare.console.size() - usage.size());
    }
    static void TearDownTestSuite() { root_.reset(); }

    static std::unique_ptr<test_support::TempDir> root_;
    static std::string banner_;
};

std::unique_ptr<test_support::TempDir> HostileTest::root_;
std::string HostileTest::banner_;

TEST_P(HostileTest, EndsWithItsMessageAndLeavesTheTable) {
    const HostileCase& c = GetParam();
    if (const char* dump = std::getenv("QUENDAL_HOSTILE_DUMP"); dump != nullptr && *dump != '\0')
        test_support::write_file(fs::path(dump) / (c.name + ".dbf"), c.table);

    const fs::path dir = *root_ / c.name;
    fs::create_directories(dir);
    test_support::write_file(dir / "t.dbf", c.table);
    const HostileRun run = hostile_run(dir, {"t.dbf", "out.txt", "k"});

    EXPECT_EQ(run.console, banner_ + c.console);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(test_support::read_file(dir / "t.dbf"), c.table);
}

// Memo files that point outside themselves, through the table module: each
// gives its status and no read outside the file (ASan watches). With
// QUENDAL_HOSTILE_DUMP set, each is also written there as table, the mark
// "<<memo>>" and memo file: the reader's fuzz target takes them so.
TEST(HostileMemo, BlockNumbersAndLengthsOutsideTheFile) {
    using test_support::MemoFile;
    using test_support::MemoForm;
    const auto be = [](std::uint32_t v) {
        std::string b(4, '\0');
        for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    const auto le = [](std::uint32_t v) {
        std::string b(4, '\0');
        test_support::put_le(b, 0, v, 4);
        return b;
    };
    struct Case {
        std::string name;
        std::uint8_t version;
        std::string block;  // the memo field, 10 bytes or 4
        std::string memo;   // nullopt-like: "-" for no memo file at all
        TableStatus status;
        std::string text;
    };
    MemoFile dbt{MemoForm::dbt3, 512, {"text one"}, {}};
    const std::string dbt_bytes = dbt.bytes();
    const std::string header(512, '\0');
    std::string fpt_header = header;
    fpt_header[7] = 64;
    std::string dbt4_header = header;
    dbt4_header[21] = 2;
    const std::string four_gb_fpt = fpt_header + be(1) + be(0xFFFFFFFFu) + "short";
    const std::string four_gb_dbt4 =
        dbt4_header + std::string("\xFF\xFF\x08\x00", 4) + le(0xFFFFFFFFu) + "short";
    const std::string long_text(DBF_MEMO_TEXT_LIMIT, 'x');
    std::vector<Case> cases = {
        {"dbt_block_past_the_file", 0x83, "         5", dbt_bytes, DBF_BAD_MEMO, ""},
        {"dbt_block_at_the_file_end", 0x83, "         2", dbt_bytes, DBF_BAD_MEMO, ""},
        // Not block numbers: such a field holds its own text, memo file or not.
        {"dbt_block_not_a_number", 0x83, "      1x 2", dbt_bytes, DBF_NOT_BLOCK_NUMBER, ""},
        {"dbt_block_blank_inside", 0x83, "       1 2", dbt_bytes, DBF_NOT_BLOCK_NUMBER, ""},
        {"dbt_block_signed", 0x83, "        +1", dbt_bytes, DBF_NOT_BLOCK_NUMBER, ""},
        {"dbt_text_no_memo_file", 0x03, "2 + 2 = ? ", "-", DBF_NOT_BLOCK_NUMBER, ""},
        // Only Visual FoxPro's 4-byte fields are binary.
        {"dbt_width_4_digits", 0x83, "  1\0", dbt_bytes, DBF_OK, "text one"},
        {"dbt_text_cut_at_nul", 0x83, "         1", header + std::string("one\0two\x1A", 8), DBF_OK,
         "one"},
        {"dbt_block_number_too_large", 0x83, "9999999999", dbt_bytes, DBF_BAD_MEMO, ""},
        {"dbt_no_end_mark", 0x83, "         1", header + "runs to the end", DBF_OK,
         "runs to the end"},
        {"dbt_empty_file", 0x83, "         1", "", DBF_BAD_MEMO, ""},
        {"dbt_missing", 0x83, "         1", "-", DBF_NO_MEMO_FILE, ""},
        {"fpt_length_4_gb", 0xF5, "         8", four_gb_fpt, DBF_BAD_MEMO, ""},
        {"fpt_length_one_past", 0xF5, "         8", fpt_header + be(1) + be(6) + "short",
         DBF_BAD_MEMO, ""},
        {"fpt_length_exact", 0xF5, "         8", fpt_header + be(1) + be(5) + "short", DBF_OK,
         "short"},
        {"fpt_block_head_cut", 0xF5, "         8", fpt_header + be(1) + "\0\0", DBF_BAD_MEMO, ""},
        {"fpt_block_size_0", 0xF5, "         8", header + be(1) + be(5) + "short", DBF_BAD_MEMO,
         ""},
        {"fpt_header_cut", 0xF5, "         1", "\0\0\0", DBF_BAD_MEMO, ""},
        {"vfp_block_4294967295", 0x30, le(0xFFFFFFFFu), four_gb_fpt, DBF_BAD_MEMO, ""},
        {"dbt4_length_4_gb", 0x8B, "         1", four_gb_dbt4, DBF_BAD_MEMO, ""},
        {"dbt4_length_below_its_head", 0x8B, "         1",
         dbt4_header + std::string("\xFF\xFF\x08\x00", 4) + le(7) + "short", DBF_BAD_MEMO, ""},
        {"dbt4_block_cut_inside_its_head", 0x8B, "         1",
         dbt4_header + std::string("\xFF\xFF\x08\x00", 4), DBF_BAD_MEMO, ""},
        // A length far beyond the text: only the text up to its NUL is read.
        {"fpt_length_beyond_the_text", 0xF5, "         8",
         fpt_header + be(1) + be(3 << 20) + "text" + std::string(3 << 20, '\0'), DBF_OK, "text"},
        {"dbt4_length_beyond_the_text", 0x8B, "         1",
         dbt4_header + std::string("\xFF\xFF\x08\x00", 4) + le((3 << 20) + 8) + "text" +
             std::string(3 << 20, '\0'),
         DBF_OK, "text"},
        {"dbt_text_at_the_limit", 0x83, "         1", header + long_text, DBF_OK, long_text},
        {"dbt_text_past_the_limit", 0x83, "         1", header + long_text + "x\x1A",
         DBF_MEMO_TOO_LONG, ""},
        {"fpt_text_past_the_limit", 0xF5, "         8",
         fpt_header + be(1) + be(DBF_MEMO_TEXT_LIMIT + 1) + long_text + "x", DBF_MEMO_TOO_LONG, ""},
    };
    const test_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableLayout t;
        t.version = c.version;
        if (c.version == 0x30) t.backlink = 263;
        t.fields = {{"STEM", 'M', static_cast<std::uint8_t>(c.block.size())}};
        t.records = {" " + c.block};
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        const bool fox = c.version == 0xF5 || c.version == 0x30;
        test_support::write_file(folder / "t.dbf", t.bytes());
        if (c.memo != "-") test_support::write_file(folder / (fox ? "t.fpt" : "t.dbt"), c.memo);
        // The fuzz target takes inputs of up to 16 KiB.
        const char* dump = std::getenv("QUENDAL_HOSTILE_DUMP");
        if (dump != nullptr && *dump && c.memo.size() <= 16384)
            test_support::write_file(fs::path(dump) / ("memo_" + c.name + ".dbf"),
                                     t.bytes() + (c.memo != "-" ? "<<memo>>" + c.memo : ""));
        DbfTable table;
        dbf_set_path(table, (folder / "t.dbf").string());
        ASSERT_EQ(dbf_open(table), DBF_OK);
        ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
        std::string out = "stale";
        EXPECT_EQ(dbf_get_memo(table, 1, out), c.status);
        EXPECT_EQ(out, c.text);
        // The same again, from the memo file already open.
        EXPECT_EQ(dbf_get_memo(table, 1, out), c.status);
        EXPECT_EQ(dbf_close(table), DBF_OK);
    }
}

// A question table whose stem is a memo field (10 bytes, as dBASE writes
// it), with t.dbt beside it when memo is given.
const std::vector<int> kMemoWidths = {10, 10, 10, 10, 10, 10, 1, 1};

void write_memo_table(const fs::path& dir, std::uint8_t version, const std::string& stem,
                      const std::optional<std::string>& memo) {
    TableLayout t = hostile_table();
    t.version = version;
    t.fields = fields_of(kMemoWidths);
    t.fields[0].type = 'M';
    t.records = {hostile_record(' ', {stem, "four", "five", "", "", "", "T", "a"}, kMemoWidths)};
    fs::create_directories(dir);
    test_support::write_file(dir / "t.dbf", t.bytes());
    if (memo) test_support::write_file(dir / "t.dbt", *memo);
}

std::string memo_item(const std::string& stem) {
    return "   \n\n   1.  " + stem +
           "\n        a)  four\n        b)  five\n"
           "\n   The answer to question 1 is:  a  \n   Record # 1 from file t.dbf \n";
}

// Memo fields through the built program: one that holds text where a block
// number belongs, blocks the memo file does not hold whole, a text past the
// limit. Each ends with its exact console text, exit status and output.
TEST(HostileMemoRun, EachEndsWithItsMessage) {
    struct Case {
        std::string name;
        std::uint8_t version;
        std::string stem;
        std::optional<std::string> memo;
        std::string console;  // after the banner
        int status;
        std::optional<std::string> output;  // none: no output file
    };
    test_support::MemoFile dbt{test_support::MemoForm::dbt3, 512, {"text one"}, {}};
    const std::string header(512, '\0');
    std::string dbt4_header = header;
    dbt4_header[21] = 2;
    const auto memo_error = [](const std::string& what) {
        return "\nError reading file: Record # 1 of t.dbf " + what + ".\n";
    };
    const std::vector<Case> cases = {
        {"memo_text", 0x83, "1", dbt.bytes(), kDone, 0, memo_item("text one")},
        // Some writers type a long character field M: no memo file is needed.
        {"text_no_memo_file", 0x03, "2 + 2 = ?", std::nullopt, kDone, 0, memo_item("2 + 2 = ?")},
        {"text_1_2", 0x83, "1 2", dbt.bytes(), kDone, 0, memo_item("1 2")},
        {"text_12a", 0x83, "12a", dbt.bytes(), kDone, 0, memo_item("12a")},
        {"text_plus_1", 0x83, "+1", dbt.bytes(), kDone, 0, memo_item("+1")},
        {"block_no_memo_file", 0x03, "1", std::nullopt,
         memo_error("has a memo text, but its memo file t.dbt is missing or cannot be read"), 1,
         std::nullopt},
        {"dbt4_block_cut_inside_its_length", 0x8B, "1",
         dbt4_header + std::string("\xFF\xFF\x08\x00", 4),
         memo_error("points outside its memo file t.dbt"), 1, std::nullopt},
        {"text_past_the_limit", 0x83, "1", header + std::string(DBF_MEMO_TEXT_LIMIT + 1, 'x'),
         memo_error("has a memo text longer than 1 MiB in its memo file t.dbt"), 1, std::nullopt},
    };
    const test_support::TempDir root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        write_memo_table(dir, c.version, c.stem, c.memo);
        const HostileRun run = hostile_run(dir, {"t.dbf", "out.txt", "k"});
        EXPECT_EQ(run.console, e2e::banner() + c.console);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, c.output);
    }
}

// A directory named like the table's .cpg is not read as one, so it is an
// output like any other directory.
TEST(HostileFiles, DirectoryNamedLikeTheCpgIsNoInput) {
    const test_support::TempDir dir;
    test_support::write_file(dir / "t.dbf", hostile_base().bytes());
    fs::create_directory(dir / "t.cpg");
    const HostileRun run = hostile_run(dir.path(), {"t.dbf", "t.cpg", "k"});
    EXPECT_EQ(run.console, e2e::banner() + e2e::cant_open("t.cpg"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(fs::is_empty(dir / "t.cpg"));
}

// Memo files of gigabytes, sparse so that they cost no disk: a text is read
// up to its NUL, in pieces, so the run fits in a memory limit far below the
// file and the length a block gives. (The sanitizers reserve more address
// space than any such limit; there the outcome alone is checked.)
TEST(HostileMemoRun, HugeMemoFileFitsInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 262144 && ";
#endif
    const auto be = [](std::uint32_t v) {
        std::string b(4, '\0');
        for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    const auto le = [](std::uint32_t v) {
        std::string b(4, '\0');
        test_support::put_le(b, 0, v, 4);
        return b;
    };
    const std::uint32_t length = 3100000000u;
    std::string fpt_header(512, '\0');
    fpt_header[7] = 64;
    std::string dbt4_header(512, '\0');
    dbt4_header[21] = 2;
    const struct {
        const char* name;
        std::uint8_t version;
        const char* memo_name;
        std::string stem;
        std::string head;  // the memo file's first bytes; NULs after them
    } cases[] = {
        {"dbase3", 0x83, "t.dbt", "1", std::string(512, '\0') + "Hello"},
        {"foxpro_length", 0xF5, "t.fpt", "8", fpt_header + be(1) + be(length) + "Hello"},
        {"dbase4_length", 0x8B, "t.dbt", "1",
         dbt4_header + std::string("\xFF\xFF\x08\x00", 4) + le(length) + "Hello"},
    };
    const test_support::TempDir root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        write_memo_table(dir, c.version, c.stem, std::nullopt);
        test_support::write_file(dir / c.memo_name, c.head);
        fs::resize_file(dir / c.memo_name, std::uint64_t{3200} << 20);
        const e2e::RunResult r =
            e2e::run_shell(limit + "exec " + e2e::quoted(QUENDAL_BIN) + " t.dbf out.txt k", dir);
        EXPECT_EQ(r.out, e2e::banner() + kDone);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(test_support::read_file(dir / "out.txt"), memo_item("Hello"));
        fs::remove(dir / c.memo_name);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, HostileTest, testing::ValuesIn(hostile_cases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return info.param.name;
                         });

}  // namespace
