// The write side of the table module: the bytes it creates, writes in place
// and appends, what it refuses, and that no failed write passes silently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::TableLayout;
using test_support::TempDir;
namespace fs = std::filesystem;

// Three fields of 20, 5 and 1 bytes: a 129-byte header, 27-byte records.
TableLayout three_fields(std::vector<std::vector<std::string>> rows = {}) {
    TableLayout layout = test_support::foreign_layout();
    layout.fields = {{"NAME", 'C', 20}, {"CODE", 'C', 5}, {"USE", 'L', 1}};
    // The layout renders each row itself, so the fields above have to be in place before the first
    // row is added.
    for (const auto& row : rows) layout.records.push_back(layout.record(row));
    return layout;
}

// Tests count on these places: "second" with B22 is record 2, and A1, the code of record 1, is
// looked for again after that record is written over another.
const std::vector<std::vector<std::string>> kRows = {
    {"first", "A1", "T"}, {"second", "B22", "F"}, {"third", "C333", "?"}};

// The header, reserved bytes, descriptors and terminator that creating
// like three_fields() must give: the source's version, date and language
// driver byte, no records, and each descriptor's bytes 12-13 holding the
// field's offset.
Bytes created_header(const TableLayout& source, std::array<std::uint8_t, 3> date,
                     std::uint32_t count) {
    TableLayout layout = source;
    layout.set_date(date);
    // The blank records are there only so that the header carries their count; the resize below
    // cuts their bytes off again.
    layout.records.assign(count, std::string(source.record_size(), ' '));
    Bytes b = test_support::to_bytes(layout.bytes());
    // 129 is 32 + 3 * 32 + 1, so this helper serves layouts of exactly three fields.
    b.resize(129);
    // Offsets count from the start of the record, whose byte 0 is the deletion flag, so the first
    // field is at 1. Widths of 20, 5 and 1 give the offsets 1, 21 and 26.
    unsigned at = 1;
    for (std::size_t i = 0; i < source.fields.size(); ++i) {
        test_support::put_le(b, 32 + 32 * i + 12, at, 2);
        at += source.fields[i].length;
    }
    return b;
}

// The date is in header bytes 1 to 3, year first, right after the version byte.
Bytes with_date(Bytes b, std::array<std::uint8_t, 3> date) {
    std::copy(date.begin(), date.end(), b.begin() + 1);
    return b;
}

// The file as the close of a changed table leaves it, dated at one of the
// two days a test that runs over midnight can see.
void expect_closed_today(const Bytes& actual, const Bytes& expected_but_date,
                         std::array<std::uint8_t, 3> before) {
    // The caller must take its date before the close, and this one is taken after it, so the stamp
    // has to equal one of the two. When neither fits, the failure shows the difference from the
    // later day.
    const auto after = test_support::today();
    if (actual == with_date(expected_but_date, before)) return;
    EXPECT_EQ(actual, with_date(expected_but_date, after));
}

// Gives each test its own directory. Tables local to a test body are destroyed before the fixture,
// so their files are let go before the directory is removed.
class TableWrite : public ::testing::Test {
  protected:
    // Writes layout to name in the temp dir and opens it.
    DbfTable open_table(const TableLayout& layout, const std::string& name = "source.dbf") {
        // Any file already under this name is replaced. The check below is EXPECT and not ASSERT
        // because a fatal assertion can only return from a void function.
        test_support::write_file(dir / name, test_support::to_bytes(layout.bytes()));
        DbfTable t;
        dbf_set_path(t, (dir / name).string());
        EXPECT_EQ(dbf_open(t), DBF_OK);
        return t;
    }
    // The text comes back at the field's full width, blanks included, so expected values have to
    // be padded too.
    std::string field(const DbfTable& t, int n) {
        char out[DBF_TEXT_SIZE];
        dbf_get_field(t, n, out);
        return out;
    }
    TempDir dir;
};

// The second pass creates over the new.dbf that the first one closed. That file was 130 bytes
// long, so finding just the 129-byte header shows that the old contents were dropped.
TEST_F(TableWrite, CreateLikeWritesHeaderOnlyAndCloseAddsDateAndEndMark) {
    for (std::uint8_t version : {0x03, 0x83}) {
        SCOPED_TRACE(static_cast<int>(version));
        TableLayout layout = three_fields(kRows);
        layout.version = version;
        DbfTable source = open_table(layout);
        DbfTable target;
        dbf_set_path(target, (dir / "new.dbf").string());
        ASSERT_EQ(dbf_create_like(source, target), DBF_OK);

        EXPECT_EQ(dbf_state(target), TABLE_CHANGED);
        EXPECT_EQ(dbf_field_count(target), 3);
        EXPECT_EQ(dbf_current_record(target), 0u);
        EXPECT_EQ(dbf_record_count(target), 0u);
        EXPECT_EQ(dbf_record_length(target), 27u);
        EXPECT_TRUE(test_support::has_file(target));
        const Bytes header = created_header(layout, layout.date(), 0);
        // Read while the target is still open: the header has to be in the file by the time the
        // create returns, still with the source's date and with no end mark.
        EXPECT_EQ(test_support::read_bytes(dir / "new.dbf"), header);

        const auto before = test_support::today();
        EXPECT_EQ(dbf_close(target), DBF_OK);
        EXPECT_EQ(dbf_state(target), TABLE_CLOSED);
        Bytes expected = header;
        expected.push_back(0x1A);
        expect_closed_today(test_support::read_bytes(dir / "new.dbf"), expected, before);
        dbf_close(source);
    }
}

TEST_F(TableWrite, BlankPutAppendTwiceThenClose) {
    const TableLayout layout = three_fields(kRows);
    DbfTable source = open_table(layout);
    DbfTable t;
    dbf_set_path(t, (dir / "new.dbf").string());
    ASSERT_EQ(dbf_create_like(source, t), DBF_OK);

    EXPECT_EQ(dbf_blank(t), DBF_OK);
    // All 27 bytes are blank, the deletion flag among them, so a blanked record is also one not
    // marked deleted.
    EXPECT_EQ(test_support::record_bytes(t), Bytes(27, ' '));
    // Each value is passed padded to its field's width, and the result is the number of bytes put:
    // 20, 5 and 1 here.
    EXPECT_EQ(dbf_put_field(t, 1, test_support::padded("alpha", 20).c_str()), 20);
    EXPECT_EQ(dbf_put_field(t, 2, "x1   "), 5);
    EXPECT_EQ(dbf_put_field(t, 3, "T"), 1);
    ASSERT_EQ(dbf_append(t), DBF_OK);
    EXPECT_EQ(dbf_current_record(t), 1u);
    // An append leaves the record buffer as it was. Without this blank the second record would
    // carry over "alpha" and "T" from the first.
    dbf_blank(t);
    dbf_put_field(t, 2, "yy   ");
    ASSERT_EQ(dbf_append(t), DBF_OK);
    EXPECT_EQ(dbf_current_record(t), 2u);
    EXPECT_EQ(dbf_record_count(t), 2u);

    const auto before = test_support::today();
    ASSERT_EQ(dbf_close(t), DBF_OK);
    Bytes expected = created_header(layout, layout.date(), 2);
    // Values left out stand for blank fields: the second record has only its code.
    for (const std::string& r : {layout.record({"alpha", "x1", "T"}), layout.record({"", "yy"})})
        expected.insert(expected.end(), r.begin(), r.end());
    expected.push_back(0x1A);
    expect_closed_today(test_support::read_bytes(dir / "new.dbf"), expected, before);
    dbf_close(source);
}

// A table from a list of fields, byte for byte: version 3, the fields' names,
// types, widths and decimals, offsets in bytes 12-13, records that carry
// the deletion mark given them.
TEST_F(TableWrite, CreateFromFieldList) {
    const DbfFieldSpec fields[] = {{"NAME", 'C', 20, 0}, {"PRICE", 'N', 8, 2}, {"USE", 'L', 1, 0}};
    DbfTable t;
    dbf_set_path(t, (dir / "new.dbf").string());
    ASSERT_EQ(dbf_create(t, fields, 3), DBF_OK);
    EXPECT_EQ(dbf_state(t), TABLE_CHANGED);
    EXPECT_EQ(dbf_field_count(t), 3);
    // 1 for the deletion flag, then 20 + 8 + 1.
    EXPECT_EQ(dbf_record_length(t), 30);
    dbf_blank(t);
    dbf_put_field(t, 1, test_support::padded("kept", 20).c_str());
    dbf_put_field(t, 2, "    1.25");
    dbf_put_field(t, 3, "T");
    ASSERT_EQ(dbf_append(t), DBF_OK);
    // One buffer serves three writes. Record 1 is appended unmarked, the same bytes with the mark
    // become record 2, and record 1 is then rewritten with the mark taken off. In the file only
    // record 2 may carry the '*'.
    ASSERT_EQ(dbf_set_deleted(t, true), DBF_OK);
    EXPECT_TRUE(dbf_is_deleted(t));
    ASSERT_EQ(dbf_append(t), DBF_OK);
    ASSERT_EQ(dbf_set_deleted(t, false), DBF_OK);
    EXPECT_FALSE(dbf_is_deleted(t));
    ASSERT_EQ(dbf_write(t, 1), DBF_OK);
    const auto before = test_support::today();
    ASSERT_EQ(dbf_close(t), DBF_OK);

    // Built by hand and not through a layout, so that decimals and offsets are checked as plain
    // bytes. Bytes 4 to 7 hold the record count, 8 and 9 the header length, 10 and 11 the record
    // length; the date is left for expect_closed_today to fill in.
    Bytes expected(32, 0);
    expected[0] = 0x03;
    test_support::put_le(expected, 4, 2, 4);
    test_support::put_le(expected, 8, 129, 2);
    test_support::put_le(expected, 10, 30, 2);
    // Offsets again start behind the deletion flag: 1, 21 and 29 for widths of 20, 8 and 1.
    unsigned at = 1;
    for (const DbfFieldSpec& f : fields) {
        Bytes d(32, 0);
        std::copy(f.name.begin(), f.name.end(), d.begin());
        d[11] = static_cast<std::uint8_t>(f.type);
        test_support::put_le(d, 12, at, 2);
        d[16] = f.width;
        d[17] = f.decimals;
        at += f.width;
        expected.insert(expected.end(), d.begin(), d.end());
    }
    expected.push_back(0x0D);
    const std::string record = test_support::padded("kept", 20) + "    1.25T";
    for (char flag : {' ', '*'}) {
        expected.push_back(static_cast<std::uint8_t>(flag));
        expected.insert(expected.end(), record.begin(), record.end());
    }
    expected.push_back(0x1A);
    expect_closed_today(test_support::read_bytes(dir / "new.dbf"), expected, before);
}

TEST_F(TableWrite, CreateRefusesBadFieldLists) {
    const std::vector<DbfFieldSpec> many(256, DbfFieldSpec{"F", 'C', 1, 0});
    // The first entry is good, so the check has to go on past it to find the bad one.
    const DbfFieldSpec empty_name[] = {{"A", 'C', 1, 0}, {"", 'C', 1, 0}};
    const DbfFieldSpec long_name[] = {{"ELEVEN_LONG", 'C', 1, 0}};
    // The length is given because a view made from the bare literal would end at the NUL and be
    // the valid name "A".
    const DbfFieldSpec nul_name[] = {{std::string_view("A\0B", 3), 'C', 1, 0}};
    // Read back, the decimals would widen the field past the record.
    const DbfFieldSpec c_decimals[] = {{"PRICE", 'C', 10, 2}, {"NAME", 'C', 5, 0}};
    // The first two cases share one list of sound fields and differ only in the count, so the
    // count alone is what gets them refused: 0 is too few and 256 one too many.
    const struct {
        const char* name;
        const DbfFieldSpec* fields;
        std::size_t count;
    } cases[] = {{"no fields", many.data(), 0},
                 {"256 fields", many.data(), 256},
                 {"null list", nullptr, 1},
                 {"empty name", empty_name, 2},
                 {"11-byte name", long_name, 1},
                 {"NUL in name", nul_name, 1},
                 {"C field with decimals", c_decimals, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbfTable t;
        dbf_set_path(t, (dir / "bad.dbf").string());
        EXPECT_EQ(dbf_create(t, c.fields, c.count), DBF_BAD_FIELD);
        EXPECT_EQ(dbf_state(t), TABLE_CLOSED);
        // A refused list must not leave an empty or half-made file behind.
        EXPECT_FALSE(fs::exists(dir / "bad.dbf"));
    }
    // The widest table there is: 255 fields of 254 bytes.
    std::vector<std::string> names;
    // The specs only view their names, so the strings must outlive them and stay where they are.
    // That is why all names are pushed before the first spec is made: a vector that grows moves
    // its strings.
    for (int i = 1; i <= 255; ++i) names.push_back("WIDE" + std::to_string(i));
    std::vector<DbfFieldSpec> widest;
    for (const std::string& name : names) widest.push_back({name, 'C', 254, 0});
    DbfTable t;
    dbf_set_path(t, (dir / "widest.dbf").string());
    ASSERT_EQ(dbf_create(t, widest.data(), widest.size()), DBF_OK);
    // 64771, which still fits the header's two-byte record length.
    EXPECT_EQ(dbf_record_length(t), 1 + 255 * 254);
    EXPECT_EQ(dbf_create(t, widest.data(), 1), DBF_CANT_OPEN);  // still open
    ASSERT_EQ(dbf_close(t), DBF_OK);
    // The refused create with one field must not have touched the open file: its size is still
    // that of a header with 255 descriptors, 8193 bytes, and the end mark.
    EXPECT_EQ(fs::file_size(dir / "widest.dbf"), 33u + 32u * 255u + 1u);
}

// Every status has its own text, and an unknown one a text too.
TEST(TableStatusText, EveryStatusHasAText) {
    // Kept by hand: a status added to the module is checked only once it is added here as well.
    const TableStatus all[] = {DBF_OK,
                               DBF_CANT_OPEN,
                               DBF_NO_MEMORY,
                               DBF_NOT_DBASE,
                               DBF_WRITE_FAULT,
                               DBF_READ_FAULT,
                               DBF_BAD_RECORD,
                               DBF_BAD_FIELD,
                               DBF_NO_MEMO_FILE,
                               DBF_BAD_MEMO,
                               DBF_NOT_MEMO,
                               DBF_FORM_NOT_WRITTEN,
                               DBF_NOT_BLOCK_NUMBER,
                               DBF_MEMO_TOO_LONG,
                               DBF_TEXT_CUT,
                               DBF_BAD_VALUE,
                               DBF_USE_PUT_MEMO};
    std::vector<std::string> texts;
    for (TableStatus s : all) texts.emplace_back(dbf_strerror(s));
    // The text for an unknown status joins the list, so it must also differ from that of every
    // listed status.
    const std::string unknown = dbf_strerror(static_cast<TableStatus>(12345));
    texts.push_back(unknown);
    for (const std::string& t : texts) EXPECT_FALSE(t.empty());
    // Sorting brings equal texts together, so a single look at neighbours finds any duplicate.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
    EXPECT_EQ(unknown, "unknown table status");
}

TEST_F(TableWrite, PutFieldWritesOnlyInsideItsFieldAndTheRecord) {
    TableLayout layout = test_support::foreign_layout();
    // Field 3 runs past the 12-byte record, field 4 starts beyond it.
    layout.fields = {{"A", 'C', 4}, {"EMPTY", 'C', 0}, {"B", 'C', 10}, {"C", 'C', 3}};
    // Shorter than the 18 bytes the fields add up to. A takes bytes 1 to 4, B would take 5 to 14
    // but only 5 to 11 exist, and C would start at 15.
    layout.record_length = 12;
    layout.records = {std::string(12, '.')};
    DbfTable t = open_table(layout);
    ASSERT_EQ(dbf_goto(t, 1), DBF_OK);
    const Bytes untouched = test_support::record_bytes(t);
    const char* data = "0123456789ABCDEF";

    // Valid numbers are 1 to 4. 65537 is 65536 + 1, so a number cut down to 16 bits would wrongly
    // reach field 1.
    for (int n : {0, -1, 5, 32767, 65537}) {
        EXPECT_EQ(dbf_put_field(t, n, data), 0) << n;
        EXPECT_EQ(test_support::record_bytes(t), untouched) << n;
    }
    EXPECT_EQ(dbf_put_field(t, 2, data), 0);
    EXPECT_EQ(test_support::record_bytes(t), untouched);

    EXPECT_EQ(dbf_put_field(t, 1, data), 4);
    EXPECT_EQ(test_support::record_text(t), ".0123.......");
    // The result is the field's width, 10, though only the 7 bytes that lie inside the record are
    // stored. A caller can't tell from it that a value was cut.
    EXPECT_EQ(dbf_put_field(t, 3, data), 10);
    EXPECT_EQ(test_support::record_text(t), ".01230123456");
    // C lies wholly outside the record: its width is still returned, and no byte changes.
    EXPECT_EQ(dbf_put_field(t, 4, data), 3);
    EXPECT_EQ(test_support::record_text(t), ".01230123456");
    // Putting fields changes the buffer alone; the table counts as changed only once a record is
    // written.
    EXPECT_EQ(dbf_state(t), TABLE_OPEN);

    dbf_close(t);
    EXPECT_EQ(dbf_put_field(t, 1, data), 0);
}

TEST_F(TableWrite, WriteOutsideTheRecordsChangesNothing) {
    const TableLayout layout = three_fields(kRows);
    const Bytes original = test_support::to_bytes(layout.bytes());
    DbfTable t = open_table(layout);
    ASSERT_EQ(dbf_goto(t, 2), DBF_OK);
    // Makes the buffer differ from the file, so that a write landing anywhere would show in the
    // final comparison.
    dbf_blank(t);
    // One past the last of the three records. A refused write also leaves the current record where
    // it was.
    EXPECT_EQ(dbf_write(t, 4), DBF_BAD_RECORD);
    EXPECT_EQ(dbf_current_record(t), 2u);
    // Record 0 is accepted but nothing is written: the table only moves to no current record and
    // stays unchanged, so the close stamps no date and the file keeps its bytes.
    EXPECT_EQ(dbf_write(t, 0), DBF_OK);
    EXPECT_EQ(dbf_current_record(t), 0u);
    EXPECT_EQ(dbf_state(t), TABLE_OPEN);
    EXPECT_EQ(dbf_close(t), DBF_OK);
    EXPECT_EQ(test_support::read_bytes(dir / "source.dbf"), original);
}

TEST_F(TableWrite, RewriteInPlaceStampsDateAndAddsEndMark) {
    for (bool end_mark : {true, false}) {
        SCOPED_TRACE(end_mark);
        TableLayout layout = three_fields(kRows);
        layout.end_mark = end_mark;
        DbfTable t = open_table(layout);
        ASSERT_EQ(dbf_goto(t, 2), DBF_OK);
        dbf_put_field(t, 1, test_support::padded("changed", 20).c_str());
        ASSERT_EQ(dbf_write(t, 2), DBF_OK);
        EXPECT_EQ(dbf_current_record(t), 2u);
        EXPECT_EQ(dbf_state(t), TABLE_CHANGED);
        const auto before = test_support::today();
        ASSERT_EQ(dbf_close(t), DBF_OK);

        TableLayout changed = layout;
        changed.records[1] = layout.record({"changed", "B22", "F"});
        Bytes expected = test_support::to_bytes(changed.bytes());
        // The close adds a mark whether or not one is there: the file that had one ends in two,
        // the file without ends in one.
        expected.push_back(0x1A);
        expect_closed_today(test_support::read_bytes(dir / "source.dbf"), expected, before);
    }
}

TEST_F(TableWrite, ReadsAndWritesAlternateOnOneTable) {
    const TableLayout layout = three_fields(kRows);
    DbfTable t = open_table(layout);
    ASSERT_EQ(dbf_goto(t, 1), DBF_OK);
    dbf_put_field(t, 1, test_support::padded("one on three", 20).c_str());
    // Writes the buffer read from record 1 over record 3 and makes 3 the current record. The reads
    // that follow must find their own places again after the write.
    ASSERT_EQ(dbf_write(t, 3), DBF_OK);
    ASSERT_EQ(dbf_goto(t, 2), DBF_OK);
    EXPECT_EQ(field(t, 1), test_support::padded("second", 20));
    ASSERT_EQ(dbf_goto(t, 3), DBF_OK);
    EXPECT_EQ(field(t, 1), test_support::padded("one on three", 20));
    // The code is that of record 1, not C333: a write stores the whole buffer, not just the field
    // that was put.
    EXPECT_EQ(field(t, 2), "A1   ");
    dbf_put_field(t, 2, "new  ");
    // The buffer still holds record 3, so the new record 4 is "one on three", "new", "T".
    ASSERT_EQ(dbf_append(t), DBF_OK);
    EXPECT_EQ(dbf_record_count(t), 4u);
    ASSERT_EQ(dbf_goto(t, 1), DBF_OK);
    EXPECT_EQ(field(t, 1), test_support::padded("first", 20));
    ASSERT_EQ(dbf_goto(t, 4), DBF_OK);
    EXPECT_EQ(field(t, 2), "new  ");
    dbf_put_field(t, 3, "F");
    // Record 4 with its last field now F goes over record 1, which completes the three changed
    // records expected below.
    ASSERT_EQ(dbf_write(t, 1), DBF_OK);
    ASSERT_EQ(dbf_close(t), DBF_OK);

    TableLayout expected = layout;
    expected.records = {layout.record({"one on three", "new", "F"}), layout.records[1],
                        layout.record({"one on three", "A1", "T"}),
                        layout.record({"one on three", "new", "T"})};
    // The old end mark was overwritten by the appended record; only the
    // date differs from a file written whole.
    Bytes b = test_support::read_bytes(dir / "source.dbf");
    // With the date zeroed on both sides the comparison doesn't depend on the day the test runs.
    std::fill(b.begin() + 1, b.begin() + 4, 0);
    EXPECT_EQ(b, with_date(test_support::to_bytes(expected.bytes()), {0, 0, 0}));
}

TEST_F(TableWrite, CreateLikeRefusesWithoutTouchingAnything) {
    DbfTable closed;
    DbfTable target;
    dbf_set_path(target, (dir / "new.dbf").string());
    EXPECT_EQ(dbf_create_like(closed, target), DBF_CANT_OPEN);
    EXPECT_FALSE(fs::exists(dir / "new.dbf"));
    EXPECT_EQ(dbf_state(target), TABLE_CLOSED);

    const TableLayout layout = three_fields(kRows);
    const Bytes original = test_support::to_bytes(layout.bytes());
    DbfTable source = open_table(layout);

    // The directory "missing" is never made, so the file can't be created. The target must then
    // show nothing of the source's fields, though the source itself was fit to copy.
    dbf_set_path(target, (dir / "missing/new.dbf").string());
    EXPECT_EQ(dbf_create_like(source, target), DBF_CANT_OPEN);
    EXPECT_EQ(dbf_state(target), TABLE_CLOSED);
    EXPECT_FALSE(test_support::has_file(target));
    EXPECT_EQ(dbf_field_count(target), 0);
    EXPECT_EQ(dbf_field_type(target, 1), 0);

    // A target that still has a table open is not overwritten behind its back.
    DbfTable other = open_table(layout, "other.dbf");
    // Names a new file while other.dbf is still open in this table. The create has to go by the
    // open state and refuse, making no new.dbf.
    dbf_set_path(other, (dir / "new.dbf").string());
    EXPECT_EQ(dbf_create_like(source, other), DBF_CANT_OPEN);
    EXPECT_EQ(dbf_state(other), TABLE_OPEN);
    EXPECT_FALSE(fs::exists(dir / "new.dbf"));
    dbf_close(other);
    // Compared after the close, because a table wrongly marked as changed would get its date and
    // end mark only then.
    EXPECT_EQ(test_support::read_bytes(dir / "other.dbf"), original);
    EXPECT_EQ(dbf_create_like(source, source), DBF_CANT_OPEN);
    EXPECT_EQ(dbf_state(source), TABLE_OPEN);
    dbf_close(source);
}

// Emptying the target must never empty the source, whatever name reaches it.
TEST_F(TableWrite, CreateLikeOntoTheSourcesOwnFileIsRefused) {
    const TableLayout layout = three_fields(kRows);
    const Bytes original = test_support::to_bytes(layout.bytes());
    // Needed for the name sub/../source.dbf below: the system resolves it only if "sub" exists.
    fs::create_directory(dir.path() / "sub");
    DbfTable source = open_table(layout);
    // A hard link has a path of its own with nothing in it that leads to source.dbf, so comparing
    // names, even resolved ones, can't catch it; only the identity of the file can. The links are
    // made after open_table because that is what writes the file they point to.
    fs::create_hard_link(dir / "source.dbf", dir / "hard.dbf");
    fs::create_symlink(dir / "source.dbf", dir / "soft.dbf");
    fs::create_symlink("soft.dbf", dir / "soft2.dbf");

    for (const std::string& name :
         std::vector<std::string>{dir / "source.dbf", dir / "sub/../source.dbf",
                                  (dir.path() / "." / "source.dbf").string(), dir / "hard.dbf",
                                  dir / "soft.dbf", dir / "soft2.dbf"}) {
        SCOPED_TRACE(name);
        DbfTable target;
        dbf_set_path(target, name);
        EXPECT_EQ(dbf_create_like(source, target), DBF_CANT_OPEN);
        EXPECT_EQ(dbf_state(target), TABLE_CLOSED);
        EXPECT_FALSE(test_support::has_file(target));
        EXPECT_EQ(test_support::read_bytes(dir / "source.dbf"), original);
    }
    // The refusals must leave the source usable as well as whole: it still reads from its file,
    // and its close has nothing to write.
    ASSERT_EQ(dbf_goto(source, 3), DBF_OK);
    EXPECT_EQ(field(source, 1), test_support::padded("third", 20));
    EXPECT_EQ(dbf_close(source), DBF_OK);
    EXPECT_EQ(test_support::read_bytes(dir / "source.dbf"), original);
}

// dBASE IV's empty memo file names its table: the stem of the file name,
// 8 bytes at most, by the module's one rule for names.
TEST_F(TableWrite, CreatedDbase4MemoFileNamesItsTable) {
    TableLayout layout = three_fields();
    layout.version = 0x8B;
    // Only the source's .dbf is written, with no memo file beside it; opening it and creating from
    // it have to work all the same.
    layout.fields[1] = {"NOTE", 'M', 10};
    DbfTable source = open_table(layout);
    // A dot in a directory name starts no extension, nor does a dot that opens the file name, so
    // those two targets get .dbt added at the end. Elsewhere the extension is replaced, in
    // capitals where the name is in capitals. LONGERNAME is cut to its first 8 bytes.
    const struct {
        const char* target;
        const char* memo;
        const char* name;  // bytes 8 to 15, NULs after it
    } cases[] = {
        {"made.dbf", "made.dbt", "made"},
        {"d.v2/made", "d.v2/made.dbt", "made"},
        {"LONGERNAME.DBF", "LONGERNAME.DBT", "LONGERNA"},
        {"MADE.1", "MADE.DBT", "MADE"},
        {".dbf", ".dbf.dbt", ".dbf"},
    };
    fs::create_directory(dir / "d.v2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        DbfTable t;
        ASSERT_EQ(dbf_set_path(t, (dir / c.target).string()), DBF_OK);
        ASSERT_EQ(dbf_create_like(source, t), DBF_OK);
        EXPECT_EQ(dbf_memo_path(t), (dir / c.memo).string());
        EXPECT_EQ(dbf_close(t), DBF_OK);
        const Bytes memo = test_support::read_bytes(dir / c.memo);
        ASSERT_EQ(memo.size(), 512u);
        std::string name(c.name);
        // Padded with NULs so the comparison covers all 8 bytes and would show anything left
        // behind a short name.
        name.resize(8, '\0');
        EXPECT_EQ(std::string(memo.begin() + 8, memo.begin() + 16), name);
    }
    dbf_close(source);
}

// The descriptor this process has open on the file at path, or -1: the
// table's own, as nothing else here keeps the file open.
int fd_of(const fs::path& path) {
    // Matches by device and inode, not by name, so any path that leads to the file will do. A file
    // that doesn't exist gives -1 as well.
    struct stat file;
    if (stat(path.c_str(), &file) != 0) return -1;
    // Starts past the three standard streams. fstat fails on numbers that aren't open, which skips
    // them; a descriptor of 1024 or more would not be found.
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat open_file;
        if (fstat(fd, &open_file) == 0 && open_file.st_dev == file.st_dev &&
            open_file.st_ino == file.st_ino)
            return fd;
    }
    return -1;
}

// Puts /dev/full under an open descriptor: every later write to it fails as
// on a full disk, until lift() puts the table's own file back.
class FullDisk {
  public:
    // The table goes on using the same descriptor number and can't see the exchange. The copy in
    // saved_ keeps its real file open for lift(). Given -1 from fd_of, nothing is exchanged and
    // ok() is false, so tests must check it before they rely on the fault.
    explicit FullDisk(int fd) : fd_(fd), saved_(fd < 0 ? -1 : dup(fd)) {
        const int full = open("/dev/full", O_RDWR);
        ok_ = saved_ >= 0 && full >= 0 && dup2(full, fd_) == fd_;
        // The table's number now refers to /dev/full by itself, so this extra descriptor can go.
        if (full >= 0) close(full);
    }
    // Does not put the file back: unless lift() was called, the table's descriptor stays on
    // /dev/full until the table closes it.
    ~FullDisk() {
        if (saved_ >= 0) close(saved_);
    }
    // A copy would close the same saved descriptor a second time.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool ok() const { return ok_; }
    // Call it while the table is still open; after the close the number is free, and this would
    // open it again with no owner.
    void lift() { dup2(saved_, fd_); }

  private:
    int fd_;
    int saved_;
    bool ok_ = false;
};

// Tests of failing writes. Where there is no /dev/full the body is skipped but TearDown still
// runs; closing a table that was never opened is harmless and gives DBF_OK.
class TableWriteFault : public TableWrite {
  protected:
    void SetUp() override {
        if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    }
    DbfTable created() {
        // May be called repeatedly in one test: the new table is moved over the old source, which
        // closes that one, and new.dbf is created afresh.
        source = open_table(three_fields(kRows));
        DbfTable t;
        dbf_set_path(t, (dir / "new.dbf").string());
        EXPECT_EQ(dbf_create_like(source, t), DBF_OK);
        return t;
    }
    void TearDown() override { dbf_close(source); }
    DbfTable source;
};

TEST_F(TableWriteFault, CreateLikeOnFullDevice) {
    // Hides the fixture's member of the same name, which stays closed in this test.
    DbfTable source = open_table(three_fields(kRows));
    DbfTable target;
    dbf_set_path(target, "/dev/full");
    // The device opens without trouble and only the writing of the header fails, hence a write
    // fault and not DBF_CANT_OPEN.
    EXPECT_EQ(dbf_create_like(source, target), DBF_WRITE_FAULT);
    EXPECT_EQ(dbf_state(target), TABLE_CLOSED);
    EXPECT_FALSE(test_support::has_file(target));
    EXPECT_EQ(dbf_field_count(target), 0);
    // The failed create left no open table, so unlike the close after a failed append this one has
    // nothing to report.
    EXPECT_EQ(dbf_close(target), DBF_OK);
    dbf_close(source);
}

TEST_F(TableWriteFault, AppendWriteAndCloseReportTheFullDisk) {
    {
        DbfTable t = created();
        dbf_blank(t);
        // The disk fills only after created() has returned, so the header is already in the real
        // file and the append is the first write to fail.
        FullDisk full(fd_of(dir / "new.dbf"));
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(dbf_append(t), DBF_WRITE_FAULT);
        // A record that did not reach the file must not be counted.
        EXPECT_EQ(dbf_record_count(t), 0u);
        EXPECT_EQ(dbf_close(t), DBF_WRITE_FAULT);
    }
    {
        DbfTable t = created();
        dbf_blank(t);
        ASSERT_EQ(dbf_append(t), DBF_OK);
        FullDisk full(fd_of(dir / "new.dbf"));
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(dbf_write(t, 1), DBF_WRITE_FAULT);
        EXPECT_EQ(dbf_close(t), DBF_WRITE_FAULT);
    }
    {
        // Only the close itself meets the full disk.
        DbfTable t = created();
        dbf_blank(t);
        ASSERT_EQ(dbf_append(t), DBF_OK);
        FullDisk full(fd_of(dir / "new.dbf"));
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(dbf_close(t), DBF_WRITE_FAULT);
        // A close that fails still ends the table's use of the file: the caller gets the fault but
        // has nothing left to close.
        EXPECT_EQ(dbf_state(t), TABLE_CLOSED);
        EXPECT_FALSE(test_support::has_file(t));
    }
}

// A record lost to a failed write stays lost when the disk has room again:
// the close must not call the table whole.
TEST_F(TableWriteFault, CloseRemembersAnEarlierFailedWrite) {
    DbfTable t = created();
    dbf_blank(t);
    FullDisk full(fd_of(dir / "new.dbf"));
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(dbf_append(t), DBF_WRITE_FAULT);
    // From here the close's own writes go to the real file and succeed, so the fault it returns
    // can only be the remembered one.
    full.lift();
    EXPECT_EQ(dbf_close(t), DBF_WRITE_FAULT);
}

// Buffered writes: an append held in the stream's buffer returns DBF_OK,
// and the loss is told by the call that hands it over: the close, or
// dbf_buffer_writes turning the buffering off (and the close after it).
TEST_F(TableWriteFault, BufferedWritesReportTheirLossWhenTheyAreHandedOver) {
    // In the first pass the disk is still full at the close, which meets the loss itself. In the
    // second, turning the buffering off meets it, and the close, with room again, must repeat the
    // fault.
    for (const bool unbuffer_first : {false, true}) {
        SCOPED_TRACE(unbuffer_first);
        DbfTable t = created();
        ASSERT_EQ(dbf_buffer_writes(t, true), DBF_OK);
        dbf_blank(t);
        FullDisk full(fd_of(dir / "new.dbf"));
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(dbf_append(t), DBF_OK);
        if (unbuffer_first) {
            EXPECT_EQ(dbf_buffer_writes(t, false), DBF_WRITE_FAULT);
            full.lift();
        }
        EXPECT_EQ(dbf_close(t), DBF_WRITE_FAULT);
    }
    DbfTable closed;
    // Buffering needs an open file, so a closed table refuses the setting.
    EXPECT_EQ(dbf_buffer_writes(closed, true), DBF_WRITE_FAULT);
}

// A table is moved, never copied: the one moved from reads as closed and
// may be used again; one that goes, or is moved over, while open is closed
// as dbf_close closes it, its file let go and a changed one finished.
TEST_F(TableWrite, TableGoingOutOfScopeOrMovedOverIsClosed) {
    const TableLayout layout = three_fields(kRows);
    DbfTable source = open_table(layout);
    {
        DbfTable t;
        ASSERT_EQ(dbf_set_path(t, (dir / "new.dbf").string()), DBF_OK);
        ASSERT_EQ(dbf_create_like(source, t), DBF_OK);
        dbf_blank(t);
        ASSERT_EQ(dbf_append(t), DBF_OK);
        EXPECT_GE(fd_of(dir / "new.dbf"), 0);
    }
    // The scope's end must have closed the file, and a descriptor still open on it would be found
    // here.
    EXPECT_EQ(fd_of(dir / "new.dbf"), -1);
    const Bytes closed = test_support::read_bytes(dir / "new.dbf");
    ASSERT_EQ(closed.size(), 129u + 27u + 1u);
    EXPECT_EQ(closed[4], 1);  // the record count, written at close
    EXPECT_EQ(closed.back(), 0x1A);

    // The open file goes along to the new table. What the old one answers below is what a table
    // never opened would: no path, no fields, a fault on reading and nothing to close.
    DbfTable moved = std::move(source);
    EXPECT_EQ(dbf_state(source), TABLE_CLOSED);
    EXPECT_EQ(dbf_path(source), "");
    EXPECT_EQ(dbf_field_count(source), 0);
    EXPECT_EQ(dbf_goto(source, 1), DBF_READ_FAULT);
    EXPECT_EQ(dbf_close(source), DBF_OK);
    ASSERT_EQ(dbf_goto(moved, 3), DBF_OK);
    EXPECT_EQ(field(moved, 1), test_support::padded("third", 20));

    // Moved over, the open table goes as if closed; the one moved from can
    // be opened again.
    DbfTable other;
    ASSERT_EQ(dbf_open(other, (dir / "new.dbf").string()), DBF_OK);
    ASSERT_EQ(dbf_goto(other, 1), DBF_OK);
    // Writes the record back as it was, only to mark the table as changed, so that being moved
    // over has to finish the file and not just let it go.
    ASSERT_EQ(dbf_write(other, 1), DBF_OK);
    other = std::move(moved);
    EXPECT_EQ(fd_of(dir / "new.dbf"), -1);
    // The count is now that of source.dbf, which has travelled from source through moved to other.
    EXPECT_EQ(dbf_record_count(other), 3u);
    ASSERT_EQ(dbf_open(moved, (dir / "new.dbf").string()), DBF_OK);
    EXPECT_EQ(dbf_record_count(moved), 1u);
    EXPECT_EQ(dbf_close(moved), DBF_OK);
    EXPECT_EQ(dbf_close(other), DBF_OK);
}

TEST_F(TableWriteFault, WritesToATableWithNoFileFail) {
    DbfTable t = created();
    dbf_blank(t);
    ASSERT_EQ(dbf_append(t), DBF_OK);
    ASSERT_EQ(dbf_close(t), DBF_OK);
    // Record 1 exists in the file on disk, but a closed table has no file to write to, so this is
    // a write fault and not DBF_BAD_RECORD.
    EXPECT_EQ(dbf_write(t, 1), DBF_WRITE_FAULT);
    EXPECT_EQ(dbf_append(t), DBF_WRITE_FAULT);
}

}  // namespace
