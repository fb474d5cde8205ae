// Every message the manual page quotes is the program's own text: each
// message of DIAGNOSTICS (and every bold fragment a case names) is looked up
// in the page, its placeholders filled in, and found whole on the console of
// a run that prints it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using e2e::Question;
using e2e::question_table;
using test_support::TableLayout;

namespace {

// A text of the page as it reads: escapes resolved, an italic part (a
// placeholder) in braces.
std::string plain(std::string_view text) {
    std::string out;
    bool italic = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of the text has nothing to escape, so it is copied like an
        // ordinary character. This also keeps the read of the next character inside the text.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // A minus and a blank stand for themselves, while \e is how the page writes a printed
        // backslash.
        if (next == '-' || next == 'e' || next == ' ') {
            out += next == 'e' ? '\\' : next;
        } else if (next == '(' && i + 2 < text.size()) {
            // A named character has exactly two letters after the parenthesis. Only mu is told
            // apart and becomes the UTF-8 multiplication sign; any other name comes out as a
            // double quote, so a new named character on the page needs its own case here. The
            // index then moves past both letters.
            const std::string_view name = text.substr(i + 1, 2);
            out += name == "mu" ? "\xC3\x97" : "\"";
            i += 2;
        } else if (next == 'f' && i + 1 < text.size()) {
            const char font = text[++i];
            // Braces are written only when the font really changes, so two italic switches in a
            // row open one brace and a switch from bold to roman adds none. For example,
            // \-\-\fINAME\fR reads as --{NAME}.
            if (font == 'I' && !italic) out += '{';
            if (font != 'I' && italic) out += '}';
            italic = font == 'I';
        }
        // \& and \c print nothing.
    }
    // An italic part may run to the end of the text without a font switch, and its brace must
    // still be closed or the placeholder would not match the one in a case.
    if (italic) out += '}';
    return out;
}

// The arguments of a macro line: words, or "quoted" texts.
std::vector<std::string> arguments(std::string_view rest) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < rest.size()) {
        // Blanks between arguments are skipped one at a time, so a run of them yields no empty
        // argument. An empty argument comes only from a pair of quotes with nothing between them.
        if (rest[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (rest[i] == '"') {
            const std::size_t end = rest.find('"', i + 1);
            // If the closing quote is missing, find gives npos, the length becomes larger than
            // what is left, and substr cuts it at the end of the line. The argument is then the
            // rest of the line, and the next statement ends the loop.
            arg = std::string(rest.substr(i + 1, end - i - 1));
            i = end == std::string_view::npos ? rest.size() : end + 1;
        } else {
            // A bare word ends at the next blank or at the end of the line. A quote in the middle
            // of it is kept as text, because only a quote at the start opens a quoted argument.
            const std::size_t end = std::min(rest.find(' ', i), rest.size());
            arg = std::string(rest.substr(i, end - i));
            i = end;
        }
        args.push_back(arg);
    }
    return args;
}

// What one pass over the page collects. The two members serve opposite checks: each case must have
// its text in quoted, and each entry of diagnostics must have a case or be excused by name.
struct Manual {
    // As a set it holds a text quoted in several places once, so a lookup with count gives 0 or 1.
    std::set<std::string> quoted;          // every bold text and shown line
    std::vector<std::string> diagnostics;  // the tags of DIAGNOSTICS
};

// Reads the page line by line and keeps just enough state to know where it is: the current
// section, whether the last line announced a tag, and whether lines are being shown as they stand.
// Texts pass through plain(), so they have the same form as the manual member of a Case.
Manual read_manual() {
    Manual m;
    // The page is read from the source tree through a path fixed at compile time, so the directory
    // the test is started from does not matter.
    const std::string page =
        test_support::read_file(fs::path(QUENDAL_SOURCE_DIR) / "doc" / "quendal.1.in");
    std::string section;
    bool tag_next = false;
    bool shown = false;
    std::size_t start = 0;
    while (start < page.size()) {
        std::size_t end = page.find('\n', start);
        // A last line without a line feed ends at the end of the page; start then lies beyond the
        // size and the loop stops.
        if (end == std::string::npos) end = page.size();
        // The view points into page, which stays unchanged until the function returns, so lines
        // are not copied.
        const std::string_view line(page.data() + start, end - start);
        start = end + 1;
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test. The heading is kept as written, and the comparison with DIAGNOSTICS
        // below depends on that exact spelling.
        if (line.rfind(".SH ", 0) == 0) section = std::string(line.substr(4));
        if (line == ".nf") shown = true;
        if (line == ".fi") shown = false;
        // The flag set by the previous line is saved before it is overwritten for the next one. A
        // tag is therefore only the line directly after .TP; anything put between the two would
        // keep a message out of diagnostics.
        const bool tag = tag_next;
        tag_next = line == ".TP";
        // Between .nf and .fi each text line counts as one quotation of its own, blanks included.
        // Lines that begin with a dot are requests and go on to the macro handling below.
        if (shown && !line.empty() && line[0] != '.') m.quoted.insert(plain(line));
        const std::size_t blank = line.find(' ');
        // Text lines and requests without an argument, such as .TP or .nf, hold no bold text to
        // collect. Their effect on the state has already been recorded above.
        if (line.empty() || line[0] != '.' || blank == std::string_view::npos) continue;
        const std::string_view macro = line.substr(1, blank - 1);
        const std::vector<std::string> args = arguments(line.substr(blank + 1));
        std::string text;
        if (macro == "B") {
            // The .B macro prints its arguments with one blank between them, so an unquoted
            // message of several words comes out the same as a quoted one, apart from runs of
            // blanks.
            for (const std::string& a : args) {
                if (!text.empty()) text += ' ';
                text += plain(a);
            }
            m.quoted.insert(text);
        } else if (macro == "BI" || macro == "IB") {
            // These macros alternate two fonts and join the arguments without blanks. For example,
            // .BI "Record # " N : gives Record # {N}: because the argument at index 1 is the
            // italic one.
            for (std::size_t a = 0; a < args.size(); ++a) {
                // For BI the odd indexes are italic, for IB the even ones; comparing the two
                // conditions covers both macros.
                const bool italic = (a % 2 == 1) == (macro == "BI");
                if (italic) text += '{';
                text += plain(args[a]);
                if (italic) text += '}';
            }
            m.quoted.insert(text);
        } else if (macro == "BR" || macro == "RB") {
            // Here the roman arguments are prose or punctuation around the bold ones, so each bold
            // argument is stored as a separate quotation. There is no single message text to keep,
            // and the continue below leaves such a line out of diagnostics even when it is a tag.
            for (std::size_t a = macro == "BR" ? 0 : 1; a < args.size(); a += 2)
                m.quoted.insert(plain(args[a]));
            continue;
        } else {
            continue;
        }
        // Only .B, .BI and .IB lines get this far, so a message listed as a tag has to be written
        // with one of them to be checked for a case.
        if (tag && section == "DIAGNOSTICS") m.diagnostics.push_back(text);
    }
    return m;
}

// The manual's text with each {placeholder} replaced by the next value.
std::string filled(const std::string& manual, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < manual.size(); ++i) {
        if (manual[i] != '{') {
            out += manual[i];
            continue;
        }
        // The index jumps to the closing brace, so the placeholder's name is dropped. Values go by
        // position and not by name: a text with {NAME} twice uses up two values, as in the --help
        // case, which passes "help" two times.
        i = manual.find('}', i);
        // With too few values the gap becomes {?}, which shows up in the failure message instead
        // of reading past the vector. Values left over are ignored.
        out += next < values.size() ? values[next++] : "{?}";
    }
    return out;
}

// Whether line is pattern, each "..." of the pattern standing for any text.
bool matches(std::string_view line, std::string_view pattern) {
    // Only the first gap is split off here; any later ones stay in rest and are handled by the
    // recursive calls. A message that itself contains three dots, such as the list of code pages,
    // thus lets the program print any text at that place.
    const std::size_t gap = pattern.find("...");
    if (gap == std::string_view::npos) return line == pattern;
    // A line shorter than the prefix differs from it and is turned down here, so gap is a valid
    // start for the loop below.
    if (line.substr(0, gap) != pattern.substr(0, gap)) return false;
    const std::string_view rest = pattern.substr(gap + 3);
    // Each possible length of the gap is tried, from nothing up to the whole remainder. With line
    // abbc and pattern a...c, the rest "c" is compared with "bbc", "bc" and "c", and the last one
    // fits. Going up to size() itself lets a pattern end in a gap.
    for (std::size_t from = gap; from <= line.size(); ++from)
        if (matches(line.substr(from), rest)) return true;
    return false;
}

// One message and a run that prints it. The expected console line is before, then the filled text,
// then after. A whole message leaves before and after empty; a fragment needs them because lines
// are compared from end to end.
struct Case {
    std::string manual;               // as the page reads, placeholders in braces
    // One value is needed for each pair of braces, so a repeated name is listed again. Three dots
    // as a value accept any text, which suits a number drawn at random.
    std::vector<std::string> values;  // for the placeholders, in order
    // The program's arguments, with file names relative to the test's directory.
    std::vector<std::string> args;
    std::string before = {};  // the rest of the console line around a fragment
    std::string after = {};
};

// The command line.
std::vector<Case> command_line_cases() {
    // The first three texts all belong to the run without arguments and are looked for one at a
    // time. Where the page also quotes the {expected} part of an option error by itself, that
    // fragment has its own case, whose before repeats the option exactly as passed, including the
    // trailing blank of --category=a .
    return {
        {"You made an error in calling the program.", {}, {}},
        {"Should be QUENDAL myinput.dbf myoutput.", {}, {}},
        {"Incorrect or non-existent file could also cause this.", {}, {}},
        {"Unknown option --{NAME}. The options are listed by quendal --help.",
         {"bogus"},
         {"--bogus", "t.dbf", "o.txt"}},
        {"Option --{NAME} comes before INPUT: {LINE}.",
         {"check", "quendal --check t.dbf"},
         {"t.dbf", "--check"}},
        {"quendal --check items.dbf",
         {},
         {"items.dbf", "--check"},
         "Option --check comes before INPUT: ",
         "."},
        {"Option --{NAME} stands alone on the command line: quendal --{NAME}.",
         {"help", "help"},
         {"t.dbf", "o.txt", "--help"}},
        {"Option --{NAME} is given twice: --{NAME}={VALUE} and --{NAME}={VALUE}.",
         {"format", "format", "gift", "format", "csv"},
         {"--format=gift", "--format=csv", "t.dbf", "o.txt"}},
        {"Option --{NAME} takes no value.", {"check"}, {"--check=yes", "t.dbf"}},
        {"Option --{NAME} needs a value: --{NAME}={VALUE}.",
         {"format", "format", "NAME"},
         {"--format", "t.dbf", "o.txt"}},
        {"Option --{NAME}={VALUE}: {expected}.",
         {"forms", "27", "the number of forms is 1 to 26"},
         {"--forms=27", "t.dbf", "o.txt"}},
        {"the code page is cp437, cp850, ..., cp950 or auto",
         {},
         {"--encoding=x", "t.dbf", "o.txt"},
         "Option --encoding=x: ",
         "."},
        {"the format is text, gift, moodle-xml, aiken, csv, html or dbf",
         {},
         {"--format=docx", "t.dbf", "o.txt"},
         "Option --format=docx: ",
         "."},
        {"the number of forms is 1 to 26",
         {},
         {"--forms=0", "t.dbf", "o.txt"},
         "Option --forms=0: ",
         "."},
        {"the seed is a whole number from 0",
         {},
         {"--seed=-1", "t.dbf", "o.txt"},
         "Option --seed=-1: ",
         "."},
        {"what moves is questions, options or both",
         {},
         {"--shuffle=all", "t.dbf", "o.txt"},
         "Option --shuffle=all: ",
         "."},
        {"the number of workers is 0 to 64",
         {},
         {"--workers=65", "t.dbf", "o.txt"},
         "Option --workers=65: ",
         "."},
        {"Option --{NAME} belongs to --forms=N: without --forms only one test is written, in "
         "table order.",
         {"seed"},
         {"--seed=1", "t.dbf", "o.txt"}},
        {"Option --shuffle-answers belongs to --format=moodle-xml: no other format tells the "
         "order of the options.",
         {},
         {"--shuffle-answers", "t.dbf", "o.txt"}},
        {"Option --shuffle-answers belongs to --format=moodle-xml: --check writes no file.",
         {},
         {"--check", "--format=moodle-xml", "--shuffle-answers", "t.dbf"}},
        {"Option --strict belongs to --check: only a check has notes to count.",
         {},
         {"--strict", "t.dbf", "o.txt"}},
        {"Option --category belongs to --format=gift or --format=moodle-xml: the {format} "
         "format has no categories.",
         {"csv"},
         {"--format=csv", "--category=Cells", "t.dbf", "o.txt"}},
        {"Option --category belongs to --format=gift or --format=moodle-xml: --check writes no "
         "file.",
         {},
         {"--check", "--category=Cells", "t.dbf"}},
        {"Option --category={NAME} cannot go into --format=gift: Moodle's GIFT reader takes a "
         "\"\\\" in a category name for an escape.",
         {"a\\b"},
         {"--format=gift", "--category=a\\b", "t.dbf", "o.txt"}},
        {"the category name is not UTF-8",
         {},
         {"--category=\xE9", "t.dbf", "o.txt"},
         "Option --category=\xE9: ",
         "."},
        {"a category name holds no control characters",
         {},
         {"--category=a\tb", "t.dbf", "o.txt"},
         "Option --category=a\tb: ",
         "."},
        {"a category name has no blanks at its ends: Moodle trims them",
         {},
         {"--category=a ", "t.dbf", "o.txt"},
         "Option --category=a : ",
         "."},
        {"a category name holds no \"<\": Moodle takes tags out of it",
         {},
         {"--category=<i>", "t.dbf", "o.txt"},
         "Option --category=<i>: ",
         "."},
        {"a category name has 255 characters at most",
         {},
         {"--category=" + std::string(256, 'x'), "t.dbf", "o.txt"},
         "Option --category=" + std::string(256, 'x') + ": ",
         "."},
        {"Option --check takes no OUTPUT: it checks the table and writes no file.",
         {},
         {"--check", "t.dbf", "o.txt"}},
        {"Option --check takes no --forms: it checks the table and writes no file.",
         {},
         {"--check", "--forms=2", "t.dbf"}},
        {"Option --encoding belongs to a run that writes: --check reads the table's bytes as "
         "they are.",
         {},
         {"--check", "--encoding=cp850", "t.dbf"}},
        {"Option --workers belongs to a run that writes: --check reads the table in one thread.",
         {},
         {"--check", "--workers=2", "t.dbf"}},
        {"Option --workers belongs to a run without --forms: the forms are laid out in one "
         "thread.",
         {},
         {"--forms=2", "--workers=2", "t.dbf", "o.txt"}},
        {"OUTPUT - takes no --forms: the forms are several files, named after OUTPUT.",
         {},
         {"--forms=2", "t.dbf", "-"}},
    };
}

// Opening, reading and writing the files.
std::vector<Case> file_cases() {
    // Apart from missing.dbf, which has to stay absent, the input names here are files or a
    // directory the test creates before the first run. Values follow the order of the placeholders
    // in the message, so the record number may come before the table's name or after it.
    return {
        {"Error opening file: Can not open file {NAME}.",
         {"missing.dbf"},
         {"missing.dbf", "o.txt"}},
        {"Error opening file: Can not open file adir.dbf: Is a directory.",
         {},
         {"--quiet", "adir.dbf", "o.txt"}},
        {"Can not open file adir.dbf: Is a directory.",
         {},
         {"--quiet", "adir.dbf", "o.txt"},
         "Error opening file: "},
        {"Error opening file: File {NAME} is not a dBASE III file.",
         {"bad.dbf"},
         {"bad.dbf", "o.txt"}},
        {"Error opening file: Output file {NAME} is the input file.",
         {"t.dbf"},
         {"t.dbf", "t.dbf"}},
        {"Error opening file: Output files {NAME} and {NAME} are the same file.",
         {"same-A.txt", "same-B.txt"},
         {"--forms=2", "--seed=1", "t.dbf", "same.txt"}},
        // Reading and writing.
        {"Error reading file: File {TABLE} ends before record {N}.",
         {"cut.dbf", "1"},
         {"cut.dbf", "o.txt"}},
        {"Error reading file: Record # {N} of {TABLE} has a memo text, but its memo file {MEMO} "
         "is missing or cannot be read.",
         {"1", "memo.dbf", "memo.dbt"},
         {"memo.dbf", "o.txt"}},
        {"Error reading file: Record # {N} of {TABLE} points outside its memo file {MEMO}.",
         {"1", "far.dbf", "far.dbt"},
         {"far.dbf", "o.txt"}},
        {"Error reading file: Record # {N} of {TABLE} has a memo text longer than 1 MiB in its "
         "memo file {MEMO}.",
         {"1", "long.dbf", "long.dbt"},
         {"long.dbf", "o.txt"}},
        {"Error reading file: {NAME}, line {L}: {what}.",
         {"open.csv", "2", "a quoted field is not closed"},
         {"open.csv", "o.txt"}},
        {"{N} fields where the header has {M}",
         {"3", "2"},
         {"wide.csv", "o.txt"},
         "Error reading file: wide.csv, line 2: ",
         "."},
        {"a character follows the closing quote",
         {},
         {"after.csv", "o.txt"},
         "Error reading file: after.csv, line 2: ",
         "."},
        {"the file has no header row",
         {},
         {"empty.csv", "o.txt"},
         "Error reading file: empty.csv, line 1: ",
         "."},
        {"the file holds a NUL byte",
         {},
         {"nul.csv", "o.txt"},
         "Error reading file: nul.csv, line 1: ",
         "."},
        {"The CSV file {NAME} has no column named stem (its columns: {LIST}). Name the columns of "
         "the stem, options a to e, the mark and the answer with "
         "--fields=STEM,A,B,C,D,E,MARK,ANSWER (an empty entry for one the file lacks).",
         {"nostem.csv", "q,a"},
         {"nostem.csv", "o.txt"}},
    };
}

// Reports of a run.
std::vector<Case> report_cases() {
    // The numbers follow from the tables built in the test and must change with them. In
    // check.dbf, records 2 and 3 have marks that do not select them, which leaves 9 of 11. Records
    // 2, 3 and 4 give the 3 notes, and records 5 to 11 give the 7 errors.
    return {
        {"No item is written: every selected question was left out.",
         {},
         {"--format=moodle-xml", "left.dbf", "o.xml"}},
        {"No record of {N} is selected: {why}",
         {"2", "the mark field 7 (USE) holds none of the marks of --select in any of them."},
         {"--format=moodle-xml", "--select=Q", "t.dbf", "o.xml"}},
        {"Code page: {name}, {source}.",
         {"cp850", "as asked"},
         {"--encoding=cp850", "t.dbf", "o.txt"}},
        {"as asked", {}, {"--encoding=cp850", "t.dbf", "o.txt"}, "Code page: cp850, ", "."},
        {"named by {FILE}",
         {"cpg.cpg"},
         {"--encoding=auto", "cpg.dbf", "o.txt"},
         "Code page: cp1252, ",
         "."},
        {"named by the table's language driver byte {0xNN}",
         {"0xC9"},
         {"--encoding=auto", "ld.dbf", "o.txt"},
         "Code page: cp1251, ",
         "."},
        {"Code page: cp1251, named by the table's language driver byte 0xC9.",
         {},
         {"--encoding=auto", "ld.dbf", "o.txt"}},
        {"every text of the questions is valid UTF-8",
         {},
         {"--encoding=auto", "t.dbf", "o.txt"},
         "Code page: utf-8, ",
         "."},
        {"guessed from the texts, as no code page is named and they are not UTF-8 ({how})",
         {"cp850 reads them alike, so the output is the same either way"},
         {"--encoding=auto", "dos.dbf", "o.txt"},
         "Code page: cp437, ",
         "."},
        {"{FILE} names no code page read here",
         {"odd.cpg"},
         {"--encoding=auto", "odd.dbf", "o.txt"},
         "Code page: utf-8, ",
         "; every text of the questions is valid UTF-8."},
        {"{FILE} cannot be read",
         {"gone.cpg"},
         {"--encoding=auto", "gone.dbf", "o.txt"},
         "Code page: utf-8, ",
         "; every text of the questions is valid UTF-8."},
        {"the language driver byte {0xNN} names no code page read here",
         {"0xFE"},
         {"--encoding=auto", "unknown.dbf", "o.txt"},
         "Code page: utf-8, ",
         "; every text of the questions is valid UTF-8."},
        {"Record # {N}: {why}",
         {"2", "one option only: a question needs two at least"},
         {"--format=gift", "w.dbf", "o.gift"}},
        {"{N} items written, {M} left out.", {"2", "1"}, {"--format=gift", "w.dbf", "o.gift"}},
        {"{N} characters that XML cannot hold were replaced by U+FFFD.",
         {"2"},
         {"--format=moodle-xml", "ctl.dbf", "o.xml"}},
        {"{N} characters that HTML cannot hold were replaced by U+FFFD.",
         {"2"},
         {"--format=html", "ctl.dbf", "o.html"}},
        {"{N} line breaks inside texts were written as blanks.",
         {"2"},
         {"--format=gift", "br.dbf", "o.gift"}},
        {"Checked {N} records, {M} of them selected: nothing to report.",
         {"2", "2"},
         {"--check", "t.dbf"}},
        {"Checked {N} records, {M} of them selected: {E} errors, {K} notes.",
         {"11", "9", "7", "3"},
         {"--check", "check.dbf"}},
        {"1 error",
         {},
         {"--check", "one.dbf"},
         "Checked 3 records, 2 of them selected: ",
         ", 1 note."},
        {"1 note",
         {},
         {"--check", "one.dbf"},
         "Checked 3 records, 2 of them selected: 1 error, ",
         "."},
        {"Seed {S} drawn for the forms: --seed={S} makes them again.",
         {"...", "..."},
         {"--forms=2", "t.dbf", "f.txt"}},
        {"{N} items in each form, {M} left out.",
         {"2", "0"},
         {"--forms=2", "--seed=1", "t.dbf", "f.txt"}},
    };
}

// Why a question is named.
std::vector<Case> why_cases() {
    // The record number in before ties each reason to the one question built to cause it, so
    // reordering the rows of check.dbf, g.dbf or a.dbf breaks these cases. Where the placeholder
    // on the page includes the quotation marks, as in {"X"}, the value has to bring them along.
    return {
        {"the mark is blank, so the question is not used.",
         {},
         {"--check", "check.dbf"},
         "Record # 2: "},
        {"the mark {\"X\"} is none of Y, T (used) or N, F (not used).",
         {"\"?\""},
         {"--check", "check.dbf"},
         "Record # 3: "},
        {"the same stem as record # {N}.", {"1"}, {"--check", "check.dbf"}, "Record # 4: "},
        {"the stem is empty", {}, {"--check", "check.dbf"}, "Record # 5: "},
        {"no options: a question needs two at least", {}, {"--check", "check.dbf"}, "Record # 6: "},
        {"one option only: a question needs two at least",
         {},
         {"--check", "check.dbf"},
         "Record # 7: "},
        {"option {x}) holds only blanks and control characters",
         {"b"},
         {"--check", "check.dbf"},
         "Record # 8: "},
        {"the answer letter is blank", {}, {"--check", "check.dbf"}, "Record # 9: "},
        {"the answer letter {\"x\"} is not one of a to e",
         {"\"7\""},
         {"--check", "check.dbf"},
         "Record # 10: "},
        {"the answer letter {\"x\"} names an empty option",
         {"\"c\""},
         {"--check", "check.dbf"},
         "Record # 11: "},
        {"no answer letter",
         {},
         {"--check", "--fields=STEM,OPT_A,OPT_B,OPT_C,OPT_D,OPT_E,USE,", "seven.dbf"},
         "Record # 1: "},
        {"the stem holds a text GIFT cannot carry (&&0..)",
         {},
         {"--format=gift", "g.dbf", "o.gift"},
         "Record # 1: "},
        {"option {x}) holds a text GIFT cannot carry (&&0..)",
         {"c"},
         {"--format=gift", "g.dbf", "o.gift"},
         "Record # 2: "},
        {"the stem is shorter than the two characters Aiken needs",
         {},
         {"--format=aiken", "a.dbf", "o.aiken"},
         "Record # 1: "},
        {"the stem begins with a capital and \".\", which Moodle's Aiken reader takes for an "
         "option",
         {},
         {"--format=aiken", "a.dbf", "o.aiken"},
         "Record # 2: "},
        {"the stem begins with a capital and \")\", which Moodle's Aiken reader takes for an "
         "option",
         {},
         {"--format=aiken", "a.dbf", "o.aiken"},
         "Record # 3: "},
        {"the stem begins with \"ANSWER:\", which Moodle's Aiken reader takes for the answer line",
         {},
         {"--format=aiken", "a.dbf", "o.aiken"},
         "Record # 4: "},
        {"option {x} names option {y}, whose letter changes once the empty options are left out.",
         {"d", "c"},
         {"--forms=2", "--seed=1", "fm.dbf", "fm.txt"},
         "Record # 1: "},
    };
}

// The fixture provides dir_, the directory that holds the input files and in which the program is
// run.
class ManualPage : public e2e::InDirectory {};

// Builds all input files first, then gathers the cases, reads the page and runs the program once
// per case. Each case checks that the page quotes its text and that the console shows it; the last
// loop goes the other way, from the page's DIAGNOSTICS to the cases. The runs share one directory,
// so a case must not depend on an output name being unused.
TEST_F(ManualPage, EveryMessageItQuotesIsTheProgramsText) {
    // The values are the stem, options a to e, the mark and the answer letter. Both marks, T and
    // Y, select their question, which is why the reports on t.dbf count two records and two
    // selected.
    const std::vector<Question> two = {
        {"What is two and two?", "three", "four", "", "", "", "T", "b"},
        {"Name a planet.", "Mars", "Rome", "", "", "", "Y", "a"},
    };
    put("t.dbf", question_table(two));
    // The same questions under the name that the page uses in its example command.
    put("items.dbf", question_table(two));
    // A directory with a table's name brings about the "Is a directory" error.
    fs::create_directory(dir_ / "adir.dbf");
    put("bad.dbf", "not a table at all");
    TableLayout cut = question_table(two);
    cut.end_mark = false;
    // A dBASE III header takes 32 bytes, 32 more for each of the 8 fields and 1 end byte, 289 in
    // all. The file thus keeps its whole header but only 100 bytes after it, and the case expects
    // record 1 to be reported as incomplete.
    cut.cut_to = 289 + 100;
    put("cut.dbf", cut);
    // CSV files that are not well formed.
    put("open.csv", "stem,a\n\"One?,x\n");
    put("wide.csv", "stem,a\nOne?,x,y\n");
    put("after.csv", "stem,a\n\"One?\"x,y\n");
    put("empty.csv", "");
    // The length is passed because the text contains a NUL, at which the constructor without a
    // length would stop. The 8 bytes are the six of stem,a, the NUL and the line feed.
    put("nul.csv", std::string("stem,a\0\n", 8));
    put("nostem.csv", "q,a\nOne?,x\n");
    // Same-file forms: B is a hard link to A.
    put("same-A.txt", "");
    // The two names that --forms=2 derives from same.txt now lead to one file, so the outputs
    // clash although their names differ. The first file has to exist before it can be linked.
    fs::create_hard_link(dir_ / "same-A.txt", dir_ / "same-B.txt");
    // Memo texts: a memo file missing, and a block outside it.
    TableLayout memo;
    // Version 0x83 marks a dBASE III table that has a memo file. The stem becomes a memo field,
    // whose ten characters in the record hold a block number in place of the text.
    memo.version = 0x83;
    memo.fields = {{"STEM", 'M', 10}, {"OPT_A", 'C', 10}, {"OPT_B", 'C', 10}, {"OPT_C", 'C', 1},
                   {"OPT_D", 'C', 1}, {"OPT_E", 'C', 1},  {"USE", 'C', 1},    {"ANSWER", 'C', 1}};
    // Block 99 serves two cases: memo.dbf gets no .dbt at all, while far.dbf gets one with a
    // single short text, so that the block lies beyond its end.
    memo.records = {memo.record({test_support::memo_block(99), "a", "b", "", "", "", "T", "a"})};
    put("memo.dbf", memo);
    put("far.dbf", memo);
    test_support::MemoFile memo_file{test_support::MemoForm::dbt3, 512, {"A memo stem"}, {}};
    put("far.dbt", memo_file.bytes());
    // A memo text past the longest one read: block 1 of a dBASE III .dbt,
    // with no end mark for more than 1 MiB.
    TableLayout long_memo = memo;
    // The copy keeps the version and the fields; only the record is replaced, so that it points to
    // block 1.
    long_memo.records = {
        memo.record({test_support::memo_block(1), "a", "b", "", "", "", "T", "a"})};
    put("long.dbf", long_memo);
    // The first 512 bytes fill block 0, so block 1 starts at the first x. The text is one
    // character longer than the limit.
    put("long.dbt", std::string(512, '\0') + std::string(DBF_MEMO_TEXT_LIMIT + 1, 'x'));
    // Code pages.
    put("dos.dbf", question_table({{"caf\x82?", "x", "y", "", "", "", "T", "a"}}));
    put("cpg.dbf", question_table(two));
    put("cpg.cpg", "1252");
    put("odd.dbf", question_table(two));
    // The name is not a known code page, so the choice falls through to the texts. They are plain
    // ASCII, hence valid UTF-8, and the case expects utf-8 together with the remark about this
    // file.
    put("odd.cpg", "NONSENSE");
    put("gone.dbf", question_table(two));
    // Too long to be a .cpg: it is there, and cannot be read as one.
    put("gone.cpg", std::string(2048, '1'));
    TableLayout driver = question_table(two);
    // One layout is written twice with different driver bytes. The first names cp1251 and the
    // second no code page that is read, so each value has to be set before its own put.
    driver.language_driver = 0xC9;
    put("ld.dbf", driver);
    driver.language_driver = 0xFE;
    put("unknown.dbf", driver);
    // Questions an export or the forms leave out, and one --check notes.
    put("left.dbf", question_table({{"One option", "x", "", "", "", "", "T", "a"}}));
    // The question with one option stands between two complete ones, so the export reports record
    // 2 and counts two items written and one left out.
    put("w.dbf", question_table({two[0], {"One option", "x", "", "", "", "", "T", "a"}, two[1]}));
    // The two control characters, 0x07 and 0x01, are the 2 replacements that both the XML and the
    // HTML case expect.
    put("ctl.dbf", question_table({{"Bell \x07 and \x01?", "x", "y", "", "", "", "T", "a"}}));
    put("br.dbf", question_table({{"One\ntwo\nthree?", "x", "y", "", "", "", "T", "a"}}));
    // Each record after the first shows one finding, in the order of why_cases. Record 4 repeats
    // the stem of record 1 with other options, and record 11 names option c, which is empty.
    // Adding or moving a row changes the record numbers there and the totals in report_cases.
    put("check.dbf", question_table({
                         {"What is two and two?", "three", "four", "", "", "", "T", "b"},
                         {"Blank mark", "x", "y", "", "", "", " ", "a"},
                         {"Odd mark", "x", "y", "", "", "", "?", "a"},
                         {"What is two and two?", "four", "five", "", "", "", "T", "a"},
                         {"", "x", "y", "", "", "", "T", "a"},
                         {"No options", "", "", "", "", "", "T", "a"},
                         {"One option", "x", "", "", "", "", "T", "a"},
                         {"Tab option", "x", "\t", "", "", "", "T", "a"},
                         {"Blank answer", "x", "y", "", "", "", "T", " "},
                         {"Answer 7", "x", "y", "", "", "", "T", "7"},
                         {"Answer on nothing", "x", "y", "", "", "", "T", "c"},
                     }));
    // Exactly one error and one note, to bring out the singular wording "1 error" and "1 note".
    // The blank mark takes record 2 out of the selection, which leaves 2 of 3.
    put("one.dbf", question_table({two[0],
                                   {"Blank mark", "x", "y", "", "", "", " ", "a"},
                                   {"One option", "x", "", "", "", "", "T", "a"}}));
    TableLayout seven = question_table({{"stem", "x", "y", "", "", "", "T", "a"}});
    // Dropping the last field removes the answer column, so the record has to be built again with
    // seven values. The case passes --fields with an empty last entry to say that the column is
    // absent.
    seven.fields.pop_back();
    seven.records = {seven.record({"stem", "x", "y", "", "", "", "T"})};
    put("seven.dbf", seven);
    // In the second question option b is empty and the unsuitable text is in c. The case expects
    // the letter c, so options are named by their column and not by their place among the filled
    // ones.
    put("g.dbf", question_table({{"a &&058; b", "x", "y", "", "", "", "T", "a"},
                                 {"Q?", "x", "", "y&&010", "", "", "T", "a"}}));
    // One stem for each Aiken reason, in the order of the cases: a single character, a capital
    // with a dot, a capital with a parenthesis, and the answer keyword.
    put("a.dbf", question_table({{"?", "x", "y", "", "", "", "T", "a"},
                                 {"U.S. capital?", "x", "y", "", "", "", "T", "a"},
                                 {"B)x", "x", "y", "", "", "", "T", "a"},
                                 {"ANSWER: A", "x", "y", "", "", "", "T", "a"}}));
    // Option b is empty, so leaving it out would turn c into b while the text of d still says "a
    // and c". That is the clash the case expects, with d naming c.
    put("fm.dbf",
        question_table(
            {{"Letters that would shift", "2", "", "6", "a and c", "", "T", "a"}, two[0]}));

    // --format=dbf: two bytes cp1252 leaves undefined, and a FoxPro memo
    // text with 0x1A in it.
    TableLayout undefined = question_table({{"caf\x81\x81?", "x", "y", "", "", "", "T", "a"}});
    // This driver byte names cp1252, the page the case expects in the message, and each of the two
    // 0x81 bytes counts as one character that was replaced.
    undefined.language_driver = 0x03;
    put("undef.dbf", undefined);
    TableLayout fox = memo;
    fox.version = 0xF5;
    // The .fpt below has blocks of 64 bytes, so block 8 begins at byte 512, directly after the
    // header of a FoxPro memo file.
    fox.records = {memo.record({test_support::memo_block(8), "a", "b", "", "", "", "T", "a"})};
    put("fox.dbf", fox);
    // A FoxPro memo text is stored with its length, so 0x1A can be part of it, whereas a dBASE III
    // memo text ends there. At more than 300 characters the text is too long for a character field
    // and has to go into the memo file on output.
    put("fox.fpt",
        test_support::MemoFile{
            test_support::MemoForm::fpt, 64, {std::string(300, 's') + "\x1A" + "?"}, {}}
            .bytes());
    // And a CSV text longer than a memo text may be.
    put("huge.csv",
        "stem,a,b,mark,answer\n" + std::string(DBF_MEMO_TEXT_LIMIT + 1, 'w') + ",x,y,Y,a\n");

    std::vector<Case> all;
    // The list holds the functions themselves, and each is called once. The vector it returns
    // lives until its inner loop is done, so the cases can be moved out of it.
    for (auto part : {command_line_cases, file_cases, report_cases, why_cases})
        for (Case& c : part()) all.push_back(std::move(c));
    all.push_back(
        {"Option --forms cannot go with --format=dbf: the forms are pages to print, "
         "written as text.",
         {},
         {"--format=dbf", "--forms=2", "t.dbf", "o.dbf"}});
    all.push_back(
        {"OUTPUT - takes no --format=dbf: a table is written to a file, with its memo "
         "and .cpg files beside it.",
         {},
         {"--format=dbf", "t.dbf", "-"}});
    // A dbf output has a .cpg file beside it with the same base name. For the output t.cpg that
    // would be t.cpg itself.
    all.push_back({"Error opening file: Output file {NAME} would be its own {FILE}.",
                   {"t.cpg", ".cpg file"},
                   {"--format=dbf", "t.dbf", "t.cpg"}});
    all.push_back({"{N} characters that {PAGE} cannot hold were written as \"?\".",
                   {"2", "cp1252"},
                   {"--format=dbf", "undef.dbf", "u.dbf"}});
    // The memo file takes its name from the output, so f.dbf leads to f.dbt in the message.
    all.push_back(
        {"Error writing file: Can not write file {MEMO}: a text of item {N} holds the "
         "byte 0x1A, which ends a dBASE III memo text.",
         {"f.dbt", "1"},
         {"--format=dbf", "fox.dbf", "f.dbf"}});
    all.push_back(
        {"Error writing file: Can not write file {MEMO}: a text of item {N} is longer than "
         "1 MiB, the most a memo text holds.",
         {"h.dbt", "1"},
         {"--format=dbf", "huge.csv", "h.dbf"}});
    // On Linux each write to this device fails as if the disk were full. Systems without it skip
    // the case.
    if (fs::exists("/dev/full"))
        all.push_back({"Error writing file: Can not write file {NAME}.",
                       {"/dev/full"},
                       {"t.dbf", "/dev/full"}});
    // What no test can bring about here: memory running out, and the table
    // module's other failures.
    const std::set<std::string> not_run = {
        "Error opening file: Not enough memory.",
        "Error reading file: Record # {N} of {TABLE}: {status}.",
    };

    const Manual manual = read_manual();
    std::set<std::string> run_for;
    for (const Case& c : all) {
        SCOPED_TRACE(c.manual);
        // Recorded before the checks, so that a case that fails is not reported a second time as a
        // message no case runs.
        run_for.insert(c.manual);
        // The text must equal a quotation of the page character for character, with the same
        // placeholder names. As this is not a fatal check, the run below still takes place and
        // shows whether the program's side agrees.
        EXPECT_EQ(manual.quoted.count(c.manual), 1u) << "the manual does not quote this";
        const std::string want = c.before + filled(c.manual, c.values) + c.after;
        const e2e::RunResult r = e2e::run_quendal(dir_.path(), c.args);
        // Both streams are searched, so a case does not have to say which one its message goes to.
        const std::string console = r.out + r.err;
        bool found = false;
        std::size_t from = 0;
        // The console is searched line by line until one fits. After the last line, from passes
        // the size and ends the loop; an empty console is still looked at once, as one empty line.
        while (!found && from <= console.size()) {
            std::size_t end = console.find('\n', from);
            if (end == std::string::npos) end = console.size();
            // The whole line has to match, so extra words before or after the message make the
            // case fail unless before and after account for them.
            found = matches(std::string_view(console).substr(from, end - from), want);
            from = end + 1;
        }
        EXPECT_TRUE(found) << "no line \"" << want << "\" in:\n" << console;
    }
    // Every message DIAGNOSTICS lists is run here.
    for (const std::string& message : manual.diagnostics)
        EXPECT_TRUE(run_for.count(message) == 1 || not_run.count(message) == 1)
            << "DIAGNOSTICS quotes \"" << message << "\", which no case runs";
    // Guards the loop above, which would pass without checking anything if read_manual() found no
    // tags, for instance after a change of the page's macros or of the section's name.
    EXPECT_GT(manual.diagnostics.size(), 50u);
}

}  // namespace
