/*
 * Builds small .dbf images byte by byte with TableLayout, writes them to a temporary directory and
 * checks what the read calls make of them. The DbfRead fixture holds the one table, file path and
 * text buffer that the helpers share: open() writes the image and opens it, dbf_goto loads a
 * record, field() copies a field out of it, and file_bytes() shows whether the file changed. A
 * table has to be closed before open() is used again, so loops over cases close it on each
 * successful pass. Besides good tables, the cases cover bad headers, files cut short, odd field
 * and record numbers, read-only files and calls on a table that is not open.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

using namespace std::string_literals;
using test_support::FieldDef;
using test_support::rep;
using test_support::TableLayout;

namespace {

// Each test gets a fresh fixture, so its directory, path and table are its own. Within one test
// they are shared by all cases, and a case that leaves the table open makes the next open() fail.
class DbfRead : public testing::Test {
  protected:
    // Writes the file and opens it into table.
    TableStatus open(const std::string& bytes) {
        // The file is replaced before the table sees it. The path has to be set while the table is
        // closed, because an open table refuses both a new path and a second open.
        test_support::write_file(path_, bytes);
        dbf_set_path(table, path_.string());
        return dbf_open(table);
    }
    // Lets a test pass the layout itself; those that compare the file afterwards, or patch single
    // bytes first, call bytes() and use the other overload.
    TableStatus open(const TableLayout& layout) { return open(layout.bytes()); }

    // Field n of the current record as the raw bytes up to the NUL; out is
    // filled with X first so that a missing terminator shows.
    std::string field(int n, char* type = nullptr) {
        std::memset(out_, 'X', sizeof out_);
        // The type comes back as the return value and the text through out_. Converting out_ to a
        // string stops at the first NUL, so a test that needs the bytes behind a NUL looks at out_
        // directly.
        const char t = dbf_get_field(table, n, out_);
        if (type) *type = t;
        return out_;
    }
    // Reads from the disk rather than through the table, so it shows what another program would
    // find there.
    std::string file_bytes() const { return test_support::read_file(path_); }

    // Used after a close and after a failed open alike: both must leave the state closed and no
    // file held.
    void expect_closed() const {
        EXPECT_EQ(dbf_state(table), TABLE_CLOSED);
        EXPECT_FALSE(test_support::has_file(table));
    }

    // Must stay ahead of path_, whose initialiser uses it: members are initialised in the order
    // they are declared. For the same reason table is destroyed before the directory is.
    test_support::TempDir dir_;
    std::filesystem::path path_ = dir_ / "t.dbf";
    DbfTable table;
    char out_[DBF_TEXT_SIZE + 8];
};

// The layout most tests start from. Its header is 32 + 3 * 32 + 1 = 129 bytes and a record is 1 +
// 50 + 40 + 1 = 92 bytes, numbers that later tests use for cut positions and lengths.
TableLayout three_fields() {
    TableLayout s;
    s.fields = {{"STEM", 'C', 50}, {"OPT", 'C', 40}, {"MARK", 'L', 1}};
    return s;
}

TEST_F(DbfRead, GoodTableLinksFieldsAndCopiesThemRaw) {
    TableLayout s = three_fields();
    // Full-width texts in the first record show an overlap or a gap between fields; the short ones
    // after it show the blank padding.
    s.records = {s.record({rep(50, 'a'), rep(40, 'b'), "T"}), s.record({"second", "", "F"}, '*'),
                 s.record({"third", "x y", "?"})};
    const std::string before = s.bytes();
    ASSERT_EQ(open(before), DBF_OK);
    EXPECT_EQ(dbf_state(table), TABLE_OPEN);
    // Opening reads no record: the current record stays 0 until a dbf_goto succeeds.
    EXPECT_EQ(dbf_current_record(table), 0u);
    EXPECT_EQ(dbf_field_count(table), 3);
    EXPECT_EQ(dbf_version(table), 0x03);
    EXPECT_EQ(dbf_record_count(table), 3u);
    EXPECT_EQ(dbf_header_length(table), 129);
    EXPECT_EQ(dbf_record_length(table), 92);
    // Fields follow the deletion flag with no gaps: bytes 1-50, 51-90, 91.
    EXPECT_EQ(test_support::field_offset(table, 1), 1);
    EXPECT_EQ(test_support::field_offset(table, 2), 51);
    EXPECT_EQ(test_support::field_offset(table, 3), 91);

    char type = 0;
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
    EXPECT_EQ(dbf_current_record(table), 1u);
    EXPECT_EQ(field(1, &type), rep(50, 'a'));
    EXPECT_EQ(type, 'C');
    EXPECT_EQ(field(2, &type), rep(40, 'b'));
    EXPECT_EQ(type, 'C');
    EXPECT_EQ(field(3, &type), "T");
    EXPECT_EQ(type, 'L');

    // A deleted record reads like any other.
    ASSERT_EQ(dbf_goto(table, 2), DBF_OK);
    EXPECT_EQ(dbf_record_data(table)[0], '*');
    EXPECT_EQ(field(1), "second" + rep(44, ' '));
    EXPECT_EQ(field(2), rep(40, ' '));
    EXPECT_EQ(field(3), "F");

    ASSERT_EQ(dbf_goto(table, 3), DBF_OK);
    EXPECT_EQ(field(2), "x y" + rep(37, ' '));

    EXPECT_EQ(dbf_close(table), DBF_OK);
    expect_closed();
    // Neither moving through the records nor closing may write to a table that was only read.
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(DbfRead, FieldTextsAreRawCopies) {
    TableLayout s;
    // A width of 255 is the largest that a one-byte width can give; the "!" in the last position
    // shows that the final byte is copied too.
    s.fields = {{"TEN", 'C', 10}, {"NUL", 'C', 5}, {"WIDE", 'C', 255}, {"NUM", 'N', 6}};
    // The s suffix is needed: without it the literal would end at its NUL and "cd" would never get
    // into the record.
    s.records = {s.record({"abc", "ab\0cd"s, rep(254, 'w') + "!", "  12.5"})};
    ASSERT_EQ(open(s), DBF_OK);
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);

    char type = 0;
    EXPECT_EQ(field(1), "abc       ");
    EXPECT_EQ(out_[10], '\0');
    // The NUL stays inside the copy and ends the text; the copy is still
    // the field's full width.
    EXPECT_EQ(field(2), "ab");
    // Six bytes are the field's five and the terminator behind them.
    EXPECT_EQ(std::string(out_, 6), "ab\0cd\0"s);
    EXPECT_EQ(field(3), rep(254, 'w') + "!");
    // Leading blanks stay: a numeric field is handed out as text, not trimmed or converted.
    EXPECT_EQ(field(4, &type), "  12.5");
    EXPECT_EQ(type, 'N');
    dbf_close(table);
}

// A number outside 1 to 3 must give an empty text and zero or empty facts from every accessor,
// with a record loaded so that there would be data to return by mistake.
TEST_F(DbfRead, FieldNumbersOutsideTheTableGiveEmptyText) {
    TableLayout s = three_fields();
    s.records = {s.record({"abc", "def", "T"})};
    ASSERT_EQ(open(s), DBF_OK);
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
    // 65537 is field 1 to a call that cuts numbers to 16 bits.
    for (int n :
         {0, -1, 4, 255, 65537, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(n);
        // Set to something other than 0 so that a call which leaves the type alone is noticed.
        char type = 'X';
        EXPECT_EQ(field(n, &type), "");
        EXPECT_EQ(type, 0);
        EXPECT_EQ(dbf_field_name(table, n), "");
        EXPECT_EQ(dbf_field_type(table, n), 0);
        EXPECT_EQ(dbf_field_width(table, n), 0);
        EXPECT_EQ(dbf_field_decimals(table, n), 0);
        EXPECT_TRUE(dbf_field_view(table, n).empty());
    }
    dbf_close(table);
}

// Names as writers leave them: NUL-padded, blank-padded, all ten bytes
// used; decimals from byte 17 except in a C field.
TEST_F(DbfRead, FieldDescriptorsAsCalls) {
    TableLayout s;
    // The blanks in "NOTE  " are part of the stored name, and "TENLETTERS" leaves just one byte of
    // the name's eleven for a NUL.
    s.fields = {{"STEM", 'C', 50}, {"PRICE", 'N', 8}, {"NOTE  ", 'C', 3}, {"TENLETTERS", 'L', 1}};
    s.records = {s.record({"x", "1.25", "abc", "T"})};
    std::string bytes = s.bytes();
    // The file header takes 32 bytes and each descriptor 32, so byte 17 of the second descriptor
    // is at 32 + 32 + 17 = 81.
    bytes[32 + 32 * 1 + 17] = 2;  // PRICE: 2 decimals
    bytes[32 + 32 * 2 + 17] = 0;
    ASSERT_EQ(open(bytes), DBF_OK);
    ASSERT_EQ(dbf_field_count(table), 4);
    const struct {
        const char* name;
        char type;
        int width;
        int decimals;
    } want[] = {{"STEM", 'C', 50, 0},
                {"PRICE", 'N', 8, 2},
                {"NOTE  ", 'C', 3, 0},
                {"TENLETTERS", 'L', 1, 0}};
    for (int n = 1; n <= dbf_field_count(table); ++n) {
        SCOPED_TRACE(n);
        const auto& w = want[n - 1];
        // The name comes back as stored, trailing blanks included; only the lookup below
        // disregards them.
        EXPECT_EQ(dbf_field_name(table, n), w.name);
        EXPECT_EQ(dbf_field_type(table, n), w.type);
        EXPECT_EQ(dbf_field_width(table, n), w.width);
        EXPECT_EQ(dbf_field_decimals(table, n), w.decimals);
    }
    // A lookup ignores case and trailing blanks on both sides, so "note" finds "NOTE  ". A leading
    // blank counts, and neither a prefix ("TEN") nor a longer name ("STEMS") matches. 0 means not
    // found, which no field has as its number.
    const struct {
        const char* name;
        int index;
    } lookups[] = {{"STEM", 1},       {"stem", 1}, {"Price  ", 2}, {"note", 3}, {"NOTE   ", 3},
                   {"tenletters", 4}, {"TEN", 0},  {"STEMS", 0},   {"", 0},     {" STEM", 0}};
    for (const auto& l : lookups) EXPECT_EQ(dbf_field_index(table, l.name), l.index) << l.name;
    dbf_close(table);
    // Closing drops the field list, so a number looked up earlier no longer leads to a field.
    EXPECT_EQ(dbf_field_count(table), 0);
    EXPECT_EQ(dbf_field_index(table, "STEM"), 0);
}

TEST_F(DbfRead, VersionAndDateBytes) {
    // The version byte must be one of a known set, and a month of 0 is refused whatever the
    // version. The rest of the date is not checked: months 13 and 255, year 0 and day 0 all open.
    const struct {
        std::uint8_t version, year, month, day;
        TableStatus expected;
    } cases[] = {
        {0x03, 124, 1, 15, DBF_OK},        {0x83, 103, 12, 18, DBF_OK},
        {0x30, 124, 1, 15, DBF_OK},        {0xF5, 124, 1, 15, DBF_OK},
        {0x04, 124, 1, 15, DBF_OK},        {0x00, 124, 1, 15, DBF_NOT_DBASE},
        {0x31, 124, 1, 15, DBF_OK},        {0x32, 124, 1, 15, DBF_OK},
        {0x8B, 124, 1, 15, DBF_OK},        {0x7B, 124, 1, 15, DBF_OK},
        {0xCB, 124, 1, 15, DBF_OK},        {0xFB, 124, 1, 15, DBF_OK},
        {0x43, 124, 1, 15, DBF_NOT_DBASE}, {0xFF, 124, 1, 15, DBF_NOT_DBASE},
        {0x30, 124, 0, 15, DBF_NOT_DBASE}, {0x03, 124, 0, 15, DBF_NOT_DBASE},
        {0x83, 124, 0, 15, DBF_NOT_DBASE}, {0x03, 124, 13, 15, DBF_OK},
        {0x03, 124, 255, 15, DBF_OK},      {0x03, 0, 1, 0, DBF_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "version " << int(c.version) << " month " << int(c.month));
        TableLayout s = three_fields();
        s.version = c.version;
        s.year = c.year;
        s.month = c.month;
        s.day = c.day;
        s.records = {s.record({"abc", "def", "T"})};
        ASSERT_EQ(open(s), c.expected);
        if (c.expected != DBF_OK) {
            // A refused open needs no close before the next case.
            expect_closed();
            continue;
        }
        ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
        EXPECT_EQ(field(1), "abc" + rep(47, ' '));
        dbf_close(table);
    }
}

// The number of fields is (header length - 33) / 32, rounded down and at most 255. So 64 gives 31
// / 32 = 0, 65 gives 1, 96 gives 63 / 32 = 1 and 97 gives 2, even though that file holds three
// descriptors. No terminator is searched for.
TEST_F(DbfRead, FieldCountComesFromHeaderLength) {
    const struct {
        std::uint16_t header_length;
        int descriptors;  // how many the file holds
        int expected;
    } cases[] = {
        {33, 0, 0}, {40, 0, 0},  {64, 0, 0},       {65, 1, 1},       {96, 1, 1},
        {97, 3, 2}, {289, 8, 8}, {8193, 255, 255}, {8225, 256, 255},  // at most 255 are read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "header length " << c.header_length);
        TableLayout s;
        for (int i = 0; i < c.descriptors; ++i) s.fields.push_back({std::to_string(i), 'C', 1});
        s.header_length = c.header_length;
        std::vector<std::string> values(s.fields.size(), "v");
        // The first field differs from all others, so reading it back proves that field 1 starts
        // right behind the deletion flag.
        if (!values.empty()) values[0] = "Q";
        // Only the first record is marked deleted; the flag bytes then tell the two records apart
        // even in a table without fields.
        s.records = {s.record(values, '*'), s.record(values)};
        ASSERT_EQ(open(s), DBF_OK);
        EXPECT_EQ(dbf_field_count(table), c.expected);
        ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
        // Record 1 starts right at the header length.
        EXPECT_EQ(dbf_record_data(table)[0], '*');
        ASSERT_EQ(dbf_goto(table, 2), DBF_OK);
        EXPECT_EQ(dbf_record_data(table)[0], ' ');
        if (c.expected > 0) {
            EXPECT_EQ(field(1), "Q");
        }
        char type = 'X';
        // The first number past the count must act as no field, also where the file holds a
        // further descriptor, as with header lengths 97 and 8225.
        EXPECT_EQ(field(c.expected + 1, &type), "");
        EXPECT_EQ(type, 0);
        dbf_close(table);
    }
}

TEST_F(DbfRead, GotoStaysWithinTheRecordCount) {
    TableLayout s = three_fields();
    s.records = {s.record({"one", "", "T"}), s.record({"two", "", "T"}),
                 s.record({"three", "", "T"})};
    ASSERT_EQ(open(s), DBF_OK);
    ASSERT_EQ(dbf_goto(table, 2), DBF_OK);
    // Below the first record, one past the last, and the largest number there is, for which a
    // position worked out without a check would overflow 32 bits.
    for (std::uint32_t n : {0u, 4u, std::numeric_limits<std::uint32_t>::max()}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(dbf_goto(table, n), DBF_BAD_RECORD);
        // A refused move changes nothing: the current number and the record buffer still belong to
        // record 2.
        EXPECT_EQ(dbf_current_record(table), 2u);
        EXPECT_EQ(field(1), "two" + rep(47, ' '));
    }
    ASSERT_EQ(dbf_goto(table, 3), DBF_OK);
    EXPECT_EQ(field(1), "three" + rep(45, ' '));
    dbf_close(table);
}

TEST_F(DbfRead, ZeroRecordsOpens) {
    TableLayout s = three_fields();
    const std::string before = s.bytes();
    ASSERT_EQ(open(before), DBF_OK);
    EXPECT_EQ(dbf_record_count(table), 0u);
    // With a count of 0 no record number is valid, 1 included.
    EXPECT_EQ(dbf_goto(table, 0), DBF_BAD_RECORD);
    EXPECT_EQ(dbf_goto(table, 1), DBF_BAD_RECORD);
    EXPECT_EQ(dbf_current_record(table), 0u);
    dbf_close(table);
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(DbfRead, MalformedFilesAreNotDbase) {
    TableLayout two = three_fields();
    two.fields.pop_back();
    two.records = {two.record({"abc", "def"})};
    const std::string good = two.bytes();  // header length 97, record length 91

    TableLayout zero_length = two;
    zero_length.record_length = 0;
    std::string low32 = good;
    // Bytes 8 and 9 hold the header length, low byte first. Here 97 becomes 32, one below the
    // smallest length that opens.
    low32[8] = 32;
    low32[9] = 0;
    std::string low0 = good;
    low0[8] = 0;
    low0[9] = 0;
    // Below 33 the count would wrap to 255: a file that holds 255
    // descriptors must still be refused.
    TableLayout wide;
    // With 255 one-byte fields the header really is 32 + 255 * 32 + 1 = 8193 bytes long, so a
    // wrapped count would find every descriptor it asks for and the open would succeed.
    wide.fields.assign(255, FieldDef{"F", 'C', 1});
    wide.records = {wide.record({})};
    std::string wide32 = wide.bytes();
    wide32[8] = 32;
    wide32[9] = 0;

    const struct {
        const char* name;
        std::string bytes;
        TableStatus expected;
    } cases[] = {
        {"empty", "", DBF_NOT_DBASE},
        {"five bytes", good.substr(0, 5), DBF_NOT_DBASE},
        {"eleven bytes", good.substr(0, 11), DBF_NOT_DBASE},
        {"header length 32", low32, DBF_NOT_DBASE},
        {"header length 0", low0, DBF_NOT_DBASE},
        {"header length 32, 255 descriptors", wide32, DBF_NOT_DBASE},
        {"second descriptor cut", good.substr(0, 32 + 32 + 16), DBF_NOT_DBASE},
        {"descriptors absent", good.substr(0, 32), DBF_NOT_DBASE},
        {"record length 0", zero_length.bytes(), DBF_NOT_DBASE},
        // The terminator is not read: both descriptors in full are enough.
        {"terminator cut", good.substr(0, 32 + 64), DBF_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same table object goes through all cases, so this also shows that a failed open does
        // not spoil a later one.
        EXPECT_EQ(open(c.bytes), c.expected);
        if (c.expected == DBF_OK) {
            EXPECT_EQ(dbf_field_count(table), 2);
            dbf_close(table);
        } else {
            expect_closed();
        }
        // Refused or accepted, a file is never altered by opening it.
        EXPECT_EQ(file_bytes(), c.bytes);
    }
}

TEST_F(DbfRead, FieldsPastTheRecordGiveOnlyTheirBytesInside) {
    TableLayout s;
    s.fields = {{"A", 'C', 10}, {"B", 'C', 10}, {"C", 'C', 5}, {"D", 'C', 255}};
    // The descriptors ask for far more than 15 bytes. A takes bytes 1 to 10, B starts at 11 and
    // has only 11 to 14 inside the record, and C and D would start at 21 and 26, past its end.
    s.record_length = 15;
    s.records = {" " + rep(10, 'a') + "bbbb", " " + rep(10, 'c') + "dddd"};
    ASSERT_EQ(open(s), DBF_OK);
    ASSERT_EQ(dbf_record_length(table), 15u);
    for (std::uint32_t n : {1u, 2u}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(dbf_goto(table, n), DBF_OK);
        char type = 0;
        EXPECT_EQ(field(1), rep(10, n == 1 ? 'a' : 'c'));
        // Four bytes, not ten: the text is cut at the end of the record. Reading on would run into
        // the next record's bytes.
        EXPECT_EQ(field(2), rep(4, n == 1 ? 'b' : 'd'));
        // A field wholly outside the record gives an empty text but keeps its type, unlike a field
        // number that does not exist, whose type is 0.
        EXPECT_EQ(field(3, &type), "");
        EXPECT_EQ(type, 'C');
        EXPECT_EQ(field(4), "");
    }
    dbf_close(table);
}

TEST_F(DbfRead, RecordsMissingFromTheFileAreReadFaults) {
    TableLayout s = three_fields();
    s.records = {s.record({"one", "", "T"}), s.record({"two", "", "T"}),
                 s.record({"three", "", "T"}), s.record({"four", "", "T"})};
    // The header promises five records while the file holds three and a half, so the count alone
    // cannot decide what is readable.
    s.record_count = 5;
    s.end_mark = false;
    s.cut_to = 129 + 3 * 92 + 46;  // three records and half of the fourth
    const std::string before = s.bytes();
    ASSERT_EQ(open(before), DBF_OK);
    ASSERT_EQ(dbf_goto(table, 3), DBF_OK);
    // Record 4 is there only in half and record 5 not at all; both are within the count, so they
    // are read faults. Record 6 is beyond the count and is refused as a bad number instead.
    EXPECT_EQ(dbf_goto(table, 4), DBF_READ_FAULT);
    EXPECT_EQ(dbf_goto(table, 5), DBF_READ_FAULT);
    // A failed read, even one that got part of a record, does not move the current record.
    EXPECT_EQ(dbf_current_record(table), 3u);
    EXPECT_EQ(dbf_goto(table, 6), DBF_BAD_RECORD);
    // Having met the end of the file must not stop later reads of records that are there.
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
    EXPECT_EQ(field(1), "one" + rep(47, ' '));
    dbf_close(table);
    EXPECT_EQ(file_bytes(), before);

    // The end-of-file mark is one byte, not a record.
    TableLayout mark = three_fields();
    mark.records = {mark.record({"one", "", "T"})};
    // Record 2 would need 92 bytes where one is left.
    mark.record_count = 2;
    ASSERT_EQ(open(mark), DBF_OK);
    EXPECT_EQ(dbf_goto(table, 1), DBF_OK);
    EXPECT_EQ(dbf_goto(table, 2), DBF_READ_FAULT);
    dbf_close(table);

    // A file that ends with its 12 header bytes.
    TableLayout bare;
    // No fields, so no descriptors are looked for and 12 bytes are enough to open; eleven are
    // refused in MalformedFilesAreNotDbase. The missing record shows only when it is asked for.
    bare.record_count = 1;
    bare.cut_to = 12;
    ASSERT_EQ(open(bare), DBF_OK);
    EXPECT_EQ(dbf_goto(table, 1), DBF_READ_FAULT);
    dbf_close(table);
}

TEST_F(DbfRead, ClosingATableOnlyReadLeavesItsBytes) {
    TableLayout s = three_fields();
    // The date is impossible and the end mark is missing, so a close that stamped today's date or
    // completed the file would change its bytes.
    s.version = 0x83;
    s.year = 0;
    s.month = 13;
    s.day = 0;
    s.end_mark = false;
    s.records = {s.record({"one", "a", "T"}), s.record({"two", "b", "F"}, '*')};
    const std::string before = s.bytes();
    ASSERT_EQ(open(before), DBF_OK);
    for (std::uint32_t n = 1; n <= 2; ++n) {
        ASSERT_EQ(dbf_goto(table, n), DBF_OK);
        // Field numbers 0 and 4 are outside the table; asking for them must not cause a write
        // either.
        for (int f = 0; f <= 4; ++f) field(f);
    }
    EXPECT_EQ(dbf_close(table), DBF_OK);
    expect_closed();
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(DbfRead, FilesThatCannotBeOpenedForUpdate) {
    dbf_set_path(table, (dir_ / "missing.dbf").string());
    EXPECT_EQ(dbf_open(table), DBF_CANT_OPEN);
    expect_closed();

    // The path exists but names a directory, which must be refused like a missing file.
    std::filesystem::create_directory(dir_ / "dir.dbf");
    dbf_set_path(table, (dir_ / "dir.dbf").string());
    EXPECT_EQ(dbf_open(table), DBF_CANT_OPEN);
    expect_closed();
}

// What a user who may read the table but not write it gets: the table
// reads as usual, every write is refused and the file keeps its bytes.
void check_read_only_table(const std::string& path) {
    // The table at path must hold two records, "one" and "two", the second deleted. The function
    // returns void because the ASSERT macros leave it with a plain return; a fatal failure here
    // does not end the calling test.
    DbfTable t;
    dbf_set_path(t, path);
    ASSERT_EQ(dbf_open(t), DBF_OK);
    EXPECT_TRUE(dbf_is_read_only(t));
    EXPECT_EQ(dbf_state(t), TABLE_OPEN);
    ASSERT_EQ(dbf_goto(t, 2), DBF_OK);
    EXPECT_EQ(dbf_field_view(t, 1), test_support::padded("two", 50));
    EXPECT_TRUE(dbf_is_deleted(t));
    // The record buffer may change; the file may not.
    EXPECT_EQ(dbf_put_field(t, 1, rep(50, 'w').c_str()), 50);
    EXPECT_EQ(dbf_set_deleted(t, false), DBF_OK);
    // The refusal comes when the file would be written, not when the buffer is changed.
    EXPECT_EQ(dbf_write(t, 2), DBF_WRITE_FAULT);
    EXPECT_EQ(dbf_write(t, 0), DBF_WRITE_FAULT);
    EXPECT_EQ(dbf_append(t), DBF_WRITE_FAULT);
    // A refused append must not count its record, and the table stays open and usable.
    EXPECT_EQ(dbf_record_count(t), 2u);
    EXPECT_EQ(dbf_state(t), TABLE_OPEN);
    ASSERT_EQ(dbf_goto(t, 1), DBF_OK);
    EXPECT_EQ(dbf_field_view(t, 1), test_support::padded("one", 50));
    EXPECT_EQ(dbf_close(t), DBF_OK);
    // The read-only mark belongs to the open file and goes with it at close.
    EXPECT_FALSE(dbf_is_read_only(t));
}

// Root reads and writes any file, so under root the case is played by this
// same test program run again as the user nobody.
TEST_F(DbfRead, ReadOnlyFileIsReadAndNeverWritten) {
    // Set only for the second run, which then checks the table its parent prepared and makes none
    // of its own.
    if (const char* path = std::getenv("QUENDAL_READ_ONLY_TABLE")) {
        check_read_only_table(path);
        return;
    }
    TableLayout s = three_fields();
    s.records = {s.record({"one", "a", "T"}), s.record({"two", "b", "F"}, '*')};
    const std::string before = s.bytes();
    test_support::write_file(path_, before);
    // Permissions are changed after the file is written, since its owner could not open it for
    // writing afterwards.
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    // The user nobody needs search permission on the directory to reach the table and the program
    // copy in it.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    if (geteuid() != 0) {
        check_read_only_table(path_.string());
    } else {
        // /proc/self/exe is a link to the program now running, so the second run uses the same
        // build of the tests.
        const std::string self = e2e::runnable_copy(
            std::filesystem::read_symlink("/proc/self/exe").string(), dir_.path());
        // The env command passes the table's path to the child, and the filter limits the child to
        // this one test, which finds the variable and takes the short way at the top.
        const auto r =
            e2e::run_unprivileged({"env", "QUENDAL_READ_ONLY_TABLE=" + path_.string(), self,
                                   "--gtest_filter=DbfRead.ReadOnlyFileIsReadAndNeverWritten"},
                                  dir_.path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // An exit status of 0 does not prove that a test ran, as a filter that matches nothing can
        // also end that way; the summary line does.
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    }
    // Compared by the parent after either way of running, so it covers writes by the child too.
    EXPECT_EQ(file_bytes(), before);
}

// A closed table, one whose open failed (its header may still hold a record
// count) and one never opened: every call returns, none reaches a stream.
TEST_F(DbfRead, CallsOnATableThatIsNotOpenReturnAStatus) {
    TableLayout good = three_fields();
    good.records = {good.record({"one", "a", "T"}), good.record({"two", "b", "F"})};
    TableLayout bad_version = good;
    bad_version.version = 0x43;
    TableLayout cut = good;
    // The file ends 8 bytes into the second descriptor, after a header that is valid and says two
    // records.
    cut.cut_to = 32 + 40;
    const struct {
        const char* name;
        std::string bytes;  // empty: the table is never opened
        TableStatus opened;
    } cases[] = {{"closed", good.bytes(), DBF_OK},
                 {"not dBASE", bad_version.bytes(), DBF_NOT_DBASE},
                 {"descriptors cut", cut.bytes(), DBF_NOT_DBASE},
                 {"never opened", "", DBF_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per case, so nothing of an earlier table remains, above all in the case
        // that is never opened.
        table = DbfTable{};
        if (!c.bytes.empty()) {
            ASSERT_EQ(open(c.bytes), c.opened);
            if (c.opened == DBF_OK) {
                ASSERT_EQ(dbf_close(table), DBF_OK);
            }
        }
        for (std::uint32_t n : {0u, 1u, 2u, 3u}) {
            // Being closed is tested ahead of the number: even 0 and 3, outside the two records,
            // give a read fault and not DBF_BAD_RECORD.
            EXPECT_EQ(dbf_goto(table, n), DBF_READ_FAULT);
            EXPECT_EQ(dbf_write(table, n), DBF_WRITE_FAULT);
        }
        EXPECT_EQ(dbf_append(table), DBF_WRITE_FAULT);
        // Blanking reports success though there is no record to fill, while putting a field
        // reports 0 bytes.
        EXPECT_EQ(dbf_blank(table), DBF_OK);
        EXPECT_EQ(dbf_put_field(table, 1, rep(50, 'x').c_str()), 0);
        EXPECT_EQ(field(1), "");
        EXPECT_TRUE(dbf_field_view(table, 1).empty());
        // Old contents show whether the calls clear the text when they fail.
        std::string text = "stale";
        EXPECT_EQ(dbf_get_text(table, 1, text), 0);
        EXPECT_EQ(dbf_get_memo(table, 1, text), DBF_NOT_MEMO);
        EXPECT_EQ(text, "");
        EXPECT_EQ(dbf_set_deleted(table, true), DBF_WRITE_FAULT);
        EXPECT_FALSE(dbf_is_deleted(table));
        DbfTable target;
        dbf_set_path(target, (dir_ / "target.dbf").string());
        // Without an open source there is no structure to copy; the refusal has to come before the
        // target file is made.
        EXPECT_EQ(dbf_create_like(table, target), DBF_CANT_OPEN);
        EXPECT_FALSE(std::filesystem::exists(dbf_path(target)));
        // Closing a table that is not open is no error, so callers may close without asking for
        // the state first.
        EXPECT_EQ(dbf_close(table), DBF_OK);
        expect_closed();
        if (!c.bytes.empty()) {
            EXPECT_EQ(file_bytes(), c.bytes);
        } else {
            // Given no path, there is nothing to open; its facts are nothing.
            EXPECT_EQ(dbf_open(table), DBF_CANT_OPEN);
            EXPECT_EQ(dbf_path(table), "");
            EXPECT_EQ(dbf_memo_path(table), "");
            EXPECT_EQ(dbf_record_count(table), 0u);
            EXPECT_EQ(dbf_record_length(table), 0u);
            EXPECT_EQ(dbf_field_count(table), 0);
            EXPECT_EQ(dbf_current_record(table), 0u);
            EXPECT_FALSE(dbf_is_read_only(table));
            EXPECT_FALSE(dbf_is_table_file(table, (dir_ / "target.dbf").string()));
            // Starts at 7 because the call must set the count to 0 on failure, not leave it as it
            // was.
            std::uint32_t got = 7;
            std::uint8_t none = 0;
            EXPECT_EQ(dbf_read_records(table, 1, 1, &none, got), DBF_READ_FAULT);
            EXPECT_EQ(got, 0u);
        }
    }
}

// Opening again over an open table would lose its stream; a new path for
// it would make its memo file and dbf_is_table_file name another file.
TEST_F(DbfRead, OpenTableIsNotOpenedAgain) {
    TableLayout s = three_fields();
    s.records = {s.record({"one", "a", "T"})};
    // The two files have the same structure and differ in their first record, so the text read
    // tells which file the table is using.
    const std::string other = (dir_ / "other.dbf").string();
    TableLayout o = three_fields();
    o.records = {o.record({"other", "b", "F"})};
    test_support::write_file(other, o.bytes());
    ASSERT_EQ(open(s), DBF_OK);
    EXPECT_EQ(dbf_open(table), DBF_CANT_OPEN);
    // Giving another path with the open must be refused as well, and without storing that path.
    EXPECT_EQ(dbf_open(table, other), DBF_CANT_OPEN);
    EXPECT_EQ(dbf_set_path(table, other), DBF_CANT_OPEN);
    EXPECT_EQ(dbf_path(table), path_.string());
    EXPECT_EQ(dbf_state(table), TABLE_OPEN);
    // The refused calls must leave the first stream working, not just the state and path
    // unchanged.
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
    EXPECT_EQ(field(1), test_support::padded("one", 50));
    EXPECT_EQ(dbf_close(table), DBF_OK);
    // Closed, it takes the new path.
    ASSERT_EQ(dbf_open(table, other), DBF_OK);
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
    EXPECT_EQ(field(1), test_support::padded("other", 50));
    EXPECT_EQ(dbf_close(table), DBF_OK);
}

}  // namespace
