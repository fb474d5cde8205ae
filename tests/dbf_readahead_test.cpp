// Records read in any order, across read-ahead refills, must be the file's
// bytes at their places; and a record rewritten through the table must read
// back as written, never from stale read-ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "tests/test_support.h"

using test_support::FieldDef;
using test_support::TableLayout;

namespace {

// Records of 997 bytes (a prime, so they straddle every block boundary),
// enough of them to span several read-ahead refills.
TableLayout many_records(std::uint32_t count) {
    TableLayout t;
    t.fields = {{"TEXT", 'C', 250}, {"MORE", 'C', 250}, {"REST", 'C', 250}, {"END", 'C', 246}};
    for (std::uint32_t r = 1; r <= count; ++r) {
        const std::string tag = std::to_string(r);
        t.records.push_back(t.record(
            {"first " + tag, "second " + tag, std::string(200, 'a' + r % 26), "last " + tag},
            r % 7 == 0 ? '*' : ' '));
    }
    return t;
}

std::string record_bytes(const DbfTable& table) {
    return test_support::record_text(table);
}

TEST(DbfReadAhead, EveryOrderReadsTheFileBytes) {
    test_support::TempDir dir;
    const TableLayout layout = many_records(1200);
    test_support::write_file(dir / "t.dbf", layout.bytes());

    std::vector<std::uint32_t> order(layout.records.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i + 1;
    std::vector<std::vector<std::uint32_t>> orders = {order, order};
    std::reverse(orders[1].begin(), orders[1].end());
    orders.push_back(order);
    std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(7));
    orders.push_back({1, 1200, 2, 600, 601, 599, 1199, 1, 1200});
    // A jump far from the read-ahead, then a walk on from there.
    orders.push_back(order);
    std::rotate(orders[4].begin(), orders[4].begin() + 899, orders[4].end());

    for (const auto& o : orders) {
        DbfTable table;
        dbf_set_path(table, (dir / "t.dbf").string());
        ASSERT_EQ(dbf_open(table), DBF_OK);
        for (std::uint32_t n : o) {
            ASSERT_EQ(dbf_goto(table, n), DBF_OK) << n;
            ASSERT_EQ(record_bytes(table), layout.records[n - 1]) << "record " << n;
        }
        EXPECT_EQ(dbf_close(table), DBF_OK);
    }
}

TEST(DbfReadAhead, FileCutDeepInsideAReadsUpToTheCut) {
    test_support::TempDir dir;
    TableLayout layout = many_records(1200);
    const std::size_t record_1000 = 33 + 32 * 4 + 999 * 997;
    layout.cut_to = record_1000 + 500;  // record 1000 is half there
    test_support::write_file(dir / "t.dbf", layout.bytes());

    DbfTable table;
    dbf_set_path(table, (dir / "t.dbf").string());
    ASSERT_EQ(dbf_open(table), DBF_OK);
    for (std::uint32_t n = 1; n < 1000; ++n) ASSERT_EQ(dbf_goto(table, n), DBF_OK) << n;
    EXPECT_EQ(dbf_goto(table, 1000), DBF_READ_FAULT);
    EXPECT_EQ(dbf_goto(table, 1001), DBF_READ_FAULT);
    EXPECT_EQ(dbf_goto(table, 5), DBF_OK);
    EXPECT_EQ(record_bytes(table), layout.records[4]);
    EXPECT_EQ(dbf_close(table), DBF_OK);
}

// A jump reads the record alone: one the cut leaves short, or wholly past
// the file's end, is a fault, and the records before the cut still read.
TEST(DbfReadAhead, JumpPastACutIsAFault) {
    test_support::TempDir dir;
    TableLayout layout = many_records(1200);
    const std::size_t record_1000 = 33 + 32 * 4 + 999 * 997;
    layout.cut_to = record_1000 + 500;
    test_support::write_file(dir / "t.dbf", layout.bytes());

    DbfTable table;
    dbf_set_path(table, (dir / "t.dbf").string());
    ASSERT_EQ(dbf_open(table), DBF_OK);
    ASSERT_EQ(dbf_goto(table, 1), DBF_OK);
    for (std::uint32_t n : {1000u, 1200u, 1001u, 1000u})
        EXPECT_EQ(dbf_goto(table, n), DBF_READ_FAULT) << n;
    for (std::uint32_t n : {999u, 2u, 998u, 999u}) {
        ASSERT_EQ(dbf_goto(table, n), DBF_OK) << n;
        EXPECT_EQ(record_bytes(table), layout.records[n - 1]) << n;
    }
    EXPECT_EQ(dbf_close(table), DBF_OK);
}

// A record that another writer changed on disk reads as it is there now when
// it lies outside what was read ahead.
TEST(DbfReadAhead, JumpReadsTheFileAsOthersLeftIt) {
    test_support::TempDir dir;
    const TableLayout layout = many_records(1200);
    test_support::write_file(dir / "t.dbf", layout.bytes());
    const std::string path = (dir / "t.dbf").string();

    DbfTable reader;
    dbf_set_path(reader, path);
    ASSERT_EQ(dbf_open(reader), DBF_OK);
    ASSERT_EQ(dbf_goto(reader, 1), DBF_OK);
    ASSERT_EQ(dbf_goto(reader, 900), DBF_OK);

    const std::string changed = test_support::padded("changed", 250);
    DbfTable writer;
    dbf_set_path(writer, path);
    ASSERT_EQ(dbf_open(writer), DBF_OK);
    ASSERT_EQ(dbf_goto(writer, 900), DBF_OK);
    ASSERT_EQ(dbf_put_field(writer, 1, changed.c_str()), 250);
    ASSERT_EQ(dbf_write(writer, 900), DBF_OK);
    ASSERT_EQ(dbf_close(writer), DBF_OK);

    char out[DBF_TEXT_SIZE];
    ASSERT_EQ(dbf_goto(reader, 5), DBF_OK);
    ASSERT_EQ(dbf_goto(reader, 900), DBF_OK);
    dbf_get_field(reader, 1, out);
    EXPECT_EQ(std::string(out), changed);
    ASSERT_EQ(dbf_goto(reader, 901), DBF_OK);
    EXPECT_EQ(record_bytes(reader), layout.records[900]);
    EXPECT_EQ(dbf_close(reader), DBF_OK);
}

TEST(DbfReadAhead, RewrittenRecordReadsBackAsWritten) {
    test_support::TempDir dir;
    const TableLayout layout = many_records(600);
    test_support::write_file(dir / "t.dbf", layout.bytes());

    DbfTable table;
    dbf_set_path(table, (dir / "t.dbf").string());
    ASSERT_EQ(dbf_open(table), DBF_OK);
    ASSERT_EQ(dbf_goto(table, 10), DBF_OK);  // records 10 to 11 and more now read ahead
    const std::string changed = test_support::padded("changed", 250);
    ASSERT_EQ(dbf_goto(table, 11), DBF_OK);
    ASSERT_EQ(dbf_put_field(table, 1, changed.c_str()), 250);
    ASSERT_EQ(dbf_write(table, 11), DBF_OK);
    ASSERT_EQ(dbf_goto(table, 12), DBF_OK);
    ASSERT_EQ(dbf_goto(table, 11), DBF_OK);
    char out[DBF_TEXT_SIZE];
    dbf_get_field(table, 1, out);
    EXPECT_EQ(std::string(out), changed);
    ASSERT_EQ(dbf_goto(table, 12), DBF_OK);
    EXPECT_EQ(record_bytes(table), layout.records[11]);
    // A jump far off and back after the write.
    ASSERT_EQ(dbf_goto(table, 590), DBF_OK);
    EXPECT_EQ(record_bytes(table), layout.records[589]);
    ASSERT_EQ(dbf_goto(table, 11), DBF_OK);
    dbf_get_field(table, 1, out);
    EXPECT_EQ(std::string(out), changed);
    EXPECT_EQ(dbf_close(table), DBF_OK);
}

}  // namespace
