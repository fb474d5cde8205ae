// The one rule for file names: extension, stem and case of a path, the files
// looked for beside a table, and the name a command line's table opens.
#include "table/dbf_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(DbfNames, ExtensionStemAndCaseOfAPath) {
    const struct {
        const char* path;
        const char* name;
        const char* extension;
        bool upper;
    } cases[] = {
        {"items.dbf", "items.dbf", ".dbf", false},
        {"ITEMS.DBF", "ITEMS.DBF", ".DBF", true},
        {"items.DBF", "items.DBF", ".DBF", true},
        {"ITEMS.dbf", "ITEMS.dbf", ".dbf", false},
        {"Items.Dbf", "Items.Dbf", ".Dbf", false},
        // A full stop in a directory is no extension.
        {"dir.v2/items", "items", "", false},
        {"DIR.v2/ITEMS", "ITEMS", "", true},
        {"a.b/c.d.e", "c.d.e", ".e", false},
        // A leading dot begins a hidden name, not an extension.
        {".dbf", ".dbf", "", false},
        {"dir/.DBF", ".DBF", "", true},
        {"..dbf", "..dbf", ".dbf", false},
        // An extension without letters leaves the case to the whole name.
        {"ITEMS.1", "ITEMS.1", ".1", true},
        {"items.1", "items.1", ".1", false},
        {"2024.1", "2024.1", ".1", false},
        {"items.", "items.", ".", false},
        {"dir/", "", "", false},
        {"", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = c.path;
        EXPECT_EQ(dbf_file_name(path), c.name);
        EXPECT_EQ(dbf_extension(path), c.extension);
        EXPECT_EQ(std::string(dbf_stem(path)) + c.extension, path);
        EXPECT_EQ(dbf_is_upper_case_name(path), c.upper);
        // The name a writer gives a sibling: the stem, the extension in the
        // name's case.
        std::string memo;
        ASSERT_EQ(dbf_sibling_name(path, ".Dbt", memo), DBF_OK);
        EXPECT_EQ(memo, std::string(dbf_stem(path)) + (c.upper ? ".DBT" : ".dbt"));
    }
}

TEST(DbfNames, UpperCaseMeansLettersAndNoneLowerCase) {
    const struct {
        const char* text;
        bool upper;
    } cases[] = {{"DBF", true},
                 {"1A", true},
                 {"A_B-2", true},
                 {"Dbf", false},
                 {"dbF", false},
                 {"dbf", false},
                 {"123", false},
                 {"", false},
                 {"\xC4"
                  "B",
                  true},
                 {"\xC4", false}};
    for (const auto& c : cases) EXPECT_EQ(dbf_is_upper_case(c.text), c.upper) << c.text;
}

// A temporary directory of a file system that tells ITEMS from items.
class NamesOnDisk : public testing::Test {
  protected:
    void SetUp() override {
        test_support::write_file(dir / "probe", "");
        if (fs::exists(dir / "PROBE")) GTEST_SKIP() << "the temp directory folds case";
        fs::remove(dir / "probe");
    }
    // Creates the files in `in`, and a directory for each name that ends in '/'.
    static void make(const TempDir& in, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            if (name.back() == '/') {
                fs::create_directories(in / name);
            } else {
                fs::create_directories((in / name).parent_path());
                test_support::write_file(in / name, "x");
            }
        }
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    TempDir dir;
};

TEST_F(NamesOnDisk, SiblingInTheTablesCaseFirstThenTheOther) {
    const struct {
        std::vector<std::string> files;
        const char* table;
        const char* found;  // what found holds
        TableStatus status;
    } cases[] = {
        {{"calls.cpg"}, "calls.dbf", "calls.cpg", DBF_OK},
        {{"calls.CPG"}, "calls.dbf", "calls.CPG", DBF_OK},
        {{"calls.cpg", "calls.CPG"}, "calls.dbf", "calls.cpg", DBF_OK},
        {{"CALLS.cpg", "CALLS.CPG"}, "CALLS.DBF", "CALLS.CPG", DBF_OK},
        {{"CALLS.cpg", "CALLS.CPG"}, "CALLS.1", "CALLS.CPG", DBF_OK},
        {{"calls.cpg", "calls.CPG"}, "calls", "calls.cpg", DBF_OK},
        {{"calls.Cpg"}, "calls.dbf", "calls.cpg", DBF_CANT_OPEN},
        {{}, "CALLS.DBF", "CALLS.CPG", DBF_CANT_OPEN},
        // Only a regular file counts.
        {{"calls.cpg/", "calls.CPG"}, "calls.dbf", "calls.CPG", DBF_OK},
        {{"d.v2/calls.cpg"}, "d.v2/calls", "d.v2/calls.cpg", DBF_OK},
        {{".dbf.cpg"}, ".dbf", ".dbf.cpg", DBF_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const TempDir here;
        make(here, c.files);
        std::string found = "stale";
        EXPECT_EQ(dbf_find_sibling((here / c.table).string(), ".cpg", found), c.status);
        EXPECT_EQ(found, (here / c.found).string());
    }
    // The extension may be asked for in either case.
    make(dir, {"t.dbt"});
    std::string found;
    EXPECT_EQ(dbf_find_sibling(at("t.dbf"), ".DBT", found), DBF_OK);
    EXPECT_EQ(found, at("t.dbt"));
}

TEST_F(NamesOnDisk, CommandLineNameCompletion) {
    const struct {
        std::vector<std::string> files;
        const char* name;
        const char* opens;
    } cases[] = {
        {{"items.DBF"}, "items", "items.DBF"},
        {{"items.dbf"}, "items", "items.dbf"},
        {{"items.dbf", "items.DBF"}, "items", "items.DBF"},
        {{"items.Dbf"}, "items", "items.Dbf"},
        {{"ITEMS.dbf"}, "ITEMS", "ITEMS.dbf"},
        {{}, "items", "items.DBF"},
        // A name without an extension always gets one.
        {{"items"}, "items", "items.DBF"},
        {{"items.DBF/", "items.dbf"}, "items", "items.dbf"},
        {{"dir.v2/items.dbf"}, "dir.v2/items", "dir.v2/items.dbf"},
        {{}, "dir.v2/items", "dir.v2/items.DBF"},
        // A name with an extension stands as it is, there or not.
        {{"items.dbf"}, "items.txt", "items.txt"},
        {{"ITEMS.1.dbf"}, "ITEMS.1", "ITEMS.1"},
        {{".dbf.dbf"}, ".dbf", ".dbf.dbf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir here;
        make(here, c.files);
        std::string path = "stale";
        EXPECT_EQ(dbf_complete_name((here / c.name).string(), path), DBF_OK);
        EXPECT_EQ(path, (here / c.opens).string());
    }
    // A relative name is taken from the working directory, as given.
    std::string path;
    EXPECT_EQ(dbf_complete_name("no-such-table-here", path), DBF_OK);
    EXPECT_EQ(path, "no-such-table-here.DBF");
}

}  // namespace
