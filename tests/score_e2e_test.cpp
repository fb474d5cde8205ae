// quendal --score run as a program: whole consoles and files, byte for
// byte, for a test given on two forms, for every kind of row that cannot be
// scored, for keys and answer files that cannot serve, and for outputs that
// cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using e2e::banner;
using e2e::Question;
using e2e::question_table;
using e2e::RunResult;

namespace {

// Rebuilds the expected tail of the console for any list of outputs. Each name is put before its
// line rather than after it: the sentence stops at "output is on" without a line end, each file
// adds two blanks, a newline and its own indented line, and the final two blanks and empty line
// come once. The blanks before each newline count, since consoles are compared whole.
std::string closing(const std::vector<std::string>& files) {
    std::string text = "\n\n       ===>   Program is ended.  If successful, output is on";
    for (const std::string& f : files) text += "  \n              file " + f;
    return text + "  \n\n";
}

// Fits both the output argument "res" and "res.csv", which lead to the same two names. It has to
// stay below closing(), which its initializer calls.
const std::string kScoresAndItems = closing({"res-scores.csv", "res-items.csv"});

// The tests reach the working directory through the members put, run, file and dir_ that this
// class inherits.
class Score : public e2e::InDirectory {};

// A bank of four questions, two forms of it, and eight answer sheets: the
// README's example.
TEST_F(Score, TwoFormsScoredAsFormA) {
    // The record numbers in the items file are positions in this table, counted from 1. Form A
    // takes them in the order 2, 4, 1, 3, so item 1 is the planet question, and its answer a in
    // the bank has become b there.
    put("bank.dbf",
        question_table({
            {"Two and two?", "three", "four", "five", "", "", "T", "b"},
            {"Largest planet?", "Jupiter", "Mars", "Venus", "", "", "T", "a"},
            {"Primary colour?", "red", "green", "blue", "All of the above", "", "T", "d"},
            {"Capital of France?", "Lyon", "Paris", "Nice", "Lille", "", "T", "c"},
        }));
    // Has to come first, because it writes the test-key.csv that the scoring run reads. The seed
    // fixes the order of items and options; with another seed the letters in the sheets below
    // would no longer mean the same options, and every expected score would have to be worked out
    // again.
    ASSERT_EQ(run({"--forms=2", "--seed=7", "bank.dbf", "test.txt", "k"}).status, 0);
    put("answers.csv",
        "id,form,1,2,3,4\n"
        "ana,A,b,d,a,d\n"
        "ben,B,b,c,d,c\n"
        "cai,A,b,c,a,b\n"
        "dora,B,b,a,a,a\n"
        "eli,A,a,d,,d\n"
        "fay,B,a,ab,d,c\n"
        "gus,A,c,a,b,c\n"
        "ana,B,b,c,d,c\n"
        "hal,B,b,c,d,C\n");
    const RunResult r = run({"--score=answers.csv", "test-key.csv", "results"});
    // The points are 3, 3, 3, 2, 1, 2, 0 and 3. Their squared deviations from 2.125 add up to
    // 8.875, and the standard deviation divides by n - 1: sqrt(8.875 / 7) = 1.125992. KR-20
    // divides by n instead: the items' p(1 - p) add up to 0.890625, so 4/3 * (1 - 0.890625 /
    // 1.109375) = 0.262911. The error of measurement goes back to the printed deviation: 1.125992
    // * sqrt(1 - 0.262911) = 0.966708. Changing either divisor alone breaks these figures.
    EXPECT_EQ(r.out, banner() +
                         "\nLine 9: the id \"ana\" is on an earlier row; the row is not scored.\n"
                         "\n8 students scored, 1 row not; 4 items, 2 forms.\n"
                         "Scores in points of 4: mean 2.125000, standard deviation 1.125992, "
                         "median 2.500000.\n"
                         "KR-20 reliability 0.262911 over 4 items, standard error of measurement "
                         "0.966708 points.\n"
                         "Upper and lower groups: the 2 highest and the 2 lowest scores.\n"
                         "\nItem 2 (record 4): the upper group chose d more often than the key c "
                         "(2 against 0): is the key right?\n" +
                         closing({"results-scores.csv", "results-items.csv"}));
    // One row left out is enough for status 1, even though both outputs are written in full.
    EXPECT_EQ(r.status, 1);
    // Form B's answers in form A's numbering: ben's b, c, d, c are form A's
    // items 3, 2, 4 and 1.
    EXPECT_EQ(file("results-scores.csv"),
              "id,form,right,wrong,blank,multiple,score,percent,1,2,3,4\r\n"
              "ana,A,3,1,0,0,0.750000,75.000000,1,0,1,1\r\n"
              "ben,B,3,1,0,0,0.750000,75.000000,1,0,1,1\r\n"
              "cai,A,3,1,0,0,0.750000,75.000000,1,1,1,0\r\n"
              "dora,B,2,2,0,0,0.500000,50.000000,0,1,1,0\r\n"
              "eli,A,1,2,1,0,0.250000,25.000000,0,0,0,1\r\n"
              "fay,B,2,1,0,1,0.500000,50.000000,1,0,0,1\r\n"
              "gus,A,0,4,0,0,0.000000,0.000000,0,0,0,0\r\n"
              "hal,B,3,1,0,0,0.750000,75.000000,1,0,1,1\r\n");
    // Letters are counted as form A's, whichever form the student had. A double mark goes under
    // "multiple" and under no letter: item 2 has 1 + 0 + 2 + 4 = 7 answered and fay's one
    // multiple, together the 8 students. Difficulty divides by all 8, blanks and multiples
    // included, hence 5 / 8 = 0.625. item_rest_r correlates an item with the score on the other
    // items, so an item does not correlate with itself. Discrimination is the upper group's share
    // right less the lower group's: for item 4, 2/2 - 1/2 = 0.5.
    EXPECT_EQ(file("results-items.csv"),
              "item,record,answer,answered,blank,multiple,right,difficulty,item_rest_r,"
              "discrimination,a,b,c,d,e,flag\r\n"
              "1,2,b,8,0,0,5,0.625000,0.547723,1.000000,1,5,2,0,0,\r\n"
              "2,4,c,7,0,1,2,0.250000,-0.205557,0.000000,1,0,2,4,0,d\r\n"
              "3,1,a,7,1,0,5,0.625000,0.547723,1.000000,5,2,0,0,0,\r\n"
              "4,3,d,8,0,0,5,0.625000,-0.129099,0.500000,1,1,1,5,0,\r\n");
}

// Three items on two forms, written by hand: form B's item 1 is form A's
// item 3, and so on.
constexpr const char* kKey =
    "form,item,answer,record,form_a_item,letters\r\n"
    "A,1,b,11,1,abc\r\n"
    "A,2,a,12,2,abcd\r\n"
    "A,3,c,13,3,abc\r\n"
    "B,1,a,13,3,cab\r\n"
    "B,2,c,11,1,cab\r\n"
    "B,3,d,12,2,bcda\r\n";

// One student, every item right, and what a run with one student says.
const std::string kOneStudent =
    "\n1 student scored, 1 row not; 3 items, 2 forms.\n"
    "Scores in points of 3: mean 3.000000, standard deviation none, median 3.000000.\n"
    "KR-20 reliability: none (it needs two items that some but not all students got right, and "
    "scores that differ).\n";

TEST_F(Score, RowsThatCannotBeScoredAreNamedAndTheOthersScored) {
    // In this key, "letters" gives form A's letter for each option of the row in turn. Form B's
    // item 1 has cab and the answer a, the first option, which is c on form A: the answer of form
    // A's item 3.
    put("key.csv", kKey);
    // Comfortably above the limit of 65536 bytes for a field.
    const std::string field_too_long(70000, 'a');
    const struct {
        const char* name;
        std::string row;  // after the header and a good row, as line 3
        std::string problem;
    } cases[] = {
        {"a form not in the key", "s2,C,b,a,c\n",
         "the form \"C\" is not in the key (forms A and B)"},
        {"no form", "s2,,b,a,c\n", "the form \"\" is not in the key (forms A and B)"},
        {"too many answers", "s2,A,b,a,c,a\n", "too many answers: 4 where the key has 3 items"},
        {"too few answers", "s2,A,b,a\n", "too few answers: 2 where the key has 3 items"},
        {"a letter beyond the item's options", "s2,A,b,a,d\n",
         "item 3 of form A has the options a to c, not d"},
        {"beyond them on form B", "s2,B,a,c,e\n", "item 3 of form B has the options a to d, not e"},
        {"a multiple mark beyond them", "s2,A,ad,a,c\n",
         "item 1 of form A has the options a to c, not d"},
        {"not a letter", "s2,A,b,1,c\n", "item 2: \"1\" is not a letter a to e"},
        {"an id already seen", "s1,B,a,c,d\n", "the id \"s1\" is on an earlier row"},
        {"no id", " ,A,b,a,c\n", "no id"},
        {"an id not UTF-8", "s\xff,A,b,a,c\n", "the id is not UTF-8"},
        {"a NUL", std::string("s2,A,b,a\0,c\n", 12), "field 4 holds a NUL byte"},
        {"a quote inside a field", "s\"2,A,b,a,c\n",
         "field 1 holds a quote but does not begin with one"},
        {"text after a closing quote", "\"s2\"x,A,b,a,c\n",
         "field 1 has text after its closing quote"},
        {"a field too long", "s2,A," + field_too_long + ",a,c\n",
         "field 3 is longer than 65536 bytes"},
        {"a million fields and one", "s2,A,b,a,c" + std::string(1000000, ',') + "\n",
         "the row has more than 1000000 fields"},
        {"an unclosed quote", "s2,A,\"b,a,c\n",
         "a field in quotes is not closed before the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("answers.csv", "id,form,1,2,3\ns1,A,b,a,c\n" + c.row);
        const RunResult r = run({"--score=answers.csv", "key.csv", "res"});
        EXPECT_EQ(r.out, banner() + "\nLine 3: " + c.problem + "; the row is not scored.\n" +
                             kOneStudent + kScoresAndItems);
        EXPECT_EQ(r.status, 1);
        // The refused row leaves no line here, not even one with zeros.
        EXPECT_EQ(file("res-scores.csv"),
                  "id,form,right,wrong,blank,multiple,score,percent,1,2,3\r\n"
                  "s1,A,3,0,0,0,1.000000,100.000000,1,1,1\r\n");
    }
}

// What a cell may hold (either case, blanks around, several letters for a
// multiple mark), line ends of every kind, a byte order mark, lines counted
// across a field's line break, blank lines, columns in any order and columns
// of other tools.
TEST_F(Score, CellsLineEndsAndColumns) {
    put("key.csv", kKey);
    put("answers.csv",
        "\xEF\xBB\xBFname,ID,3,Form,1,2\r\n"
        "\"Ann\r\nLee\",a1, C ,A,B,a\r\n"
        "\r\n"
        "x,\"b,2\",a,b,c,\"b,c\"\n"
        "y,c3,,B,c,a b\r"
        "z,d4,b,B,C,x\n");
    const RunResult r = run({"--score=answers.csv", "key.csv", "res"});
    // The points are 3, 0 and 0: the deviation is sqrt(6 / 2) = 1.732051. Each item is right for
    // one student in three, so the p(1 - p) add up to 2/3, the variance over n is 2, and KR-20 is
    // 3/2 * (1 - 1/3) = 1, which leaves no error of measurement.
    EXPECT_EQ(r.out, banner() +
                         "\nLine 7: item 2: \"x\" is not a letter a to e; the row is not scored.\n"
                         "\n3 students scored, 1 row not; 3 items, 2 forms.\n"
                         "Scores in points of 3: mean 1.000000, standard deviation 1.732051, "
                         "median 0.000000.\n"
                         "KR-20 reliability 1.000000 over 3 items, standard error of measurement "
                         "0.000000 points.\n"
                         "Upper and lower groups: the 1 highest and the 1 lowest scores.\n" +
                         kScoresAndItems);
    EXPECT_EQ(r.status, 1);
    // The id that holds a comma is quoted again on output, or its row would gain a column. Both
    // "b,c" and "a b" count as one multiple mark, neither right nor wrong.
    EXPECT_EQ(file("res-scores.csv"),
              "id,form,right,wrong,blank,multiple,score,percent,1,2,3\r\n"
              "a1,A,3,0,0,0,1.000000,100.000000,1,1,1\r\n"
              "\"b,2\",B,0,2,0,1,0.000000,0.000000,0,0,0\r\n"
              "c3,B,0,1,1,1,0.000000,0.000000,0,0,0\r\n");
}

// A key of one form in the text output with the key switch: its items'
// options, gaps and all, are read from the text.
TEST_F(Score, TheTextOutputWithItsAnswersIsAKeyOfOneForm) {
    // The empty second option leaves a gap: Mars stays c and Venus d, so b is no option of item 1.
    // The record marked N is left out of the text, which makes record 3 item 2.
    put("bank.dbf", question_table({
                        {"Largest planet?", "Jupiter", "", "Mars", "Venus", "", "T", "A"},
                        {"Skipped", "x", "y", "", "", "", "N", "a"},
                        {"Two and two?", "three", "four", "five", "", "", "T", "b"},
                    }));
    // Run without --forms, so the text itself, with its answer lines, is what the next run takes
    // as the key.
    ASSERT_EQ(run({"bank.dbf", "items.txt", "k"}).status, 0);
    // No form column is needed when the key has one form; the messages still call it form A.
    put("answers.csv",
        "id,1,2\n"
        "p,a,b\n"
        "q,b,b\n"
        "r,d,a\n");
    const RunResult r = run({"--score=answers.csv", "items.txt", "res"});
    EXPECT_EQ(r.out, banner() +
                         "\nLine 3: item 1 of form A has the options a, c and d, not b; the row "
                         "is not scored.\n"
                         "\n2 students scored, 1 row not; 2 items, 1 form.\n"
                         "Scores in points of 2: mean 1.000000, standard deviation 1.414214, "
                         "median 1.000000.\n"
                         "KR-20 reliability 1.000000 over 2 items, standard error of measurement "
                         "0.000000 points.\n"
                         "Upper and lower groups: the 1 highest and the 1 lowest scores.\n" +
                         kScoresAndItems);
    EXPECT_EQ(r.status, 1);
    // The refused row q adds to no count: item 1 has one a and one d, from p and r only. The
    // record column shows 3 for item 2, the number in the bank and not the place in the text.
    EXPECT_EQ(file("res-items.csv"),
              "item,record,answer,answered,blank,multiple,right,difficulty,item_rest_r,"
              "discrimination,a,b,c,d,e,flag\r\n"
              "1,1,a,2,0,0,1,0.500000,1.000000,1.000000,1,0,0,1,0,\r\n"
              "2,3,b,2,0,0,1,0.500000,1.000000,1.000000,1,1,0,0,0,\r\n");
}

// Answers, keys, outputs and command lines that cannot serve: one message,
// and no file made or changed.
TEST_F(Score, WhatStopsTheRunBeforeAnyFileIsWritten) {
    // These are form A's right answers in kKey, so where a case uses them with that key, the rows
    // themselves give no cause to stop.
    const std::string answers = "id,form,1,2,3\ns1,A,b,a,c\n";
    // The options end at b while the answer is c. The answer line is the seventh, counting the
    // blank ones, which is the line the message names.
    const std::string text_key =
        "   \n\n   1.  Two?\n        a)  one\n        b)  two\n\n"
        "   The answer to question 1 is:  c  \n";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes
        // Left empty, it stands for the usual command line, with a.csv, key.csv and res.
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"no answers file",
         {{"key.csv", kKey}},
         {"--score=none.csv", "key.csv", "res"},
         "Error reading file none.csv: it cannot be opened."},
        {"an empty answers file",
         {{"key.csv", kKey}, {"a.csv", ""}},
         {},
         "Error reading file a.csv: it is empty."},
        {"blank lines only",
         {{"key.csv", kKey}, {"a.csv", "\n\r\n"}},
         {},
         "Error reading file a.csv: it is empty."},
        {"a blank line before the header",
         {{"key.csv", kKey}, {"a.csv", "\n" + answers}},
         {},
         "Error reading file a.csv: line 1 is blank, where the header row is due."},
        {"no id column",
         {{"key.csv", kKey}, {"a.csv", "name,form,1,2,3\n"}},
         {},
         "Error reading file a.csv: line 1: no column \"id\"."},
        {"no form column for two forms",
         {{"key.csv", kKey}, {"a.csv", "id,1,2,3\n"}},
         {},
         "Error reading file a.csv: line 1: no column \"form\", and the key has 2 forms."},
        {"an item without a column",
         {{"key.csv", kKey}, {"a.csv", "id,form,1,2\n"}},
         {},
         "Error reading file a.csv: line 1: no column for item 3."},
        {"an item the key does not have",
         {{"key.csv", kKey}, {"a.csv", "id,form,1,2,3,4\n"}},
         {},
         "Error reading file a.csv: line 1, column 6: item 4, but the key has items 1 to 3."},
        {"an item twice",
         {{"key.csv", kKey}, {"a.csv", "id,form,1,2,3,01\n"}},
         {},
         "Error reading file a.csv: line 1, column 6: a second column for item 1."},
        {"a second id column",
         {{"key.csv", kKey}, {"a.csv", "id,form,1,2,3,ID\n"}},
         {},
         "Error reading file a.csv: line 1, column 6: a second column \"ID\"."},
        {"no key",
         {{"a.csv", answers}},
         {"--score=a.csv", "none.csv", "res"},
         "Error reading the key none.csv: it cannot be opened."},
        {"an empty key",
         {{"a.csv", answers}, {"key.csv", ""}},
         {},
         "Error reading the key key.csv: it is empty."},
        {"a key without letters",
         {{"a.csv", answers}, {"key.csv", "form,item,answer,record,form_a_item\r\nA,1,a,1,1\r\n"}},
         {},
         "Error reading the key key.csv: line 1: the key has no column \"letters\" (a key that "
         "--forms writes has form, item, answer, record, form_a_item and letters)."},
        {"an answer beyond the letters",
         {{"a.csv", answers},
          {"key.csv", "form,item,answer,record,form_a_item,letters\r\nA,1,d,1,1,abc\r\n"}},
         {},
         "Error reading the key key.csv: line 2: the answer \"d\" is not one of the item's 3 "
         "options."},
        {"letters twice",
         {{"a.csv", answers},
          {"key.csv", "form,item,answer,record,form_a_item,letters\r\nA,1,a,1,1,aac\r\n"}},
         {},
         "Error reading the key key.csv: line 2: the letters \"aac\" are not the letters a to c "
         "in some order."},
        {"a form short of an item",
         {{"a.csv", answers},
          {"key.csv", std::string(kKey).substr(0, std::string(kKey).rfind("B,3"))}},
         {},
         "Error reading the key key.csv: form B has 2 items, form A 3 (every form holds every "
         "item)."},
        {"a record that is not form A's",
         {{"a.csv", answers},
          {"key.csv",
           std::string(kKey).replace(std::string(kKey).find("B,1,a,13"), 8, "B,1,a,99")}},
         {},
         "Error reading the key key.csv: line 5: the record 99 is not record 13 of item 3 on form "
         "A."},
        {"an answer that is not form A's",
         {{"a.csv", answers},
          {"key.csv",
           std::string(kKey).replace(std::string(kKey).find("B,1,a,13"), 8, "B,1,b,13")}},
         {},
         "Error reading the key key.csv: line 5: the letters and the answer are not those of item "
         "3 on form A."},
        {"a text key's answer that is not an option",
         {{"a.csv", "id,1\ns,a\n"}, {"key.txt", text_key}},
         {"--score=a.csv", "key.txt", "res"},
         "Error reading the key key.txt: line 7: the answer to question 1, \"c\", is not the "
         "letter of one of its options."},
        {"a text without answers",
         {{"a.csv", answers}, {"key.txt", "   1.  Two?\n        a)  one\n"}},
         {"--score=a.csv", "key.txt", "res"},
         "Error reading the key key.txt: the key holds neither the rows of a key CSV "
         "(form,item,answer,...) nor answer lines (\"The answer to question N is:  x\"): write it "
         "with --forms, or with the key switch k."},
        {"an output that is the answers",
         {{"key.csv", kKey}, {"res-items.csv", answers}},
         {"--score=res-items.csv", "key.csv", "res"},
         "Error opening file: Output file res-items.csv is an input file."},
        {"an output that is the key by a link",
         {{"key.csv", kKey}, {"a.csv", answers}},
         {},
         "Error opening file: Output file res-scores.csv is an input file."},
        {"no such directory",
         {{"key.csv", kKey}, {"a.csv", answers}},
         {"--score=a.csv", "key.csv", "none/res"},
         "Error opening file: Can not open file none/res-scores.csv."},
        {"another option",
         {{"key.csv", kKey}, {"a.csv", answers}},
         {"--score=a.csv", "--forms=2", "key.csv", "res"},
         "Option --forms does not go with --score: a run scores answer sheets or writes items."},
        {"no output",
         {{"key.csv", kKey}, {"a.csv", answers}},
         {"--score=a.csv", "key.csv"},
         "Option --score=RESPONSES takes the key and the output after it: quendal "
         "--score=RESPONSES KEY OUTPUT."},
        {"no answers named",
         {{"key.csv", kKey}},
         {"--score", "key.csv", "res"},
         "Option --score needs a value: --score=RESPONSES."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case: a key or an answers file left by an earlier one would
        // turn "cannot be opened" into another outcome and upset the listings compared below.
        test_support::TempDir dir;
        for (const auto& [name, bytes] : c.files) test_support::write_file(dir / name, bytes);
        // The table can only describe files by their bytes, so the link is made here, picked out
        // by the case's name; renaming the case without changing this line would lose the link.
        // The target is relative and resolves beside the link. Since res-scores.csv and key.csv
        // differ as names, the refusal shows that outputs are compared with inputs as files.
        if (std::string(c.name) == "an output that is the key by a link")
            fs::create_symlink("key.csv", dir / "res-scores.csv");
        // Taken after the link is made, so that the link belongs to the expected listing. Both
        // listings are sorted because a directory is read in no fixed order.
        std::vector<std::string> before;
        for (const auto& e : fs::directory_iterator(dir.path()))
            before.push_back(e.path().filename());
        std::sort(before.begin(), before.end());
        const std::vector<std::string> args =
            c.args.empty() ? std::vector<std::string>{"--score=a.csv", "key.csv", "res"} : c.args;
        const RunResult r = e2e::run_quendal(dir.path(), args);
        EXPECT_EQ(r.out, banner() + "\n" + c.message + "\n");
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> after;
        for (const auto& e : fs::directory_iterator(dir.path()))
            after.push_back(e.path().filename());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        // The listing shows only that no name came or went. Reading the bytes back also catches an
        // input emptied in place, as would happen if an output were opened before being compared
        // with the inputs.
        for (const auto& [name, bytes] : c.files) {
            EXPECT_EQ(test_support::read_file(dir / name), bytes) << name;
        }
    }
}

// Two outputs that are one file are refused before either is emptied; an
// answers file with a header and no rows writes the headers and says so.
TEST_F(Score, OneFileForBothOutputsAndNoRowsToScore) {
    put("key.csv", kKey);
    put("a.csv", "id,form,1,2,3\n");
    put("res-scores.csv", "was here\n");
    // A hard link gives one file two names, neither of which points to the other, so comparing
    // names or following links would not reveal it.
    fs::create_hard_link(dir_ / "res-scores.csv", dir_ / "res-items.csv");
    RunResult r = run({"--score=a.csv", "key.csv", "res"});
    EXPECT_EQ(r.out, banner() +
                         "\nError opening file: Output files res-scores.csv and res-items.csv are "
                         "the same file.\n");
    EXPECT_EQ(r.status, 1);
    // The old text is still there, so the check comes before either output is opened for writing.
    EXPECT_EQ(file("res-scores.csv"), "was here\n");
    // Without this the next run would be refused in the same way. The old res-scores.csv stays,
    // and the run replaces it.
    fs::remove(dir_ / "res-items.csv");

    // The ending .csv is dropped from the output argument before -scores.csv and -items.csv are
    // added.
    r = run({"--score=a.csv", "key.csv", "res.csv"});
    EXPECT_EQ(r.out, banner() + "\n0 students scored, 0 rows not; 3 items, 2 forms.\n" +
                         "\nNo row could be scored.\n" + kScoresAndItems);
    // A run that scores nobody ends with status 1, although no row was refused and both files are
    // written.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file("res-scores.csv"), "id,form,right,wrong,blank,multiple,score,percent,1,2,3\r\n");
    // The counts are 0, but difficulty, item_rest_r and discrimination are left empty: with no
    // students there is nothing to divide by, and a 0 would read as an item that everyone got
    // wrong. Item, record and answer come from the key alone.
    EXPECT_EQ(file("res-items.csv"),
              "item,record,answer,answered,blank,multiple,right,difficulty,item_rest_r,"
              "discrimination,a,b,c,d,e,flag\r\n"
              "1,11,b,0,0,0,0,,,,0,0,0,0,0,\r\n"
              "2,12,a,0,0,0,0,,,,0,0,0,0,0,\r\n"
              "3,13,c,0,0,0,0,,,,0,0,0,0,0,\r\n");
}

}  // namespace
