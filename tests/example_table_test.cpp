// The example table in the repository is the one make_example_table writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace {

TEST(ExampleTable, RepositoryCopyIsWhatTheProgramWrites) {
    test_support::TempDir dir;
    const std::string path = (dir / "items.dbf").string();
    const auto r = e2e::run_program(MAKE_EXAMPLE_TABLE_BIN, {path}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Wrote 12 records to " + path + ".\n");
    test_support::Bytes made = test_support::read_bytes(path);
    const test_support::Bytes kept = test_support::read_bytes(
        std::filesystem::path(QUENDAL_SOURCE_DIR) / "examples" / "items.dbf");
    // Only the date of the run may differ.
    ASSERT_GE(made.size(), 4u);
    ASSERT_GE(kept.size(), 4u);
    std::copy(kept.begin() + 1, kept.begin() + 4, made.begin() + 1);
    EXPECT_EQ(made, kept);
}

}  // namespace
