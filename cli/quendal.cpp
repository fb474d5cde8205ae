#include "quendal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/codepage.h"
#include "forms/forms.h"
#include "model/item.h"
#include "formats/item_check.h"
#include "formats/item_layout.h"
#include "model/item_reader.h"
#include "formats/item_writer.h"
#include "cli/options.h"
#include "walk/output_file.h"
#include "model/question_fields.h"
#include "cli/usage.h"
#include "walk/walk.h"
#include "table/dbf_table.h"

namespace {

constexpr const char* kBanner[] = {
    "   \n       --------------------------------------------------------- ",
    "   \n       |               QUENDAL                                 | ",
    kBannerVersionLine,
    "   \n       --------------------------------------------------------- \n",
    "   \n       quendal turns a dBASE III question bank into test items.",
    "   \n       It is free software, released under the MIT licence:",
    "   \n       you may use, copy, change and share it freely.",
    "   \n       It comes with no warranty of any kind.\n",
    "   \n       ---------------------------------------------------------  ",
    "   \n       |                                                       |  ",
    "   \n       |       This program reads a DBASE3 or DBASE3+ file.    |  ",
    "   \n       |       Output is a file of formatted multiple choice   | ",
    "   \n       |       items which can be edited on a word processor.  |  ",
    "   \n       |       To run the program type the program name        |  ",
    "   \n       |       the input dbase file and the output file        |  ",
    "   \n       |       as in this example:                             |  ",
    "   \n       |                                                       |  ",
    "   \n       |                quendal myitems.dbf b:out1             |   ",
    "   \n       |                                                       |  ",
    "   \n       --------------------------------------------------------- \n",
};

void print_usage() {
    std::fputs("\nYou made an error in calling the program.\n", stdout);
    std::fputs("Should be QUENDAL myinput.dbf myoutput.\n", stdout);
    std::fputs("Incorrect or non-existent file could also cause this.\n", stdout);
}

}  // namespace

void report_table_error(int code, const char* name) {
    std::fputs("\nError opening file: ", stdout);
    switch (code) {
        case DBF_CANT_OPEN:
            std::printf("Can not open file %s.\n", name);
            break;
        case DBF_NO_MEMORY:
            std::fputs("Not enough memory.\n", stdout);
            break;
        case DBF_NOT_DBASE:
            std::printf("File %s is not a dBASE III file.\n", name);
            break;
        default:
            break;
    }
}

namespace {

// FNV-1a: the check keeps a stem's hash, not the stem, for every record.
std::uint64_t text_hash(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

bool is_known_mark(char mark) {
    return question_fields::is_selected(mark) || mark == 'N' || mark == 'n' || mark == 'F' ||
           mark == 'f';
}

// --check: every question of the table checked, nothing written. The checks
// are those of the chosen format, or of any multiple-choice export for the
// text format, which itself takes every record as it is.
int run_check(DbfTable& table, const Options& options) {
    const OutputFormat format =
        options.format == OutputFormat::text ? OutputFormat::csv : options.format;
    ItemReader reader(table);
    Item item;
    Item earlier;
    std::unordered_map<std::uint64_t, std::uint32_t> stems;
    std::uint64_t findings = 0;
    std::uint32_t selected = 0;
    const auto finding = [&](std::uint32_t n, const std::string& what) {
        ++findings;
        std::printf("Record # %lu: %s\n", static_cast<unsigned long>(n), what.c_str());
    };
    std::fputs("\n", stdout);
    const std::uint32_t record_count = dbf_record_count(table);
    for (std::uint64_t record = 1; record <= record_count; ++record) {
        const auto n = static_cast<std::uint32_t>(record);
        if (dbf_goto(table, n) != DBF_OK) {
            report_read_failure(table, n, DBF_READ_FAULT);
            dbf_close(table);
            return 1;
        }
        item.mark = reader.mark();
        if (item.mark == '\0' || item.mark == ' ') {
            finding(n, "the mark is blank, so the question is not used.");
            continue;
        }
        if (!is_known_mark(item.mark)) {
            finding(n, "the mark " + shown_byte(item.mark) +
                           " is none of Y, T (used) or N, F (not used).");
            continue;
        }
        if (!question_fields::is_selected(item.mark)) continue;
        ++selected;
        if (const TableStatus read = reader.texts(item); read != DBF_OK) {
            report_read_failure(table, n, read);
            dbf_close(table);
            return 1;
        }
        item.record = n;
        if (const std::string problem = item_problem(item, format); !problem.empty())
            finding(n, problem);
        if (item.stem.empty()) continue;
        // A hash seen before is only a candidate: the earlier record is read
        // again to compare the stems themselves.
        const auto [at, fresh] = stems.try_emplace(text_hash(item.stem), n);
        if (fresh) continue;
        if (dbf_goto(table, at->second) != DBF_OK || reader.texts(earlier) != DBF_OK) continue;
        if (earlier.stem == item.stem)
            finding(n, "the same stem as record # " + std::to_string(at->second) + ".");
    }
    dbf_close(table);
    std::printf("\nChecked %lu records, %lu of them selected: ",
                static_cast<unsigned long>(record_count), static_cast<unsigned long>(selected));
    if (findings == 0) {
        std::fputs("nothing to report.\n", stdout);
        return 0;
    }
    std::printf("%llu finding%s.\n", static_cast<unsigned long long>(findings),
                findings == 1 ? "" : "s");
    return 1;
}

// The code page the texts are converted from, and why: nothing when the
// texts are to keep the table's bytes (the text format with no --encoding).
struct CodePageChoice {
    std::optional<CodePage> page;
    std::string why;
    // UTF-8 only because nothing else was named: the first text that is not
    // UTF-8 makes it cp437.
    bool guessed = false;
};

// True when every stem and option text of the selected records is valid
// UTF-8 (plain ASCII is), the same texts a run writes and so watches. The
// walk stops at the first that is not.
bool all_texts_utf8(DbfTable& table) {
    ItemReader reader(table);
    for (std::uint64_t record = 1; record <= dbf_record_count(table); ++record) {
        if (dbf_goto(table, static_cast<std::uint32_t>(record)) != DBF_OK) return false;
        if (!question_fields::is_selected(reader.mark())) continue;
        if (!reader.texts_are_utf8()) return false;
    }
    return true;
}

char hex_digit(unsigned v) {
    return "0123456789ABCDEF"[v & 15];
}

std::string hex_byte(std::uint8_t b) {
    return std::string("0x") + hex_digit(b >> 4) + hex_digit(b);
}

// --encoding=auto: a .cpg file beside the table, then the table's language
// driver byte, then UTF-8 when every text is valid UTF-8, else cp437. What
// was found but could not be used is said on the way.
// With scan, the table is read once to settle UTF-8 or cp437 now; without,
// the choice is UTF-8, guessed.
CodePageChoice choose_code_page(const Options& options, DbfTable& table, bool scan) {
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
    const bool utf8 = !scan || all_texts_utf8(table);
    choice.guessed = !scan;
    choice.page = utf8 ? CodePage::utf8 : CodePage::cp437;
    choice.why = utf8 ? "every text of the questions is valid UTF-8"
                      : "no code page is named and the texts are not UTF-8";
    if (!passed.empty()) choice.why = passed + "; " + choice.why;
    return choice;
}

void print_code_page(const CodePageChoice& choice) {
    std::printf("\nCode page: %s, %s.\n", std::string(code_page_name(*choice.page)).c_str(),
                choice.why.c_str());
}

// Opens the table named on the command line; reports a failure.
bool open_input(const std::string& name, DbfTable& table) {
    std::string path = name;
    if (path.find('.') == std::string::npos) path += ".DBF";
    const TableStatus opened = dbf_open(table, path);
    if (opened == DBF_OK) return true;
    report_table_error(opened, path.c_str());
    return false;
}

}  // namespace

int quendal_main(int argc, char** argv) {
    // Alone on the command line, and before the banner: a text to read or
    // to parse, not a run.
    if (argc == 2) {
        const std::string_view only = argv[1];
        if (only == "--help" || only == "-h") {
            print_help(stdout);
            return 0;
        }
        if (only == "--version") {
            print_version(stdout);
            return 0;
        }
    }
    for (const char* line : kBanner) std::fputs(line, stdout);
    Options options;
    std::string option_error;
    if (!parse_options(argc, argv, options, option_error)) {
        std::fputs(("\n" + option_error).c_str(), stdout);
        return 1;
    }
    if (const std::string forms_error = forms_option_error(options); !forms_error.empty()) {
        std::fputs(("\n" + forms_error).c_str(), stdout);
        return 1;
    }
    const std::vector<std::string>& args = options.arguments;
    if (args.size() < (options.check ? 1u : 2u)) {
        print_usage();
        return 1;
    }

    DbfTable table;
    if (!open_input(args[0], table)) return 1;
    if (options.check) return run_check(table, options);

    const std::string& output_name = args[1];
    if (is_input_file(table, output_name)) {
        std::fputs("\nError opening file: ", stdout);
        std::printf("Output file %s is the input file.\n", output_name.c_str());
        dbf_close(table);
        return 1;
    }
    WriteSettings settings;
    settings.key = args.size() > 2 && (args[2][0] == 'k' || args[2][0] == 'K');
    settings.shuffle_answers = options.shuffle_answers;
    settings.table_path = dbf_path(table);
    if (options.forms > 0) {
        // The forms read the table in several passes: the code page is
        // settled first.
        const CodePageChoice code_page = choose_code_page(options, table, true);
        settings.utf8 = code_page.page.has_value();
        if (code_page.page) print_code_page(code_page);
        const int status = run_forms(table, options, settings, code_page.page, output_name);
        dbf_close(table);
        return status;
    }
    Output out;
    out.stream = std::fopen(output_name.c_str(), "w");
    if (out.stream == nullptr) {
        report_table_error(DBF_CANT_OPEN, output_name.c_str());
        dbf_close(table);
        return 1;
    }
    // A guessed UTF-8 is found out as the run goes and the output then
    // starts again, which only a regular file can do; any other output (a
    // pipe, a device) has the table read once first to settle it.
    struct stat output_stat {};
    const bool regular =
        ::fstat(::fileno(out.stream), &output_stat) == 0 && S_ISREG(output_stat.st_mode);
    CodePageChoice code_page = choose_code_page(options, table, !regular);
    settings.utf8 = code_page.page.has_value();
    if (code_page.page && !code_page.guessed) print_code_page(code_page);
    WalkSettings walk_settings;
    walk_settings.format = options.format;
    walk_settings.write = settings;
    walk_settings.page = code_page.page;
    walk_settings.guessed_utf8 = code_page.guessed;
    const ParallelPlan plan = parallel_plan(table, options.workers);
    Walk walk = walk_table(table, walk_settings, plan, out);
    if (walk.outcome == Walk::not_utf8) {
        // A text that is not UTF-8 after all: the table is a DOS one. The
        // output starts again; nothing of the first try has been printed.
        code_page.page = CodePage::cp437;
        code_page.why = "no code page is named and the texts are not UTF-8";
        code_page.guessed = false;
        print_code_page(code_page);
        const bool restarted = std::fflush(out.stream) == 0 &&
                               ::ftruncate(::fileno(out.stream), 0) == 0 &&
                               std::fseek(out.stream, 0, SEEK_SET) == 0;
        out.buffer.clear();
        if (!restarted) out.failed = true;
        walk_settings.page = code_page.page;
        walk_settings.guessed_utf8 = false;
        walk = walk_table(table, walk_settings, plan, out);
    }
    if (code_page.guessed) print_code_page(code_page);
    std::fputs(walk.notes.c_str(), stdout);
    if (walk.outcome == Walk::failed) {
        out.finish();
        std::fputs(walk.failure.c_str(), stdout);
        dbf_close(table);
        return 1;
    }
    dbf_close(table);
    if (!out.finish()) {
        std::printf("\nError writing file: Can not write file %s.\n", output_name.c_str());
        return 1;
    }
    if (options.format != OutputFormat::text) {
        const auto plural = [](std::uint64_t n) { return n == 1 ? "" : "s"; };
        std::printf("\n%ld item%s written, %llu left out.\n", static_cast<long>(walk.written),
                    plural(static_cast<std::uint64_t>(walk.written)),
                    static_cast<unsigned long long>(walk.left_out));
        if (walk.stats.replaced_controls > 0)
            std::printf("%zu character%s that XML cannot hold %s replaced by U+FFFD.\n",
                        walk.stats.replaced_controls, plural(walk.stats.replaced_controls),
                        walk.stats.replaced_controls == 1 ? "was" : "were");
        if (walk.stats.line_breaks > 0)
            std::printf("%zu line break%s inside texts %s written as blanks.\n",
                        walk.stats.line_breaks, plural(walk.stats.line_breaks),
                        walk.stats.line_breaks == 1 ? "was" : "were");
    }
    std::fputs("\n\n       ===>   Program is ended.  If successful, output is on", stdout);
    std::printf("  \n              file %s  \n\n", output_name.c_str());
    return walk.left_out > 0 ? 1 : 0;
}
