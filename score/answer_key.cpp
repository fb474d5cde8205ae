/*
 * Turns a key file into an AnswerKey in which form A is the common numbering: each item of each
 * form carries its place on form A and its options' letters there. read_answer_key loads the whole
 * file, then hands it to one of two parsers, read_key_csv or read_key_text, by how its first bytes
 * read. Both return an empty text, or the first fault they meet, and stop there. On a fault the
 * half-filled key is emptied, so a caller tests problem before using it. letters_shown stands
 * apart and words an item's options for messages.
 */
#include "score/answer_key.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "score/csv_rows.h"

namespace {

// A key is a few bytes an item; anything far larger is not one.
constexpr std::size_t kLargestKey = 256u * 1024 * 1024;

// Takes the text only when all of it is the number: "12" passes; "", "12x", " 12" and a value too
// large for Int fail. On failure value may already be changed ("12x" leaves 12), so callers must
// go by the result.
template <typename Int>
bool parse_number(std::string_view text, Int& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string line_of(std::uint64_t line) {
    return "line " + std::to_string(line) + ": ";
}

// ASCII only, whatever the locale; other bytes come back unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// ---- The key CSV of --forms ----------------------------------------------

struct KeyRow {
    // Kept because the forms are compared only after the last row is read, and a fault found then
    // must still name its line.
    std::uint64_t line = 0;
    std::uint32_t item = 0;  // from 1
    std::uint32_t record = 0;
    KeyItem key;
    // How many of key.letters are in use; the array itself has room for kKeyOptions whatever the
    // item.
    std::size_t options = 0;
};

// Works in two stages. Each row is first checked by itself and filed under its form; then form A
// is checked and every other form is compared with it. Rows may therefore come in any order, form
// B before form A included.
std::string read_key_csv(std::FILE* file, AnswerKey& key) {
    CsvRows rows(file);
    if (!rows.next()) return "the key is empty";
    const char* const names[] = {"form", "item", "answer", "record", "form_a_item", "letters"};
    constexpr std::size_t kColumns = std::size(names);
    std::size_t column[kColumns];
    for (std::size_t n = 0; n < kColumns; ++n) {
        // The row's size stands for "not found", since no column has that index. Names must match
        // exactly, case included; of two columns with one name the last is taken.
        column[n] = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows.field(i) == names[n]) column[n] = i;
        if (column[n] == rows.size())
            return line_of(1) + "the key has no column \"" + names[n] +
                   "\" (a key that --forms writes has form, item, answer, record, form_a_item and "
                   "letters)";
    }
    // Every later row must have this many fields, which keeps the column indexes found above in
    // range.
    const std::size_t width = rows.size();
    std::vector<std::vector<KeyRow>> by_form;
    while (rows.next()) {
        if (rows.blank()) continue;
        const std::string at = line_of(rows.line());
        // Tested before the field count: a broken row may have lost fields, and its own fault
        // tells more than a wrong count.
        if (!rows.problem().empty()) return at + rows.problem();
        if (rows.size() != width)
            return at + std::to_string(rows.size()) + " fields where the header has " +
                   std::to_string(width);
        const std::string_view form = rows.field(column[0]);
        if (form.size() != 1 || lower(form[0]) < 'a' || lower(form[0]) > 'z')
            return at + "the form \"" + std::string(form) + "\" is not a letter A to Z";
        KeyRow row;
        row.line = rows.line();
        std::uint32_t in_a = 0;
        if (!parse_number(rows.field(column[1]), row.item) || row.item == 0)
            return at + "the item \"" + std::string(rows.field(column[1])) +
                   "\" is not a number from 1";
        if (!parse_number(rows.field(column[3]), row.record))
            return at + "the record \"" + std::string(rows.field(column[3])) + "\" is not a number";
        if (!parse_number(rows.field(column[4]), in_a) || in_a == 0)
            return at + "form_a_item \"" + std::string(rows.field(column[4])) +
                   "\" is not a number from 1";
        // No wrap below zero, as 0 was refused just above.
        row.key.in_a = in_a - 1;
        const std::string_view letters = rows.field(column[5]);
        if (letters.empty() || letters.size() > kKeyOptions)
            return at + "the letters \"" + std::string(letters) + "\" are not 1 to 5 letters";
        // One bit a letter. Each must lie within the first letters.size() letters and be new, so
        // the text is a permutation: "cab" sets bits 4, 1 and 2 and passes; "abd" fails because d
        // is not among the first three, "aab" because a repeats.
        unsigned seen = 0;
        for (std::size_t p = 0; p < letters.size(); ++p) {
            const char l = letters[p];
            const unsigned bit =
                l >= 'a' && l < static_cast<char>('a' + letters.size()) ? 1u << (l - 'a') : 0;
            if (bit == 0 || (seen & bit) != 0)
                return at + "the letters \"" + std::string(letters) +
                       "\" are not the letters a to " +
                       static_cast<char>('a' + letters.size() - 1) + " in some order";
            seen |= bit;
            row.key.letters[p] = l;
        }
        row.options = letters.size();
        const std::string_view answer = rows.field(column[2]);
        // Lower case only, and within this item's options: with letters "cab" the answer may be a,
        // b or c.
        if (answer.size() != 1 || answer[0] < 'a' ||
            answer[0] >= static_cast<char>('a' + letters.size()))
            return at + "the answer \"" + std::string(answer) + "\" is not one of the item's " +
                   std::to_string(letters.size()) + " options";
        row.key.answer = answer[0];
        const auto f = static_cast<std::size_t>(lower(form[0]) - 'a');
        // A form letter that is skipped leaves an empty list here. The size check against form A
        // refuses it later, since form A has at least one item.
        if (by_form.size() <= f) by_form.resize(f + 1);
        by_form[f].push_back(row);
    }
    // next() returns false both at the end and on a read error; only this tells a complete key
    // from one cut short.
    if (rows.read_failed()) return "the key cannot be read";
    if (by_form.empty() || by_form[0].empty()) return "the key has no rows of form A";
    const std::size_t items = by_form[0].size();
    // Form A first: its numbers are the ones every form maps to.
    std::vector<const KeyRow*> in_a(items, nullptr);
    // There are exactly as many rows as item numbers, so refusing a number out of range or seen
    // before also proves that none is missing: after the loop no pointer in in_a is null. The
    // pointers stay good because by_form is not changed again.
    for (const KeyRow& row : by_form[0]) {
        const std::string at = line_of(row.line);
        if (row.item > items || in_a[row.item - 1] != nullptr)
            return at + "form A has items 1 to " + std::to_string(items) +
                   " once each, and this row is item " + std::to_string(row.item);
        if (row.key.in_a + 1 != row.item)
            return at + "item " + std::to_string(row.item) + " of form A gives form_a_item " +
                   std::to_string(row.key.in_a + 1);
        // Form A is the reference, so its letters must read a, b, c and so on; "ba" is refused
        // here though it passed as a permutation.
        for (std::size_t p = 0; p < row.options; ++p)
            if (row.key.letters[p] != static_cast<char>('a' + p))
                return at + "on form A an option's letter on form A is its own letter";
        in_a[row.item - 1] = &row;
    }
    key.forms.assign(by_form.size(), std::vector<KeyItem>(items));
    key.records.resize(items);
    for (std::size_t i = 0; i < items; ++i) {
        key.forms[0][i] = in_a[i]->key;
        key.records[i] = in_a[i]->record;
    }
    for (std::size_t f = 1; f < by_form.size(); ++f) {
        const char name = static_cast<char>('A' + f);
        if (by_form[f].size() != items)
            return "form " + std::string(1, name) + " has " + std::to_string(by_form[f].size()) +
                   " items, form A " + std::to_string(items) + " (every form holds every item)";
        // Two separate duplicate checks: one for the numbers on this form, one for the form A
        // items they stand for. With the size equal to form A's, passing both makes the form a
        // reordering of form A with no gap.
        std::vector<bool> number_seen(items, false);
        std::vector<bool> a_seen(items, false);
        for (const KeyRow& row : by_form[f]) {
            const std::string at = line_of(row.line);
            if (row.item > items || number_seen[row.item - 1])
                return at + "form " + name + " has items 1 to " + std::to_string(items) +
                       " once each, and this row is item " + std::to_string(row.item);
            if (row.key.in_a >= items || a_seen[row.key.in_a])
                return at + "form " + name + " holds each of form A's items 1 to " +
                       std::to_string(items) + " once, and this row gives form_a_item " +
                       std::to_string(row.key.in_a + 1);
            // Safe to index only after in_a was tested against items above.
            const KeyRow& a = *in_a[row.key.in_a];
            if (row.record != a.record)
                return at + "the record " + std::to_string(row.record) + " is not record " +
                       std::to_string(a.record) + " of item " + std::to_string(row.key.in_a + 1) +
                       " on form A";
            // The right option must be the same option on both forms. With letters "cab" and
            // answer b, letters[1] is a, so form A's answer has to be a.
            if (row.options != a.options ||
                row.key.letters[static_cast<std::size_t>(row.key.answer - 'a')] != a.key.answer)
                return at + "the letters and the answer are not those of item " +
                       std::to_string(row.key.in_a + 1) + " on form A";
            number_seen[row.item - 1] = true;
            a_seen[row.key.in_a] = true;
            key.forms[f][row.item - 1] = row.key;
        }
    }
    return {};
}

// ---- A form's text with the key switch -----------------------------------

std::string read_key_text(std::string_view text, AnswerKey& key) {
    // This format holds a single form, which therefore serves as form A.
    key.from_text = true;
    key.forms.resize(1);
    std::vector<KeyItem>& items = key.forms[0];
    std::uint64_t line_number = 0;
    std::uint64_t stem_number = 0;  // of the item whose options are being read
    // Bit 0 for a) to bit 4 for e), gathered from the option lines since the last stem.
    unsigned options = 0;
    // Set by an answer line. Blank lines and option lines leave it set; other lines clear it, so a
    // record line further on is not taken for this item.
    bool record_next = false;
    constexpr std::string_view kAnswer = "   The answer to question ";
    constexpr std::string_view kRecord = "   Record # ";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a line end left, find gives npos and substr takes the whole rest, so a last line
        // with no newline is still read.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos) continue;
        // An option line has exactly eight spaces, a letter a to e and ")  ", as in "        b)
        // text", which sets bit 1. The size test comes before the bytes are indexed.
        if (indent == 8 && line.size() >= 12 && line[8] >= 'a' && line[8] <= 'e' &&
            line.substr(9, 3) == ")  ") {
            options |= 1u << (line[8] - 'a');
            continue;
        }
        if (starts_with(line, kAnswer)) {
            const std::string at = line_of(line_number);
            const std::string_view rest = line.substr(kAnswer.size());
            const std::size_t is = rest.find(" is:  ");
            std::uint64_t number = 0;
            if (is == std::string_view::npos || !parse_number(rest.substr(0, is), number))
                return at + "an answer line that does not read \"The answer to question N is:  x\"";
            // Answers must run 1, 2, 3 without a gap, because an item's place in the list is its
            // number less one.
            if (number != items.size() + 1)
                return at + "the answer to question " + std::to_string(number) +
                       " where question " + std::to_string(items.size() + 1) + " was due";
            const char answer = is + 6 < rest.size() ? lower(rest[is + 6]) : ' ';
            // Options read under this question's own number count; an answer
            // line alone allows any letter.
            const unsigned present = stem_number == number && options != 0 ? options : 0x1F;
            // The range is tested before the shift. With options a) to d) read, present is 0x0F,
            // and an answer e (bit 0x10) is refused.
            if (answer < 'a' || answer > 'e' || (present & (1u << (answer - 'a'))) == 0)
                return at + "the answer to question " + std::to_string(number) + ", \"" +
                       std::string(1, answer == ' ' ? ' ' : rest[is + 6]) +
                       "\", is not the letter of one of its options";
            // The only form maps to itself: each item is its own place, and each option present
            // keeps its own letter.
            KeyItem& item = items.emplace_back();
            item.in_a = static_cast<std::uint32_t>(items.size() - 1);
            item.answer = answer;
            for (std::size_t p = 0; p < kKeyOptions; ++p)
                if ((present & (1u << p)) != 0) item.letters[p] = static_cast<char>('a' + p);
            // One entry an item, to keep records in step with items; it stays 0 unless a record
            // line that parses follows.
            key.records.push_back(0);
            record_next = true;
            continue;
        }
        if (record_next && starts_with(line, kRecord)) {
            // The digits run to the next space. With none, the count comes out huge and substr
            // cuts it at the line's end.
            const std::string_view digits =
                line.substr(kRecord.size(), line.find(' ', kRecord.size()) - kRecord.size());
            std::uint32_t record = 0;
            if (parse_number(digits, record)) key.records.back() = record;
            record_next = false;
            continue;
        }
        record_next = false;
        // "   1.  stem": the number right-aligned in four columns, or wider.
        const std::size_t dot = line.find(".  ", indent);
        std::uint64_t number = 0;
        // In "  12.  Which" the indent is 2 and the text before the dot gives 12. The options are
        // cleared at the stem, so each question collects its own.
        if (indent < 4 && dot != std::string_view::npos &&
            parse_number(line.substr(indent, dot - indent), number)) {
            stem_number = number;
            options = 0;
        }
    }
    if (items.empty())
        return "the key holds neither the rows of a key CSV (form,item,answer,...) nor answer "
               "lines (\"The answer to question N is:  x\"): write it with --forms, or with the "
               "key switch k";
    return {};
}

}  // namespace

KeyRead read_answer_key(const std::string& path) {
    KeyRead read;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        read.problem = "it cannot be opened";
        return read;
    }
    struct stat s {};
    // On POSIX systems a directory can open for reading and fail only at the first read, so it is
    // told apart here.
    if (::fstat(::fileno(file), &s) == 0 && S_ISDIR(s.st_mode)) {
        std::fclose(file);
        read.problem = "it is a directory";
        return read;
    }
    std::string bytes;
    char block[65536];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file);
        if (n == 0) break;
        // Tested before the block is added, so the text held in memory does not pass the limit.
        if (bytes.size() + n > kLargestKey) {
            std::fclose(file);
            read.problem =
                "it is larger than any key (" + std::to_string(kLargestKey >> 20) + " MiB)";
            return read;
        }
        bytes.append(block, n);
    }
    // Must be asked before fclose, after which the stream may not be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        read.problem = "it cannot be read";
        return read;
    }
    std::string_view text = bytes;
    // Dropped before the format is chosen; with the mark in place a key CSV would not match
    // "form,item,answer".
    if (starts_with(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.empty()) {
        read.problem = "it is empty";
        return read;
    }
    if (starts_with(text, "form,item,answer")) {
        // CsvRows reads from a FILE, so the text is wrapped as one. It is opened for reading only,
        // which is why the const_cast does no harm, and bytes must outlive it.
        std::FILE* memory = ::fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
        if (memory == nullptr) {
            read.problem = "memory is short";
            return read;
        }
        read.problem = read_key_csv(memory, read.key);
        std::fclose(memory);
    } else {
        read.problem = read_key_text(text, read.key);
    }
    if (!read.problem.empty()) read.key = AnswerKey{};
    return read;
}

// Gives the letters on the item's own form, by position, not form A's letters stored there.
std::string letters_shown(const KeyItem& item) {
    std::string letters;
    for (std::size_t p = 0; p < kKeyOptions; ++p)
        if (item.letters[p] != 0) letters.push_back(static_cast<char>('a' + p));
    // Letters in order from a, with no gap: a range.
    const bool from_a = !letters.empty() && letters.front() == 'a' &&
                        letters.back() == static_cast<char>('a' + letters.size() - 1);
    if (letters.size() <= 1) return letters;
    if (letters.size() == 2) return std::string(1, letters[0]) + " and " + letters[1];
    // The letters are distinct and ascending, so first a and last the size-th letter leave no room
    // for a gap: a, b, c, d reads "a to d", while a, c, d reads "a, c and d".
    if (from_a) return std::string(1, letters.front()) + " to " + letters.back();
    std::string shown;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (i > 0) shown += i + 1 == letters.size() ? " and " : ", ";
        shown += letters[i];
    }
    return shown;
}
