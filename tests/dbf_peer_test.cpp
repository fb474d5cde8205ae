// Independent dBASE software reads what the table module writes, and the
// module changes what that software wrote: shapelib's dbfdump, dbfcreate
// and dbfadd, python3's dbfread, and quendal itself on a copied table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "table/dbf_table.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace {

using e2e::quoted;
using e2e::run_shell;
using test_support::Bytes;
using test_support::TableLayout;
using test_support::TempDir;
namespace fs = std::filesystem;

// One record as a test expects it, compared with what a peer prints. The flag is the record's
// first byte, ' ' for a live record and '*' for a deleted one. The values count from 0 while the
// module's field numbers count from 1, so field f is values[f - 1].
struct Row {
    char flag = ' ';
    std::vector<std::string> values;  // as stored: each padded to its width
};

// True only when all three shapelib programs are on PATH, because the shell's && chain ends with
// status 0 only if every lookup succeeds. Tests use it to skip on machines without them instead of
// failing.
bool have_shapelib() {
    return run_shell(
               "command -v dbfdump >/dev/null 2>&1 && command -v dbfcreate >/dev/null "
               "2>&1 && command -v dbfadd >/dev/null 2>&1")
               .status == 0;
}

// Debian's python3, which has dbfread; a python3 earlier on PATH may not.
const char* const kPython = "/usr/bin/python3";

// Imports the package instead of only looking for the interpreter, since python3 may be there
// without dbfread.
bool have_dbfread() {
    return run_shell(std::string(kPython) + " -c 'import dbfread' >/dev/null 2>&1").status == 0;
}

// Errors are merged into the output, so a failing run shows its message in the test log. The check
// is an EXPECT because gtest's ASSERT macros only work in functions that return void, and this one
// returns the text.
std::string dbfdump(const std::string& path) {
    const auto r = run_shell("dbfdump -m -r " + quoted(path) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

// What dbfdump -m -r prints: every field raw, one line each.
std::string dbfdump_expected(const std::vector<std::string>& names, const std::vector<Row>& rows) {
    std::string s;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // dbfdump numbers records from 0, whereas the module counts them from 1.
        s += "\nRecord: " + std::to_string(i) + "\n";
        for (std::size_t f = 0; f < names.size(); ++f)
            s += names[f] + ": " + rows[i].values[f] + "\n";
        // The mark has no newline of its own: the blank line that opens the next record, or the
        // newline added at the end, finishes it. Two records with the first deleted give
        // "...\n(DELETED)\nRecord: 1\n...".
        if (rows[i].flag == '*') s += "(DELETED)";
    }
    // With no rows the whole expected output is this single newline.
    return s + "\n";
}

// Prints one header line, then a line per record with its flag in front, live records before
// deleted ones. load=True makes dbfread keep both groups in memory as lists. The version comes out
// in decimal, so 0x83 is printed as 131. dbfread_expected must build exactly this text, so change
// the two together.
std::string dbfread(const std::string& path) {
    const char* script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='ascii', load=True)\n"
        "print(t.header.dbversion, t.date.isoformat(), t.header.numrecords)\n"
        "for r in t.records: print(' ' + '|'.join(repr(v) for v in r.values()))\n"
        "for r in t.deleted: print('*' + '|'.join(repr(v) for v in r.values()))\n";
    const auto r =
        run_shell(std::string(kPython) + " -c " + quoted(script) + " " + quoted(path) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

// Drops trailing blanks only. A value made up entirely of blanks becomes the empty string, which
// is also what dbfread gives for a blank character field.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// What the script above prints: character fields without their padding,
// logical ones as True, False or None, numbers as integers; live records
// first, then deleted ones.
std::string dbfread_expected(int version, std::array<std::uint8_t, 3> date,
                             const std::string& types, const std::vector<Row>& rows) {
    char day[16];
    // The header keeps the year as a count from 1900 in one byte, so date[0] = 124 is printed as
    // 2024.
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", 1900 + date[0], date[1], date[2]);
    std::string s = std::to_string(version) + " " + day + " " + std::to_string(rows.size()) + "\n";
    // Two passes over the same rows, first for the live ones and then for the deleted ones. Within
    // each group the file order is kept, as in the script's two loops.
    for (char flag : {' ', '*'}) {
        for (const Row& row : rows) {
            if ((row.flag == '*') != (flag == '*')) continue;
            s += flag;
            for (std::size_t f = 0; f < types.size(); ++f) {
                const std::string& v = row.values[f];
                if (f > 0) s += "|";
                // A logical value is one character looked up in two short lists. Whatever is in
                // neither, such as '?' or a blank, is expected as None.
                if (types[f] == 'L')
                    s += std::string("TtYy").find(v) != std::string::npos   ? "True"
                         : std::string("FfNn").find(v) != std::string::npos ? "False"
                                                                            : "None";
                else if (types[f] == 'N')
                    s += std::to_string(std::stol(v));
                else
                    s += '\'' + rtrim(v) + '\'';
            }
            s += "\n";
        }
    }
    return s;
}

// A table with three fields, 12 + 1 + 30 bytes wide, so a record takes 44 bytes with its flag. The
// type letters "CLC" given to dbfread_expected and the values built by rows_of follow this field
// list and must change with it.
TableLayout layout_of(std::uint8_t version) {
    TableLayout layout = test_support::foreign_layout();
    layout.version = version;
    layout.fields = {{"NAME", 'C', 12}, {"FLAG", 'L', 1}, {"NOTE", 'C', 30}};
    return layout;
}

// Builds rows from the index alone, so a run can be repeated exactly and a failing record can be
// found by its number. Each value is already padded to the width that layout_of declares.
std::vector<Row> rows_of(std::size_t count) {
    // Ten characters, picked by i % 10: both cases of the four letters for true and false, plus
    // '?' and a blank for unknown.
    const char* const logicals = "TFYN? tfyn";
    // The text is 31 characters long and i % 31 takes 0 to 30 of them. Row 0 therefore has an
    // empty note, row 30 one that fills the 30-byte field to its last byte, and row 31 starts
    // again at empty.
    const std::string note = "a note that fills all its width";
    std::vector<Row> rows;
    for (std::size_t i = 0; i < count; ++i) {
        Row r;
        // Marks rows 7, 57, 107 and so on as deleted, which makes six among 300 and none in the
        // table with a single record.
        r.flag = i % 50 == 7 ? '*' : ' ';
        r.values = {test_support::padded("name " + std::to_string(i + 1), 12),
                    std::string(1, logicals[i % 10]),
                    test_support::padded(note.substr(0, i % 31), 30)};
        rows.push_back(r);
    }
    return rows;
}

// gtest builds a new fixture object for every test, so each test starts with its own temporary
// directory and file names can be reused between tests.
class PeerTest : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(PeerTest, PeersReadTablesWeWrote) {
    const bool shapelib = have_shapelib();
    const bool python = have_dbfread();
    // One installed peer is enough to run the test. Further down each peer's check depends on its
    // own flag.
    if (!shapelib && !python) GTEST_SKIP() << "neither dbfdump nor python3 dbfread installed";
    for (std::uint8_t version : {0x03, 0x83}) {
        // An empty table, a single record, and 300 records, a count that no longer fits in the
        // lowest byte of the header's record count.
        for (std::size_t count : {0, 1, 300}) {
            SCOPED_TRACE(std::to_string(version) + " with " + std::to_string(count) + " records");
            const TableLayout layout = layout_of(version);
            test_support::write_file(dir / "source.dbf", layout.bytes());
            DbfTable source;
            dbf_set_path(source, (dir / "source.dbf").string());
            ASSERT_EQ(dbf_open(source), DBF_OK);
            DbfTable t;
            dbf_set_path(t, (dir / "ours.dbf").string());
            // The new table takes its form from the open source, so the source has to be opened
            // first.
            ASSERT_EQ(dbf_create_like(source, t), DBF_OK);
            const std::vector<Row> rows = rows_of(count);
            for (const Row& row : rows) {
                dbf_blank(t);
                // Fields are numbered from 1 in the module and from 0 in the row, hence f - 1. The
                // three matches the field list in layout_of.
                for (int f = 1; f <= 3; ++f) dbf_put_field(t, f, row.values[f - 1].c_str());
                // The flag is set for live rows too, so every appended record has its state stated
                // explicitly and does not depend on the record before it.
                ASSERT_EQ(dbf_set_deleted(t, row.flag == '*'), DBF_OK);
                ASSERT_EQ(dbf_append(t), DBF_OK);
            }
            // The day is read just before the close and again just after it. If both readings
            // agree, the date in the header has to be this one. If midnight fell between them, the
            // expected date is unknown and the test skips.
            const auto date = test_support::today();
            // The peers run as separate processes and read the file from disk, so the table must
            // be closed before they are started.
            ASSERT_EQ(dbf_close(t), DBF_OK);
            dbf_close(source);
            if (test_support::today() != date) GTEST_SKIP() << "the day changed during the test";

            if (shapelib) {
                EXPECT_EQ(dbfdump(dir / "ours.dbf"),
                          dbfdump_expected({"NAME", "FLAG", "NOTE"}, rows));
            }
            if (python) {
                EXPECT_EQ(dbfread(dir / "ours.dbf"), dbfread_expected(version, date, "CLC", rows));
            }
        }
    }
}

// A table made from a list of fields: its descriptors (numbers with
// decimals too) and records as dbfread sees them.
TEST_F(PeerTest, DbfreadReadsTableMadeFromFieldList) {
    if (!have_dbfread()) GTEST_SKIP() << "python3 dbfread not installed";
    // Each entry is a name, a type, a width and a number of decimals. LONGEST_NM has ten
    // characters, the most that fit a classic descriptor's 11-byte name with its closing NUL.
    const DbfFieldSpec fields[] = {{"NAME", 'C', 12, 0},
                                   {"PRICE", 'N', 8, 2},
                                   {"USE", 'L', 1, 0},
                                   {"LONGEST_NM", 'C', 254, 0}};
    DbfTable t;
    dbf_set_path(t, (dir / "made.dbf").string());
    ASSERT_EQ(dbf_create(t, fields, 4), DBF_OK);
    const std::string wide = test_support::padded("wide", 254);
    // The prices are already right-aligned to the field's eight characters. The second row is
    // deleted, so it must come last in the script's output, and the third has a blank name, a
    // blank price and an unknown logical value.
    for (const auto& [name, price, use, deleted] :
         {std::tuple{"apple", "    1.25", "T", false}, std::tuple{"pear", "   12.50", "F", true},
          std::tuple{"", "        ", "?", false}}) {
        dbf_blank(t);
        dbf_put_field(t, 1, test_support::padded(name, 12).c_str());
        dbf_put_field(t, 2, price);
        dbf_put_field(t, 3, use);
        dbf_put_field(t, 4, wide.c_str());
        ASSERT_EQ(dbf_set_deleted(t, deleted), DBF_OK);
        ASSERT_EQ(dbf_append(t), DBF_OK);
    }
    const auto date = test_support::today();
    ASSERT_EQ(dbf_close(t), DBF_OK);
    if (test_support::today() != date) GTEST_SKIP() << "the day changed during the test";

    // Unlike dbfread() above, this script also prints the field descriptors. Cutting each repr to
    // 12 characters keeps lines short but still shows padding: 'wide' with its quotes takes six,
    // so blanks left after it would show up and fail the comparison.
    const char* script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='ascii', load=True)\n"
        "print(t.header.dbversion, t.date.isoformat(), t.header.numrecords)\n"
        "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)\n"
        "for r in t.records: print(' ' + '|'.join(repr(v)[:12] for v in r.values()))\n"
        "for r in t.deleted: print('*' + '|'.join(repr(v)[:12] for v in r.values()))\n";
    const auto r = run_shell(std::string(kPython) + " -c " + quoted(script) + " " +
                             quoted(dir / "made.dbf") + " 2>&1");
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", 1900 + date[0], date[1], date[2]);
    // Blank number and '?' both come back as None, while the blank name is an empty string. The
    // numbers are floats here because the field has decimals, so "   12.50" is printed as 12.5.
    EXPECT_EQ(r.out, std::string("3 ") + day +
                         " 3\n"
                         "NAME C 12 0\nPRICE N 8 2\nUSE L 1 0\nLONGEST_NM C 254 0\n"
                         " 'apple'|1.25|True|'wide'\n"
                         " ''|None|None|'wide'\n"
                         "*'pear'|12.5|False|'wide'\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(PeerTest, ShapelibTableChangedInPlace) {
    if (!have_shapelib()) GTEST_SKIP() << "shapelib's dbfcreate/dbfadd/dbfdump not installed";
    const std::string path = dir / "theirs.dbf";
    const auto q = quoted(path);
    ASSERT_EQ(run_shell("dbfcreate " + q + " -s NAME 12 -s CODE 4 -n NUM 5 0").status, 0);
    // The values are left unquoted so that the shell splits "alpha A 1" into three arguments, one
    // per field.
    for (const char* values : {"alpha A 1", "beta B 22", "gamma C 333"})
        ASSERT_EQ(run_shell("dbfadd " + q + " " + values).status, 0);
    // Taken before the module touches the file. The expected result is made by editing this copy.
    const Bytes before = test_support::read_bytes(path);

    DbfTable t;
    dbf_set_path(t, path);
    ASSERT_EQ(dbf_open(t), DBF_OK);
    ASSERT_EQ(dbf_record_count(t), 3u);
    // Loads record 2 into the table's buffer first, so that the write below puts back its CODE and
    // NUM unchanged along with the new name.
    ASSERT_EQ(dbf_goto(t, 2), DBF_OK);
    dbf_put_field(t, 1, test_support::padded("changed", 12).c_str());
    ASSERT_EQ(dbf_write(t, 2), DBF_OK);
    const auto date = test_support::today();
    ASSERT_EQ(dbf_close(t), DBF_OK);
    if (test_support::today() != date) GTEST_SKIP() << "the day changed during the test";

    // Byte for byte: the old file with record 2's name, today's date and
    // one more end mark.
    const std::size_t header_length = before[8] | (before[9] << 8);
    const std::size_t record_length = before[10] | (before[11] << 8);
    Bytes expected = before;
    // The date takes bytes 1 to 3 of the header, directly after the version byte.
    std::copy(date.begin(), date.end(), expected.begin() + 1);
    const std::string name = test_support::padded("changed", 12);
    // Skipping the header and one record leads to record 2, and the + 1 steps over its deletion
    // flag to NAME. A record here is 1 + 12 + 4 + 5 = 22 bytes, so the name starts 23 bytes after
    // the header.
    std::copy(name.begin(), name.end(), expected.begin() + header_length + record_length + 1);
    // 0x1A is the dBASE end-of-file byte. It goes after everything the old file held, so the file
    // is expected to grow by exactly one byte.
    expected.push_back(0x1A);
    EXPECT_EQ(test_support::read_bytes(path), expected);

    // dbfdump -r shows a number trimmed and then padded to its width.
    const std::vector<Row> rows = {{' ', {test_support::padded("alpha", 12), "A   ", "1    "}},
                                   {' ', {name, "B   ", "22   "}},
                                   {' ', {test_support::padded("gamma", 12), "C   ", "333  "}}};
    EXPECT_EQ(dbfdump(path), dbfdump_expected({"NAME", "CODE", "NUM"}, rows));
    // dbfread is an extra check here: the test needs only shapelib, so a missing dbfread does not
    // skip it.
    if (have_dbfread()) {
        EXPECT_EQ(dbfread(path), dbfread_expected(3, date, "CCN", rows));
    }
}

// Runs quendal on items.dbf in folder and returns its stdout, status and
// output file.
std::string run_on_items(const fs::path& folder, const std::string& key) {
    std::vector<std::string> args = {"items.dbf", "out.txt"};
    // An empty key means that no third argument is passed at all, which is not the same as passing
    // an empty one.
    if (!key.empty()) args.push_back(key);
    const auto r = e2e::run_quendal(folder, args);
    const Bytes out = test_support::read_bytes(folder / "out.txt");
    // Status, standard output and the output file are joined into one string, so a single
    // comparison covers all three and a mismatch shows them together.
    return "status " + std::to_string(r.status) + "\n" + r.out + "\n--- out.txt\n" +
           std::string(out.begin(), out.end());
}

TEST_F(PeerTest, CopiedExampleTableGivesTheSameItems) {
    // Both tables are called items.dbf and lie in folders of their own, so the two runs get
    // identical arguments and their output can be compared as it is.
    fs::create_directory(dir.path() / "original");
    fs::create_directory(dir.path() / "copy");
    fs::copy_file(fs::path(QUENDAL_SOURCE_DIR) / "examples" / "items.dbf",
                  dir.path() / "original" / "items.dbf");
    DbfTable source;
    dbf_set_path(source, (dir / "original/items.dbf").string());
    ASSERT_EQ(dbf_open(source), DBF_OK);
    DbfTable copy;
    dbf_set_path(copy, (dir / "copy/items.dbf").string());
    ASSERT_EQ(dbf_create_like(source, copy), DBF_OK);
    char text[DBF_TEXT_SIZE];
    // Deleted records are copied as well, with their flag. Leaving them out would shift the later
    // records and break the byte comparison below.
    for (std::uint32_t n = 1; n <= dbf_record_count(source); ++n) {
        ASSERT_EQ(dbf_goto(source, n), DBF_OK);
        dbf_blank(copy);
        for (int f = 1; f <= dbf_field_count(source); ++f) {
            dbf_get_field(source, f, text);
            dbf_put_field(copy, f, text);
        }
        ASSERT_EQ(dbf_set_deleted(copy, dbf_is_deleted(source)), DBF_OK);
        ASSERT_EQ(dbf_append(copy), DBF_OK);
    }
    // The source's count is taken while it is open, but the copy is asked for its count only after
    // dbf_close, so the test also relies on the count staying readable in a closed table.
    const std::uint32_t count = dbf_record_count(source);
    ASSERT_EQ(dbf_close(copy), DBF_OK);
    ASSERT_EQ(dbf_close(source), DBF_OK);
    EXPECT_EQ(dbf_record_count(copy), count);
    // Same header length (the example has no extra header bytes), so the
    // records must lie at the same places, byte for byte.
    const Bytes a = test_support::read_bytes(dir / "original/items.dbf");
    const Bytes b = test_support::read_bytes(dir / "copy/items.dbf");
    ASSERT_EQ(a.size(), b.size());
    // Bytes 8 and 9 give the header length, which is where the first record starts. Only the bytes
    // from there on are compared, since header bytes such as the date may differ.
    const std::size_t first = a[8] | (a[9] << 8);
    EXPECT_EQ(Bytes(a.begin() + first, a.end()), Bytes(b.begin() + first, b.end()));

    for (const char* key : {"k", ""}) {
        SCOPED_TRACE(key);
        const std::string original = run_on_items(dir.path() / "original", key);
        // The run on the original must succeed by itself. Otherwise two runs that failed in the
        // same way would count as equal.
        EXPECT_NE(original.find("status 0\n"), std::string::npos) << original;
        EXPECT_EQ(run_on_items(dir.path() / "copy", key), original);
    }
}

}  // namespace

// The real tables beside the project (QUENDAL_PEER_TABLES), copied into a
// temp directory with their memo files, read field by field by the module
// and by python3-dbfread.
class RealTables : public ::testing::Test {
  protected:
    // A GTEST_SKIP in SetUp also keeps the test body from running, so the tests of this fixture
    // can take the folder and dbfread for granted.
    void SetUp() override {
        const char* folder = std::getenv("QUENDAL_PEER_TABLES");
        if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QUENDAL_PEER_TABLES is not set";
        if (!have_dbfread()) GTEST_SKIP() << "python3 dbfread not installed";
        for (const auto& entry : fs::directory_iterator(folder)) {
            // Subfolders are passed over, and so is MANIFEST, which is not needed as a table or
            // memo file.
            if (!entry.is_regular_file() || entry.path().filename() == "MANIFEST") continue;
            fs::copy_file(entry.path(), dir / entry.path().filename().string());
            // The copy may inherit read-only permissions from its original. Owner read and write
            // are added so that a table can still be opened for changes.
            fs::permissions(dir / entry.path().filename().string(),
                            fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        }
    }
    std::string path(const std::string& name) const { return dir / name; }
    TempDir dir;
};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (const char c : bytes) {
        // Plain char may be signed. Without the cast a byte such as 0xE9 would be negative and
        // index outside the digits, with it the byte gives "e9".
        const auto b = static_cast<unsigned char>(c);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Every record as one line: live ones first, then those marked deleted,
// each a flag and its fields (or, with memos, its memo texts) in hex.
std::string ours(const std::string& path, bool memos) {
    DbfTable t;
    dbf_set_path(t, path);
    EXPECT_EQ(dbf_open(t), DBF_OK) << path;
    std::string live, deleted;
    for (std::uint32_t n = 1; n <= dbf_record_count(t); ++n) {
        // The header may announce more records than can be read. The loop then stops, and the
        // comparison with dbfread's list decides whether the records so far are the right ones.
        if (dbf_goto(t, n) != DBF_OK) break;
        const char flag = static_cast<char>(dbf_record_data(t)[0]);
        // dbfread lists a record only if its flag is a blank or '*', so records with another first
        // byte are left out here too.
        if (flag != ' ' && flag != '*') continue;
        std::string line(1, flag);
        // Tracks the first field written instead of testing f > 1, because in memo mode leading
        // fields may be skipped and must not leave a bar behind.
        bool first = true;
        for (int f = 1; f <= dbf_field_count(t); ++f) {
            std::string text;
            if (memos) {
                if (!dbf_is_memo_field(t, f)) continue;
                EXPECT_EQ(dbf_get_memo(t, f, text), DBF_OK) << "record " << n << " field " << f;
            } else {
                dbf_get_text(t, f, text);
            }
            if (!first) line += '|';
            line += hex(text);
            first = false;
        }
        (flag == '*' ? deleted : live) += line + "\n";
    }
    dbf_close(t);
    // Live and deleted lines were collected separately so that the result has the order in which
    // theirs() prints them.
    return live + deleted;
}

std::string theirs(const std::string& path, bool memos) {
    // Without memos, raw=True yields the stored bytes. With memos the texts are decoded as latin1
    // and encoded back, which loses nothing because latin1 maps every byte to one character.
    // recfactory=list keeps the fields as pairs in order. Type B counts as a memo except in
    // versions 0x30 to 0x32, where it is a binary double.
    const char* script =
        "import sys, dbfread\n"
        "memos = sys.argv[2] == '1'\n"
        "t = dbfread.DBF(sys.argv[1], raw=not memos, encoding='latin1',\n"
        "                ignore_missing_memofile=not memos, recfactory=list)\n"
        "memo = [f.type in 'MGP' or (f.type == 'B' and t.header.dbversion not in (0x30, 0x31, "
        "0x32)) for f in t.fields]\n"
        "def b(v):\n"
        "    return b'' if v is None else v.encode('latin1') if isinstance(v, str) else bytes(v)\n"
        "for flag, records in ((' ', t.records), ('*', t.deleted)):\n"
        "    for r in records:\n"
        "        values = [v for i, (k, v) in enumerate(r) if memo[i] or not memos]\n"
        "        print(flag + '|'.join(b(v).hex() for v in values))\n";
    const auto r = run_shell(std::string(kPython) + " -c " + quoted(script) + " " + quoted(path) +
                             (memos ? " 1" : " 0") + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

TEST_F(RealTables, FieldsAsDbfreadReadsThem) {
    for (const char* name :
         {"DBFFile__PYACFL.DBF", "dbase-rs__KUNDEN_schema_only.DBF", "dbfread__people.dbf",
          "infused__cp1251.dbf", "infused__dbase_03.dbf", "infused__dbase_03_cyrillic.dbf",
          "infused__dbase_30.dbf", "infused__dbase_31.dbf", "infused__dbase_32.dbf",
          "infused__dbase_83.dbf", "infused__dbase_83_missing_memo.dbf", "infused__dbase_8b.dbf",
          "infused__dbase_f5.dbf", "infused__mazovia.dbf", "infused__polygon.dbf",
          "javadbf__continents.dbf", "shapelib__3dpoints.dbf", "shapelib__anno.dbf",
          "shapelib__mexico_cities.dbf"}) {
        SCOPED_TRACE(name);
        // Memo fields are compared here as the raw reference stored in the record. Their texts
        // have a test of their own below.
        EXPECT_EQ(ours(path(name), false), theirs(path(name), false));
    }
}

// dbfread cannot read these: no terminator or a NUL in its place, and a C
// field whose decimal byte dbfread takes as its width's high byte. Their
// records are those of the well-formed continents table, and shapelib reads
// the Excel table's fields as we do.
TEST_F(RealTables, TablesDbfreadMisreads) {
    const std::string control = theirs(path("javadbf__continents.dbf"), false);
    // An empty control would match a module that finds no records at all, so it is ruled out
    // first.
    ASSERT_NE(control, "");
    for (const char* name :
         {"javadbf__continents_no_terminator.dbf", "javadbf__continents_nul_terminator.dbf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ours(path(name), false), control);
    }
    DbfTable t;
    dbf_set_path(t, path("javadbf__excel_generated.dbf"));
    ASSERT_EQ(dbf_open(t), DBF_OK);
    ASSERT_EQ(dbf_field_count(t), 10);
    // Its C field's decimal byte 2 is not a width.
    EXPECT_EQ(dbf_field_type(t, 10), 'C');
    EXPECT_EQ(dbf_field_decimals(t, 10), 0);
    // Starts at 1 for the deletion flag. The widths and the flag must add up to the record length.
    // Taken as a high byte, the decimal byte 2 would add 2 * 256 = 512 to the last width and break
    // the sum.
    int widths = 1;
    for (int f = 1; f <= dbf_field_count(t); ++f) widths += dbf_field_width(t, f);
    EXPECT_EQ(widths, dbf_record_length(t));
    dbf_close(t);
    if (have_shapelib()) {
        const auto r = run_shell("dbfdump -m -r " + quoted(path("javadbf__excel_generated.dbf")));
        ASSERT_EQ(r.status, 0);
        // dbfdump -m -r: "NAME: value" per field, the raw value as stored.
        std::string mine;
        // The same object is opened a second time after its close and still has the path set
        // above.
        ASSERT_EQ(dbf_open(t), DBF_OK);
        for (std::uint32_t n = 1; n <= dbf_record_count(t); ++n) {
            ASSERT_EQ(dbf_goto(t, n), DBF_OK);
            mine += "\nRecord: " + std::to_string(n - 1) + "\n";
            for (int f = 1; f <= dbf_field_count(t); ++f) {
                std::string text;
                dbf_get_text(t, f, text);
                // The stored width is kept before the value is shifted, so that the blanks removed
                // in front can be put back behind.
                const std::size_t width = text.size();
                // dbfdump shows a number moved to the left of its width.
                if (dbf_get_text(t, f, text) == 'N') {
                    // "   42" becomes "42" and then "42   ". For a field of blanks only,
                    // find_first_not_of returns npos, the whole text is erased, and the resize
                    // restores the blanks.
                    text.erase(0, text.find_first_not_of(' '));
                    text.resize(width, ' ');
                }
                mine += std::string(dbf_field_name(t, f)) + ": " + text + "\n";
            }
        }
        dbf_close(t);
        EXPECT_EQ(r.out, mine + "\n");
    }
}

TEST_F(RealTables, MemoTextsAsDbfreadReadsThem) {
    for (const char* name :
         {"infused__dbase_83.dbf", "infused__dbase_30.dbf", "infused__dbase_f5.dbf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ours(path(name), true), theirs(path(name), true));
    }
}

// dBASE IV lengths count the block's 8 header bytes: the texts dBASE wrote
// end where that says (dbfread reads 8 bytes too many; npm's dbffile agrees
// with these).
TEST_F(RealTables, DbaseIvMemoTexts) {
    DbfTable t;
    dbf_set_path(t, path("infused__dbase_8b.dbf"));
    ASSERT_EQ(dbf_open(t), DBF_OK);
    EXPECT_EQ(dbf_memo_kind(t), DBF_MEMO_DBT4);
    EXPECT_EQ(dbf_memo_path(t), path("infused__dbase_8b.dbt"));
    const std::vector<std::string> expected = {
        "First memo\r\n", "Second memo",  "Thierd memo", "Fourth memo", "Fifth memo",
        "Sixth memo",     "Seventh memo", "Eigth memo",  "Nineth memo", ""};
    // Checked with an ASSERT because the loop uses the record number as an index into the expected
    // texts.
    ASSERT_EQ(dbf_record_count(t), expected.size());
    for (std::uint32_t n = 1; n <= dbf_record_count(t); ++n) {
        ASSERT_EQ(dbf_goto(t, n), DBF_OK);
        std::string text;
        EXPECT_EQ(dbf_get_memo(t, 6, text), DBF_OK);
        // The last record's expected text is empty: a record without a memo still reads as DBF_OK,
        // not as an error.
        EXPECT_EQ(text, expected[n - 1]) << n;
    }
    dbf_close(t);
}

// No peer here reads dBASE II or dBASE 7: these are checked against the
// files' own bytes.
TEST_F(RealTables, DbaseIIAndDbase7Tables) {
    struct Expect {
        const char* name;
        char type;
        unsigned width;
    };
    // The lambda returns void, as the ASSERT inside it requires. A failed ASSERT leaves only the
    // lambda and the test goes on. The field count is compared first so that the index into the
    // expected list stays in range.
    const auto check = [](const DbfTable& t, const std::vector<Expect>& fields) {
        ASSERT_EQ(dbf_field_count(t), static_cast<int>(fields.size()));
        // One byte for the deletion flag, then the field widths. For the dBASE II table below the
        // widths add up to 126, so its record length must be 127.
        std::size_t sum = 1;
        for (int n = 1; n <= dbf_field_count(t); ++n) {
            const Expect& f = fields[static_cast<std::size_t>(n - 1)];
            EXPECT_EQ(dbf_field_name(t, n), f.name);
            EXPECT_EQ(dbf_field_type(t, n), f.type) << f.name;
            EXPECT_EQ(dbf_field_width(t, n), static_cast<int>(f.width)) << f.name;
            sum += f.width;
        }
        EXPECT_EQ(sum, dbf_record_length(t));
    };
    // Both forms are read, and neither is written.
    const auto refused_as_model = [&](const DbfTable& t) {
        DbfTable like;
        ASSERT_EQ(dbf_set_path(like, (dir / "like.dbf").string()), DBF_OK);
        EXPECT_EQ(dbf_create_like(t, like), DBF_FORM_NOT_WRITTEN);
        EXPECT_FALSE(fs::exists(dir / "like.dbf"));
    };
    std::string text;
    DbfTable two;
    dbf_set_path(two, path("infused__dbase_02.dbf"));
    ASSERT_EQ(dbf_open(two), DBF_OK);
    refused_as_model(two);
    EXPECT_EQ(dbf_record_count(two), 9u);
    // A dBASE II header has a fixed size: 8 bytes, room for 32 descriptors of 16 bytes, and a
    // terminator, 8 + 512 + 1 = 521, however many fields are in use.
    EXPECT_EQ(dbf_header_length(two), 521);
    check(two, {{"EMP:NMBR", 'N', 3},
                {"LAST", 'C', 10},
                {"FIRST", 'C', 10},
                {"ADDR", 'C', 20},
                {"CITY", 'C', 15},
                {"ZIP:CODE", 'C', 10},
                {"PHONE", 'C', 9},
                {"SSN", 'C', 11},
                {"HIREDATE", 'C', 8},
                {"TERMDATE", 'C', 8},
                {"CLASS", 'C', 3},
                {"DEPT", 'C', 3},
                {"PAYRATE", 'N', 8},
                {"START:PAY", 'N', 8}});
    ASSERT_EQ(dbf_goto(two, 1), DBF_OK);
    dbf_get_text(two, 1, text);
    // The text comes with its padding, so the width of three shows in the two leading blanks.
    EXPECT_EQ(text, "  2");
    dbf_get_text(two, 2, text);
    EXPECT_EQ(text, "Stegman   ");
    dbf_get_text(two, 8, text);
    EXPECT_EQ(text, "257-89-9632");
    dbf_get_text(two, 14, text);
    EXPECT_EQ(text, "   6.000");
    // Reading a second record checks the distance between records as well as the start of the
    // first.
    ASSERT_EQ(dbf_goto(two, 2), DBF_OK);
    dbf_get_text(two, 2, text);
    EXPECT_EQ(text, "Hemeryick ");
    dbf_close(two);

    DbfTable seven;
    dbf_set_path(seven, path("infused__dbase_8c.dbf"));
    ASSERT_EQ(dbf_open(seven), DBF_OK);
    refused_as_model(seven);
    EXPECT_EQ(dbf_record_count(seven), 10u);
    check(seven, {{"ID", '+', 4},
                  {"Name", 'C', 30},
                  {"Species", 'C', 40},
                  {"Length CM", 'N', 20},
                  {"Descriptio", 'M', 10},
                  {"OLE Graphi", 'G', 10}});
    ASSERT_EQ(dbf_goto(seven, 1), DBF_OK);
    dbf_get_text(seven, 1, text);
    // The length is passed because the value contains NUL bytes, at which a plain C string would
    // end after its first byte. An autoincrement field is stored as four binary bytes, high byte
    // first with the top bit set for positive values, so this is 1.
    EXPECT_EQ(text, std::string("\x80\x00\x00\x01", 4));
    dbf_get_text(seven, 2, text);
    EXPECT_EQ(text, test_support::padded("Clown Triggerfish", 30));
    dbf_get_text(seven, 4, text);
    EXPECT_EQ(text, "            100.0000");
    // Its memo file is not among the tables: the name it would have. The
    // field properties after the descriptors' terminator are not fields.
    EXPECT_EQ(dbf_memo_path(seven), path("infused__dbase_8c.dbt"));
    // The table itself opens without its memo file. The error comes only when a memo is asked for.
    EXPECT_EQ(dbf_get_memo(seven, 5, text), DBF_NO_MEMO_FILE);
    dbf_close(seven);

    DbfTable missing;
    dbf_set_path(missing, path("infused__dbase_83_missing_memo.dbf"));
    ASSERT_EQ(dbf_open(missing), DBF_OK);
    EXPECT_EQ(dbf_memo_path(missing), path("infused__dbase_83_missing_memo.dbt"));
    ASSERT_EQ(dbf_goto(missing, 1), DBF_OK);
    EXPECT_EQ(dbf_get_memo(missing, 12, text), DBF_NO_MEMO_FILE);
    dbf_close(missing);
}

bool have_ogrinfo() {
    return run_shell("command -v ogrinfo >/dev/null 2>&1").status == 0;
}

// Node does not search the global npm folder by itself, so its path is passed in NODE_PATH.
// Loading the package shows that it is really usable.
bool have_dbffile() {
    return run_shell(
               "NODE_PATH=\"$(npm root -g 2>/dev/null)\" node -e \"require('dbffile')\" "
               ">/dev/null 2>&1")
               .status == 0;
}

// Tables created like a table of each version with a memo field, and two
// records appended: python3-dbfread, GDAL and npm's dbffile (which all
// insist on the memo file) read them, with the version and language driver
// bytes kept.
TEST_F(PeerTest, CreatedTablesWithMemoFieldsOpenInPeers) {
    const bool python = have_dbfread(), gdal = have_ogrinfo(), node = have_dbffile();
    if (!python && !gdal && !node) GTEST_SKIP() << "no dbfread, ogrinfo or dbffile installed";
    // One row per memo format: the version byte, the memo file the new table must get, the width
    // of the memo field, and the extra header bytes after the terminator. The reference is ten
    // characters of text except in Visual FoxPro (0x30), which uses four binary bytes and reserves
    // 263 bytes for a backlink.
    const struct {
        std::uint8_t version;
        const char* memo_name;
        std::uint8_t memo_width;
        std::size_t backlink;
    } cases[] = {
        {0x83, "made.dbt", 10, 0},
        {0x8B, "made.dbt", 10, 0},
        {0xF5, "made.fpt", 10, 0},
        {0x30, "made.fpt", 4, 263},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        // A directory for each case, so that the made.dbt of one version cannot be mistaken for
        // that of the next.
        const TempDir here;
        TableLayout layout = test_support::foreign_layout();
        layout.version = c.version;
        layout.language_driver = 0x03;  // Windows ANSI, code page 1252
        // Bit 0x01 announces a structural index and 0x02 a memo file. The source sets the index
        // bit in every case so that the test can see it dropped from the new table, which has no
        // index.
        layout.table_flags = c.version == 0x30 ? 0x03 : 0x01;
        layout.backlink = c.backlink;
        layout.descriptor_filler = {};
        layout.fields = {{"NAME", 'C', 12}, {"STEM", 'M', c.memo_width}, {"USE", 'L', 1}};
        test_support::write_file(here / "source.dbf", layout.bytes());
        DbfTable source;
        dbf_set_path(source, (here / "source.dbf").string());
        ASSERT_EQ(dbf_open(source), DBF_OK);
        DbfTable t;
        dbf_set_path(t, (here / "made.dbf").string());
        ASSERT_EQ(dbf_create_like(source, t), DBF_OK);
        EXPECT_EQ(dbf_memo_path(t), (here / c.memo_name).string());
        for (const char* name : {"first", "second"}) {
            dbf_blank(t);
            dbf_put_field(t, 1, test_support::padded(name, 12).c_str());
            // A blank memo: blanks, or binary 0 in Visual FoxPro.
            if (c.memo_width == 4) dbf_put_field(t, 2, std::string(4, '\0').c_str());
            dbf_put_field(t, 3, "T");
            ASSERT_EQ(dbf_append(t), DBF_OK);
        }
        ASSERT_EQ(dbf_close(t), DBF_OK);
        dbf_close(source);

        const Bytes made = test_support::read_bytes(here / "made.dbf");
        // Guards the fixed header positions read below, up to byte 29.
        ASSERT_GT(made.size(), 32u);
        EXPECT_EQ(made[0], c.version);
        EXPECT_EQ(made[28], c.version == 0x30 ? 0x02 : 0x00);  // no index flag
        EXPECT_EQ(made[29], 0x03);
        // The fixed part, three descriptors, the terminator and the backlink: 32 + 96 + 1 = 129
        // bytes, or 392 for version 0x30.
        EXPECT_EQ(made[8] | (made[9] << 8), 32 + 32 * 3 + 1 + c.backlink);
        // No memo text was added, so the memo file is expected to hold only its 512-byte header.
        EXPECT_EQ(fs::file_size(here / c.memo_name), 512u);

        DbfTable back;
        dbf_set_path(back, (here / "made.dbf").string());
        ASSERT_EQ(dbf_open(back), DBF_OK);
        EXPECT_EQ(dbf_language_driver(back), 0x03);
        EXPECT_EQ(dbf_field_count(back), 3);
        ASSERT_EQ(dbf_goto(back, 2), DBF_OK);
        // Starts with a value of its own, so that the empty result proves dbf_get_memo cleared the
        // string.
        std::string text = "stale";
        EXPECT_EQ(dbf_get_memo(back, 2, text), DBF_OK);
        EXPECT_EQ(text, "");
        dbf_close(back);

        const std::string q = quoted((here / "made.dbf").string());
        if (python) {
            // No encoding is given, so dbfread has to choose it from the language driver byte. The
            // script stands in the shell's single quotes and therefore uses only double quotes
            // inside.
            const auto r =
                run_shell(std::string(kPython) +
                          " -c 'import sys, dbfread\n"
                          "t = dbfread.DBF(sys.argv[1])\n"
                          "print(hex(t.header.dbversion), t.encoding)\n"
                          "for r in t: print(r[\"NAME\"], repr(r[\"STEM\"]), r[\"USE\"])' " +
                          q + " 2>&1");
            EXPECT_EQ(
                r.out, "0x" + [&] {
                    char h[8];
                    std::snprintf(h, sizeof h, "%x", c.version);
                    return std::string(h);
                }() + " cp1252\nfirst None True\nsecond None True\n");
        }
        if (gdal) {
            const auto r = run_shell("ogrinfo -ro -al -q " + q + " 2>&1");
            EXPECT_EQ(r.status, 0) << r.out;
            // Only the lines with the names are looked for, which keeps the test independent of
            // the rest of ogrinfo's report.
            EXPECT_NE(r.out.find("NAME (String) = first"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("NAME (String) = second"), std::string::npos) << r.out;
        }
        if (node) {
            // With node -e there is no script path in argv, so the table is argv[1]. A rejected
            // promise is printed as "error: ...", which then shows up in the failed comparison.
            const char* script =
                "const {DBFFile} = require('dbffile');"
                "DBFFile.open(process.argv[1]).then(d => d.readRecords(10)).then(rs => "
                "console.log(rs.map(r => r.NAME + ' ' + JSON.stringify(r.STEM)).join(';')),"
                " e => { console.log('error: ' + e.message); });";
            const auto r = run_shell("NODE_PATH=\"$(npm root -g)\" node -e " + quoted(script) +
                                     " " + q + " 2>&1");
            EXPECT_EQ(r.out, "first null;second null\n");
        }
    }
}

// Memo texts appended by dbf_put_memo, to a memo file of each kind, as
// python3-dbfread reads them.
TEST_F(PeerTest, DbfreadReadsMemoTextsWeWrote) {
    if (!have_dbfread()) GTEST_SKIP() << "python3 dbfread not installed";
    // A text with a line break, one of 701 bytes that does not fit in a single 512-byte block, an
    // empty one, and one with bytes outside ASCII.
    const std::vector<std::string> texts = {"first text\r\nsecond line",
                                            std::string(700, 'm') + "!", "", "\xE9t\xE9"};
    // Version 0 is no real version byte here: it selects the table made by dbf_create from a field
    // list. The others are created like a source table of that version.
    for (const auto& [version, width] :
         {std::pair<std::uint8_t, std::uint8_t>{0, 10}, {0x8B, 10}, {0xF5, 10}, {0x30, 4}}) {
        SCOPED_TRACE(static_cast<int>(version));
        const TempDir here;
        DbfTable t;
        dbf_set_path(t, (here / "made.dbf").string());
        if (version == 0) {
            const DbfFieldSpec fields[] = {{"NAME", 'C', 8, 0}, {"NOTE", 'M', 10, 0}};
            ASSERT_EQ(dbf_create(t, fields, 2), DBF_OK);
        } else {
            TableLayout layout = test_support::foreign_layout();
            layout.version = version;
            layout.backlink = version == 0x30 ? 263 : 0;
            layout.fields = {{"NAME", 'C', 8}, {"NOTE", 'M', width}};
            test_support::write_file(here / "source.dbf", layout.bytes());
            DbfTable source;
            ASSERT_EQ(dbf_open(source, (here / "source.dbf").string()), DBF_OK);
            ASSERT_EQ(dbf_create_like(source, t), DBF_OK);
        }
        std::string expected;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Puts an 'r' before the index, giving the names r0 to r3.
            const std::string name = std::to_string(i).insert(0, 1, 'r');
            dbf_blank(t);
            dbf_put_text(t, 1, name);
            // The memo goes in before the append, because the record about to be written carries
            // the reference to its text.
            ASSERT_EQ(dbf_put_memo(t, 2, texts[i]), DBF_OK);
            ASSERT_EQ(dbf_append(t), DBF_OK);
            // dbfread gives a blank memo as None, a text as latin-1 here.
            std::string shown;
            // The loop variable is unsigned so that 0xE9 is formatted as "e9" and not
            // sign-extended to "ffffffe9".
            for (unsigned char c : texts[i]) {
                char h[8];
                std::snprintf(h, sizeof h, "%02x", c);
                shown += h;
            }
            expected += name + " " + (texts[i].empty() ? "None" : shown) + "\n";
        }
        ASSERT_EQ(dbf_close(t), DBF_OK);
        // dbfread reads a dBASE IV block 8 bytes too long (the length counts
        // the block's header): those are the NULs that pad the block.
        const auto r = run_shell(std::string(kPython) +
                                 " -c 'import sys, dbfread\n"
                                 "t = dbfread.DBF(sys.argv[1], encoding=\"latin1\")\n"
                                 "for r in t: print(r[\"NAME\"], None if r[\"NOTE\"] is None else "
                                 "r[\"NOTE\"].rstrip(\"\\0\").encode(\"latin1\").hex())' " +
                                 quoted((here / "made.dbf").string()) + " 2>&1");
        EXPECT_EQ(r.out, expected);
    }
}

// dBASE II and dBASE 7 headers are read but not written: nothing is made.
TEST_F(PeerTest, CreateLikeRefusesFormsItDoesNotWrite) {
    TableLayout seven;
    seven.version = 0x8C;
    // dBASE 7 descriptors take 48 bytes instead of the usual 32.
    seven.descriptor_size = 48;
    seven.fields = {{"NAME", 'C', 5}};
    test_support::write_file(dir / "seven.dbf", seven.bytes());
    DbfTable source;
    dbf_set_path(source, (dir / "seven.dbf").string());
    ASSERT_EQ(dbf_open(source), DBF_OK);
    DbfTable t;
    dbf_set_path(t, (dir / "made.dbf").string());
    EXPECT_EQ(dbf_create_like(source, t), DBF_FORM_NOT_WRITTEN);
    // The refused target must still be closed, so that no half-made table is left open for the
    // caller.
    EXPECT_EQ(dbf_state(t), TABLE_CLOSED);
    EXPECT_FALSE(fs::exists(dir / "made.dbf"));
    dbf_close(source);
}
