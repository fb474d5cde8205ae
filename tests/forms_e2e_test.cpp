// quendal --forms run as a program: the forms and the key are read back
// (the forms by a reader of the text layout written here, the key by
// python3's csv module) and held against the table they came from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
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

// One item of a form as its text says.
struct FormItem {
    // The place on the form, counted from 1, while record is the place in the table. The two
    // differ as soon as the questions are shuffled, and record is what leads back to the source.
    int number = 0;
    std::string stem;
    std::vector<std::string> options;  // in the form's order, a first
    // The letter as the form prints it, so it names a place in options above and not a place in
    // the table.
    char answer = 0;
    unsigned long record = 0;
};

// A string shorter than the prefix gives false: compare takes what is there and finds it unequal.
bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Reads a form written with the key switch: wrapped lines are joined again
// with one blank, which gives the text back when its words are one blank
// apart.
std::vector<FormItem> read_form(const std::string& text) {
    // Tells the lines apart by their first characters. The order of the tests matters: the answer,
    // record and option lines have to be taken out before the test for wrapped lines, and what
    // then remains must be the first line of an item.
    std::vector<FormItem> items;
    std::istringstream in(text);
    std::string line;
    // The text that a wrapped line belongs to: the newest stem or option, or null between blocks.
    // It points into items and is set anew after each push_back, which may have moved the
    // elements.
    std::string* last = nullptr;
    while (std::getline(in, line)) {
        // Blank lines and the line of three blanks part the blocks, so no wrapped line may follow
        // them.
        if (line == "   " || line.empty()) {
            last = nullptr;
            continue;
        }
        if (starts_with(line, "   The answer to question ")) {
            // In "   The answer to question 1 is:  d  " the letter stands three characters after
            // the colon.
            const std::size_t colon = line.find(":  ");
            items.back().answer = line.at(colon + 3);
            last = nullptr;
            continue;
        }
        if (starts_with(line, "   Record # ")) {
            // "   Record # " is 12 characters long, and stoul stops at the blank before "from
            // file".
            items.back().record = std::stoul(line.substr(12));
            continue;
        }
        // An option has eight blanks, its letter at 8, ")" at 9 and its text from 12. The length
        // is tested first so that line[8] and line[9] exist. A wrapped option line has a blank at
        // 8 and so is not taken for an option.
        if (line.size() > 12 && starts_with(line, "        ") && line[9] == ')' && line[8] != ' ') {
            // The letters must run from a without a gap: after two options the next one has to be
            // c.
            EXPECT_EQ(line[8], static_cast<char>('a' + items.back().options.size())) << line;
            items.back().options.push_back(line.substr(12));
            last = &items.back().options.back();
            continue;
        }
        // A wrapped option goes on at column 12 and a wrapped stem at column 7, each under the
        // start of its text. Joining with one blank puts back the one at which the line was
        // broken.
        if (starts_with(line, "            ") || (starts_with(line, "       ") && line[7] != ' ')) {
            const std::size_t indent = starts_with(line, "            ") ? 12 : 7;
            EXPECT_NE(last, nullptr) << line;
            if (last != nullptr) *last += " " + line.substr(indent);
            continue;
        }
        // For "   2.  Largest planet?" the dot is at 4, stoi skips the blanks before the number,
        // and the stem starts at 7.
        const std::size_t dot = line.find(".  ");
        EXPECT_NE(dot, std::string::npos) << line;
        // The expectation above does not stop the reader, so a line that fits nothing is recorded
        // as a failure and passed over.
        if (dot == std::string::npos) continue;
        FormItem item;
        item.number = std::stoi(line.substr(0, dot));
        item.stem = line.substr(dot + 3);
        items.push_back(item);
        last = &items.back().stem;
    }
    return items;
}

struct KeyRow {
    std::string form;
    int item = 0;
    std::string answer;
    unsigned long record = 0;
    int form_a_item = 0;
};

// The key as python3's csv module reads it, header row first.
std::vector<std::vector<std::string>> read_csv(const fs::path& file) {
    // Python parses the CSV, and the fields come back one row per line with tabs between them.
    // This works for the key because none of its fields holds a tab or a line break. With strict,
    // bad quoting ends in an error and a status other than 0.
    const RunResult r = e2e::run_shell(
        "python3 -c 'import csv, sys\n"
        "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
        "    for row in csv.reader(f, strict=True): print(\"\\t\".join(row))' " +
        e2e::quoted(file.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        std::size_t start = 0;
        for (;;) {
            // The last field has no tab after it: find gives npos, substr takes the rest, and the
            // field is stored before the loop ends, so an empty last field is kept.
            const std::size_t tab = line.find('\t', start);
            row.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

// Words of 2 to 9 letters one blank apart: no single letters, so that no
// option of a random table names another by letter.
std::string words(std::mt19937& random, std::size_t max_length) {
    std::string text;
    // Between 1 and max_length characters are asked for. The numbers come straight from the
    // generator with "%", not through a standard distribution, whose results may differ between
    // libraries; a seed thus gives the same words everywhere.
    const std::size_t want = 1 + random() % max_length;
    while (text.size() < want) {
        std::string word;
        for (std::size_t n = 2 + random() % 8; n > 0; --n)
            word.push_back(static_cast<char>('a' + random() % 26));
        // The limit holds with the blank counted: at a limit of 90, a text of 85 and a word of 5
        // would make 91, so the text ends at 85. The first word is not tested, so the text is
        // never empty.
        if (!text.empty() && text.size() + 1 + word.size() > max_length) break;
        if (!text.empty()) text += " ";
        text += word;
    }
    return text;
}

// A table of count questions with 2 to 5 options present at any places,
// answers among them, and about one in five records not selected.
std::vector<Question> random_questions(unsigned seed, std::size_t count, bool all_selected) {
    // The seed alone decides the table, so a failure named by its table number can be made again.
    std::mt19937 random(seed);
    std::vector<Question> questions;
    for (std::size_t i = 0; i < count; ++i) {
        Question q;
        q.stem = words(random, 200);
        std::string* slots[] = {&q.a, &q.b, &q.c, &q.d, &q.e};
        // Bit p stands for option p. A number with one bit set shares no bit with the number below
        // it, which is how a lone option is found. Then 4 (c alone) becomes 12 (c and d), and 16
        // (e alone) becomes 17 (a and e), as there is no place after e.
        unsigned present = 1 + random() % 31;  // a non-empty set of places
        // A lone option is the next place's company: one option is no question.
        if ((present & (present - 1)) == 0) present |= present == 16 ? 1 : present << 1;
        // Holds just the places that were filled, so the answer drawn from it never names an empty
        // option.
        std::vector<char> letters;
        for (int p = 0; p < 5; ++p)
            if ((present & (1u << p)) != 0) {
                *slots[p] = words(random, 90);
                letters.push_back(static_cast<char>('a' + p));
            }
        q.answer = std::string(1, letters[random() % letters.size()]);
        // About a third of the answers are capitals, which the program has to read as the same
        // letters.
        if (random() % 3 == 0) q.answer[0] = static_cast<char>(q.answer[0] - 'a' + 'A');
        // Four of the five marks select a record. Among them are both cases of T and Y, so each
        // spelling turns up in the tables.
        const char* marks[] = {"T", "Y", "y", "t", "N"};
        q.mark = all_selected ? "T" : marks[random() % 5];
        questions.push_back(q);
    }
    return questions;
}

// The options as a form that keeps the table's order shows them: with b) empty, the table's c) is
// the second one and gets the letter b.
std::vector<std::string> present_options(const Question& q) {
    std::vector<std::string> options;
    for (const std::string* o : {&q.a, &q.b, &q.c, &q.d, &q.e})
        if (!o->empty()) options.push_back(*o);
    return options;
}

// The answer letter counts the table's five places, the empty ones included, so it must not be
// used on the list from present_options. It has to be one of a to e in either case, as it is the
// index here.
std::string right_option(const Question& q) {
    const std::string* slots[] = {&q.a, &q.b, &q.c, &q.d, &q.e};
    return *slots[std::tolower(static_cast<unsigned char>(q.answer[0])) - 'a'];
}

// Adds one proof of a whole run to the directory fixture. It reads files named out-*, so a test
// that uses it must give out.txt as the output, and also the switch "k", which prints the answer
// and record lines that read_form needs.
class Forms : public e2e::InDirectory {
  protected:
    // Proves that out-A.txt ... and out-key.csv hold every selected record
    // of questions once per form, with its texts and its right answer, and
    // that the key lines up with the forms.
    void check_forms(const std::vector<Question>& questions, int forms,
                     const std::string& shuffle) {
        // Record numbers from 1, in table order. N is the one mark of these tables that does not
        // select. The item counts are held against this list, so each selected question must also
        // be one the program does not leave out.
        std::vector<unsigned long> selected;
        for (std::size_t i = 0; i < questions.size(); ++i)
            if (questions[i].mark != "N") selected.push_back(i + 1);
        // The forms are kept after their own checks, because the key is compared with them row by
        // row at the end.
        std::vector<std::vector<FormItem>> read(static_cast<std::size_t>(forms));
        // Both maps are filled from form A, which is read first, and serve the two columns of the
        // key that refer to form A.
        std::map<unsigned long, int> number_in_a;
        std::map<unsigned long, std::vector<std::string>> options_in_a;
        for (int f = 0; f < forms; ++f) {
            SCOPED_TRACE(std::string("form ") + static_cast<char>('A' + f));
            std::vector<FormItem>& items = read[static_cast<std::size_t>(f)];
            items = read_form(file(std::string("out-") + static_cast<char>('A' + f) + ".txt"));
            // An assertion that fails here leaves check_forms but not the test that called it.
            ASSERT_EQ(items.size(), selected.size());
            std::vector<unsigned long> records;
            for (std::size_t p = 0; p < items.size(); ++p) {
                const FormItem& item = items[p];
                EXPECT_EQ(item.number, static_cast<int>(p + 1));
                // The record number was read from the file and is the index into questions on the
                // next step, so its range is settled first.
                ASSERT_GE(item.record, 1u);
                ASSERT_LE(item.record, questions.size());
                const Question& q = questions[item.record - 1];
                EXPECT_EQ(item.stem, q.stem);
                std::vector<std::string> expected = present_options(q);
                // When just the questions are shuffled, the options must keep the table's order.
                // In the other cases any order is right, so both sides are sorted and compared as
                // collections, which still finds a lost, added or changed text.
                if (shuffle == "questions") {
                    EXPECT_EQ(item.options, expected);
                } else {
                    std::vector<std::string> got = item.options;
                    std::sort(got.begin(), got.end());
                    std::sort(expected.begin(), expected.end());
                    EXPECT_EQ(got, expected);
                }
                // A letter below a, or none at all, gives a negative difference that turns into a
                // huge unsigned number, so this one comparison catches both ends of the range.
                const auto answer = static_cast<std::size_t>(item.answer - 'a');
                ASSERT_LT(answer, item.options.size()) << "record " << item.record;
                // Compared by text, not by letter: the letter changes with the shuffling, while
                // the text it names must stay the right one.
                EXPECT_EQ(item.options[answer], right_option(q));
                records.push_back(item.record);
                if (f == 0) {
                    number_in_a[item.record] = item.number;
                    options_in_a[item.record] = item.options;
                }
            }
            // With the options alone shuffled, the items must stand in table order. Otherwise the
            // sorted list has to equal the selected records, which proves that each is there once
            // and none twice.
            if (shuffle == "options") {
                EXPECT_EQ(records, selected);
            } else {
                std::sort(records.begin(), records.end());
                EXPECT_EQ(records, selected);
            }
        }
        // The raw bytes are looked at here, since the rows that read_csv gives no longer show how
        // the lines ended.
        const std::string key = file("out-key.csv");
        for (std::size_t i = 0; i < key.size(); ++i)
            if (key[i] == '\n') {
                ASSERT_TRUE(i > 0 && key[i - 1] == '\r') << "bare LF at " << i;
            }
        const auto rows = read_csv(dir_ / "out-key.csv");
        // One header row and one row for each item of each form: 3 items on 2 forms make 7 rows.
        ASSERT_EQ(rows.size(), 1 + selected.size() * static_cast<std::size_t>(forms));
        EXPECT_EQ(rows[0], (std::vector<std::string>{"form", "item", "answer", "record",
                                                     "form_a_item", "letters"}));
        // The key goes form by form and, within a form, item by item, in the order in which the
        // forms were read, so one counter is enough to pair them.
        std::size_t row = 1;
        for (int f = 0; f < forms; ++f)
            for (const FormItem& item : read[static_cast<std::size_t>(f)]) {
                ASSERT_EQ(rows[row].size(), 6u);
                EXPECT_EQ(rows[row][0], std::string(1, static_cast<char>('A' + f)));
                EXPECT_EQ(rows[row][1], std::to_string(item.number));
                EXPECT_EQ(rows[row][2], std::string(1, item.answer));
                EXPECT_EQ(rows[row][3], std::to_string(item.record));
                // The number the same record has on form A, whatever its place on this form.
                EXPECT_EQ(rows[row][4], std::to_string(number_in_a[item.record]));
                // Each option's letter on form A, found by its text (an
                // option repeated in an item has one text for two letters,
                // so the text the letter names is what is compared).
                const std::vector<std::string>& in_a = options_in_a[item.record];
                const std::string& letters = rows[row][5];
                ASSERT_EQ(letters.size(), item.options.size());
                for (std::size_t p = 0; p < letters.size(); ++p) {
                    // As with the answer, a character below a becomes a huge number and fails the
                    // range check before it is used as an index.
                    const auto at = static_cast<std::size_t>(letters[p] - 'a');
                    ASSERT_LT(at, in_a.size()) << letters;
                    EXPECT_EQ(in_a[at], item.options[p]) << letters;
                }
                // Form A is compared with itself here, so its letters must be a, b, c and so on in
                // order.
                if (f == 0) {
                    EXPECT_EQ(letters, std::string("abcde").substr(0, letters.size()));
                }
                // No letter may come twice. The comparison of texts alone would miss that when two
                // options of an item have the same text. With the length and the range checked as
                // well, the letters are a complete rearrangement.
                EXPECT_EQ(std::set<char>(letters.begin(), letters.end()).size(), letters.size());
                ++row;
            }
    }
};

// Six tables of 23 to 88 records with four seeds each make 24 runs. The shuffles go round in
// threes and the numbers of forms in fours, so the combinations change from run to run without
// each being tried on each table.
TEST_F(Forms, EveryFormHoldsEverySelectedItemOnceWithItsRightAnswer) {
    const char* shuffles[] = {"both", "questions", "options"};
    const int form_counts[] = {1, 2, 4, 26};
    int run_number = 0;
    for (unsigned table = 1; table <= 6; ++table) {
        const std::vector<Question> questions = random_questions(table, 10 + table * 13, false);
        test_support::write_file(dir_ / "bank.dbf", question_table(questions).bytes());
        // The seeds include both ends of the 64-bit range: 0, and 18446744073709551615, which is 2
        // to the 64th less 1.
        for (unsigned long seed : {0UL, 1UL, 977UL, 18446744073709551615UL}) {
            const std::string shuffle = shuffles[run_number % 3];
            const int forms = form_counts[run_number % 4];
            // Counted up after the two choices above and before the tests for even numbers below:
            // the first run picks its values with 0 and is then number 1.
            ++run_number;
            SCOPED_TRACE("table " + std::to_string(table) + ", seed " + std::to_string(seed) +
                         ", " + shuffle + ", " + std::to_string(forms) + " forms");
            std::vector<std::string> args = {"--forms=" + std::to_string(forms),
                                             "--seed=" + std::to_string(seed)};
            if (run_number % 2 == 0) args.push_back("--shuffle=" + shuffle);
            // Odd runs leave --shuffle out, and then both are to be shuffled, which is the
            // default. What check_forms expects has to follow that and not the value picked above.
            const std::string what = run_number % 2 == 0 ? shuffle : "both";
            for (const char* a : {"bank.dbf", "out.txt", "k"}) args.push_back(a);
            const RunResult r = run(args);
            ASSERT_EQ(r.status, 0) << r.out;
            check_forms(questions, forms, what);
            // The next run may make fewer forms. Without this, a form left over from this run
            // could stand in for one that the next run failed to write.
            for (int f = 0; f < forms; ++f)
                fs::remove(dir_ / (std::string("out-") + static_cast<char>('A' + f) + ".txt"));
        }
    }
}

// 33,000 is more than 32,767, the largest number a signed 16-bit integer holds, so an item or
// record number kept in one would come out wrong. All records are selected, so both numbers go up
// to the full count.
TEST_F(Forms, ThirtyThreeThousandItems) {
    const std::vector<Question> questions = random_questions(33, 33000, true);
    test_support::write_file(dir_ / "big.dbf", question_table(questions).bytes());
    const RunResult r = run({"--forms=3", "--seed=33000", "big.dbf", "out.txt", "k"});
    ASSERT_EQ(r.status, 0) << r.out;
    check_forms(questions, 3, "both");
}

// Three items, two forms, a fixed seed: the whole files, so that any change
// to the generator, the draws or the layout shows here.
TEST_F(Forms, FixedSeedGivesTheseExactFiles) {
    // Record 3 is not selected, so the forms hold records 1, 2 and 4. Record 2 has a gap at b),
    // and record 4 ends with an option that refers to the others.
    test_support::write_file(
        dir_ / "small.dbf",
        question_table(
            {
                {"Two and two?", "three", "four", "five", "", "", "T", "b"},
                {"Largest planet?", "Jupiter", "", "Mars", "Venus", "", "Y", "a"},
                {"Skipped", "x", "y", "", "", "", "N", "a"},
                {"Primary colour?", "red", "green", "blue", "All of the above", "", "T", "d"},
            })
            .bytes());
    const RunResult r = run({"--forms=2", "--seed=2", "small.dbf", "t.txt", "k"});
    // The seed was given on the command line, so no line about it is printed. The files are named
    // in the order of the forms, with the key last.
    EXPECT_EQ(r.out, banner() +
                         "\n3 items in each form, 0 left out.\n"
                         "\n\n       ===>   Program is ended.  If successful, output is on  \n"
                         "              file t-A.txt  \n"
                         "              file t-B.txt  \n"
                         "              file t-key.csv  \n\n");
    EXPECT_EQ(r.status, 0);
    // In the table the planet's options are Jupiter, Mars and Venus once the gap is closed, with
    // Jupiter right. Here they stand as Venus, Mars, Jupiter, so the answer has become c. "All of
    // the above" keeps its place as d.
    EXPECT_EQ(file("t-A.txt"),
              "   \n"
              "\n"
              "   1.  Primary colour?\n"
              "        a)  red\n"
              "        b)  green\n"
              "        c)  blue\n"
              "        d)  All of the above\n"
              "\n"
              "   The answer to question 1 is:  d  \n"
              "   Record # 4 from file small.dbf \n"
              "   \n"
              "\n"
              "   2.  Largest planet?\n"
              "        a)  Venus\n"
              "        b)  Mars\n"
              "        c)  Jupiter\n"
              "\n"
              "   The answer to question 2 is:  c  \n"
              "   Record # 2 from file small.dbf \n"
              "   \n"
              "\n"
              "   3.  Two and two?\n"
              "        a)  four\n"
              "        b)  three\n"
              "        c)  five\n"
              "\n"
              "   The answer to question 3 is:  a  \n"
              "   Record # 1 from file small.dbf \n");
    // The sum question has the table's own order here, three, four, five, while form A shows four
    // first. The key must therefore translate between two forms, and not between a form and the
    // table.
    EXPECT_EQ(file("t-B.txt"),
              "   \n"
              "\n"
              "   1.  Two and two?\n"
              "        a)  three\n"
              "        b)  four\n"
              "        c)  five\n"
              "\n"
              "   The answer to question 1 is:  b  \n"
              "   Record # 1 from file small.dbf \n"
              "   \n"
              "\n"
              "   2.  Primary colour?\n"
              "        a)  blue\n"
              "        b)  red\n"
              "        c)  green\n"
              "        d)  All of the above\n"
              "\n"
              "   The answer to question 2 is:  d  \n"
              "   Record # 4 from file small.dbf \n"
              "   \n"
              "\n"
              "   3.  Largest planet?\n"
              "        a)  Venus\n"
              "        b)  Jupiter\n"
              "        c)  Mars\n"
              "\n"
              "   The answer to question 3 is:  b  \n"
              "   Record # 2 from file small.dbf \n");
    // The letters say where each option stands on form A. Record 2 on form B reads Venus, Jupiter,
    // Mars, which are a, c and b on form A: "acb". Its form_a_item is 2, since it is the second
    // item there.
    EXPECT_EQ(file("t-key.csv"),
              "form,item,answer,record,form_a_item,letters\r\n"
              "A,1,d,4,1,abcd\r\n"
              "A,2,c,2,2,abc\r\n"
              "A,3,a,1,3,abc\r\n"
              "B,1,b,1,3,bac\r\n"
              "B,2,d,4,1,cabd\r\n"
              "B,3,b,2,2,acb\r\n");
}

TEST_F(Forms, SameSeedSameBytesAndADrawnSeedIsPrintedToMakeThemAgain) {
    test_support::write_file(dir_ / "bank.dbf",
                             question_table(random_questions(5, 60, false)).bytes());
    // Reads the files anew at each call, so it shows the state after the latest run. The key is
    // part of it, as a changed seed has to agree with the key too.
    const auto files = [&] {
        return file("out-A.txt") + "|" + file("out-B.txt") + "|" + file("out-key.csv");
    };
    ASSERT_EQ(run({"--forms=2", "--seed=9", "bank.dbf", "out.txt"}).status, 0);
    const std::string first = files();
    // Writes over the files of the run before, which is why their bytes were kept in first.
    ASSERT_EQ(run({"--forms=2", "--seed=9", "bank.dbf", "out.txt"}).status, 0);
    EXPECT_EQ(files(), first);
    ASSERT_EQ(run({"--forms=2", "--seed=10", "bank.dbf", "out.txt"}).status, 0);
    // Without this, a program that ignored its seed would pass the two runs above.
    EXPECT_NE(files(), first);

    // No seed is given, so the program draws one and must name it, as the forms could not be made
    // again otherwise.
    const RunResult drawn = run({"--forms=2", "bank.dbf", "out.txt"});
    ASSERT_EQ(drawn.status, 0);
    const std::string tag = "\nSeed ";
    const std::size_t at = drawn.out.find(tag);
    ASSERT_NE(at, std::string::npos) << drawn.out;
    // The digits between "Seed " and the next blank. They go back to the program as text, so a
    // seed of any size passes through unchanged.
    const std::string seed =
        drawn.out.substr(at + tag.size(), drawn.out.find(' ', at + tag.size()) - at - tag.size());
    EXPECT_NE(drawn.out.find("--seed=" + seed + " makes them again.\n"), std::string::npos);
    // Has to be taken before the next run, which writes to the same names.
    const std::string by_drawn = files();
    ASSERT_EQ(run({"--forms=2", "--seed=" + seed, "bank.dbf", "out.txt"}).status, 0);
    EXPECT_EQ(files(), by_drawn);
}

// With one form there is no other to differ from, so a program might leave it in table order; the
// records are read back to show that it does not.
TEST_F(Forms, OneFormIsShuffledToo) {
    std::vector<Question> questions;
    for (int i = 1; i <= 30; ++i)
        questions.push_back(
            {"question " + std::to_string(i), "one", "two", "three", "", "", "T", "a"});
    test_support::write_file(dir_ / "bank.dbf", question_table(questions).bytes());
    ASSERT_EQ(
        run({"--forms=1", "--shuffle=questions", "--seed=1", "bank.dbf", "out.txt", "k"}).status,
        0);
    // A single form gets its letter as well, and the key is made too. No file named plain out.txt
    // appears.
    EXPECT_EQ(entries(), (std::vector<std::string>{"bank.dbf", "out-A.txt", "out-key.csv"}));
    std::vector<unsigned long> records;
    for (const FormItem& item : read_form(file("out-A.txt"))) records.push_back(item.record);
    ASSERT_EQ(records.size(), 30u);
    // Thirty items in ascending order would mean that nothing was shuffled. The seed is fixed, so
    // the outcome is the same in each run of the test.
    EXPECT_FALSE(std::is_sorted(records.begin(), records.end()));
    check_forms(questions, 1, "questions");
}

TEST_F(Forms, OptionsThatReferToOthersStayInPlaceInEveryForm) {
    // In the first, second and fourth question the last option speaks of the others as a whole and
    // must stay last. In the third, "a et b" names two options by letter, so a), b) and d) have to
    // stay, and bleu and jaune are free to move.
    const std::vector<Question> questions = {
        {"Colours?", "red", "green", "blue", "All of the above", "", "T", "d"},
        {"Farben?", "rot", "grün", "blau", "Keine der genannten", "", "T", "a"},
        {"Couleurs?", "rouge", "vert", "bleu", "a et b", "jaune", "T", "e"},
        {"Colores?", "rojo", "verde", "azul", "amarillo", "Ninguna de las anteriores", "T", "c"},
    };
    test_support::write_file(dir_ / "bank.dbf", question_table(questions).bytes());
    // With 26 forms, the most letters A to Z allow, each question is drawn many times, so an
    // option that could move would very likely show it.
    ASSERT_EQ(run({"--forms=26", "--seed=5", "bank.dbf", "out.txt", "k"}).status, 0);
    check_forms(questions, 26, "both");
    // Gathers what stands third in the French question over all the forms. Two different texts
    // show that the free options do move while the others are held.
    std::set<std::string> third_of_couleurs;
    for (int f = 0; f < 26; ++f)
        for (const FormItem& item :
             read_form(file(std::string("out-") + static_cast<char>('A' + f) + ".txt"))) {
            const std::vector<std::string> table = present_options(questions[item.record - 1]);
            if (item.record == 1 || item.record == 2) {
                // Compared at the same place as in the table, which is sound here because these
                // questions have no empty option before it.
                EXPECT_EQ(item.options[3], table[3]);
            }
            if (item.record == 3) {
                EXPECT_EQ(item.options[0], "rouge");
                EXPECT_EQ(item.options[1], "vert");
                EXPECT_EQ(item.options[3], "a et b");
                third_of_couleurs.insert(item.options[2]);
            }
            if (item.record == 4) {
                EXPECT_EQ(item.options[4], table[4]);
            }
        }
    EXPECT_EQ(third_of_couleurs.size(), 2u);  // bleu and jaune trade places
}

TEST_F(Forms, WhatTheExportsLeaveOutIsLeftOutAndNamed) {
    // Records 1 and 6 are good and the other six each fail in their own way. In record 5, b) is
    // empty, so the table's c) would become b on a form, and "a and c" would then name the wrong
    // option.
    test_support::write_file(
        dir_ / "bank.dbf",
        question_table({
                           {"Fine", "x", "y", "", "", "", "T", "b"},
                           {"Empty answer", "x", "y", "", "", "", "T", ""},
                           {"Answer on an empty option", "x", "y", "", "", "", "T", "c"},
                           {"Answer not a letter", "x", "y", "", "", "", "T", "7"},
                           {"Letters that would shift", "2", "", "6", "a and c", "", "T", "a"},
                           {"Fine too", "x", "y", "", "", "", "T", "A"},
                           {"One option", "", "x", "", "", "", "T", "b"},
                           {"", "x", "y", "", "", "", "T", "a"},
                       })
            .bytes());
    // In the exports' words: what no export takes, the forms leave out too.
    const RunResult r = run({"--forms=2", "--seed=1", "bank.dbf", "out.txt", "k"});
    EXPECT_EQ(r.out, banner() +
                         "\nRecord # 2: the answer letter is blank\n"
                         "Record # 3: the answer letter \"c\" names an empty option\n"
                         "Record # 4: the answer letter \"7\" is not one of a to e\n"
                         "Record # 5: option d names option c, whose letter changes once the empty "
                         "options are left out.\n"
                         "Record # 7: one option only: a question needs two at least\n"
                         "Record # 8: the stem is empty\n"
                         "\n2 items in each form, 6 left out.\n"
                         "\n\n       ===>   Program is ended.  If successful, output is on  \n"
                         "              file out-A.txt  \n"
                         "              file out-B.txt  \n"
                         "              file out-key.csv  \n\n");
    // The forms are complete for the two good records, but something was left out, and that alone
    // makes the status 1.
    EXPECT_EQ(r.status, 1);
    // Form B is read, so the records left out are shown to be missing from a later form too. Their
    // order depends on the draw, hence the sorting.
    std::vector<unsigned long> records;
    for (const FormItem& item : read_form(file("out-B.txt"))) records.push_back(item.record);
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<unsigned long>{1, 6}));
}

TEST_F(Forms, NamesWithoutAnExtensionAndWithADotInADirectory) {
    test_support::write_file(dir_ / "bank.dbf",
                             question_table(random_questions(2, 5, true)).bytes());
    // The dot is in the directory's name and must not be taken for the start of an extension: the
    // letter goes after "test", not after "out". The key gets .csv although OUTPUT has no
    // extension.
    fs::create_directory(dir_ / "out.d");
    ASSERT_EQ(run({"--forms=2", "--seed=3", "bank.dbf", "out.d/test"}).status, 0);
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir_ / "out.d"))
        made.push_back(e.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"test-A", "test-B", "test-key.csv"}));
}

TEST_F(Forms, SeedOrShuffleWithoutFormsIsAnError) {
    test_support::write_file(dir_ / "bank.dbf",
                             question_table(random_questions(2, 5, true)).bytes());
    const struct {
        const char* option;
        const char* name;
    } cases[] = {{"--seed=4", "--seed"}, {"--shuffle=both", "--shuffle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const RunResult r = run({c.option, "bank.dbf", "out.txt"});
        EXPECT_EQ(r.out, banner() + "\nOption " + c.name +
                             " belongs to --forms=N: without --forms only one test is written, "
                             "in table order.\n");
        EXPECT_EQ(r.status, 1);
        // The refusal comes before any output: not even the single test of a run without --forms
        // is written.
        EXPECT_EQ(entries(), std::vector<std::string>{"bank.dbf"});
    }
}

// Every refusal comes before any file is made or emptied: a file that was
// there keeps its bytes, and none is left behind.
TEST_F(Forms, OutputsThatCannotBeWrittenAreRefusedBeforeAnyIsTouched) {
    // The same bytes serve all the cases, under whatever name a case gives the table, and are
    // compared again after each run.
    const std::string table = question_table(random_questions(4, 8, true)).bytes();
    const struct {
        const char* name;
        // The name the table is saved under. In the first two cases it is one the run would derive
        // for an output: t.dbf gives t-B.dbf for form B, and t.txt gives t-key.csv for the key.
        const char* table_name;
        std::vector<std::string> args;
        std::string message;
        // Sets up what stands in the way, after the table is written. Null where the names alone
        // cause the refusal.
        std::function<void(const fs::path&)> prepare;
    } cases[] = {
        {"form B is the table",
         "t-B.dbf",
         {"t-B.dbf", "t.dbf"},
         "\nError opening file: Output file t-B.dbf is the input file.\n",
         nullptr},
        {"the key is the table",
         "t-key.csv",
         {"t-key.csv", "t.txt"},
         "\nError opening file: Output file t-key.csv is the input file.\n",
         nullptr},
        {"form B by a link to the table",
         "bank.dbf",
         {"bank.dbf", "t.txt"},
         "\nError opening file: Output file t-B.txt is the input file.\n",
         [](const fs::path& d) { fs::create_symlink("bank.dbf", d / "t-B.txt"); }},
        {"form B is a directory",
         "bank.dbf",
         {"bank.dbf", "t.txt"},
         "\nError opening file: Can not open file t-B.txt.\n",
         [](const fs::path& d) { fs::create_directory(d / "t-B.txt"); }},
        {"the key is a FIFO",
         "bank.dbf",
         {"bank.dbf", "t.txt"},
         "\nError opening file: Can not open file t-key.csv.\n",
         [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "t-key.csv").c_str(), 0644), 0); }},
        {"no such directory",
         "bank.dbf",
         {"bank.dbf", "none/t.txt"},
         "\nError opening file: Can not open file none/t-A.txt.\n",
         nullptr},
        {"two forms one file",
         "bank.dbf",
         {"bank.dbf", "t.txt"},
         "\nError opening file: Output files t-A.txt and t-C.txt are the same file.\n",
         [](const fs::path& d) {
             // A hard link needs an existing file. The two names then lead to one file, though
             // neither is a symbolic link, so comparing the names would not find it.
             test_support::write_file(d / "t-A.txt", "was A\n");
             fs::create_hard_link(d / "t-A.txt", d / "t-C.txt");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case, so that a link or a FIFO of one case cannot disturb the next.
        test_support::TempDir dir;
        test_support::write_file(dir / c.table_name, table);
        if (c.prepare) c.prepare(dir.path());
        // A file that was there before: it must keep its bytes.
        if (!fs::exists(dir / "t-A.txt")) test_support::write_file(dir / "t-A.txt", "was A\n");
        // Taken after the preparation, so it holds the table, t-A.txt and whatever the case has
        // set up. Form A comes before the output that is refused in most cases, so a program that
        // opened its files one by one would already have emptied it.
        std::vector<std::string> before;
        for (const auto& e : fs::directory_iterator(dir.path()))
            before.push_back(e.path().filename());
        std::sort(before.begin(), before.end());
        // A table named .csv is still a table when the run says so.
        std::vector<std::string> args = {"--forms=3", "--seed=1", "--input-format=dbf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = e2e::run_quendal(dir.path(), args);
        EXPECT_EQ(r.out, banner() + c.message);
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> after;
        for (const auto& e : fs::directory_iterator(dir.path()))
            after.push_back(e.path().filename());
        std::sort(after.begin(), after.end());
        // The same names as before: no t-C.txt or key was made on the way to the refusal, and
        // nothing that was there is gone.
        EXPECT_EQ(after, before);
        EXPECT_EQ(test_support::read_file(dir / c.table_name), table);
        if (fs::is_regular_file(dir / "t-A.txt") && !fs::is_symlink(dir / "t-A.txt")) {
            // Form A's old bytes show that it was not opened for writing before the trouble with
            // another output was found.
            EXPECT_EQ(test_support::read_file(dir / "t-A.txt"), "was A\n");
        }
    }
}

// A directory that only its owner may write to, and a run as someone else.
TEST_F(Forms, AFormInADirectoryTheUserMayNotWriteIsRefused) {
    // Two reasons for root: it takes root to become another user, and root itself is not held back
    // by the permission bits this test depends on.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    test_support::write_file(shared / "bank.dbf",
                             question_table(random_questions(4, 8, true)).bytes());
    fs::create_directory(shared / "locked");
    // The other user has to pass through the test's own directory to reach the table and the
    // program's copy, and a temporary directory may be closed to others.
    fs::permissions(dir_.path(), fs::perms::all);
    fs::permissions(shared, fs::perms::all);
    fs::permissions(shared / "bank.dbf", fs::perms::all);
    // Others may enter the directory and list it but not create a file in it, so it is the making
    // of the form that fails and not the way there.
    fs::permissions(shared / "locked", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
    // The user, the group and the extra groups are all given up, so no right of root's remains.
    // The program is run from a copy in the test's directory, as the place it was built in may not
    // be open to nobody. The command runs in shared, hence the relative names.
    const RunResult r =
        e2e::run_shell("setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                           e2e::quoted(e2e::runnable_copy(QUENDAL_BIN, dir_.path())) +
                           " --forms=2 --seed=1 bank.dbf locked/t.txt",
                       shared);
    // Form A is the first output, so it is the one named.
    EXPECT_EQ(r.out, banner() + "\nError opening file: Can not open file locked/t-A.txt.\n");
    EXPECT_EQ(r.status, 1);
    // Looked at by root after the run, so a file of any owner or mode would be seen.
    EXPECT_TRUE(fs::is_empty(shared / "locked"));
}

}  // namespace
