#include "cli/code_page.h"

#include <cstdio>

#include "model/item_reader.h"
#include "model/question_fields.h"
#include "walk/walk.h"

namespace {

// Ends the walk at the first selected record whose texts are not all valid
// UTF-8 (plain ASCII is), the same texts a run writes and so watches.
struct Utf8Scan {
    ItemReader reader;
    Visit visit(std::uint32_t) {
        if (reader.pick() != ItemReader::selected || reader.texts_are_utf8()) return {};
        return {Visit::stop};
    }
};

// True when every stem and option text of the selected records is valid
// UTF-8; a record that cannot be read counts as not UTF-8.
bool all_texts_utf8(DbfTable& table, const QuestionMap& map, const Selection& selection) {
    Utf8Scan scan{ItemReader(table, std::nullopt, map, selection)};
    return walk_table_records(table, scan).reason == WalkEnd::done;
}

char hex_digit(unsigned v) {
    return "0123456789ABCDEF"[v & 15];
}

std::string hex_byte(std::uint8_t b) {
    return std::string("0x") + hex_digit(b >> 4) + hex_digit(b);
}

}  // namespace

CodePageChoice choose_code_page(const Options& options, DbfTable& table, bool scan,
                                const QuestionMap& map, const Selection& selection) {
    CodePageChoice choice;
    std::string wanted = options.encoding;
    if (wanted.empty()) {
        if (options.format == OutputFormat::text) return choice;
        wanted = "auto";
    }
    if (wanted != "auto") {
        choice.page = code_page_by_name(wanted);
        choice.why = "as asked";
        return choice;
    }
    const CpgLookup cpg = find_cpg(dbf_path(table));
    if (cpg.status == CpgLookup::named) {
        choice.page = cpg.code_page;
        choice.why = "named by " + cpg.path;
        return choice;
    }
    std::string passed;
    if (cpg.status != CpgLookup::none)
        passed = cpg.path + (cpg.status == CpgLookup::unknown_name ? " names no code page read here"
                                                                   : " cannot be read");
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
    const bool utf8 = !scan || all_texts_utf8(table, map, selection);
    choice.guessed = !scan;
    choice.page = utf8 ? CodePage::utf8 : CodePage::cp437;
    choice.why = utf8 ? "every text of the questions is valid UTF-8"
                      : "no code page is named and the texts are not UTF-8";
    if (!passed.empty()) choice.why = passed + "; " + choice.why;
    return choice;
}

void print_code_page(const Console& console, const CodePageChoice& choice) {
    console.info("\nCode page: " + std::string(code_page_name(*choice.page)) + ", " + choice.why +
                 ".\n");
}
