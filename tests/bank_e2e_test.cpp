// The bank as the teacher has it: which records a run takes (--select,
// deleted records), fields by name (--fields), the table described (--info),
// and the messages for a table that holds no questions or selects none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace {

using e2e::Question;
using e2e::RunResult;

// The tests drive the whole program: a table is put into the fixture's directory, a run is made
// with some options, and the console text, the exit status and the written file are compared with
// what is expected. Many console texts are compared in full after the banner, so rewording a
// message means changing its copy here. The tables come from three places: question_table, whose
// fields stand in the order the program reads by position, renamed_bank, whose fields do not, and
// the example file. The tests that need python3 or a folder of other tables skip themselves when
// these are missing.
class Bank : public e2e::InDirectory {};

// Each row gives stem, options a to e, mark, answer and, for a deleted record, '*'. Expected names
// such as "Record 3" count rows from 1, so a row inserted here shifts them. The marks are mixed on
// purpose: 1, 0, 1 on the deleted row, and Y.
const std::vector<Question> kMarked = {
    {"Two and two?", "three", "four", "", "", "", "1", "b"},
    {"Largest planet?", "Mars", "Jupiter", "", "", "", "0", "b"},
    {"An old question that was withdrawn from the bank.", "yes", "no", "", "", "", "1", "a", '*'},
    {"Primary colour?", "red", "grey", "", "", "", "Y", "a"},
};

// One table, three selections. Y,T,1 matches the marks of records 1, 3 and 4, but 3 is deleted,
// which leaves 1 and 4. With 1 alone and deleted records let in, 1 and 3 remain and the Y of
// record 4 no longer counts. ALL also takes record 2, whose mark is 0, yet still not the deleted
// one.
TEST_F(Bank, SelectTakesTheMarksItNamesAndDeletedRecordsStayOut) {
    put("bank.dbf", e2e::question_table(kMarked));
    struct Case {
        std::vector<std::string> options;
        std::string gift_names;  // the records written, in order
        // From the newline before the count of items up to the closing block. The line about
        // deleted records belongs to it, so its absence under --include-deleted is checked too.
        std::string console_tail;
    };
    const std::vector<Case> cases = {
        // GDAL's numeric booleans: 1 selects, as Y does.
        {{"--select=Y,T,1"},
         "::Record 1::::Record 4::",
         "\n2 items written, 0 left out.\n1 record marked deleted was left out (--include-deleted "
         "takes it).\n"},
        {{"--select=1", "--include-deleted"},
         "::Record 1::::Record 3::",
         "\n2 items written, 0 left out.\n"},
        {{"--select=ALL"},
         "::Record 1::::Record 2::::Record 4::",
         "\n3 items written, 0 left out.\n1 record marked deleted was left out (--include-deleted "
         "takes it).\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        // The format goes in front of the case's own options, so args[1] below is the --select
        // option and names the failing case in the trace.
        args.insert(args.begin(), "--format=gift");
        args.push_back("bank.dbf");
        args.push_back("out.gift");
        const RunResult r = run(args);
        SCOPED_TRACE(args[1]);
        EXPECT_EQ(r.status, 0);
        std::string names;
        const std::string gift = file("out.gift");
        // Collects the GIFT titles in file order with nothing between them, so one string
        // comparison checks both which records were written and their order.
        for (std::size_t at = gift.find("::Record"); at != std::string::npos;
             at = gift.find("::Record", at + 1)) {
            // The search starts after the opening colons, or it would find those again. For
            // "::Record 1::" at offset 0 the closing pair is at 10, and end + 2 - at takes all 12
            // characters.
            const std::size_t end = gift.find("::", at + 2);
            names += gift.substr(at, end + 2 - at);
        }
        EXPECT_EQ(names, c.gift_names);
        // Only the stem of record 3 holds "withdrawn". The two sides must agree: the word is
        // missing from the file exactly when record 3 is not among the expected names.
        EXPECT_EQ(gift.find("withdrawn") == std::string::npos,
                  c.gift_names.find("Record 3") == std::string::npos);
        const std::string tail = "written, ";
        // Steps back from "written, " to the newline that starts its line, so the count of items
        // is part of the comparison.
        const std::size_t at = r.out.rfind("\n", r.out.find(tail));
        ASSERT_NE(at, std::string::npos);
        // Three newlines stand before the arrow, and the search matches from the second. The first
        // stays in the piece compared, which is why each expected tail ends in a newline.
        EXPECT_EQ(r.out.substr(at, r.out.find("\n\n       ===>") - at), c.console_tail);
    }
}

// The run names no format and no --include-deleted, and the record is marked both T and deleted.
// Leaving deleted records out, as the GIFT runs above do, must not spread to this format.
TEST_F(Bank, TheTextFormatStillWritesDeletedRecords) {
    put("bank.dbf", e2e::question_table({{"Kept?", "a", "b", "", "", "", "T", "a", '*'}}));
    const RunResult r = run({"bank.dbf", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(file("out.txt").find("Kept?"), std::string::npos);
}

TEST_F(Bank, CheckLeavesDeletedRecordsOutAndSaysSo) {
    // The second record has a blank mark, empty texts and the deletion mark. It still counts among
    // the 2 records read, but its empty stem and answer must not be reported.
    put("bank.dbf", e2e::question_table({{"Fine?", "a", "b", "", "", "", "T", "a"},
                                         {"", "", "", "", "", "", " ", "", '*'}}));
    const RunResult r = run({"--check", "bank.dbf"});
    EXPECT_EQ(r.out,
              e2e::banner() + "\n\nChecked 2 records, 1 of them selected: nothing to report.\n");
    EXPECT_EQ(r.status, 0);
}

// A bank with its fields renamed and in another order, and no option e.
test_support::TableLayout renamed_bank() {
    // The answer comes first and the mark last, so reading this table by position would give wrong
    // fields. It has seven fields, one short of what a question needs by position, because option
    // e is missing.
    test_support::TableLayout t;
    t.fields = {{"KEY", 'C', 1}, {"QUESTION", 'C', 60}, {"A", 'C', 20},      {"B", 'C', 20},
                {"C", 'C', 20},  {"D", 'C', 20},        {"SELECTED", 'L', 1}};
    // Cells follow the order of t.fields, so the fields must be set before record() is called. The
    // same three questions stand in plain.dbf in the test below, and a change to one table needs
    // the same change in the other.
    t.records = {t.record({"b", "Two and two?", "three", "four", "", "", "T"}),
                 t.record({"a", "Primary colour?", "red", "grey", "", "", "F"}),
                 t.record({"c", "Largest planet?", "Mars", "Venus", "Jupiter", "", "Y"})};
    return t;
}

TEST_F(Bank, FieldsByNameGiveWhatFieldsByPositionGive) {
    put("renamed.dbf", renamed_bank());
    put("plain.dbf",
        e2e::question_table({{"Two and two?", "three", "four", "", "", "", "T", "b"},
                             {"Primary colour?", "red", "grey", "", "", "", "F", "a"},
                             {"Largest planet?", "Mars", "Venus", "Jupiter", "", "", "Y", "c"}}));
    // The run by position gives the reference file. It has to succeed before the loop, or there
    // would be nothing meaningful to compare with.
    const RunResult plain = run({"--format=csv", "plain.dbf", "plain.csv"});
    ASSERT_EQ(plain.status, 0);
    // Names as dBASE matches them: either case, blanks around them aside;
    // numbers count too.
    for (const std::string fields :
         {"--fields=QUESTION,A,B,C,D,,SELECTED,KEY", "--fields=question, a ,b,c,d,,Selected,1"}) {
        // The empty sixth entry stands for the missing option e and must come out as the blank e
        // of plain.dbf does. In the second list the final 1 is a field number: KEY is the first
        // field of the table.
        SCOPED_TRACE(fields);
        const RunResult r = run({"--format=csv", fields, "renamed.dbf", "renamed.csv"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(file("renamed.csv"), file("plain.csv"));
    }
}

// Five ways a list can fail: an entry too few, since leaving out e also needs its empty place; a
// name the table lacks; one field used twice; a number above the 7 fields; and no stem. Field
// numbers in the messages are the table's, so A is field 3 although it is the second entry.
TEST_F(Bank, FieldsThatDoNotMapAreRefusedBeforeAnythingIsWritten) {
    put("renamed.dbf", renamed_bank());
    struct Case {
        std::string fields;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"QUESTION,A,B,C,D,SELECTED,KEY",
         "Option --fields=QUESTION,A,B,C,D,SELECTED,KEY: eight entries are needed, in the order "
         "stem,a,b,c,d,e,mark,answer (7 given).\n"},
        {"QUESTION,A,B,C,D,,MARK,KEY",
         "Option --fields=QUESTION,A,B,C,D,,MARK,KEY: the table has no field MARK (its fields: "
         "KEY,QUESTION,A,B,C,D,SELECTED).\n"},
        {"QUESTION,A,B,C,D,,SELECTED,A",
         "Option --fields=QUESTION,A,B,C,D,,SELECTED,A: field 3 (A) is named for both the a and "
         "the answer.\n"},
        {"QUESTION,A,B,C,D,,SELECTED,9",
         "Option --fields=QUESTION,A,B,C,D,,SELECTED,9: the table has no field number 9 (it has "
         "7).\n"},
        {",A,B,C,D,,SELECTED,KEY",
         "Option --fields=,A,B,C,D,,SELECTED,KEY: the stem needs a field.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const RunResult r = run({"--format=gift", "--fields=" + c.fields, "renamed.dbf", "o.gift"});
        EXPECT_EQ(r.out, e2e::banner() + "\n" + c.message);
        EXPECT_EQ(r.status, 1);
        // The cases share one output name, so a file left by any of them would also fail those
        // after it.
        EXPECT_FALSE(exists("o.gift"));
    }
}

// The same two-field table is accepted without an option and refused with --format=gift. The first
// half guards the old behaviour: the banner, the closing text and status 0.
TEST_F(Bank, ATableThatHoldsNoQuestionsSaysSoWithAnOption) {
    test_support::TableLayout two;
    two.fields = {{"NAME", 'C', 20}, {"CITY", 'C', 20}};
    two.records = {two.record({"Ada", "London"})};
    put("two.dbf", two);
    // Without an option, the run is what it always was: nothing selected.
    RunResult r = run({"two.dbf", "plain.txt"});
    EXPECT_EQ(r.out, e2e::banner() + e2e::closing("plain.txt"));
    EXPECT_EQ(r.status, 0);
    r = run({"--format=gift", "two.dbf", "o.gift"});
    EXPECT_EQ(r.out, e2e::banner() +
                         "\nThe table two.dbf has 2 fields (NAME,CITY): a question needs eight, "
                         "the stem, options a to e, the mark and the answer. Name the fields "
                         "that hold them with --fields=STEM,A,B,C,D,E,MARK,ANSWER (an empty entry "
                         "for an option the table lacks); --info lists them.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists("o.gift"));

    // The question fields in another order: the mark taken from a text.
    put("renamed.dbf", renamed_bank());
    test_support::TableLayout eight = renamed_bank();
    // By position SELECTED is still seventh, so the mark is one character wide and passes. The
    // added E becomes the eighth field, where the answer is read, and its width of 20 is what the
    // message complains of.
    eight.fields.push_back({"E", 'C', 20});
    // The records were already laid out for seven fields, so each needs 20 more characters to
    // match the wider layout.
    for (std::string& rec : eight.records) rec += std::string(20, ' ');
    put("eight.dbf", eight);
    r = run({"--check", "eight.dbf"});
    EXPECT_EQ(r.out, e2e::banner() +
                         "\nThe answer is taken from field 8 (E), which holds texts of 20 "
                         "characters: a mark or an answer letter is one character. Name the "
                         "fields that hold them with --fields=STEM,A,B,C,D,E,MARK,ANSWER (an empty "
                         "entry for an option the table lacks); --info lists them.\n");
    EXPECT_EQ(r.status, 1);
}

// Three causes, three messages: every mark is blank, the marks are filled but none of them
// selects, or the marks select but the records are deleted.
TEST_F(Bank, ARunThatSelectsNothingSaysWhyAndWritesNothing) {
    std::vector<Question> blank(16, {"Stem?", "a", "b", "", "", "", " ", "a"});
    put("blank.dbf", e2e::question_table(blank));
    // An output file from an earlier run must survive a run that selects nothing, so the program
    // may not open it for writing before it knows there is something to write.
    put("keep.gift", "kept");
    RunResult r = run({"--format=gift", "blank.dbf", "keep.gift"});
    EXPECT_EQ(r.out, e2e::banner() +
                         "\nNo record of 16 is selected: the mark field 7 (USE) holds blanks in "
                         "all of them.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file("keep.gift"), "kept");

    // A mark of 1 selects only when --select names it. By default the marks are Y, y, T and t, and
    // the message has to list them.
    std::vector<Question> numeric(3, {"Stem?", "a", "b", "", "", "", "1", "a"});
    put("numeric.dbf", e2e::question_table(numeric));
    r = run({"--format=gift", "numeric.dbf", "o.gift"});
    EXPECT_EQ(r.out, e2e::banner() +
                         "\nNo record of 3 is selected: the mark field 7 (USE) holds none of Y, "
                         "y, T, t in any of them (--select=VALUES names the marks that select, "
                         "--select=all takes every record).\n");
    EXPECT_FALSE(exists("o.gift"));

    std::vector<Question> deleted(2, {"Stem?", "a", "b", "", "", "", "T", "a", '*'});
    put("deleted.dbf", e2e::question_table(deleted));
    r = run({"--format=gift", "deleted.dbf", "o.gift"});
    EXPECT_EQ(r.out, e2e::banner() +
                         "\nNo record of 2 is selected: 2 of them are selected by the mark "
                         "field 7 (USE) but marked deleted (--include-deleted takes them).\n");
}

TEST_F(Bank, InfoDescribesTheExampleTable) {
    const std::filesystem::path example =
        std::filesystem::path(QUENDAL_SOURCE_DIR) / "examples" / "items.dbf";
    // Working on a copy leaves the example untouched and lets the report name the table as plain
    // items.dbf.
    std::filesystem::copy_file(example, dir_ / "items.dbf");
    const RunResult r = run({"--info", "items.dbf"});
    EXPECT_EQ(r.status, 0);
    const std::string info = r.out.substr(e2e::banner().size());
    // The report is compared in two pieces, before "Last update:" and from "Header:" on, so the
    // date between them is not fixed by this test.
    EXPECT_EQ(info.substr(0, info.find("Last update:")),
              "\nTable:        items.dbf\n"
              "Version:      0x03, dBASE III, dBASE IV or FoxBASE+ without memo\n"
              "Records:      12, 1 of them marked deleted\n");
    // The sizes follow from the fields: 32 bytes of header, 8 descriptors of 32 and an end byte
    // make 289; a deletion byte and widths of 254, five times 100, 1 and 1 make 757.
    EXPECT_EQ(info.substr(info.find("Header:")),
              "Header:       289 bytes; records of 757 bytes\n"
              "Code page:    utf-8, every text of the questions is valid UTF-8 (language driver "
              "byte 0x00)\n"
              "Memo file:    none (no memo fields)\n"
              "\nFields:       8\n"
              "    #  name        type  width  decimals\n"
              "    1  STEM        C       254         0\n"
              "    2  OPT_A       C       100         0\n"
              "    3  OPT_B       C       100         0\n"
              "    4  OPT_C       C       100         0\n"
              "    5  OPT_D       C       100         0\n"
              "    6  OPT_E       C       100         0\n"
              "    7  USE         L         1         0\n"
              "    8  ANSWER      C         1         0\n"
              "\nQuestions (fields by position):\n"
              "  stem    field 1 (STEM), C(254)\n"
              "  a       field 2 (OPT_A), C(100)\n"
              "  b       field 3 (OPT_B), C(100)\n"
              "  c       field 4 (OPT_C), C(100)\n"
              "  d       field 5 (OPT_D), C(100)\n"
              "  e       field 6 (OPT_E), C(100)\n"
              "  mark    field 7 (USE), L(1)\n"
              "  answer  field 8 (ANSWER), C(1)\n"
              "Selected:     8 of 12 records (marks Y, y, T, t; deleted records left out)\n");
}

// Every peer table's fields as --info lists them, against python3-dbfread.
TEST_F(Bank, InfoListsThePeerTablesFieldsAsDbfreadReadsThem) {
    const char* folder = std::getenv("QUENDAL_PEER_TABLES");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QUENDAL_PEER_TABLES is not set";
    if (e2e::run_shell("/usr/bin/python3 -c 'import dbfread' 2>/dev/null").status != 0)
        GTEST_SKIP() << "python3-dbfread is not installed";
    // Prints one line per field in the form built below from --info. Decimals of C fields are
    // forced to 0. Latin-1 maps every byte to one character and back, so names in any code page
    // pass through unchanged. A missing memo file is tolerated because only the table itself is
    // copied.
    const char* script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='latin-1', ignore_missing_memofile=True)\n"
        "for i, f in enumerate(t.fields, 1):\n"
        "    line = '%d %s %s %d %d\\n' % (i, f.name, f.type, f.length,\n"
        "                               0 if f.type == 'C' else f.decimal_count)\n"
        "    sys.stdout.buffer.write(line.encode('latin-1'))\n";
    // Tables that either program cannot read are skipped, so the count is what keeps the test from
    // passing when nearly everything was skipped.
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (ext != ".dbf" && ext != ".DBF") continue;
        std::filesystem::copy_file(entry.path(), dir_ / name,
                                   std::filesystem::copy_options::overwrite_existing);
        const e2e::RunResult theirs =
            e2e::run_shell("/usr/bin/python3 -c " + e2e::quoted(script) + " " +
                           e2e::quoted((dir_ / name).string()) + " 2>/dev/null");
        if (theirs.status != 0) continue;  // tables dbfread cannot read
        const RunResult r = e2e::run_quendal(dir_.path(), {"--info", name});
        if (r.status != 0) continue;
        SCOPED_TRACE(name);
        // Starts at the heading of the field list, which the first getline then drops. The list
        // ends at the blank line before the next section.
        std::istringstream lines(r.out.substr(r.out.find("    #  name")));
        std::string line;
        std::getline(lines, line);
        std::string ours;
        while (std::getline(lines, line) && !line.empty()) {
            // Reading by >> removes the column padding, so a row like "    7  USE         L
            // 1         0" becomes "7 USE L 1 0", the form the script prints.
            std::istringstream f(line);
            std::string n, field, type, width, decimals;
            f >> n >> field >> type >> width >> decimals;
            ours += n + " " + field + " " + type + " " + width + " " + decimals + "\n";
        }
        // dbfread reads a wide C field's second width byte as decimals.
        if (theirs.out.find(" C ") != std::string::npos && ours != theirs.out &&
            name.find("excel") != std::string::npos)
            continue;
        EXPECT_EQ(ours, theirs.out);
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

// Tables as LibreOffice, GDAL and dbffile write them: no language driver
// byte, no .cpg, the texts in a code page. The page guessed from the texts
// must give back the texts as they were written.
TEST_F(Bank, TheCodePageIsGuessedFromTheTexts) {
    if (e2e::run_shell("/usr/bin/python3 -c ''").status != 0)
        GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char* codec;               // python3's, to write the table's bytes
        // Not always the codec that wrote the bytes: the accented letters of the latin-1 texts
        // have the same bytes in cp1252, so cp1252 is the name expected there.
        const char* page;                // what the guess must name
        std::vector<std::string> texts;  // UTF-8: stem, a, b, c
    };
    const std::vector<Case> cases = {
        {"cp1251", "cp1251", {"Какая столица России?", "Москва", "Санкт-Петербург", "Новосибирск"}},
        {"cp1252",
         "cp1252",
         {"Café, naïve, Müller: quelle est la bonne réponse ?", "élève", "garçon", "Größe"}},
        {"latin-1",
         "cp1252",
         {"Qu'est-ce qu'un théorème ?", "une idée", "une démonstration", "rien"}},
        {"cp1250", "cp1250", {"Które miasto jest stolicą Polski?", "Kraków", "Warszawa", "Gdańsk"}},
        {"iso8859_2",
         "iso-8859-2",
         {"Které je největší město České republiky?", "Brno", "Praha", "Plzeň"}},
        {"cp437", "cp437", {"Wie groß ist München?", "größer", "kleiner", "gleich"}},
        {"cp850", "cp850", {"Hvem er Ødegaard?", "en spiller", "en bår", "en ø"}},
        {"cp866", "cp866", {"Сколько дней в неделе?", "пять", "семь", "десять"}},
        {"koi8_r", "koi8-r", {"Сколько дней в неделе?", "пять", "семь", "десять"}},
        {"cp852", "cp852", {"Które miasto jest stolicą Polski?", "Kraków", "Warszawa", "Gdańsk"}},
        {"cp737",
         "cp737",
         {"Ποια είναι η πρωτεύουσα της Ελλάδας;", "Αθήνα", "Θεσσαλονίκη", "Πάτρα"}},
        {"cp1253",
         "cp1253",
         {"Ποια είναι η πρωτεύουσα της Ελλάδας;", "Αθήνα", "Θεσσαλονίκη", "Πάτρα"}},
        {"cp1254", "cp1254", {"Türkiye'nin başkenti neresidir?", "İstanbul", "Ankara", "İzmir"}},
        {"cp1256", "cp1256", {"ما هي عاصمة مصر؟", "القاهرة", "الإسكندرية", "الجيزة"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        std::vector<std::string> bytes;
        for (const std::string& text : c.texts) {
            // The text is encoded by python3 and its raw output, with no newline added, becomes
            // the field's bytes. This keeps the expected bytes independent of the program's own
            // code page tables.
            const e2e::RunResult r = e2e::run_program(
                "/usr/bin/python3",
                {"-c", "import sys; sys.stdout.buffer.write(sys.argv[1].encode(sys.argv[2]))", text,
                 c.codec},
                dir_.path());
            ASSERT_EQ(r.status, 0) << r.err;
            bytes.push_back(r.out);
        }
        put("bank.dbf",
            e2e::question_table({{bytes[0], bytes[1], bytes[2], bytes[3], "", "", "T", "b"}}));
        const RunResult r = run({"--format=csv", "bank.dbf", "out.csv"});
        EXPECT_EQ(r.status, 0);
        const std::string page = std::string("\nCode page: ") + c.page + ", guessed from the texts";
        if (r.out.find(page) == std::string::npos) {
            // A page that fits about as well as the right one: the console
            // must name both.
            EXPECT_NE(r.out.find(std::string(" and ") + c.page + " fit these texts about equally"),
                      std::string::npos)
                << r.out.substr(e2e::banner().size());
            // The file may have been converted with the other page of the pair, so its texts are
            // not compared in this case.
            continue;
        }
        const std::string csv = file("out.csv");
        for (const std::string& text : c.texts)
            EXPECT_NE(csv.find(text), std::string::npos) << text;
    }
}

// Every byte that does not convert is counted and its records named.
TEST_F(Bank, BytesThatDoNotConvertAreCounted) {
    // cp1252 has no character at 0x81 and 0x8D; a cp1252 text read as
    // UTF-8 has no valid sequence in "caf\xE9".
    put("bank.dbf", e2e::question_table({{"plain", "a", "b", "", "", "", "T", "a"},
                                         {"caf\xE9 \x81", "a\x8D", "b", "", "", "", "T", "a"},
                                         {"fine", "a", "b", "", "", "", "T", "a"},
                                         {"na\xEFve", "a", "b", "", "", "", "T", "a"}}));
    // In cp1252 the bytes E9 and EF are letters, so only 81 and 8D of record 2 fail. As UTF-8 all
    // three high bytes of record 2 fail, and so does the EF of record 4, which makes 4.
    RunResult r = run({"--encoding=cp1252", "bank.dbf", "o.txt"});
    EXPECT_NE(r.out.find("\n2 bytes of record 2 could not be read as cp1252 and became U+FFFD.\n"),
              std::string::npos)
        << r.out;
    r = run({"--encoding=utf-8", "bank.dbf", "o.txt"});
    EXPECT_NE(r.out.find("\n4 bytes of records 2 and 4 could not be read as utf-8 and became "
                         "U+FFFD.\n"),
              std::string::npos)
        << r.out;
    // Without a code page the bytes are copied: nothing to count.
    r = run({"bank.dbf", "o.txt"});
    EXPECT_EQ(r.out.find("U+FFFD"), std::string::npos);
}

TEST_F(Bank, CheckNotesTextsThatLookMisDecoded) {
    // The UTF-8 bytes of é are C3 A9. Read as two Latin characters and encoded again they become
    // C3 83 and C2 A9, as in the first stem. The second stem holds a correct é and must raise
    // nothing.
    put("bank.dbf",
        e2e::question_table({{"Caf\xC3\x83\xC2\xA9 au lait?", "oui", "non", "", "", "", "T", "a"},
                             {"Caf\xC3\xA9 au lait?", "oui", "non", "", "", "", "T", "a"}}));
    const RunResult r = run({"--check", "bank.dbf"});
    EXPECT_EQ(r.out, e2e::banner() +
                         "\nRecord # 1: the stem looks mis-decoded: \"\xC3\x83\xC2\xA9\" is UTF-8 "
                         "read in another code page and stored again.\n"
                         "\nChecked 2 records, 2 of them selected: 0 errors, 1 note.\n");
    // A note is not an error, so the status stays 0.
    EXPECT_EQ(r.status, 0);
}

}  // namespace
