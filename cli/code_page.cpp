/*
 * Settles which code page a run converts its texts from, and words the reason for the console. The
 * sources are tried from the most explicit to the least, and the first that names a page wins;
 * only when none does are the texts themselves looked at, by walking the bank. One walk asks
 * whether the selected texts are all UTF-8, and a second, made only if they are not, feeds them to
 * a guesser. Both read the texts unconverted, since the page is what is being looked for.
 */
#include "cli/code_page.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "model/item_reader.h"
#include "model/question_fields.h"
#include "text/guess.h"
#include "walk/walk.h"

namespace {

// Ends the walk at the first selected record whose texts are not all valid
// UTF-8 (plain ASCII is), the same texts a run writes and so watches.
struct Utf8Scan {
    ItemReader reader;
    Visit visit(std::uint32_t) {
        // Records that are not selected never stop the walk, so stray bytes in them have no say in
        // the page.
        if (reader.pick() != ItemReader::selected || reader.texts_are_utf8()) return {};
        return {Visit::stop};
    }
};

// True when every stem and option text of the selected records is valid
// UTF-8; a record that cannot be read counts as not UTF-8.
bool all_texts_utf8(Bank& bank, const QuestionMap& map, const Selection& selection) {
    Utf8Scan scan{ItemReader(bank, std::nullopt, map, selection)};
    // Only a walk that got to the end counts: a stop by the scan and a failed read both end it for
    // another reason. With no selected record the answer is true.
    return walk_bank_records(bank, scan).reason == WalkEnd::done;
}

char hex_digit(unsigned v) {
    return "0123456789ABCDEF"[v & 15];
}

// High half first, always two digits: 27 gives 0x1B and 3 gives 0x03.
std::string hex_byte(std::uint8_t b) {
    return std::string("0x") + hex_digit(b >> 4) + hex_digit(b);
}

// Every stem and option text of the selected records, in the table's bytes.
struct GuessScan {
    ItemReader reader;
    CodePageGuesser guesser;
    Item item;
    // A record whose texts cannot be read is passed over, as a guess can do without it. The record
    // number goes in with each text so that doubtful ones can be listed by number, and the walk
    // stops early once the guesser has enough.
    Visit visit(std::uint32_t n) {
        if (reader.pick() != ItemReader::selected) return {};
        if (reader.texts(item) != DBF_OK) return {};
        guesser.add(item.stem, n);
        for (const std::string& option : item.options) guesser.add(option, n);
        return guesser.has_enough() ? Visit{Visit::stop} : Visit{};
    }
};

// Words a list for a sentence: 3 alone gives "3", 3 and 7 give "3 and 7", and 3, 7 and 9 give "3,
// 7 and 9". An empty list gives an empty string.
std::string record_list(const std::vector<std::uint32_t>& records) {
    std::string list;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) list += i + 1 == records.size() ? " and " : ", ";
        list += std::to_string(records[i]);
    }
    return list;
}

}  // namespace

void guess_from_texts(Bank& bank, const QuestionMap& map, const Selection& selection,
                      CodePageChoice& choice) {
    auto scan = std::make_unique<GuessScan>(
        GuessScan{ItemReader(bank, std::nullopt, map, selection), CodePageGuesser(), Item()});
    // How the walk ended is not looked at: the guess rests on the texts added by then.
    walk_bank_records(bank, *scan);
    const CodePageGuess guess = scan->guesser.guess();
    choice.page = guess.page;
    // The flag stands for UTF-8 taken without reading the texts; here they have been read, so the
    // page is settled.
    choice.guessed = false;
    const std::string name(code_page_name(guess.page));
    std::string how;
    if (!guess.fits) {
        how = "the least bad guess";
    } else if (guess.alike) {
        how = std::string(code_page_name(*guess.alike)) +
              " reads them alike, so the output is the same either way";
    } else {
        // Adding 0.5 before the cast rounds to the nearest whole percent: 0.876 becomes 88.1 and
        // is shown as 88%.
        how = "sure at " + std::to_string(static_cast<int>(guess.sureness * 100 + 0.5)) + "%";
    }
    choice.why =
        "guessed from the texts, as no code page is named and they are not UTF-8 (" + how + ")";
    // Only a rival that reads the texts differently is worth a warning. The limit is strict: a
    // sureness of 0.24 warns, 0.25 does not.
    if (guess.fits && guess.rival && guess.sureness < 0.25) {
        choice.warning = "Warning: " + name + " and " + std::string(code_page_name(*guess.rival)) +
                         " fit these texts about equally and read them differently: if the "
                         "output is wrong, give the table's code page with --encoding=NAME.\n";
    }
    // A page that fits on the whole can still have doubtful records, so this warning is appended
    // and may follow the one about a rival.
    if (!guess.fits || !guess.doubtful_records.empty()) {
        const std::size_t shown = guess.doubtful_records.size();
        choice.warning += "Warning: the texts of record" + std::string(shown == 1 ? " " : "s ") +
                          record_list(guess.doubtful_records) + " do not read as running text in " +
                          name + ": give the table's code page with --encoding=NAME.\n";
        if (shown == 0)
            choice.warning +=
                "Warning: the texts do not read as running text in any code page "
                "here: give the table's code page with --encoding=NAME.\n";
    }
}

CodePageChoice choose_code_page(const Options& options, Bank& bank, bool scan,
                                const QuestionMap& map, const Selection& selection) {
    CodePageChoice choice;
    std::string wanted = options.encoding;
    if (wanted.empty()) {
        // Leaving page empty here means the texts keep the table's bytes. A CSV bank has no table
        // and goes on to auto.
        if (options.format == OutputFormat::text && bank.table() != nullptr) return choice;
        wanted = "auto";
    }
    if (wanted != "auto") {
        // A page asked for by name is taken without a look at the texts or at what the table says
        // of itself.
        choice.page = code_page_by_name(wanted);
        choice.why = "as asked";
        return choice;
    }
    // The scan argument has no say in this branch. Past it, the bank is known to have a table.
    if (bank.table() == nullptr) {
        // A CSV file is in memory: it is read at once, whatever the output.
        if (all_texts_utf8(bank, map, selection)) {
            choice.page = CodePage::utf8;
            choice.why = "every text of the questions is valid UTF-8";
        } else {
            guess_from_texts(bank, map, selection, choice);
        }
        return choice;
    }
    DbfTable& table = *bank.table();
    const CpgLookup cpg = find_cpg(dbf_path(table));
    if (cpg.status == CpgLookup::named) {
        choice.page = cpg.code_page;
        choice.why = "named by " + cpg.path;
        return choice;
    }
    // Collects what was found but could not be used, to be put before the final reason.
    std::string passed;
    if (cpg.status != CpgLookup::none)
        passed = cpg.path + (cpg.status == CpgLookup::unknown_name ? " names no code page read here"
                                                                   : " cannot be read");
    // A zero driver byte is taken as naming nothing, so it is not mentioned as a failed source.
    if (dbf_language_driver(table) != 0) {
        if (const auto page = code_page_from_language_driver(dbf_language_driver(table))) {
            choice.page = page;
            choice.why =
                "named by the table's language driver byte " + hex_byte(dbf_language_driver(table));
            return choice;
        }
        if (!passed.empty()) passed += "; ";
        passed += "the language driver byte " + hex_byte(dbf_language_driver(table)) +
                  " names no code page read here";
    }
    // Without scan the test short-circuits: no record is read, UTF-8 is assumed and guessed is set
    // so that the choice can still change later.
    const bool utf8 = !scan || all_texts_utf8(bank, map, selection);
    choice.guessed = !scan;
    choice.page = CodePage::utf8;
    choice.why = "every text of the questions is valid UTF-8";
    // Runs after the UTF-8 values are filled in because it overwrites page, guessed and why.
    if (!utf8) guess_from_texts(bank, map, selection, choice);
    if (!passed.empty()) choice.why = passed + "; " + choice.why;
    return choice;
}

// The choice must hold a page, as it is dereferenced unchecked; choose_code_page can return one
// without. The page line obeys --quiet, while the warning is shown regardless.
void print_code_page(const Console& console, const CodePageChoice& choice) {
    console.info("\nCode page: " + std::string(code_page_name(*choice.page)) + ", " + choice.why +
                 ".\n");
    if (!choice.warning.empty()) console.problem(choice.warning);
}

// With no page there is nothing to convert, so the answer is false. True means the error has
// already been written and the caller need only end the run.
bool report_unconvertible(const Console& console, const Bank& bank, const CodePageChoice& choice) {
    if (!choice.page || code_page_converts(*choice.page)) return false;
    console.problem("\nError converting texts: the C library has no iconv converter for " +
                    std::string(code_page_name(*choice.page)) + ", the " +
                    (bank.csv() != nullptr ? "file" : "table") + "'s code page.\n");
    return true;
}
