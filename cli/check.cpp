/*
 * Walks the records of a bank once, sorts each by its mark, tests the texts of the selected ones
 * and writes a line for each finding as soon as it is met. The sink and its reader share the bank,
 * and the reader works on the record the bank stands on, so moving the bank changes what is read
 * next. The sink only counts errors and notes; run_check turns those counts into the closing line
 * and the exit status once the walk has ended.
 */
#include "cli/check.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "cli/console.h"
#include "formats/item_check.h"
#include "model/item_reader.h"
#include "model/question_fields.h"
#include "text/guess.h"
#include "text/utf8.h"
#include "walk/walk.h"

namespace {

// FNV-1a: the check keeps a stem's hash, not the stem, for every record.
std::uint64_t text_hash(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    // The byte is taken as unsigned so that values above 127 do not sign-extend into the high
    // bits; the product wraps modulo 2^64, which the hash relies on.
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Both cases of the "not used" letters count as known. Asked only when no marks were chosen, as
// chosen marks may be any letters.
bool is_known_mark(char mark) {
    return question_fields::is_selected(mark) || mark == 'N' || mark == 'n' || mark == 'F' ||
           mark == 'f';
}

// The checks are those of the chosen format, or of any multiple-choice
// export for the text format, which itself takes every record as it is.
class CheckSink {
  public:
    CheckSink(Bank& bank, OutputFormat format, const QuestionMap& map, const Selection& selection,
              const Console& console)
        : bank_(bank),
          format_(format),
          selection_(selection),
          console_(console),
          reader_(bank, std::nullopt, map, selection) {}

    // Returning {} goes on to the next record, whether this one was left out, tested or found
    // faulty; only a failed read of its texts ends the walk.
    Visit visit(std::uint32_t n) {
        const ItemReader::Pick pick = reader_.pick();
        if (pick == ItemReader::deleted) ++deleted_;
        // A deleted record left out is not checked at all.
        if (!selection_.deleted && reader_.is_deleted()) return {};
        item_.mark = reader_.mark();
        // The order matters: with every record taken, no mark is worth a note; a blank mark is
        // noted even when marks were chosen; an unknown mark is noted only when none were.
        if (selection_.all) {
            // every record is a question to check
        } else if (item_.mark == '\0' || item_.mark == ' ') {
            note(n, "the mark is blank, so the question is not used.");
            return {};
        } else if (selection_.marks.empty() && !is_known_mark(item_.mark)) {
            note(n, "the mark " + shown_byte(item_.mark) +
                        " is none of Y, T (used) or N, F (not used).");
            return {};
        }
        // A record that passes the mark tests but is not picked, such as one with a known "not
        // used" mark, is dropped without a note.
        if (pick != ItemReader::selected) return {};
        ++selected_;
        // The status travels out through the walk's end, where run_check reports it with the
        // record number.
        if (const TableStatus read = reader_.texts(item_); read != DBF_OK)
            return {Visit::failed, read};
        item_.record = n;
        const std::string problem =
            format_ == OutputFormat::text ? question_problem(item_) : item_problem(item_, format_);
        // An error does not end the tests: the same record can still add notes below.
        if (!problem.empty()) error(n, problem);
        // A text that was UTF-8, read in a one-byte page and stored again.
        for (int part = 0; part <= question_fields::kOptionCount; ++part) {
            // Part 0 is the stem and the rest are options, so part 2 is options[1] and is shown as
            // option b).
            const std::string& text =
                part == 0 ? item_.stem : item_.options[static_cast<std::size_t>(part - 1)];
            if (!is_valid_utf8(text)) continue;
            if (const std::string_view seen = misread_sequence(text); !seen.empty()) {
                note(n, std::string(part == 0 ? "the stem" : "option ") +
                            (part == 0 ? ""
                                       : std::string(1, static_cast<char>('a' + part - 1)) + ")") +
                            " looks mis-decoded: \"" + std::string(seen) +
                            "\" is UTF-8 read in another code page and stored again.");
                // One such note is enough for a record, however many of its texts look alike.
                break;
            }
        }
        // Empty stems stay out of the map, or each of them would be noted as a repeat of the
        // first.
        if (item_.stem.empty()) return {};
        // A hash seen before is only a candidate: the earlier record is read
        // again to compare the stems themselves.
        const auto [at, fresh] = stems_.try_emplace(text_hash(item_.stem), n);
        if (fresh) return {};
        // This must come last, as it moves the bank off record n. The earlier texts go into their
        // own item so that item_ is intact for the comparison, and a failure here only costs the
        // note.
        if (bank_.go(at->second) != DBF_OK || reader_.texts(earlier_) != DBF_OK) return {};
        if (earlier_.stem == item_.stem)
            note(n, "the same stem as record # " + std::to_string(at->second) + ".");
        return {};
    }

    std::uint64_t errors() const { return errors_; }
    std::uint64_t notes() const { return notes_; }
    std::uint32_t selected() const { return selected_; }
    std::uint64_t deleted() const { return deleted_; }

  private:
    void error(std::uint32_t n, const std::string& what) {
        ++errors_;
        console_.problem(record_line(n, what));
    }
    void note(std::uint32_t n, const std::string& what) {
        ++notes_;
        console_.problem(record_line(n, what));
    }

    Bank& bank_;
    OutputFormat format_;
    // Held by value, since run_check passes a temporary that is gone once the constructor returns.
    Selection selection_;
    const Console& console_;
    // Built with no code page, so the tests see the texts in the bank's own bytes.
    ItemReader reader_;
    Item item_;
    Item earlier_;
    // From a stem's hash to the first record that had it; later ones do not replace it, so copies
    // in records 9 and 12 of a stem from record 4 both name record 4.
    std::unordered_map<std::uint64_t, std::uint32_t> stems_;
    std::uint64_t errors_ = 0;
    std::uint64_t notes_ = 0;
    std::uint32_t selected_ = 0;
    std::uint64_t deleted_ = 0;
};

}  // namespace

int run_check(Bank& bank, const Options& options, const QuestionMap& map, const Console& console) {
    CheckSink sink(bank, options.format, map, selection_of(options), console);
    console.info("\n");
    const WalkEnd end = walk_bank_records(bank, sink);
    if (end.reason == WalkEnd::read_failed) {
        report_read_failure(console, bank, end.record, end.status);
        bank.close();
        return 1;
    }
    // Taken before the bank is closed; the sink's counts are its own and can be read afterwards.
    const std::uint32_t record_count = bank.record_count();
    bank.close();
    std::string count = "\nChecked " + std::to_string(record_count) + " records, " +
                        std::to_string(sink.selected()) + " of them selected: ";
    const auto counted = [](std::uint64_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    if (sink.errors() == 0 && sink.notes() == 0)
        count += "nothing to report.\n";
    else
        count += counted(sink.errors(), "error") + ", " + counted(sink.notes(), "note") + ".\n";
    console.info(count);
    print_deleted(console, sink.deleted());
    // Errors alone give 1; notes give 1 only with strict, so a run with two notes and no errors
    // ends with 0 otherwise.
    return sink.errors() > 0 || (options.strict && sink.notes() > 0) ? 1 : 0;
}
