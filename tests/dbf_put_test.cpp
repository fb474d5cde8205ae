// The calls that fill a record by value and append memo texts: what
// dbf_create refuses and why, texts cut and padded, numbers laid out as
// dBASE lays them out, and memo texts in the three memo files, byte for
// byte and read back.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::TableLayout;
using test_support::TempDir;
namespace fs = std::filesystem;

std::string field_text(const DbfTable& t, int n) {
    return std::string(dbf_field_view(t, n));
}

// Each bad list names its first bad field; nothing is created.
TEST(DbfCreate, RefusesBadFieldListsSayingWhichFieldAndWhy) {
    const TempDir dir;
    const std::vector<DbfFieldSpec> many(256, DbfFieldSpec{"F", 'C', 1, 0});
    const DbfFieldSpec ok = {"OK", 'C', 5, 0};
    const struct {
        const char* name;
        std::vector<DbfFieldSpec> fields;
        int field;  // 0: the list
        const char* reason;
    } cases[] = {
        {"no fields", {}, 0, "no fields"},
        {"256 fields", many, 0, "more than 255 fields"},
        {"empty name", {ok, {"", 'C', 1, 0}}, 2, "the name is empty"},
        {"11-byte name", {{"ELEVEN_LONG", 'C', 1, 0}}, 1, "the name is longer than 10 characters"},
        {"name starts with a digit",
         {ok, {"1ST", 'C', 1, 0}},
         2,
         "the name does not start with a letter"},
        {"name starts with underscore",
         {{"_X", 'C', 1, 0}},
         1,
         "the name does not start with a letter"},
        {"blank in name",
         {{"A B", 'C', 1, 0}},
         1,
         "the name holds a character other than a letter, digit or underscore"},
        {"NUL in name",
         {{std::string_view("A\0B", 3), 'C', 1, 0}},
         1,
         "the name holds a character other than a letter, digit or underscore"},
        {"non-ASCII name", {{"\xC9T\xC9", 'C', 1, 0}}, 1, "the name does not start with a letter"},
        {"same name, other case",
         {ok, {"NAME", 'C', 1, 0}, {"name", 'N', 3, 0}},
         3,
         "an earlier field has the same name"},
        {"unknown type", {ok, {"PIC", 'G', 10, 0}}, 2, "the type is not C, N, F, L, D or M"},
        {"lower-case type", {{"A", 'c', 5, 0}}, 1, "the type is not C, N, F, L, D or M"},
        {"C of width 0", {{"A", 'C', 0, 0}}, 1, "a C field is 1 to 254 bytes wide"},
        {"C of width 255", {{"A", 'C', 255, 0}}, 1, "a C field is 1 to 254 bytes wide"},
        {"N of width 0", {{"A", 'N', 0, 0}}, 1, "an N or F field is 1 to 20 bytes wide"},
        {"F of width 21", {{"A", 'F', 21, 0}}, 1, "an N or F field is 1 to 20 bytes wide"},
        {"N decimals as wide", {{"A", 'N', 4, 4}}, 1, "the decimals are not below the width"},
        {"L of width 2", {{"A", 'L', 2, 0}}, 1, "an L field is 1 byte wide"},
        {"D of width 6", {{"A", 'D', 6, 0}}, 1, "a D field is 8 bytes wide"},
        {"M of width 4", {{"A", 'M', 4, 0}}, 1, "an M field is 10 bytes wide"},
        {"C with decimals", {{"PRICE", 'C', 10, 2}}, 1, "only N and F fields have decimals"},
        {"L with decimals", {ok, {"USE", 'L', 1, 1}}, 2, "only N and F fields have decimals"},
        {"M with decimals", {{"NOTE", 'M', 10, 1}}, 1, "only N and F fields have decimals"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbfTable t;
        dbf_set_path(t, (dir / "bad.dbf").string());
        DbfFieldProblem problem{99, "stale"};
        EXPECT_EQ(dbf_create(t, c.fields.data(), c.fields.size(), problem), DBF_BAD_FIELD);
        EXPECT_EQ(problem.field, c.field);
        EXPECT_STREQ(problem.reason, c.reason);
        EXPECT_EQ(dbf_create(t, c.fields.data(), c.fields.size()), DBF_BAD_FIELD);
        EXPECT_EQ(dbf_state(t), TABLE_CLOSED);
        EXPECT_FALSE(fs::exists(dir / "bad.dbf"));
        EXPECT_FALSE(fs::exists(dir / "bad.dbt"));
    }
    DbfTable t;
    dbf_set_path(t, (dir / "bad.dbf").string());
    DbfFieldProblem problem;
    EXPECT_EQ(dbf_create(t, nullptr, 1, problem), DBF_BAD_FIELD);
    EXPECT_EQ(problem.field, 0);
}

// The edges that are allowed, and the memo file a list with an M field gets:
// version 0x83 and dBASE III's empty .dbt, next free block 1.
TEST(DbfCreate, AcceptsEveryTypeAtItsLimitsAndMakesTheMemoFile) {
    const TempDir dir;
    const DbfFieldSpec fields[] = {
        {"a_1", 'C', 254, 0}, {"N", 'N', 20, 19},   {"F", 'F', 1, 0},         {"L", 'L', 1, 0},
        {"D", 'D', 8, 0},     {"NOTE", 'M', 10, 0}, {"Z123456789", 'C', 1, 0}};
    DbfTable t;
    dbf_set_path(t, (dir / "ok.dbf").string());
    DbfFieldProblem problem{7, "stale"};
    ASSERT_EQ(dbf_create(t, fields, std::size(fields), problem), DBF_OK);
    EXPECT_EQ(problem.field, 0);
    EXPECT_STREQ(problem.reason, "");
    EXPECT_EQ(dbf_version(t), 0x83);
    EXPECT_EQ(dbf_memo_kind(t), DBF_MEMO_DBT3);
    EXPECT_EQ(dbf_memo_path(t), (dir / "ok.dbt").string());
    ASSERT_EQ(dbf_close(t), DBF_OK);
    Bytes memo(512, 0);
    memo[0] = 1;
    EXPECT_EQ(test_support::read_bytes(dir / "ok.dbt"), memo);
    EXPECT_EQ(test_support::read_bytes(dir / "ok.dbf")[0], 0x83);

    // The widest table there is: 255 fields of 254 bytes.
    std::vector<std::string> names;
    for (int i = 1; i <= 255; ++i) names.push_back(std::to_string(1000 + i).replace(0, 1, "F"));
    std::vector<DbfFieldSpec> widest;
    for (const std::string& name : names) widest.push_back({name, 'C', 254, 0});
    DbfTable w;
    dbf_set_path(w, (dir / "widest.dbf").string());
    ASSERT_EQ(dbf_create(w, widest.data(), widest.size()), DBF_OK);
    EXPECT_EQ(dbf_version(w), 0x03);
    EXPECT_EQ(dbf_record_length(w), 1 + 255 * 254);
    ASSERT_EQ(dbf_close(w), DBF_OK);
    EXPECT_FALSE(fs::exists(dir / "widest.dbt"));
}

// A table named as its own memo file would be (NOTES.DBT for a dBASE
// table, notes.fpt for a FoxPro one) would be emptied by that memo file:
// refused, with nothing created and a file already there left as it was.
TEST(DbfCreate, RefusesATableThatWouldBeItsOwnMemoFile) {
    const TempDir dir;
    const DbfFieldSpec fields[] = {{"NOTE", 'M', 10, 0}, {"NAME", 'C', 5, 0}};
    DbfTable t;
    dbf_set_path(t, (dir / "notes.dbt").string());
    EXPECT_EQ(dbf_create(t, fields, std::size(fields)), DBF_CANT_OPEN);
    EXPECT_FALSE(fs::exists(dir / "notes.dbt"));

    test_support::TableLayout fox = test_support::foreign_layout();
    fox.version = 0xF5;
    fox.fields = {{"NOTE", 'M', 10}};
    test_support::write_file(dir / "fox.dbf", fox.bytes());
    test_support::write_file(dir / "old.fpt", std::string("kept"));
    DbfTable source, like;
    ASSERT_EQ(dbf_open(source, (dir / "fox.dbf").string()), DBF_OK);
    dbf_set_path(like, (dir / "old.fpt").string());
    EXPECT_EQ(dbf_create_like(source, like), DBF_CANT_OPEN);
    EXPECT_EQ(test_support::read_file(dir / "old.fpt"), "kept");
}

class PutValues : public ::testing::Test {
  protected:
    void SetUp() override {
        const DbfFieldSpec fields[] = {{"NAME", 'C', 5, 0},  {"PRICE", 'N', 8, 2},
                                       {"COUNT", 'N', 3, 0}, {"USE", 'L', 1, 0},
                                       {"DAY", 'D', 8, 0},   {"NOTE", 'M', 10, 0}};
        dbf_set_path(t, (dir.path() / "values.dbf").string());
        ASSERT_EQ(dbf_create(t, fields, std::size(fields)), DBF_OK);
        dbf_blank(t);
    }
    TempDir dir;
    DbfTable t;
};

TEST_F(PutValues, TextIsPaddedOrCut) {
    EXPECT_EQ(dbf_put_text(t, 1, "ab"), DBF_OK);
    EXPECT_EQ(field_text(t, 1), "ab   ");
    EXPECT_EQ(dbf_put_text(t, 1, "abcde"), DBF_OK);
    EXPECT_EQ(field_text(t, 1), "abcde");
    EXPECT_EQ(dbf_put_text(t, 1, "abcdefgh"), DBF_TEXT_CUT);
    EXPECT_EQ(field_text(t, 1), "abcde");
    EXPECT_EQ(dbf_put_text(t, 1, ""), DBF_OK);
    EXPECT_EQ(field_text(t, 1), "     ");
    EXPECT_EQ(dbf_put_text(t, 1, std::string_view("a\0b", 3)), DBF_OK);
    EXPECT_EQ(field_text(t, 1), std::string("a\0b  ", 5));
    // The field's neighbours and the deletion flag are left alone.
    EXPECT_EQ(dbf_record_data(t)[0], ' ');
    EXPECT_EQ(field_text(t, 2), "        ");

    const std::string before(reinterpret_cast<const char*>(dbf_record_data(t)),
                             dbf_record_length(t));
    for (int n : {0, -1, 7, 1000}) EXPECT_EQ(dbf_put_text(t, n, "x"), DBF_BAD_FIELD) << n;
    // A memo field's bytes are a block number: no text goes there.
    EXPECT_EQ(dbf_put_text(t, 6, "12"), DBF_USE_PUT_MEMO);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dbf_record_data(t)), dbf_record_length(t)),
              before);
}

TEST_F(PutValues, NumbersAreRightAlignedWithTheirDecimalsOrStars) {
    const struct {
        int field;
        double value;
        TableStatus status;
        const char* text;
    } cases[] = {
        {2, 1.25, DBF_OK, "    1.25"},
        // Halves away from zero, as dBASE rounds them (printf would round
        // 0.125 and 2.5 to even).
        {2, 0.125, DBF_OK, "    0.13"},
        {2, -0.125, DBF_OK, "   -0.13"},
        {3, 2.5, DBF_OK, "  3"},
        {3, -2.5, DBF_OK, " -3"},
        {3, 998.5, DBF_OK, "999"},
        {3, 999.5, DBF_BAD_VALUE, "***"},
        {2, -1.5, DBF_OK, "   -1.50"},
        {2, 0.004, DBF_OK, "    0.00"},
        {2, -0.004, DBF_OK, "    0.00"},  // no "-0.00"
        {2, 12345.678, DBF_OK, "12345.68"},
        {2, 99999.99, DBF_OK, "99999.99"},
        {2, 123456.7, DBF_BAD_VALUE, "********"},
        {2, -12345.67, DBF_BAD_VALUE, "********"},
        {3, 7, DBF_OK, "  7"},
        {3, 999, DBF_OK, "999"},
        {3, -99, DBF_OK, "-99"},
        {3, 1000, DBF_BAD_VALUE, "***"},
        {3, 1e300, DBF_BAD_VALUE, "***"},
        {3, std::numeric_limits<double>::infinity(), DBF_BAD_VALUE, "***"},
        {3, std::nan(""), DBF_BAD_VALUE, "***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dbf_put_number(t, c.field, c.value), c.status);
        EXPECT_EQ(field_text(t, c.field), c.text);
    }
    for (int n : {0, 1, 4, 5, 6, 7}) {
        EXPECT_EQ(dbf_put_number(t, n, 1), DBF_BAD_FIELD) << n;
        if (n == 1) {
            EXPECT_EQ(field_text(t, 1), "     ");
        }
    }
}

TEST_F(PutValues, LogicalsAndDates) {
    EXPECT_EQ(dbf_put_logical(t, 4, true), DBF_OK);
    EXPECT_EQ(field_text(t, 4), "T");
    EXPECT_EQ(dbf_put_logical(t, 4, false), DBF_OK);
    EXPECT_EQ(field_text(t, 4), "F");
    EXPECT_EQ(dbf_put_logical(t, 1, true), DBF_BAD_FIELD);

    EXPECT_EQ(dbf_put_date(t, 5, 2024, 2, 29), DBF_OK);
    EXPECT_EQ(field_text(t, 5), "20240229");
    EXPECT_EQ(dbf_put_date(t, 5, 1, 1, 1), DBF_OK);
    EXPECT_EQ(field_text(t, 5), "00010101");
    for (const auto& [y, m, d] :
         {std::array{2023, 2, 29}, std::array{1900, 2, 29}, std::array{2024, 4, 31},
          std::array{2024, 13, 1}, std::array{2024, 0, 1}, std::array{0, 1, 1},
          std::array{10000, 1, 1}, std::array{2024, 1, 0}}) {
        EXPECT_EQ(dbf_put_date(t, 5, y, m, d), DBF_BAD_VALUE) << y << "-" << m << "-" << d;
        EXPECT_EQ(field_text(t, 5), "00010101");
    }
    EXPECT_EQ(dbf_put_date(t, 5, 2000, 2, 29), DBF_OK);
    EXPECT_EQ(dbf_put_date(t, 4, 2000, 1, 1), DBF_BAD_FIELD);
}

// One memo text in a memo file of each kind: the file's bytes after it, the
// block number in the field, and the text read back after the table is
// closed and opened again.
struct MemoKindCase {
    const char* name;
    std::uint8_t version;  // 0: made by dbf_create
    std::uint8_t width;
    const char* memo_file;
};

void PrintTo(const MemoKindCase& c, std::ostream* os) {
    *os << c.name;
}

class PutMemo : public ::testing::TestWithParam<MemoKindCase> {
  protected:
    // A table NAME C(5), NOTE M, made like a source of the version (or by
    // dbf_create).
    void make(DbfTable& t) {
        const MemoKindCase& c = GetParam();
        dbf_set_path(t, (base() / "memo.dbf").string());
        if (c.version == 0) {
            const DbfFieldSpec fields[] = {{"NAME", 'C', 5, 0}, {"NOTE", 'M', 10, 0}};
            ASSERT_EQ(dbf_create(t, fields, 2), DBF_OK);
            return;
        }
        TableLayout layout = test_support::foreign_layout();
        layout.version = c.version;
        layout.backlink = c.version == 0x30 ? 263 : 0;
        layout.fields = {{"NAME", 'C', 5}, {"NOTE", 'M', c.width}};
        test_support::write_file(base() / "source.dbf", layout.bytes());
        DbfTable source;
        dbf_set_path(source, (base() / "source.dbf").string());
        ASSERT_EQ(dbf_open(source), DBF_OK);
        ASSERT_EQ(dbf_create_like(source, t), DBF_OK);
    }
    fs::path memo() const { return base() / GetParam().memo_file; }
    // The directory the files go in: this test's own, or the one a run as
    // the user nobody was given.
    fs::path base() const {
        const char* unprivileged = std::getenv("QUENDAL_UNPRIVILEGED_DIR");
        return unprivileged != nullptr ? fs::path(unprivileged) : dir.path();
    }
    TempDir dir;
};

TEST_P(PutMemo, TextsGoInNewBlocksAndReadBack) {
    const MemoKindCase& c = GetParam();
    DbfTable t;
    make(t);
    ASSERT_FALSE(HasFatalFailure());
    const Bytes empty = test_support::read_bytes(memo());
    ASSERT_EQ(empty.size(), 512u);
    const DbfMemoKind kind = dbf_memo_kind(t);
    const std::size_t block = kind == DBF_MEMO_FPT ? 64 : 512;

    // A text of 600 bytes, one of 1 (after which the next comes in the next
    // block), an empty one, and one with the mark that ends dBASE III texts.
    const std::string long_text = std::string(599, 'x') + "\r\n" + "end";
    const std::vector<std::string> texts = {long_text, "a", "",
                                            "b\x1A"
                                            "c"};
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        dbf_blank(t);
        dbf_put_text(t, 1, std::to_string(i));
        const TableStatus s = dbf_put_memo(t, 2, texts[i]);
        if (kind == DBF_MEMO_DBT3 && i == 3) {
            EXPECT_EQ(s, DBF_BAD_VALUE);
            continue;
        }
        ASSERT_EQ(s, DBF_OK);
        fields.push_back(field_text(t, 2));
        ASSERT_EQ(dbf_append(t), DBF_OK);
    }
    ASSERT_EQ(dbf_close(t), DBF_OK);

    // Where each text must stand, and the file that makes.
    Bytes expected = empty;
    std::vector<std::uint32_t> blocks;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        if (text.empty() || (kind == DBF_MEMO_DBT3 && i == 3)) continue;
        blocks.push_back(static_cast<std::uint32_t>(expected.size() / block));
        Bytes b;
        if (kind == DBF_MEMO_FPT) {
            b = {0, 0, 0, 1, 0, 0, 0, 0};
            for (int k = 0; k < 4; ++k)
                b[4 + k] = static_cast<std::uint8_t>(text.size() >> (24 - 8 * k));
        } else if (kind == DBF_MEMO_DBT4) {
            b = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
            test_support::put_le(b, 4, static_cast<std::uint32_t>(text.size() + 8), 4);
        }
        b.insert(b.end(), text.begin(), text.end());
        if (kind == DBF_MEMO_DBT3) b.insert(b.end(), {0x1A, 0x1A});
        b.resize((b.size() + block - 1) / block * block, 0);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    const std::uint32_t next = static_cast<std::uint32_t>(expected.size() / block);
    for (int k = 0; k < 4; ++k)
        expected[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(
            kind == DBF_MEMO_FPT ? next >> (24 - 8 * k) : next >> (8 * k));
    EXPECT_EQ(test_support::read_bytes(memo()), expected);

    // The block numbers as dBASE writes them, or Visual FoxPro's 4 bytes.
    std::vector<std::string> want;
    std::size_t b = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (kind == DBF_MEMO_DBT3 && i == 3) continue;
        const std::uint32_t number = texts[i].empty() ? 0 : blocks[b++];
        if (c.width == 4) {
            std::string four(4, '\0');
            for (int k = 0; k < 4; ++k)
                four[static_cast<std::size_t>(k)] = static_cast<char>(number >> (8 * k));
            want.push_back(four);
        } else {
            want.push_back(number == 0 ? std::string(10, ' ')
                                       : std::string(10 - std::to_string(number).size(), ' ') +
                                             std::to_string(number));
        }
    }
    EXPECT_EQ(fields, want);

    DbfTable back;
    ASSERT_EQ(dbf_open(back, (dir.path() / "memo.dbf").string()), DBF_OK);
    std::size_t r = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (kind == DBF_MEMO_DBT3 && i == 3) continue;
        ASSERT_EQ(dbf_goto(back, static_cast<std::uint32_t>(++r)), DBF_OK);
        std::string text;
        EXPECT_EQ(dbf_get_memo(back, 2, text), DBF_OK);
        EXPECT_EQ(text, texts[i]) << i;
    }
    // Appending to an opened table, after a read through the same stream.
    dbf_blank(back);
    ASSERT_EQ(dbf_put_memo(back, 2, "later"), DBF_OK);
    std::string text;
    ASSERT_EQ(dbf_get_memo(back, 2, text), DBF_OK);
    EXPECT_EQ(text, "later");
    EXPECT_EQ(dbf_close(back), DBF_OK);
}

TEST_P(PutMemo, RefusalsLeaveFieldAndFileAsTheyWere) {
    DbfTable t;
    make(t);
    ASSERT_FALSE(HasFatalFailure());
    dbf_blank(t);
    const Bytes empty = test_support::read_bytes(memo());
    const auto record = [&] {
        return std::string(reinterpret_cast<const char*>(dbf_record_data(t)), dbf_record_length(t));
    };
    const std::string blank = record();
    EXPECT_EQ(dbf_put_memo(t, 1, "x"), DBF_NOT_MEMO);
    EXPECT_EQ(dbf_put_memo(t, 0, "x"), DBF_NOT_MEMO);
    EXPECT_EQ(dbf_put_memo(t, 3, "x"), DBF_NOT_MEMO);
    EXPECT_EQ(dbf_put_memo(t, 2, std::string_view("a\0b", 3)), DBF_BAD_VALUE);
    EXPECT_EQ(dbf_put_memo(t, 2, std::string(DBF_MEMO_TEXT_LIMIT + 1, 'x')), DBF_MEMO_TOO_LONG);
    EXPECT_EQ(record(), blank);
    EXPECT_EQ(test_support::read_bytes(memo()), empty);

    fs::remove(memo());
    EXPECT_EQ(dbf_put_memo(t, 2, "x"), DBF_NO_MEMO_FILE);
    EXPECT_EQ(record(), blank);
    EXPECT_EQ(dbf_put_memo(t, 2, ""), DBF_OK);  // no block, so no file needed
    ASSERT_EQ(dbf_close(t), DBF_OK);
    EXPECT_EQ(dbf_put_memo(t, 2, "x"), DBF_NOT_MEMO);  // closed: no fields
}

// A table opened for reading only takes no memo text, and its memo file
// stays as it was.
TEST_P(PutMemo, ReadOnlyTableIsRefused) {
    // Root writes to any file: under root the case is played by this same
    // test program run again as the user nobody, in a directory of its own.
    if (geteuid() == 0 && std::getenv("QUENDAL_UNPRIVILEGED_DIR") == nullptr) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        const fs::path own = dir.path() / "nobody";
        fs::create_directory(own);
        ASSERT_EQ(chown(own.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string self =
            e2e::runnable_copy(fs::read_symlink("/proc/self/exe").string(), dir.path());
        const std::string test =
            std::string(
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
            "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const auto r = e2e::run_unprivileged(
            {"env", "QUENDAL_UNPRIVILEGED_DIR=" + own.string(), self, "--gtest_filter=" + test},
            dir.path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
        return;
    }
    {
        DbfTable t;
        make(t);
        ASSERT_FALSE(HasFatalFailure());
        dbf_blank(t);
        ASSERT_EQ(dbf_put_memo(t, 2, "kept"), DBF_OK);
        ASSERT_EQ(dbf_append(t), DBF_OK);
        ASSERT_EQ(dbf_close(t), DBF_OK);
    }
    const fs::path table = base() / "memo.dbf";
    const Bytes before = test_support::read_bytes(memo());
    ASSERT_EQ(chmod(table.c_str(), 0444), 0);
    DbfTable t;
    ASSERT_EQ(dbf_open(t, table.string()), DBF_OK);
    ASSERT_TRUE(dbf_is_read_only(t));
    ASSERT_EQ(dbf_goto(t, 1), DBF_OK);
    std::string text;
    ASSERT_EQ(dbf_get_memo(t, 2, text), DBF_OK);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(dbf_put_memo(t, 2, "more"), DBF_WRITE_FAULT);
    dbf_close(t);
    EXPECT_EQ(test_support::read_bytes(memo()), before);

    // A writable table whose memo file is not.
    ASSERT_EQ(chmod(table.c_str(), 0644), 0);
    ASSERT_EQ(chmod(memo().c_str(), 0444), 0);
    ASSERT_EQ(dbf_open(t, table.string()), DBF_OK);
    ASSERT_EQ(dbf_goto(t, 1), DBF_OK);
    EXPECT_EQ(dbf_put_memo(t, 2, "more"), DBF_WRITE_FAULT);
    ASSERT_EQ(dbf_get_memo(t, 2, text), DBF_OK);
    EXPECT_EQ(text, "kept");
    dbf_close(t);
    EXPECT_EQ(test_support::read_bytes(memo()), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PutMemo,
                         ::testing::Values(MemoKindCase{"dbase3", 0, 10, "memo.dbt"},
                                           MemoKindCase{"dbase4", 0x8B, 10, "memo.dbt"},
                                           MemoKindCase{"foxpro", 0xF5, 10, "memo.fpt"},
                                           MemoKindCase{"visual_foxpro", 0x30, 4, "memo.fpt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A memo file whose header says less than its blocks show: the new text
// goes after the last block, never over one in use.
TEST(PutMemoDamaged, NextFreeBlockBehindTheFileEndIsNotTrusted) {
    const TempDir dir;
    const DbfFieldSpec fields[] = {{"NOTE", 'M', 10, 0}};
    DbfTable t;
    dbf_set_path(t, (dir.path() / "d.dbf").string());
    ASSERT_EQ(dbf_create(t, fields, 1), DBF_OK);
    dbf_blank(t);
    ASSERT_EQ(dbf_put_memo(t, 1, "first"), DBF_OK);
    ASSERT_EQ(dbf_append(t), DBF_OK);
    ASSERT_EQ(dbf_close(t), DBF_OK);
    Bytes memo = test_support::read_bytes(dir.path() / "d.dbt");
    ASSERT_EQ(memo.size(), 1024u);
    memo[0] = 0;             // next free block 0: the header itself
    memo.resize(1030, 'z');  // and a block cut short after the first
    test_support::write_file(dir.path() / "d.dbt", memo);

    ASSERT_EQ(dbf_open(t, (dir.path() / "d.dbf").string()), DBF_OK);
    dbf_blank(t);
    ASSERT_EQ(dbf_put_memo(t, 1, "second"), DBF_OK);
    EXPECT_EQ(field_text(t, 1), "         3");
    ASSERT_EQ(dbf_append(t), DBF_OK);
    std::string text;
    ASSERT_EQ(dbf_goto(t, 1), DBF_OK);
    ASSERT_EQ(dbf_get_memo(t, 1, text), DBF_OK);
    EXPECT_EQ(text, "first");
    ASSERT_EQ(dbf_goto(t, 2), DBF_OK);
    ASSERT_EQ(dbf_get_memo(t, 1, text), DBF_OK);
    EXPECT_EQ(text, "second");
    ASSERT_EQ(dbf_close(t), DBF_OK);
    const Bytes after = test_support::read_bytes(dir.path() / "d.dbt");
    EXPECT_EQ(after.size(), 2048u);
    EXPECT_EQ(after[0], 4);
}

// The language driver byte goes into the file at once and is kept by close.
TEST(SetLanguageDriver, GoesIntoTheFileAtOnce) {
    const TempDir dir;
    const DbfFieldSpec fields[] = {{"NAME", 'C', 5, 0}};
    DbfTable t;
    EXPECT_EQ(dbf_set_language_driver(t, 0x03), DBF_WRITE_FAULT);  // no file
    dbf_set_path(t, (dir.path() / "ld.dbf").string());
    ASSERT_EQ(dbf_create(t, fields, 1), DBF_OK);
    ASSERT_EQ(dbf_set_language_driver(t, 0xC9), DBF_OK);
    EXPECT_EQ(dbf_language_driver(t), 0xC9);
    EXPECT_EQ(test_support::read_bytes(dir.path() / "ld.dbf")[29], 0xC9);
    dbf_blank(t);
    ASSERT_EQ(dbf_append(t), DBF_OK);
    ASSERT_EQ(dbf_close(t), DBF_OK);
    DbfTable back;
    ASSERT_EQ(dbf_open(back, (dir.path() / "ld.dbf").string()), DBF_OK);
    EXPECT_EQ(dbf_language_driver(back), 0xC9);
    EXPECT_EQ(dbf_record_count(back), 1u);
}

}  // namespace
