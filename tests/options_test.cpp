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

// Adds nothing to e2e::InDirectory; deriving from it gives these tests a suite of their own, and
// GoogleTest builds a new fixture object for each test, so each one puts the tables it needs.
class Options : public e2e::InDirectory {};

// Both questions are selected (marks T and Y) and usable: the answers b and a each name an option
// that has text. A run refused over this table is therefore refused for its options, and --check
// --strict has nothing to report on it.
const std::vector<Question> kTwo = {
    {"What is two and two?", "three", "four", "", "", "", "T", "b"},
    {"Name a planet.", "Mars", "Rome", "", "", "", "Y", "a"},
};

TEST_F(Options, BadOptionsAreRefusedBeforeAnythingIsOpened) {
    put("t.dbf", question_table(kTwo));
    // The numbers sit just outside their ranges: 0 and 27 forms against 1 to 26, and a category
    // name of 256 characters against 255. Where the value is at fault, the message repeats the
    // whole argument as typed, down to a tab or a blank at its end.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus", "t.dbf", "out.txt"},
         "Unknown option --bogus. The options are listed by quendal --help.\n"},
        {{"--format=docx", "t.dbf", "out.txt"},
         "Option --format=docx: the format is text, gift, moodle-xml, aiken, csv, html or dbf.\n"},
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
        // Category names Moodle would not give back as they are.
        {{"--category=Cells\tTissues", "t.dbf", "out.txt"},
         "Option --category=Cells\tTissues: a category name holds no control characters.\n"},
        {{"--category= Cells", "t.dbf", "out.txt"},
         "Option --category= Cells: a category name has no blanks at its ends: Moodle trims "
         "them.\n"},
        {{"--category=Cells ", "t.dbf", "out.txt"},
         "Option --category=Cells : a category name has no blanks at its ends: Moodle trims "
         "them.\n"},
        {{"--category=<b>Cells", "t.dbf", "out.txt"},
         "Option --category=<b>Cells: a category name holds no \"<\": Moodle takes tags out of "
         "it.\n"},
        {{"--category=Caf\xE9", "t.dbf", "out.txt"},
         "Option --category=Caf\xE9: the category name is not UTF-8.\n"},
        {{"--category=" + std::string(256, 'x'), "t.dbf", "out.txt"},
         "Option --category=" + std::string(256, 'x') +
             ": a category name has 255 characters at most.\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        // EXPECT rather than ASSERT, so one wrong case does not hide those after it. The option
        // under test comes first in every case here, which makes args[0] enough to tell which one
        // failed.
        EXPECT_EQ(r.status, 1) << c.args[0];
        // The whole console is compared, so a second message or a line of progress after the
        // refusal would fail the case too.
        EXPECT_EQ(r.out, banner() + "\n" + c.message);
        // The cases share one directory and nothing is removed between them: an out.txt left by
        // one case makes the later ones fail as well, so the first failure is the one to look at.
        EXPECT_FALSE(exists("out.txt")) << c.args[0];
    }
}

// An option after INPUT is refused, nothing made, and the message shows the
// command line with the options before INPUT.
TEST_F(Options, AnOptionAfterInputIsRefusedWithTheLineItBelongsTo) {
    put("t.dbf", question_table(kTwo));
    // The third case has two late options: the message names the first, --format=gift, and the
    // line it shows moves both behind --encoding=cp850, in the order given, with the operands
    // after them. A name with a blank is shown quoted. A late --check=yes is told of its place
    // before its value, while --bogus and --help get the same message as in front of INPUT.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"t.dbf", "--check"}, "Option --check comes before INPUT: quendal --check t.dbf.\n"},
        {{"t.dbf", "out.txt", "--format=gift"},
         "Option --format=gift comes before INPUT: quendal --format=gift t.dbf out.txt.\n"},
        {{"--encoding=cp850", "t.dbf", "out.txt", "k", "--format=gift", "--workers=2"},
         "Option --format=gift comes before INPUT: quendal --encoding=cp850 --format=gift "
         "--workers=2 t.dbf out.txt k.\n"},
        {{"t.dbf", "my out.txt", "--check=yes"},
         "Option --check=yes comes before INPUT: quendal --check=yes t.dbf 'my out.txt'.\n"},
        {{"t.dbf", "out.txt", "--bogus"},
         "Unknown option --bogus. The options are listed by quendal --help.\n"},
        {{"t.dbf", "out.txt", "--help"},
         "Option --help stands alone on the command line: quendal --help.\n"},
        {{"--format=gift", "--format=csv", "t.dbf", "out.txt"},
         "Option --format is given twice: --format=gift and --format=csv.\n"},
    };
    for (const auto& c : cases) {
        // The message labels the case, since args[0] is often just t.dbf here.
        SCOPED_TRACE(c.message);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, banner() + "\n" + c.message);
        // The whole directory is compared, not one name, because the cases name different outputs
        // (out.txt, 'my out.txt') or none.
        EXPECT_EQ(entries(), std::vector<std::string>{"t.dbf"});
    }
}

TEST_F(Options, ArgumentsAreReadByPositionAndDashesEndTheOptions) {
    put("t.dbf", question_table(kTwo));
    // The reference for the cases below: both tables hold kTwo, so the output must be the same
    // bytes whatever the table and the output are called.
    const RunResult plain = run({"t.dbf", "plain.txt"});
    // "--" ends the options: a table or an output whose name begins with
    // dashes is reached behind it, before INPUT or after it.
    put("--odd.dbf", question_table(kTwo));
    // Behind "--" even a known option is a plain name: the second case writes a file called
    // --check. In the third, "--" follows INPUT and is not itself taken for OUTPUT.
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"--", "--odd.dbf", "dashed.txt"}, "dashed.txt"},
        {{"--", "t.dbf", "--check"}, "--check"},
        {{"t.dbf", "--", "--format=gift"}, "--format=gift"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 0);
        // The closing text is built from the output's name, so this also shows which argument was
        // taken for OUTPUT.
        EXPECT_EQ(r.out, banner() + closing(c.output));
        EXPECT_EQ(file(c.output), file("plain.txt"));
    }
    // --format=text is the default, byte for byte.
    const RunResult text = run({"--format=text", "t.dbf", "text.txt", "k"});
    // A reference of its own, because plain.txt was written without the k argument.
    const RunResult key = run({"t.dbf", "key.txt", "k"});
    EXPECT_EQ(text.out, banner() + closing("text.txt"));
    EXPECT_EQ(file("text.txt"), file("key.txt"));
}

// An option that would change nothing with the others given is refused,
// naming both, before anything is opened.
TEST_F(Options, AnOptionWithNoEffectIsRefused) {
    put("t.dbf", question_table(kTwo));
    // Shared by three cases: no --format at all, another format, and --forms=2 without a format.
    const std::string moodle_only =
        "Option --shuffle-answers belongs to --format=moodle-xml: no other format tells the "
        "order of the options.\n";
    // The defaults count as given: --category alone is refused in the name of the text format.
    // With --check even the right format does not help --shuffle-answers or --category, as no file
    // is written. The C++ literal a\\:b is the argument a\:b.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--shuffle-answers", "t.dbf", "out.txt"}, moodle_only},
        {{"--format=gift", "--shuffle-answers", "t.dbf", "out.txt"}, moodle_only},
        {{"--forms=2", "--shuffle-answers", "t.dbf", "out.txt"}, moodle_only},
        {{"--check", "t.dbf", "out.txt"},
         "Option --check takes no OUTPUT: it checks the table and writes no file.\n"},
        {{"--check", "--forms=2", "t.dbf"},
         "Option --check takes no --forms: it checks the table and writes no file.\n"},
        {{"--check", "--format=moodle-xml", "--shuffle-answers", "t.dbf"},
         "Option --shuffle-answers belongs to --format=moodle-xml: --check writes no file.\n"},
        {{"--check", "--encoding=cp850", "t.dbf"},
         "Option --encoding belongs to a run that writes: --check reads the table's bytes as "
         "they are.\n"},
        {{"--check", "--workers=2", "t.dbf"},
         "Option --workers belongs to a run that writes: --check reads the table in one "
         "thread.\n"},
        {{"--strict", "t.dbf", "out.txt"},
         "Option --strict belongs to --check: only a check has notes to count.\n"},
        {{"--category=Cells", "t.dbf", "out.txt"},
         "Option --category belongs to --format=gift or --format=moodle-xml: the text format "
         "has no categories.\n"},
        {{"--format=aiken", "--category=Cells", "t.dbf", "out.txt"},
         "Option --category belongs to --format=gift or --format=moodle-xml: the aiken format "
         "has no categories.\n"},
        {{"--format=csv", "--category=Cells", "t.dbf", "out.txt"},
         "Option --category belongs to --format=gift or --format=moodle-xml: the csv format "
         "has no categories.\n"},
        {{"--check", "--format=gift", "--category=Cells", "t.dbf"},
         "Option --category belongs to --format=gift or --format=moodle-xml: --check writes no "
         "file.\n"},
        {{"--format=gift", "--category=a\\:b", "t.dbf", "out.txt"},
         "Option --category=a\\:b cannot go into --format=gift: Moodle's GIFT reader takes a "
         "\"\\\" in a category name for an escape.\n"},
        {{"--forms=2", "--workers=2", "t.dbf", "out.txt"},
         "Option --workers belongs to a run without --forms: the forms are laid out in one "
         "thread.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, banner() + "\n" + c.message);
        EXPECT_EQ(entries(), std::vector<std::string>{"t.dbf"});
    }
}

// A blank or unknown mark and a stem met twice are notes, which --strict
// counts; a question that cannot be used is an error.
TEST_F(Options, CheckTellsErrorsFromNotesAndWritesNothing) {
    // Records are numbered from 1 in this order. Only 1 and 5 are selected, by T and a lower-case
    // y; 2 is left out by a plain N, which earns no note.
    const std::vector<Question> notes_only = {
        {"What is two and two?", "three", "four", "", "", "", "T", "b"},
        {"Unused question", "x", "y", "", "", "", "N", "a"},
        {"Blank mark", "x", "y", "", "", "", " ", "a"},
        {"Odd mark", "x", "y", "", "", "", "?", "a"},
        {"What is two and two?", "four", "five", "", "", "", "y", "a"},
    };
    // The repeated stem is noted at the later record and points back to the first. The options of
    // the two differ, so the stem alone decides.
    const std::string notes =
        "Record # 3: the mark is blank, so the question is not used.\n"
        "Record # 4: the mark \"?\" is none of Y, T (used) or N, F (not used).\n"
        "Record # 5: the same stem as record # 1.\n";
    put("notes.dbf", question_table(notes_only));
    // Starting from a copy keeps records 1 to 5 and their notes unchanged, so the three broken
    // questions become records 6 to 8.
    std::vector<Question> with_errors = notes_only;
    with_errors.push_back({"One option", "x", "", "", "", "", "T", "a"});
    with_errors.push_back({"No answer", "x", "y", "", "", "", "T", ""});
    with_errors.push_back({"", "x", "y", "", "", "", "T", "a"});
    put("errors.dbf", question_table(with_errors));
    // Each record breaks one rule only: record 6 has an answer that names its single option, and 7
    // and 8 have two options. All three carry the mark T and still count as selected, giving 2 + 3
    // = 5 of 8.
    const std::string errors =
        "Record # 6: one option only: a question needs two at least\n"
        "Record # 7: the answer letter is blank\n"
        "Record # 8: the stem is empty\n";
    // Used with and without --strict: the option changes the exit status and not a word of the
    // report.
    const std::string three_notes = "Checked 5 records, 2 of them selected: 0 errors, 3 notes.\n";
    const struct {
        std::vector<std::string> args;
        std::string lines;
        std::string count;
        int status;
    } cases[] = {
        {{"--check", "notes.dbf"}, notes, three_notes, 0},
        {{"--check", "--strict", "notes.dbf"}, notes, three_notes, 1},
        {{"--check", "errors.dbf"},
         notes + errors,
         "Checked 8 records, 5 of them selected: 3 errors, 3 notes.\n",
         1},
    };
    for (const auto& c : cases) {
        // The second argument tells the cases apart: notes.dbf, --strict, errors.dbf.
        SCOPED_TRACE(c.args[1]);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        // The lines end in a line break already, so the one added here leaves an empty line before
        // the count.
        EXPECT_EQ(r.out, banner() + "\n" + c.lines + "\n" + c.count);
    }
    put("clean.dbf", question_table({kTwo[0], kTwo[1]}));
    const RunResult clean = run({"--check", "--strict", "clean.dbf"});
    EXPECT_EQ(clean.status, 0);
    // With no lines to print, the two line breaks around them meet, and the summary drops its
    // counts of errors and notes.
    EXPECT_EQ(clean.out,
              banner() + "\n\nChecked 2 records, 2 of them selected: nothing to report.\n");
    // The three tables put above and nothing else, after four checks. The inner parentheses keep
    // the macro from splitting the braced list at its commas.
    EXPECT_EQ(entries(), (std::vector<std::string>{"clean.dbf", "errors.dbf", "notes.dbf"}));

    // The project's example leaves one question out by a blank mark, as a
    // bank does: it passes.
    const RunResult example =
        run({"--check", (fs::path(QUENDAL_SOURCE_DIR) / "examples" / "items.dbf").string()});
    // Only the status is checked: a blank mark is a note, which fails a check only under --strict.
    // The console is printed on failure to show which record was at fault.
    EXPECT_EQ(example.status, 0) << example.out;
}

}  // namespace
