// Header forms other than dBASE III's (dBASE 7's 48-byte descriptors,
// Visual FoxPro's backlink, missing or odd terminators, wide C fields) and
// memo texts from each kind of memo file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "tests/test_support.h"

namespace {

using test_support::MemoFile;
using test_support::MemoForm;
using test_support::TableLayout;
using test_support::TempDir;
namespace fs = std::filesystem;

// Builds small tables and memo files byte by byte in a temporary directory and opens them through
// the dbf functions, so that the reader is checked against headers its own writer would not make.
// A test describes a table as a TableLayout, turns it into bytes, writes them, then sets the path,
// opens, goes to a record and reads its fields. The fixture's one table is shared by the rounds of
// a looping test, so a round closes it before the next sets a new path. A memo file must be turned
// into bytes before its block numbers can go into the table's records.
class Forms : public ::testing::Test {
  protected:
    // Only the status of dbf_open comes back, for the caller to assert on. A second call with the
    // same name writes over the file of the first, so the table is closed in between.
    TableStatus open(const TableLayout& layout, const std::string& name = "t.dbf") {
        test_support::write_file(dir / name, layout.bytes());
        dbf_set_path(table, (dir / name).string());
        return dbf_open(table);
    }
    std::string text(int n) {
        std::string out;
        dbf_get_text(table, n, out);
        return out;
    }
    // Expects the status instead of asserting it, because an ASSERT macro cannot stand in a
    // function that returns a value.
    std::string memo(int n, TableStatus expected = DBF_OK) {
        // The old content shows whether a failed or empty read clears the output: a call that left
        // it alone would give "stale" where the tests expect "".
        std::string out = "stale";
        EXPECT_EQ(dbf_get_memo(table, n, out), expected) << "field " << n;
        return out;
    }
    // Runs even after an ASSERT has left a test early, and also after tests that closed the table
    // themselves. It comes before the members are destroyed, the table first and then the
    // directory.
    void TearDown() override { dbf_close(table); }
    TempDir dir;
    DbfTable table;
};

// The second record carries the deletion mark, and its "cd" is one byte short of the field's width
// of 3, so both the mark and the padding can be checked after reading.
TableLayout two_fields(std::uint8_t version) {
    TableLayout t;
    t.version = version;
    t.fields = {{"NAME", 'C', 6}, {"NOTE", 'C', 3}};
    t.records = {t.record({"first", "ab"}), t.record({"second", "cd"}, '*')};
    return t;
}

TEST_F(Forms, EachHeaderFormGivesItsFieldsAndRecords) {
    struct Case {
        const char* name;
        TableLayout layout;
    };
    std::vector<Case> cases;
    cases.push_back({"dBASE III", two_fields(0x03)});
    {
        TableLayout t = two_fields(0x8C);
        t.descriptor_size = 48;
        t.fields[0].name = "A_NAME_LONGER_THAN_TEN";
        cases.push_back({"dBASE 7", t});
        // push_back has copied the layout, so changing it here leaves the case before as it was,
        // while the 48-byte descriptors and the long name carry over to the next ones.
        t.version = 0x04;
        cases.push_back({"dBASE 7 without memo (0x04)", t});
        t.backlink = 40;  // field properties after the terminator
        cases.push_back({"dBASE 7 with field properties", t});
    }
    for (const std::uint8_t v : {0x30, 0x31, 0x32}) {
        TableLayout t = two_fields(v);
        // With two fields the header takes 32 + 2 * 32 + 1 + 263 = 360 bytes. Records looked for
        // right after the terminator would be read from the backlink.
        t.backlink = 263;
        cases.push_back({"Visual FoxPro", t});
    }
    {
        TableLayout t = two_fields(0xF5);
        t.terminator = '\x0A';
        cases.push_back({"LF in place of the terminator", t});
        // Without a terminator the header length alone tells where the descriptors end and the
        // first record begins.
        t.terminator = std::nullopt;
        cases.push_back({"no terminator", t});
        t.terminator = '\0';
        t.backlink = 20;
        cases.push_back({"NUL in place of the terminator, header padded", t});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open(c.layout), DBF_OK);
        ASSERT_EQ(dbf_field_count(table), 2);
        // dBASE 7's names of up to 31 bytes are cut to 10 in memory.
        EXPECT_EQ(dbf_field_name(table, 1), c.layout.descriptor_size == 48 ? "A_NAME_LON" : "NAME");
        EXPECT_EQ(dbf_field_type(table, 1), 'C');
        EXPECT_EQ(dbf_field_width(table, 2), 3);
        // The form read shows in what can be made like it: dBASE 7's is not.
        DbfTable like;
        ASSERT_EQ(dbf_set_path(like, (dir / "like.dbf").string()), DBF_OK);
        EXPECT_EQ(dbf_create_like(table, like),
                  c.layout.descriptor_size == 48 ? DBF_FORM_NOT_WRITTEN : DBF_OK);
        // Closing must succeed after a refused create too. It also frees like.dbf, which later
        // rounds create again under the same name.
        EXPECT_EQ(dbf_close(like), DBF_OK);
        // The deleted record can still be reached and read. Its first byte is the mark, so the
        // first field starts at byte 1.
        ASSERT_EQ(dbf_goto(table, 2), DBF_OK);
        EXPECT_EQ(dbf_record_data(table)[0], '*');
        EXPECT_EQ(text(1), "second");
        // The padding stays in the text: two letters in a width of 3 come back with one space.
        EXPECT_EQ(text(2), "cd ");
        dbf_close(table);
    }
}

TEST_F(Forms, BrokenHeaderFormsAreRefused) {
    TableLayout seven = two_fields(0x8C);
    seven.descriptor_size = 48;
    const std::string whole = seven.bytes();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The fixed part of a dBASE 7 header is 68 bytes, so 50 bytes end inside it. The second cut,
    // at 136, passes the first descriptor (68 to 115) and ends 20 bytes into the second.
    std::vector<Case> cases = {
        {"dBASE 7 header cut at 50 bytes", whole.substr(0, 50)},
        {"dBASE 7 header cut inside a descriptor", whole.substr(0, 68 + 48 + 20)},
    };
    {
        TableLayout t = seven;
        t.header_length = 60;  // shorter than dBASE 7's fixed part
        cases.push_back({"dBASE 7 header length 60", t.bytes()});
    }
    {
        TableLayout t = two_fields(0x30);
        t.terminator = std::nullopt;
        t.fit_header = false;
        // The length of 160 promises room for four descriptors after the first 32 bytes, though
        // the layout has two fields and neither records nor an end mark to follow them.
        t.header_length = 32 + 32 * 4;
        t.records.clear();
        t.end_mark = false;
        cases.push_back({"no terminator, file ends inside descriptor 3", t.bytes()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_file(dir / "bad.dbf", c.bytes);
        DbfTable t;
        dbf_set_path(t, (dir / "bad.dbf").string());
        EXPECT_EQ(dbf_open(t), DBF_NOT_DBASE);
        // A refused open must leave the table closed, since no dbf_close follows here.
        EXPECT_EQ(dbf_state(t), TABLE_CLOSED);
    }
}

TEST_F(Forms, LanguageDriverAndFlagsAreKept) {
    TableLayout t = two_fields(0x30);
    t.backlink = 263;
    t.language_driver = 0xC9;
    t.table_flags = 0x03;
    ASSERT_EQ(open(t), DBF_OK);
    // The value is above 0x7F, so a reader that passed it through a signed char would give a
    // negative number and fail here.
    EXPECT_EQ(dbf_language_driver(table), 0xC9);
    EXPECT_EQ(dbf_table_flags(table), 0x03);
}

// FoxPro and Clipper keep a C field's width above 255 in its decimal byte;
// Excel leaves a decimal count there in a narrow field. The record length
// tells which.
TEST_F(Forms, WideCharacterFields) {
    TableLayout t;
    t.version = 0xF5;
    // The descriptor's width byte holds the low part, 44. With 1 in the decimal byte the width is
    // 1 * 256 + 44 = 300.
    t.fields = {{"LONG", 'C', 300 - 256}, {"N", 'N', 3}};
    // The last character differs from the rest, so a text cut or shifted by one byte does not
    // compare equal.
    const std::string long_text = test_support::rep(299, 'w') + "!";
    std::string b;
    {
        // A deletion mark, 300 and 3 make 304. The narrow reading would give 1 + 44 + 3 = 48,
        // which does not match, so the wide one holds.
        t.record_length = 1 + 300 + 3;
        t.records = {" " + long_text + "123"};
        b = t.bytes();
        b[32 + 17] = 1;  // the high byte of 300
    }
    test_support::write_file(dir / "wide.dbf", b);
    dbf_set_path(table, (dir / "wide.dbf").string());
    ASSERT_EQ(dbf_open(table), DBF_OK);
    EXPECT_EQ(dbf_field_width(table, 1), 300);
    EXPECT_EQ(dbf_field_decimals(table, 1), 0);
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
    EXPECT_EQ(text(1), long_text);
    // This field starts at byte 301, so it reads correctly only if the wide field's full width
    // went into the offsets.
    EXPECT_EQ(text(2), "123");
    char out[DBF_TEXT_SIZE];
    EXPECT_EQ(dbf_get_field(table, 1, out), 'C');
    // The fixed buffer gets the first 255 characters and loses the closing "!", while dbf_get_text
    // above gave the whole text.
    EXPECT_EQ(std::string(out), long_text.substr(0, 255));
    dbf_close(table);

    // The same decimal byte where the record length fits the narrow width.
    TableLayout narrow;
    narrow.fields = {{"NAME", 'C', 10}, {"N", 'N', 3}};
    narrow.records = {narrow.record({"tenletters", "123"})};
    b = narrow.bytes();
    // Read as a high byte, 2 would make the width 2 * 256 + 10 = 522. The record length is 1 + 10
    // + 3 = 14, so the width stays 10, and the stray 2 is not reported as decimals either.
    b[32 + 17] = 2;
    test_support::write_file(dir / "narrow.dbf", b);
    dbf_set_path(table, (dir / "narrow.dbf").string());
    ASSERT_EQ(dbf_open(table), DBF_OK);
    EXPECT_EQ(dbf_field_width(table, 1), 10);
    EXPECT_EQ(dbf_field_decimals(table, 1), 0);
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
    EXPECT_EQ(text(1), "tenletters");
    EXPECT_EQ(text(2), "123");
}

// The version goes into the table's header and the form into the memo file. They are set apart
// because some cases pair a table with another product's blocks, which the reader can tell only
// from the memo file.
struct MemoCase {
    const char* name;
    std::uint8_t version;
    MemoForm form;
    std::size_t block_size;
    const char* extension;
};

TEST_F(Forms, MemoTextsFromEachKindOfMemoFile) {
    // The first text has 643 characters and so runs past a 512-byte block but fits one of 1024.
    // The second has soft line breaks that must come back unchanged. The third gives its length of
    // 13, as the literal would otherwise end at its NUL.
    const std::vector<std::string> texts = {
        "A stem that is longer than 254 characters: " + test_support::rep(600, 'x'),
        "Lines\r\nbroken\x8D\nsoftly\r\n",
        std::string("bytes \0\xFF kept", 13),
    };
    const MemoCase cases[] = {
        {"dBASE III", 0x83, MemoForm::dbt3, 512, ".dbt"},
        {"dBASE IV", 0x8B, MemoForm::dbt4, 512, ".dbt"},
        {"dBASE IV, blocks of 1024", 0x8B, MemoForm::dbt4, 1024, ".DBT"},
        {"dBASE IV table, dBASE III blocks", 0x8B, MemoForm::dbt3, 512, ".dbt"},
        {"FoxPro 2", 0xF5, MemoForm::fpt, 64, ".FPT"},
        {"FoxPro 2, blocks of 32", 0xF5, MemoForm::fpt, 32, ".fpt"},
        {"FoxPro 2 table beside a .dbt", 0xF5, MemoForm::dbt3, 512, ".dbt"},
    };
    for (const MemoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir here;
        MemoFile m{c.form, c.block_size, texts, {}};
        // bytes() also fills m.blocks, which starts empty, so it has to run before the records
        // below use the block numbers.
        test_support::write_file(here / (std::string("calls") + c.extension), m.bytes());
        TableLayout t;
        t.version = c.version;
        t.fields = {{"ID", 'C', 2}, {"STEM", 'M', 10}, {"NOTE", 'M', 10}};
        // Record 2 has the two ways of saying "no memo", a blank field and one of zeros. Record 3
        // has a block number with spaces before it, and shares that block with record 1.
        t.records = {t.record({"1", test_support::memo_block(m.blocks[0]),
                               test_support::memo_block(m.blocks[1])}),
                     t.record({"2", "", "0000000000"}),
                     t.record({"3", test_support::memo_block(m.blocks[2]),
                               "  " + std::to_string(m.blocks[1])})};
        test_support::write_file(here / "calls.dbf", t.bytes());
        dbf_set_path(table, (here / "calls.dbf").string());
        ASSERT_EQ(dbf_open(table), DBF_OK);
        EXPECT_EQ(dbf_memo_path(table), (here / (std::string("calls") + c.extension)).string());
        EXPECT_FALSE(dbf_is_memo_field(table, 1));
        EXPECT_TRUE(dbf_is_memo_field(table, 2));
        ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
        EXPECT_EQ(memo(2), texts[0]);
        EXPECT_EQ(memo(3), texts[1]);
        EXPECT_EQ(memo(1, DBF_NOT_MEMO), "");
        // The table has three fields, so a number past the last gets the same answer as a field of
        // another type.
        EXPECT_EQ(memo(4, DBF_NOT_MEMO), "");
        ASSERT_EQ(dbf_goto(table, 2), DBF_OK);
        EXPECT_EQ(memo(2), "");
        EXPECT_EQ(memo(3), "");
        ASSERT_EQ(dbf_goto(table, 3), DBF_OK);
        // A text ends at its first NUL, as any field's text does.
        EXPECT_EQ(memo(2), "bytes ");
        EXPECT_EQ(memo(3), texts[1]);
        dbf_close(table);
    }
}

TEST_F(Forms, VisualFoxProBinaryBlockNumbers) {
    MemoFile m{MemoForm::fpt, 64, {"first text", "second text"}, {}};
    test_support::write_file(dir / "v.fpt", m.bytes());
    TableLayout t;
    t.version = 0x30;
    t.backlink = 263;
    t.fields = {{"MEMO", 'M', 4}, {"B", 'B', 8}};
    std::string r1(1, ' '), r2(1, ' ');
    // The block number is stored as four binary bytes, lowest first, instead of ten digits: block
    // 9 would be 09 00 00 00. That is why the records are put together by hand.
    for (int i = 0; i < 4; ++i) r1 += static_cast<char>((m.blocks[1] >> (8 * i)) & 0xFF);
    r1 += std::string(8, '\x01');
    // Four zero bytes are block number 0, which means the record has no memo.
    r2 += std::string(12, '\0');
    t.records = {r1, r2};
    ASSERT_EQ(open(t, "v.dbf"), DBF_OK);
    EXPECT_EQ(dbf_memo_kind(table), DBF_MEMO_FPT);
    EXPECT_FALSE(dbf_is_memo_field(table, 2));  // a double in Visual FoxPro
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
    EXPECT_EQ(memo(1), "second text");
    ASSERT_EQ(dbf_goto(table, 2), DBF_OK);
    EXPECT_EQ(memo(1), "");
}

TEST_F(Forms, MemoFileNameIsFoundInEitherCase) {
    TableLayout t;
    t.version = 0x83;
    t.fields = {{"STEM", 'M', 10}};
    // Block 1 starts at byte 512, right after the header block of a dBASE III memo file, where the
    // first text lies.
    t.records = {t.record({test_support::memo_block(1)})};
    MemoFile m{MemoForm::dbt3, 512, {"text"}, {}};
    const std::string memo_bytes = m.bytes();
    // The table's name, the memo file beside it, the name memo_path gives.
    const struct {
        const char* table;
        const char* memo;  // nullptr: none
        const char* expected;
    } cases[] = {
        {"calls.dbf", "calls.dbt", "calls.dbt"},
        {"calls.dbf", "calls.DBT", "calls.DBT"},
        {"CALLS.DBF", "CALLS.DBT", "CALLS.DBT"},
        {"CALLS.DBF", "CALLS.dbt", "CALLS.dbt"},
        {"calls.dbf", "calls.FPT", "calls.FPT"},
        {"calls", "calls.dbt", "calls.dbt"},
        {"calls.dbf", nullptr, "calls.dbt"},
        {"CALLS.DBF", nullptr, "CALLS.DBT"},
        {"a.b/calls", nullptr, "a.b/calls.dbt"},
        {"A.b/CALLS", nullptr, "A.b/CALLS.DBT"},
        // A leading dot is no extension; one without letters leaves the case
        // to the name; a mixed-case one is not in capitals.
        {".dbf", nullptr, ".dbf.dbt"},
        {".dbf", ".dbf.dbt", ".dbf.dbt"},
        {"CALLS.1", nullptr, "CALLS.DBT"},
        {"CALLS.1", "CALLS.dbt", "CALLS.dbt"},
        {"Calls.Dbf", nullptr, "Calls.dbt"},
        {"Calls.Dbf", "Calls.DBT", "Calls.DBT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " beside " + (c.memo ? c.memo : "nothing"));
        // A new directory for each case keeps a memo file of one spelling from being found by the
        // next case.
        const TempDir here;
        // Needed for names such as a.b/calls. For a plain name the parent is the temporary
        // directory itself, and nothing is created.
        fs::create_directories((here / c.table).parent_path());
        test_support::write_file(here / c.table, t.bytes());
        if (c.memo != nullptr) {
            // A FoxPro memo file for a dBASE table is read as FoxPro's.
            MemoFile fox{MemoForm::fpt, 64, {"text"}, {}};
            const bool fpt = std::string(c.memo).find("FPT") != std::string::npos;
            std::string bytes = fpt ? fox.bytes() : memo_bytes;
            test_support::write_file(here / c.memo, bytes);
        }
        DbfTable u;
        dbf_set_path(u, (here / c.table).string());
        ASSERT_EQ(dbf_open(u), DBF_OK);
        EXPECT_EQ(dbf_memo_path(u), (here / c.expected).string());
        ASSERT_EQ(dbf_goto(u, 1), DBF_OK);
        std::string out;
        if (c.memo != nullptr) {
            // The FoxPro text is in block 8, past block 1's header bytes.
            const TableStatus s = dbf_get_memo(u, 1, out);
            if (std::string(c.memo).find("FPT") == std::string::npos) {
                EXPECT_EQ(s, DBF_OK);
                EXPECT_EQ(out, "text");
            } else {
                EXPECT_EQ(dbf_memo_kind(u), DBF_MEMO_FPT);
            }
        } else {
            // A missing memo file does not stop the table from opening. The error comes when a
            // memo is read, and the path still gives the name that was expected.
            EXPECT_EQ(dbf_get_memo(u, 1, out), DBF_NO_MEMO_FILE);
        }
        dbf_close(u);
        EXPECT_EQ(dbf_memo_path(u), "");
    }
}

}  // namespace
