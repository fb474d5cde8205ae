/*
 * Scores a CSV of answer sheets against a key and writes two CSV files, one row a student and one
 * row an item. The answers are read twice, so that only ids, counts and sums stay in memory: the
 * first pass writes the students' rows and builds a histogram of totals, the second uses that
 * histogram to pick the upper and lower groups. read_row turns every sheet into form A's order and
 * letters, which is what lets different forms be added together. The statistics come from integer
 * sums, and are divided only at the end. Failures and refused rows go back in ScoreRun.
 */
#include "score/scoring.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string_view>
#include <unordered_set>

#include "score/csv_rows.h"
#include "text/codepage.h"
#include "walk/output_file.h"

namespace {

// Marks "no such column" and "not an item column"; it is larger than any real index.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// What a student did with an item, by form A's letters.
constexpr std::uint8_t kBlank = kKeyOptions;
// Choices 0 to 4 are letters, 5 is blank and 6 is multiple, so a choice below kKeyOptions is a
// letter and may index a count.
constexpr std::uint8_t kMultiple = kKeyOptions + 1;

// Sums of products of counts: exact where a double would round.
__extension__ typedef __int128 Wide;

template <typename Int>
void append_number(std::string& out, Int value) {
    // 24 characters hold any 64-bit integer with its sign; to_chars adds no NUL, so the end it
    // returns sets the length.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void append_figure(std::string& out, double value) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.6f", value);
    if (n > 0) out.append(text, static_cast<std::size_t>(n));
}

// A figure that could not be worked out leaves its CSV field empty rather than 0.
void append_figure(std::string& out, const std::optional<double>& value) {
    if (value) append_figure(out, *value);
}

// RFC 4180: in quotes when it holds a quote, a comma or a line end.
void append_field(std::string& out, std::string_view text) {
    if (text.find_first_of("\",\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    // Quotes inside are doubled: 5" nail is written "5"" nail".
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// For messages only: quotes inside are not doubled, so CSV output goes through append_field
// instead.
std::string quoted(std::string_view s) {
    std::string q(1, '"');
    q.append(s);
    q.push_back('"');
    return q;
}

// ---- The answers' columns -------------------------------------------------

struct Columns {
    // After read_header succeeds, id is set; form may still be kNone, but only when the key has a
    // single form.
    std::size_t id = kNone;
    std::size_t form = kNone;
    std::size_t width = 0;
    // The item (from 0, in the form's numbering) of each column, or kNone.
    std::vector<std::size_t> item;
};

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Reads the header row; an empty text, or why it cannot serve.
std::string read_header(const CsvRows& rows, const AnswerKey& key, Columns& columns) {
    if (!rows.problem().empty()) return "line 1: " + rows.problem();
    const std::size_t items = key.items();
    columns.width = rows.size();
    // Each column starts as no item, so a column whose heading is not a number is passed over in
    // every row.
    columns.item.assign(rows.size(), kNone);
    std::vector<bool> seen(items, false);
    for (std::size_t c = 0; c < rows.size(); ++c) {
        const std::string_view name = trimmed(rows.field(c));
        const std::string at = "line 1, column " + std::to_string(c + 1) + ": ";
        if (same_name(name, "id") || same_name(name, "form")) {
            std::size_t& place = same_name(name, "id") ? columns.id : columns.form;
            if (place != kNone) return at + "a second column " + quoted(name);
            place = c;
            continue;
        }
        std::uint64_t number = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (name.empty() || ec != std::errc() || end != name.data() + name.size())
            continue;  // a column of the tool's own: a name, a time
        // 0 is refused here as well, which keeps number - 1 from wrapping.
        if (number == 0 || number > items)
            return at + "item " + std::string(name) + ", but the key has items 1 to " +
                   std::to_string(items);
        if (seen[number - 1]) return at + "a second column for item " + std::to_string(number);
        seen[number - 1] = true;
        columns.item[c] = number - 1;
    }
    if (columns.id == kNone) return "line 1: no column \"id\"";
    if (columns.form == kNone && key.forms.size() > 1)
        return "line 1: no column \"form\", and the key has " + std::to_string(key.forms.size()) +
               " forms";
    // With the duplicate check above, this gives every item exactly one column. read_row relies on
    // it to fill every place of a row and to count the columns that are not items.
    for (std::size_t i = 0; i < items; ++i)
        if (!seen[i]) return "line 1: no column for item " + std::to_string(i + 1);
    return {};
}

// What a byte of an answer is: a letter (0 for a or A ... 4 for e or E),
// what may stand between the letters of a multiple mark, or neither.
constexpr std::uint8_t kBetween = kKeyOptions;
constexpr std::uint8_t kNotALetter = kKeyOptions + 1;
// Looked up by unsigned byte, so one index settles each character of a cell; bytes outside ASCII
// are kNotALetter.
constexpr std::array<std::uint8_t, 256> kCellByte = [] {
    std::array<std::uint8_t, 256> bytes{};
    bytes.fill(kNotALetter);
    for (std::uint8_t l = 0; l < kKeyOptions; ++l) bytes['a' + l] = bytes['A' + l] = l;
    for (unsigned char c : {' ', '\t', ',', ';', '|', '/'}) bytes[c] = kBetween;
    return bytes;
}();

// ---- One row --------------------------------------------------------------

struct Row {
    // A view into the reader's current row. It is void after the next rows.next(), so an id that
    // must last has to be copied.
    std::string_view id;
    std::size_t form = 0;
    // The Row is used again for each sheet to save allocations; its contents count only when
    // read_row returned an empty text.
    std::vector<std::uint8_t> choice;  // by form A's items: a letter of form A, kBlank, kMultiple
    std::vector<std::uint8_t> right;   // by form A's items
    std::uint32_t total = 0;
    // Exactly one letter, and not the right one. Blanks and multiple marks have their own counts,
    // so the four counts add up to the number of items.
    std::uint32_t wrong = 0;
    std::uint32_t blank = 0;
    std::uint32_t multiple = 0;
};

std::string forms_shown(std::size_t forms) {
    if (forms == 1) return "form A";
    if (forms == 2) return "forms A and B";
    return std::string("forms A to ") + static_cast<char>('A' + forms - 1);
}

// Reads a row of answers; an empty text, or why it cannot be scored.
std::string read_row(const CsvRows& rows, const Columns& columns, const AnswerKey& key, Row& row) {
    if (!rows.problem().empty()) return rows.problem();
    const std::size_t items = key.items();
    // The message counts answers, not fields. With 10 items and 12 columns there are 2 others, so
    // a row of 9 fields shows 7 answers; a row of 2 or fewer shows 0 instead of wrapping.
    if (rows.size() != columns.width) {
        const std::size_t others = columns.width - items;
        const std::size_t answers = rows.size() > others ? rows.size() - others : 0;
        return std::string(rows.size() > columns.width ? "too many" : "too few") +
               " answers: " + std::to_string(answers) + " where the key has " +
               std::to_string(items) + " items";
    }
    row.id = trimmed(rows.field(columns.id));
    if (row.id.empty()) return "no id";
    if (!is_valid_utf8(row.id)) return "the id is not UTF-8";
    row.form = 0;
    if (columns.form != kNone) {
        const std::string_view form = trimmed(rows.field(columns.form));
        // A character below a gives a negative difference that becomes a huge index, so the single
        // test against the number of forms refuses it too.
        const std::size_t f =
            form.size() == 1 ? static_cast<std::size_t>(lower(form[0]) - 'a') : kNone;
        // An empty form is accepted when the key has one form, and row.form stays at form A.
        if (!(form.empty() && key.forms.size() == 1)) {
            if (form.size() != 1 || f >= key.forms.size())
                return "the form " + quoted(form) + " is not in the key (" +
                       forms_shown(key.forms.size()) + ")";
            row.form = f;
        }
    }
    const std::vector<KeyItem>& form = key.forms[row.form];
    row.choice.resize(items);
    row.right.resize(items);
    row.total = row.wrong = row.blank = row.multiple = 0;
    for (std::size_t c = 0; c < columns.width; ++c) {
        const std::size_t i = columns.item[c];
        if (i == kNone) continue;
        const KeyItem& item = form[i];
        const std::string_view cell = rows.field(c);
        unsigned chosen = 0;
        for (const char ch : cell) {
            const std::uint8_t l = kCellByte[static_cast<unsigned char>(ch)];
            if (l == kBetween) continue;
            if (l == kNotALetter)
                return "item " + std::to_string(i + 1) + ": " + quoted(cell) +
                       " is not a letter a to e";
            // A letter the item does not have refuses the whole row: d on an item with a to c is
            // taken as a bad sheet, not as a wrong answer.
            if (item.letters[l] == 0)
                return "item " + std::to_string(i + 1) + " of form " +
                       static_cast<char>('A' + row.form) + " has the options " +
                       letters_shown(item) + ", not " + static_cast<char>('a' + l);
            // A set of bits, so the same letter twice, as in "b B", is still a single choice.
            chosen |= 1u << l;
        }
        // From here results go under form A's place. The places are a permutation over the form,
        // so every entry of choice and right is written anew and nothing is left from the row
        // before.
        const std::size_t a = item.in_a;
        row.right[a] = 0;
        // chosen & (chosen - 1) drops the lowest bit, so it is not zero only with two letters or
        // more: b and c give 6 & 5 = 4.
        if (chosen == 0) {
            row.choice[a] = kBlank;
            ++row.blank;
        } else if ((chosen & (chosen - 1)) != 0) {  // more than one letter
            row.choice[a] = kMultiple;
            ++row.multiple;
        } else {
            // The single bit's position is the letter on this form. With letters "cab" a cell b
            // gives l = 1 and is stored as form A's a. Right or wrong is judged by this form's own
            // answer letter.
            const auto l = static_cast<std::size_t>(std::countr_zero(chosen));
            row.choice[a] = static_cast<std::uint8_t>(item.letters[l] - 'a');
            if (static_cast<char>('a' + l) == item.answer) {
                row.right[a] = 1;
                ++row.total;
            } else {
                ++row.wrong;
            }
        }
    }
    return {};
}

// ---- Output files ---------------------------------------------------------

using Target = OutputTarget;

// Device and inode name a file whatever its path, so links and different spellings are caught.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens both outputs without emptying them, refuses one that is an input
// or the other output, and only then empties them.
bool open_targets(std::vector<Target>& targets, const std::vector<std::string>& inputs,
                  ScoreRun& run) {
    std::vector<struct stat> input_stats;
    for (const std::string& name : inputs) {
        // An input that cannot be examined is left out of the comparison.
        struct stat s {};
        if (::stat(name.c_str(), &s) == 0) input_stats.push_back(s);
    }
    for (Target& t : targets) {
        // O_EXCL tells a file made by this run, noted in created, from one that was there.
        // O_NONBLOCK keeps the open from waiting on a pipe that has no reader.
        t.fd = ::open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
        if (t.fd >= 0) {
            t.created = true;
        } else if (errno == EEXIST) {
            struct stat s {};
            if (::stat(t.name.c_str(), &s) == 0)
                for (const struct stat& in : input_stats)
                    if (same_file(s, in)) {
                        abandon_targets(targets);
                        run.failure = ScoreRun::output_is_input;
                        run.file = t.name;
                        return false;
                    }
            // Opened without O_TRUNC: the old contents must stay until both outputs have passed
            // every check.
            t.fd = ::open(t.name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (t.fd < 0) {
            abandon_targets(targets);
            run.failure = ScoreRun::cannot_open;
            run.file = t.name;
            return false;
        }
    }
    struct stat a {};
    struct stat b {};
    // Only regular files are compared, so both names may lead to one device such as /dev/null.
    if (::fstat(targets[0].fd, &a) == 0 && ::fstat(targets[1].fd, &b) == 0 && S_ISREG(a.st_mode) &&
        same_file(a, b)) {
        abandon_targets(targets);
        run.failure = ScoreRun::same_file;
        run.file = targets[0].name;
        run.other_file = targets[1].name;
        return false;
    }
    for (Target& t : targets) {
        const int flags = ::fcntl(t.fd, F_GETFL);
        // Writing is meant to block, so the flag needed only for the open is taken off again.
        if (flags >= 0) ::fcntl(t.fd, F_SETFL, flags & ~O_NONBLOCK);
        struct stat s {};
        // The first point at which old contents are lost. Pipes and devices cannot be cut to
        // length and are passed over.
        if (::fstat(t.fd, &s) == 0 && S_ISREG(s.st_mode) && ::ftruncate(t.fd, 0) != 0)
            t.out.failed = true;
        // Unlike fopen, fdopen with "w" does not empty the file, hence the ftruncate before it.
        t.out.stream = ::fdopen(t.fd, "w");
        if (t.out.stream == nullptr) {
            abandon_targets(targets);
            run.failure = ScoreRun::cannot_open;
            run.file = t.name;
            return false;
        }
    }
    return true;
}

// ---- Sums -----------------------------------------------------------------

struct ItemSums {
    std::uint64_t right = 0;
    // The totals of the students who had the item right, added up; item_rest is worked out from it
    // without a third pass.
    std::uint64_t right_times_total = 0;
    std::uint64_t blank = 0;
    std::uint64_t multiple = 0;
    std::array<std::uint64_t, kKeyOptions> chose{};
};

// Where a group's cut falls: every total beyond it is in, and of the totals
// at it the first `take` in file order.
struct Cut {
    std::uint64_t total = 0;
    std::uint64_t take = 0;
};

// The cut of the group highest (from the top) or lowest in histogram.
Cut cut_of(const std::vector<std::uint64_t>& histogram, std::uint64_t group, bool from_top) {
    // Walks from one end until the group is full. With 1, 2, 3 and 4 students at totals 0 to 3 and
    // a group of 5 from the top, total 3 gives 4 students and total 2 fills the group: the cut is
    // total 2, take 1.
    std::uint64_t before = 0;
    for (std::size_t k = 0; k < histogram.size(); ++k) {
        const std::size_t t = from_top ? histogram.size() - 1 - k : k;
        if (before + histogram[t] >= group) return {t, group - before};
        before += histogram[t];
    }
    return {0, 0};
}

// The k-th smallest total (from 0).
std::uint64_t kth_total(const std::vector<std::uint64_t>& histogram, std::uint64_t k) {
    // Counts up until more than k students are passed. With 1, 2, 3 and 4 students at totals 0 to
    // 3, k = 4 passes 1, 3, then 6, so the answer is 2.
    std::uint64_t below = 0;
    for (std::size_t t = 0; t < histogram.size(); ++t) {
        below += histogram[t];
        if (below > k) return t;
    }
    return histogram.empty() ? 0 : histogram.size() - 1;
}

// Pearson's r from raw sums, each term scaled by n so that all stays in integers up to the last
// division. For x = 1, 1, 0, 0 and y = 3, 2, 1, 0 the spreads are 4 and 20 and the top is 8, so r
// is 8 / sqrt(80), about 0.894. A side without spread has no correlation and gives nullopt.
std::optional<double> correlation(Wide n, Wide sx, Wide sxx, Wide sy, Wide syy, Wide sxy) {
    const Wide vx = n * sxx - sx * sx;
    const Wide vy = n * syy - sy * sy;
    if (vx <= 0 || vy <= 0) return std::nullopt;
    const long double r = static_cast<long double>(n * sxy - sx * sy) /
                          std::sqrt(static_cast<long double>(vx) * static_cast<long double>(vy));
    return static_cast<double>(r);
}

}  // namespace

ScoreFiles score_file_names(const std::string& output) {
    const std::size_t slash = output.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = output.rfind('.');
    // Only a dot inside the file name, and not its first character, starts an extension:
    // out/exam.pdf gives out/exam-scores.csv, while .exam and a.b/exam keep their whole name.
    if (dot == std::string::npos || dot <= name_start) dot = output.size();
    const std::string stem = output.substr(0, dot);
    return {stem + "-scores.csv", stem + "-items.csv"};
}

// The order matters: the key and the header are checked before an output is opened, so a bad input
// leaves existing outputs as they were. From the opening of the outputs on, a failure has to deal
// with both targets as well as the answers file.
ScoreRun score_answer_sheets(const std::string& responses, const std::string& key_name,
                             const std::string& output) {
    ScoreRun run;
    // Fills in run and returns a copy, so the notes and the count of refused rows gathered so far
    // go out with the failure.
    const auto fail = [&run](ScoreRun::Failure failure, const std::string& file,
                             std::string problem) {
        run.failure = failure;
        run.file = file;
        run.problem = std::move(problem);
        return run;
    };
    KeyRead read = read_answer_key(key_name);
    if (!read.problem.empty()) return fail(ScoreRun::bad_key, key_name, read.problem);
    const AnswerKey& key = read.key;
    const std::size_t items = key.items();

    std::FILE* file = std::fopen(responses.c_str(), "rb");
    if (file == nullptr) return fail(ScoreRun::bad_responses, responses, "it cannot be opened");
    struct stat file_stat {};
    // The second pass needs rewind, which a pipe cannot do.
    if (::fstat(::fileno(file), &file_stat) != 0 || !S_ISREG(file_stat.st_mode)) {
        std::fclose(file);
        return fail(ScoreRun::bad_responses, responses,
                    "it is not a regular file (the answers are read twice)");
    }
    Columns columns;
    {
        // This reader takes in whole blocks beyond the header, so it is used for nothing else:
        // each pass rewinds the file and starts a new one.
        CsvRows rows(file);
        bool any = false;
        // Blank rows are passed over only to tell a file with nothing in it from one whose header
        // comes late, which line() shows below.
        while ((any = rows.next()) && rows.blank()) {
        }
        if (!any) {
            const bool failed = rows.read_failed();
            std::fclose(file);
            return fail(ScoreRun::bad_responses, responses,
                        failed ? "it cannot be read" : "it is empty");
        }
        if (rows.line() != 1) {
            std::fclose(file);
            return fail(ScoreRun::bad_responses, responses,
                        "line 1 is blank, where the header row is due");
        }
        if (std::string problem = read_header(rows, key, columns); !problem.empty()) {
            std::fclose(file);
            return fail(ScoreRun::bad_responses, responses, problem);
        }
    }

    const ScoreFiles names = score_file_names(output);
    std::vector<Target> targets(2);
    targets[0].name = names.scores;
    targets[1].name = names.items;
    // Equal names are caught before anything is opened; open_targets then catches the same file
    // under another name.
    for (const Target& t : targets)
        if (t.name == responses || t.name == key_name) {
            std::fclose(file);
            return fail(ScoreRun::output_is_input, t.name, {});
        }
    if (!open_targets(targets, {responses, key_name}, run)) {
        std::fclose(file);
        return run;
    }
    Output& scores = targets[0].out;
    scores.buffer.reserve(kOutputBlock + 4096);
    scores.buffer.append("id,form,right,wrong,blank,multiple,score,percent");
    for (std::size_t i = 0; i < items; ++i) {
        scores.buffer.push_back(',');
        append_number(scores.buffer, i + 1);
    }
    scores.buffer.append("\r\n");
    // A total of t shows as the same two figures every time.
    std::vector<std::string> score_text(items + 1);
    // Worked out once for each possible total. With 8 items a total of 7 is held as
    // "0.875000,87.500000".
    for (std::size_t t = 0; t <= items; ++t) {
        append_figure(score_text[t], items == 0 ? 0.0 : static_cast<double>(t) / items);
        score_text[t].push_back(',');
        append_figure(score_text[t], items == 0 ? 0.0 : 100.0 * static_cast<double>(t) / items);
    }

    // The first pass: each student's row, and the sums.
    std::deque<std::string> ids;
    // Views into ids, which is a deque because adding at its end does not move the strings already
    // there. In a vector, growth would move them and leave these views dangling.
    std::unordered_set<std::string_view> seen_ids;
    std::vector<ItemSums> sums(items);
    // Totals run from 0 to items, both included, hence one more than the number of items.
    std::vector<std::uint64_t> histogram(items + 1, 0);
    std::uint64_t n = 0;
    std::uint64_t sum_total = 0;
    Wide sum_squares = 0;  // n times k squared may pass 64 bits
    Row row;
    bool read_failed = false;
    {
        std::rewind(file);
        CsvRows rows(file);
        // The header, already checked above; the second pass skips it in the same way.
        rows.next();
        while (rows.next()) {
            if (rows.blank()) continue;
            std::string problem = read_row(rows, columns, key, row);
            // Of two rows with one id the first that scores stands. A refused row does not claim
            // its id, so a corrected row further down is still scored.
            if (problem.empty() && seen_ids.count(row.id) != 0)
                problem = "the id " + quoted(row.id) + " is on an earlier row";
            if (!problem.empty()) {
                ++run.refused;
                run.notes += "Line " + std::to_string(rows.line()) + ": " + problem +
                             "; the row is not scored.\n";
                continue;
            }
            // The view is taken from the stored copy, not from row.id, which is void once the next
            // row is read.
            seen_ids.insert(ids.emplace_back(row.id));
            ++n;
            const std::uint64_t total = row.total;
            sum_total += total;
            sum_squares += total * total;
            ++histogram[total];
            for (std::size_t i = 0; i < items; ++i) {
                ItemSums& s = sums[i];
                const std::uint8_t c = row.choice[i];
                s.right += row.right[i];
                // right is 0 or 1, so the total is added only for students who had the item right.
                s.right_times_total += row.right[i] * total;
                if (c < kKeyOptions)
                    ++s.chose[c];
                else if (c == kBlank)
                    ++s.blank;
                else
                    ++s.multiple;
            }
            std::string& out = scores.buffer;
            append_field(out, row.id);
            out.push_back(',');
            out.push_back(static_cast<char>('A' + row.form));
            out.push_back(',');
            append_number(out, row.total);
            out.push_back(',');
            append_number(out, row.wrong);
            out.push_back(',');
            append_number(out, row.blank);
            out.push_back(',');
            append_number(out, row.multiple);
            out.push_back(',');
            out.append(score_text[total]);
            // In form A's order for every student, whatever form was sat, so a column means the
            // same item all the way down.
            for (std::size_t i = 0; i < items; ++i) {
                out.push_back(',');
                out.push_back(static_cast<char>('0' + row.right[i]));
            }
            out.append("\r\n");
            scores.maybe_drain();
        }
        read_failed = rows.read_failed();
    }
    // Emptied before ids is, since it points into those strings; the second pass needs only ids.
    seen_ids = {};

    ScoreSummary& summary = run.summary;
    summary.students = n;
    summary.items = items;
    summary.forms = key.forms.size();
    // 27 percent of the students, rounded to the nearest whole with halves up: 30 students give
    // 860 / 100 = 8, and 50 give 1400 / 100 = 14. One student gives 0, and then there are no
    // groups.
    summary.group = (27 * n + 50) / 100;
    summary.figures.resize(items);

    // The second pass: the upper and lower groups, by the cuts of the
    // totals; a row is the same student when it is scored again and bears
    // the next id scored.
    if (summary.group > 0 && !read_failed) {
        const Cut upper = cut_of(histogram, summary.group, true);
        const Cut lower = cut_of(histogram, summary.group, false);
        std::uint64_t upper_at_cut = 0;
        std::uint64_t lower_at_cut = 0;
        std::rewind(file);
        CsvRows rows(file);
        rows.next();
        std::size_t next_id = 0;
        while (next_id < ids.size() && rows.next()) {
            // Retraces the first pass without keeping its verdicts. A refused row fails read_row
            // again, and a repeated id belongs to an earlier place in ids, so it cannot equal the
            // next one due.
            if (rows.blank() || !read_row(rows, columns, key, row).empty() ||
                row.id != ids[next_id])
                continue;
            ++next_id;
            // Beyond the cut everyone is in; at the cut only the first take rows are. When both
            // cuts fall on one total a student can be in both groups: with 10 students all on the
            // same total the group is 3, the same first three fill both, and each discrimination
            // is 0.
            bool in_upper = row.total > upper.total;
            if (row.total == upper.total && upper_at_cut < upper.take) {
                ++upper_at_cut;
                in_upper = true;
            }
            bool in_lower = row.total < lower.total;
            if (row.total == lower.total && lower_at_cut < lower.take) {
                ++lower_at_cut;
                in_lower = true;
            }
            for (std::size_t i = 0; i < items && (in_upper || in_lower); ++i) {
                ItemFigures& f = summary.figures[i];
                if (in_upper) {
                    f.upper_right += row.right[i];
                    // Blank and multiple marks are left out, as they are no index into the five
                    // letters.
                    if (row.choice[i] < kKeyOptions) ++f.upper_chose[row.choice[i]];
                }
                if (in_lower) f.lower_right += row.right[i];
            }
        }
        read_failed = rows.read_failed();
    }
    std::fclose(file);
    ids = {};

    // The figures, from exact sums.
    const Wide wn = n;
    // The variance of the totals times n squared, kept whole. Totals 1, 2, 3 give 3 * 14 - 6 * 6 =
    // 6.
    const Wide variance_n2 = wn * static_cast<Wide>(sum_squares) -
                             static_cast<Wide>(sum_total) * static_cast<Wide>(sum_total);
    if (n > 0) {
        summary.mean = static_cast<double>(static_cast<long double>(sum_total) / n);
        // An odd n has one middle student, at n / 2 counting from 0; an even n takes the mean of
        // two, so 4 students use places 1 and 2.
        summary.median = n % 2 == 1 ? static_cast<double>(kth_total(histogram, n / 2))
                                    : (static_cast<double>(kth_total(histogram, n / 2 - 1)) +
                                       static_cast<double>(kth_total(histogram, n / 2))) /
                                          2.0;
    }
    // The sample deviation, dividing by n - 1, so a single student has none. For totals 1, 2, 3 it
    // is sqrt(6 / (3 * 2)) = 1.
    if (n > 1)
        summary.sd = static_cast<double>(std::sqrt(static_cast<long double>(variance_n2) /
                                                   (static_cast<long double>(n) * (n - 1))));
    Wide item_variances_n2 = 0;
    for (std::size_t i = 0; i < items; ++i) {
        const ItemSums& s = sums[i];
        ItemFigures& f = summary.figures[i];
        const KeyItem& in_a = key.forms[0][i];
        f.record = key.records[i];
        f.answer = in_a.answer;
        f.right = s.right;
        f.blank = s.blank;
        f.multiple = s.multiple;
        f.chose = s.chose;
        // Students with exactly one letter; together with blank and multiple this makes n.
        for (std::uint64_t c : s.chose) f.answered += c;
        if (n == 0) continue;
        f.difficulty = static_cast<double>(s.right) / static_cast<double>(n);
        // An item that all or none had right has no spread. It takes no part in KR-20 and gets no
        // correlation, but keeps its difficulty.
        if (s.right > 0 && s.right < n) {
            ++summary.kr20_items;
            // p(1 - p) times n squared, the same scale as variance_n2, so the two can be divided
            // directly later.
            item_variances_n2 += static_cast<Wide>(s.right) * static_cast<Wide>(n - s.right);
            // The item x against the rest y = total - x: x * x = x.
            const Wide sx = s.right;
            const Wide sy = static_cast<Wide>(sum_total) - sx;
            // The product of x and total - x, summed. With totals 1, 2, 3 and the last two
            // students right, sx is 2 and right_times_total is 5: sy is 4, sxy is 3 and syy is 14
            // - 10 + 2 = 6, matching rests of 1, 1 and 2.
            const Wide sxy = static_cast<Wide>(s.right_times_total) - sx;
            const Wide syy =
                static_cast<Wide>(sum_squares) - 2 * static_cast<Wide>(s.right_times_total) + sx;
            f.item_rest = correlation(wn, sx, sx, sy, syy, sxy);
        }
        if (summary.group > 0 && !read_failed) {
            // From -1 to 1: with groups of 8, 7 right above and 3 below give 0.5.
            f.discrimination =
                (static_cast<double>(f.upper_right) - static_cast<double>(f.lower_right)) /
                static_cast<double>(summary.group);
            const auto key_letter = static_cast<std::size_t>(f.answer - 'a');
            // Starting from the right answer's count, only an option that strictly more of the
            // upper group chose sets the flag; a tie does not. The first to reach the highest
            // count keeps it: with a 3, the key b 4, c 5 and d 5, the flag is c.
            std::uint64_t most = f.upper_chose[key_letter];
            for (std::size_t l = 0; l < kKeyOptions; ++l)
                if (l != key_letter && f.upper_chose[l] > most) {
                    most = f.upper_chose[l];
                    f.flag = static_cast<char>('a' + l);
                }
        }
    }
    // Two items at least, or k - 1 would be 0, and some spread in the totals to divide by.
    if (summary.kr20_items >= 2 && variance_n2 > 0) {
        const long double k = static_cast<long double>(summary.kr20_items);
        // The n squared in both sums cancels. With totals 1, 2, 3 from one item all had right, one
        // that two had and one that one had, k is 2, the item sum is 4 and the result is 2 * (1 -
        // 4 / 6), about 0.667.
        const long double kr20 = k / (k - 1) *
                                 (1 - static_cast<long double>(item_variances_n2) /
                                          static_cast<long double>(variance_n2));
        summary.kr20 = static_cast<double>(kr20);
        if (summary.sd)
            summary.sem = static_cast<double>(static_cast<long double>(*summary.sd) *
                                              std::sqrt(std::max(0.0L, 1 - kr20)));
    }

    Output& figures = targets[1].out;
    figures.buffer.append(
        "item,record,answer,answered,blank,multiple,right,difficulty,item_rest_r,"
        "discrimination,a,b,c,d,e,flag\r\n");
    for (std::size_t i = 0; i < items; ++i) {
        const ItemFigures& f = summary.figures[i];
        std::string& out = figures.buffer;
        append_number(out, i + 1);
        out.push_back(',');
        // 0 means the record is not known, and the field is left empty.
        if (f.record != 0) append_number(out, f.record);
        out.push_back(',');
        out.push_back(f.answer);
        for (std::uint64_t count : {f.answered, f.blank, f.multiple, f.right}) {
            out.push_back(',');
            append_number(out, count);
        }
        out.push_back(',');
        // Without students there is no proportion to show, so the field stays empty.
        if (n > 0) append_figure(out, f.difficulty);
        out.push_back(',');
        append_figure(out, f.item_rest);
        out.push_back(',');
        append_figure(out, f.discrimination);
        for (std::uint64_t count : f.chose) {
            out.push_back(',');
            append_number(out, count);
        }
        out.push_back(',');
        if (f.flag != 0) out.push_back(f.flag);
        out.append("\r\n");
        figures.maybe_drain();
    }
    // A read error in either pass ends here: the sums may cover only part of the students, so both
    // outputs are given up.
    if (read_failed) {
        abandon_targets(targets);
        return fail(ScoreRun::bad_responses, responses, "it cannot be read");
    }
    for (Target& t : targets)
        if (!t.out.finish()) {
            for (Target& other : targets)
                if (other.out.stream != nullptr) other.out.finish();
            return fail(ScoreRun::cannot_write, t.name, {});
        }
    // Filled only after both files have finished, so a run that failed lists no files.
    for (const Target& t : targets) run.files.push_back(t.name);
    return run;
}
