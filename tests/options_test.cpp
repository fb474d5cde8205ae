// The command line's options, run through the built program: what an option
// changes, and that a command line without one is read as it always was.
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

class Options : public e2e::InDirectory {};

const std::vector<Question> kTwo = {
    {"What is two and two?", "three", "four", "", "", "", "T", "b"},
    {"Name a planet.", "Mars", "Rome", "", "", "", "Y", "a"},
};

TEST_F(Options, BadOptionsAreRefusedBeforeAnythingIsOpened) {
    put("t.dbf", question_table(kTwo));
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus", "t.dbf", "out.txt"},
         "Unknown option --bogus. The options are listed by quendal --help.\n"},
        {{"--format=docx", "t.dbf", "out.txt"},
         "Option --format=docx: the format is text, gift, moodle-xml, aiken, csv or html.\n"},
        {{"--format", "t.dbf", "out.txt"}, "Option --format needs a value: --format=NAME.\n"},
        {{"--check=yes", "t.dbf", "out.txt"}, "Option --check takes no value.\n"},
        {{"--help", "t.dbf", "out.txt"},
         "Option --help stands alone on the command line: quendal --help.\n"},
        {{"--forms=27", "t.dbf", "out.txt"},
         "Option --forms=27: the number of forms is 1 to 26.\n"},
        {{"--forms=0", "t.dbf", "out.txt"}, "Option --forms=0: the number of forms is 1 to 26.\n"},
        {{"--seed=-1", "t.dbf", "out.txt"},
         "Option --seed=-1: the seed is a whole number from 0.\n"},
        {{"--shuffle=all", "t.dbf", "out.txt"},
         "Option --shuffle=all: what moves is questions, options or both.\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, banner() + "\n" + c.message);
        EXPECT_FALSE(exists("out.txt")) << c.args[0];
    }
}

TEST_F(Options, ArgumentsAfterInputAreReadByPositionAsBefore) {
    put("t.dbf", question_table(kTwo));
    const RunResult plain = run({"t.dbf", "plain.txt"});
    // Behind INPUT an option-like word is the key switch (not k: no key) or
    // ignored, as any third or later argument always was.
    const RunResult late = run({"t.dbf", "late.txt", "--format=gift", "--check"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out, banner() + closing("late.txt"));
    EXPECT_EQ(file("late.txt"), file("plain.txt"));
    // "--" ends the options, so a table whose name begins with two dashes opens.
    put("--odd.dbf", question_table(kTwo));
    const RunResult dashed = run({"--", "--odd.dbf", "dashed.txt"});
    EXPECT_EQ(dashed.status, 0);
    EXPECT_EQ(file("dashed.txt"), file("plain.txt"));
    // --format=text is the default, byte for byte.
    const RunResult text = run({"--format=text", "t.dbf", "text.txt", "k"});
    const RunResult key = run({"t.dbf", "key.txt", "k"});
    EXPECT_EQ(text.out, banner() + closing("text.txt"));
    EXPECT_EQ(file("text.txt"), file("key.txt"));
}

TEST_F(Options, CheckListsWhatItFindsAndWritesNothing) {
    put("bank.dbf", question_table({
                        {"What is two and two?", "three", "four", "", "", "", "T", "b"},
                        {"Unused question", "x", "y", "", "", "", "N", "a"},
                        {"Blank mark", "x", "y", "", "", "", " ", "a"},
                        {"Odd mark", "x", "y", "", "", "", "?", "a"},
                        {"What is two and two?", "four", "five", "", "", "", "y", "a"},
                    }));
    const RunResult r = run({"--check", "bank.dbf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() +
                         "\n"
                         "Record # 3: the mark is blank, so the question is not used.\n"
                         "Record # 4: the mark \"?\" is none of Y, T (used) or N, F (not used).\n"
                         "Record # 5: the same stem as record # 1.\n"
                         "\nChecked 5 records, 2 of them selected: 3 findings.\n");

    put("clean.dbf", question_table(kTwo));
    const RunResult clean = run({"--check", "clean.dbf", "ignored.txt"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out,
              banner() + "\n\nChecked 2 records, 2 of them selected: nothing to report.\n");
    EXPECT_FALSE(exists("ignored.txt"));
}

}  // namespace
