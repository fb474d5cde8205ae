// Where the console goes: with --quiet only errors and warnings, on standard
// error; with OUTPUT "-" the items on standard output and every console
// line on standard error; in both, a failed system call's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using e2e::banner;
using e2e::closing;
using e2e::Question;
using e2e::question_table;
using e2e::RunResult;

namespace {

class Console : public e2e::InDirectory {
  protected:
    // Runs quendal with standard output and standard error apart.
    RunResult run_apart(const std::vector<std::string>& args) {
        RunResult r = e2e::run_quendal(dir_.path(), args);
        EXPECT_EQ(r.signal, 0);
        return r;
    }
};

const std::vector<Question> kBank = {
    {"What is two and two?", "three", "four", "", "", "", "T", "b"},
    {"One option", "x", "", "", "", "", "T", "a"},
    {"Name a planet.", "Mars", "Rome", "", "", "", "Y", "a"},
};
const std::string kLeftOut = "\nRecord # 2: one option only: a question needs two at least\n";

TEST_F(Console, QuietAndStandardOutputSendTheConsoleToStandardError) {
    put("t.dbf", question_table(kBank));
    ASSERT_EQ(run({"--format=gift", "t.dbf", "items.gift"}).status, 1);
    ASSERT_EQ(run({"t.dbf", "items.txt", "k"}).status, 0);
    const std::string gift = file("items.gift");
    const std::string text = file("items.txt");
    const std::string gift_counts = "\n2 items written, 1 left out.\n";
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"--quiet", "t.dbf", "quiet.txt", "k"}, "", "", 0},
        {{"--quiet", "--format=gift", "t.dbf", "quiet.gift"}, "", kLeftOut, 1},
        // Standard output may be a pipe: the code page is settled first.
        {{"--format=gift", "t.dbf", "-"},
         gift,
         banner() + "\nCode page: utf-8, every text of the questions is valid UTF-8.\n" + kLeftOut +
             gift_counts + closing("-"),
         1},
        {{"--quiet", "--format=gift", "t.dbf", "-"}, gift, kLeftOut, 1},
        {{"t.dbf", "-", "k"}, text, banner() + closing("-"), 0},
        {{"--quiet", "--check", "t.dbf"},
         "",
         "Record # 2: one option only: a question needs two at least\n",
         1},
        {{"--quiet", "--forms=2", "t.dbf", "form.txt"}, "", kLeftOut, 1},
        {{"--quiet", "--bogus", "t.dbf", "x.txt"},
         "",
         "\nUnknown option --bogus. The options are listed by quendal --help.\n",
         1},
        {{"--forms=2", "t.dbf", "-"},
         "",
         banner() + "\nOUTPUT - takes no --forms: the forms are several files, named after "
                    "OUTPUT.\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run_apart(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(file("quiet.txt"), text);
    EXPECT_EQ(file("quiet.gift"), gift);
    EXPECT_FALSE(exists("-"));
    EXPECT_FALSE(exists("x.txt"));
}

// A failed system call's message ends with the system's reason once an
// option asks for a Unix tool's console; without one it is as it was.
TEST_F(Console, ErrorsFromTheSystemSayWhy) {
    put("t.dbf", question_table(kBank));
    fs::create_directory(dir_ / "adir.dbf");
    // A stem in a memo file that is not there.
    test_support::TableLayout memo;
    memo.version = 0x83;
    memo.fields = {{"STEM", 'M', 10}, {"OPT_A", 'C', 10}, {"OPT_B", 'C', 10}, {"OPT_C", 'C', 1},
                   {"OPT_D", 'C', 1}, {"OPT_E", 'C', 1},  {"USE", 'C', 1},    {"ANSWER", 'C', 1}};
    memo.records = {memo.record({test_support::memo_block(1), "a", "b", "", "", "", "T", "a"})};
    put("memo.dbf", memo);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<Case> cases = {
        {{"adir.dbf", "out.txt"},
         "\nError opening file: Can not open file adir.dbf: Is a directory.\n"},
        {{"missing", "out.txt"},
         "\nError opening file: Can not open file missing.DBF: No such file or directory.\n"},
        {{"t.dbf", "no/such/out.txt"},
         "\nError opening file: Can not open file no/such/out.txt: No such file or directory.\n"},
        {{"--forms=2", "t.dbf", "no/such/out.txt"},
         "\nError opening file: Can not open file no/such/out-A.txt: No such file or "
         "directory.\n"},
        {{"memo.dbf", "out.txt"},
         "\nError reading file: Record # 1 of memo.dbf has a memo text, but its memo file "
         "memo.dbt is missing or cannot be read: No such file or directory.\n"},
    };
    if (fs::exists("/dev/full"))
        cases.push_back({{"t.dbf", "/dev/full"},
                         "\nError writing file: Can not write file /dev/full: No space left on "
                         "device.\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> quiet = c.args;
        quiet.insert(quiet.begin(), "--quiet");
        const RunResult r = run_apart(quiet);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // /dev/full's left-out line comes first.
        const std::string err = r.err.substr(r.err.rfind("\nError "));
        EXPECT_EQ(err, c.err);
        // Without the option: standard output, and no reason.
        const RunResult plain = run_apart(c.args);
        EXPECT_EQ(plain.err, "");
        const std::size_t colon = c.err.rfind(": ");
        const std::string without = c.err.substr(0, colon) + ".\n";
        EXPECT_EQ(plain.out.substr(plain.out.rfind("\nError ")), without);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"adir.dbf", "memo.dbf", "t.dbf"}));
}

}  // namespace
