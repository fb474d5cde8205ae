// The example table in the repository is the one make_example_table writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dbf_test_files.h"

namespace {

TEST(ExampleTable, RepositoryCopyIsWhatTheProgramWrites) {
    dbf_test::TempDir dir;
    const auto r = dbf_test::run(dbf_test::quoted(MAKE_EXAMPLE_TABLE_BIN) + " " +
                                 dbf_test::quoted(dir / "items.dbf"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Wrote 12 records to " + (dir / "items.dbf") + ".\n");
    dbf_test::Bytes made = dbf_test::read_file(dir / "items.dbf");
    const dbf_test::Bytes kept =
        dbf_test::read_file(std::filesystem::path(QUENDAL_SOURCE_DIR) / "examples" / "items.dbf");
    // Only the date of the run may differ.
    ASSERT_GE(made.size(), 4u);
    ASSERT_GE(kept.size(), 4u);
    std::copy(kept.begin() + 1, kept.begin() + 4, made.begin() + 1);
    EXPECT_EQ(made, kept);
}

}  // namespace
