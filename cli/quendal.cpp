#include "cli/quendal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cli/check.h"
#include "cli/code_page.h"
#include "cli/console.h"
#include "cli/dbf_output.h"
#include "cli/options.h"
#include "cli/questions.h"
#include "cli/score_main.h"
#include "cli/usage.h"
#include "formats/item_check.h"
#include "forms/forms.h"
#include "model/item_reader.h"
#include "model/question_fields.h"
#include "table/dbf_names.h"
#include "table/dbf_table.h"
#include "walk/output_file.h"
#include "walk/walk.h"

namespace {

// A Moodle XML run that would write no question writes no file. A table
// of which no record is selected is refused before, with its own message.
constexpr const char* kNoItemLeftOut =
    "\nNo item is written: every selected question was left out.\n";

// Opens the table named on the command line; reports a failure.
bool open_input(const Console& console, const std::string& name, DbfTable& table) {
    // A name without an extension is completed as a DOS user's command
    // always was: items.DBF, or items.dbf where that is the file there.
    std::string path;
    if (dbf_complete_name(name, path) != DBF_OK) path = name + ".DBF";
    const TableStatus opened = dbf_open(table, path);
    if (opened == DBF_OK) return true;
    report_table_error(console, opened, path.c_str(),
                       opened == DBF_CANT_OPEN ? open_failure(path) : std::string());
    return false;
}

// Reads the CSV file named on the command line; reports a failure.
bool open_csv(const Console& console, const std::string& name, CsvBank& csv) {
    CsvProblem problem;
    switch (csv_open(csv, name, problem)) {
        case CsvStatus::ok:
            return true;
        case CsvStatus::cant_open:
            // In the system's words, as for a table.
            report_table_error(console, DBF_CANT_OPEN, name.c_str(), open_failure(name));
            return false;
        case CsvStatus::no_memory:
            report_table_error(console, DBF_NO_MEMORY, name.c_str());
            return false;
        case CsvStatus::malformed:
            break;
    }
    console.problem("\nError reading file: " + name + ", line " + std::to_string(problem.line) +
                    ": " + problem.what + ".\n");
    return false;
}

bool reads_csv(const Options& options, const std::string& name) {
    return options.input == InputKind::csv ||
           (options.input == InputKind::by_name && is_csv_name(name));
}

// The table's file name without its folder and extension: the page's title
// when --title is not given.
std::string table_name(std::string_view path) {
    return std::string(dbf_stem(dbf_file_name(path)));
}

// Characters a format could not hold and wrote as U+FFFD.
void print_replaced(const Console& console, OutputFormat format, std::size_t replaced) {
    if (replaced == 0) return;
    console.problem(std::to_string(replaced) + " character" + (replaced == 1 ? "" : "s") +
                    " that " + (format == OutputFormat::html ? "HTML" : "XML") + " cannot hold " +
                    (replaced == 1 ? "was" : "were") + " replaced by U+FFFD.\n");
}

// "3 bytes of records 4 and 9 could not be read as cp1252 and became
// U+FFFD."
void print_replaced_bytes(const Console& console, CodePage page, const TextsReplaced& replaced) {
    if (replaced.bytes == 0) return;
    std::string records;
    for (std::size_t i = 0; i < replaced.first.size(); ++i) {
        if (i > 0)
            records += i + 1 == replaced.first.size() && replaced.records == replaced.first.size()
                           ? " and "
                           : ", ";
        records += std::to_string(replaced.first[i]);
    }
    if (replaced.records > replaced.first.size())
        records += " and " + std::to_string(replaced.records - replaced.first.size()) + " more";
    std::string line = "\n";
    line += std::to_string(replaced.bytes);
    line += replaced.bytes == 1 ? " byte of record" : " bytes of record";
    line += replaced.records == 1 ? " " : "s ";
    line += records;
    line += " could not be read as ";
    line += code_page_name(page);
    line += " and became U+FFFD.\n";
    console.problem(line);
}

// The console of a run with --forms.
int report_forms(const Console& console, const FormsRun& run, OutputFormat format) {
    if (run.seed_drawn && run.failure != FormsRun::no_item)
        console.info("\nSeed " + std::to_string(run.seed) + " drawn for the forms: --seed=" +
                     std::to_string(run.seed) + " makes them again.\n");
    console.problem(run.notes);
    switch (run.failure) {
        case FormsRun::none:
            break;
        case FormsRun::output_is_input:
            console.problem("\nError opening file: Output file " + run.file +
                            " is the input file.\n");
            return 1;
        case FormsRun::cannot_open:
            console.problem("\nError opening file: Can not open file " + run.file +
                            console.because(run.error) + ".\n");
            return 1;
        case FormsRun::same_file:
            console.problem("\nError opening file: Output files " + run.file + " and " +
                            run.other_file + " are the same file.\n");
            return 1;
        case FormsRun::cannot_write:
            console.problem("\nError writing file: Can not write file " + run.file +
                            console.because(run.error) + ".\n");
            return 1;
        case FormsRun::read_failed:
            return 1;  // worded by the caller, which has the table
        case FormsRun::no_item:
            console.problem(kNoItemLeftOut);
            return 1;
    }
    std::string counts = "\n";
    counts += std::to_string(run.items) + " items in each form, " + std::to_string(run.left_out) +
              " left out.\n";
    console.info(counts);
    print_replaced(console, format, run.stats.replaced_controls);
    print_deleted(console, run.deleted);
    std::string end = "\n\n       ===>   Program is ended.  If successful, output is on";
    for (const std::string& file : run.files) end += "  \n              file " + file;
    console.info(end + "  \n\n");
    return run.left_out == 0 ? 0 : 1;
}

// Ends the walk at the first record a run would write as an item.
class FirstItem {
  public:
    FirstItem(Bank& bank, const WalkSettings& settings)
        : settings_(settings), reader_(bank, settings.page, settings.map, settings.selection) {}

    Visit visit(std::uint32_t n) {
        if (reader_.pick() != ItemReader::selected) return {};
        item_.mark = reader_.mark();
        if (const TableStatus read = reader_.texts(item_); read != DBF_OK)
            return {Visit::failed, read};
        item_.record = n;
        if (!item_problem(item_, settings_.format).empty()) return {};
        return {Visit::stop};
    }

  private:
    const WalkSettings& settings_;
    ItemReader reader_;
    Item item_;
};

// How the walk would go up to its first item: failing before it
// (read_failed), ending without one (done), or reaching it (stopped).
WalkEnd::Reason walk_to_first_item(Bank& bank, const WalkSettings& settings) {
    FirstItem sink(bank, settings);
    return walk_bank_records(bank, sink).reason;
}

// Whether OUTPUT could be opened for writing, tried without changing it: an
// existing file is opened without emptying it, a new one is made and taken
// away again. Sets errno when it cannot.
bool could_open_output(const std::string& name) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(name.c_str());
        return true;
    }
    if (errno != EEXIST) return false;
    fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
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
    Options options;
    std::string option_error;
    const bool parsed = parse_options(argc, argv, options, option_error);
    // With --quiet or OUTPUT "-" the console is a Unix tool's: standard
    // error, and the system's reason for what failed; else as it always was.
    const bool to_stdout = writes_to_stdout(options);
    const Console console =
        options.quiet || to_stdout ? Console(stderr, options.quiet, true) : Console();
    print_banner(console);
    if (!parsed) {
        console.problem("\n" + option_error);
        return 1;
    }
    if (!options.score.empty()) return run_score(options);
    if (const std::string conflict = option_conflict(options); !conflict.empty()) {
        console.problem("\n" + conflict);
        return 1;
    }
    const std::vector<std::string>& args = options.arguments;
    if (args.size() < (options.check || options.info ? 1u : 2u)) {
        print_usage(console);
        return 1;
    }

    DbfTable table;
    CsvBank csv;
    std::optional<Bank> input;
    if (reads_csv(options, args[0])) {
        if (!open_csv(console, args[0], csv)) return 1;
        input.emplace(csv, args[0]);
    } else {
        if (!open_input(console, args[0], table)) return 1;
        input.emplace(table);
    }
    Bank& bank = *input;
    QuestionMap map;
    std::string map_error;
    if (!map_question_fields(bank, options, map, map_error)) {
        console.problem("\n" + map_error);
        bank.close();
        return 1;
    }
    Selection selection = selection_of(options);
    // A CSV file without a mark column holds only questions to use.
    if (bank.csv() != nullptr && map.of(6) == 0) selection.all = true;
    if (options.info) {
        // As the exports, the forms and --check take them.
        Selection taken = selection;
        taken.deleted = options.include_deleted;
        const int status = print_table_info(bank, options, map, taken);
        bank.close();
        return status;
    }
    // With an option, or from a CSV file, a bank that cannot hold
    // questions, or one of which no record is taken, is said to be so
    // before anything is written.
    if (options.given > 0 || bank.csv() != nullptr) {
        std::string problem = question_shape_problem(bank, map);
        if (problem.empty()) problem = no_selection_problem(bank, map, selection);
        if (!problem.empty()) {
            console.problem("\n" + problem + "\n");
            bank.close();
            return 1;
        }
    }
    if (options.check) return run_check(bank, options, map, console);

    const std::string& output_name = args[1];
    if (!to_stdout && is_input_file(bank, output_name)) {
        console.problem("\nError opening file: Output file " + output_name +
                        " is the input file.\n");
        bank.close();
        return 1;
    }
    // --format=dbf: a table, gathered whole and written after the walk.
    const bool table_output = writes_table(options.format);
    std::vector<Item> table_items;
    if (table_output) {
        if (const std::string clash = dbf_output_clash(bank, output_name); !clash.empty()) {
            console.problem("\nError opening file: Output file " + clash + " is the input file.\n");
            bank.close();
            return 1;
        }
        if (const char* sibling = dbf_output_own_sibling(output_name); sibling != nullptr) {
            console.problem("\nError opening file: Output file " + output_name +
                            " would be its own " + sibling + ".\n");
            bank.close();
            return 1;
        }
    }
    WriteSettings settings;
    settings.key = args.size() > 2 && (args[2][0] == 'k' || args[2][0] == 'K');
    settings.shuffle_answers = options.shuffle_answers;
    settings.category = options.category;
    settings.table_path = bank.path();
    const std::string title =
        options.title.empty() ? table_name(settings.table_path) : options.title;
    settings.title = title;
    if (options.forms > 0) {
        // The forms read the table in several passes: the code page is
        // settled first.
        const CodePageChoice code_page = choose_code_page(options, bank, true, map, selection);
        if (report_unconvertible(console, bank, code_page)) {
            bank.close();
            return 1;
        }
        settings.utf8 = code_page.page.has_value();
        if (code_page.page) print_code_page(console, code_page);
        FormsSettings forms;
        forms.forms = options.forms;
        forms.format = options.format;
        forms.write = settings;
        forms.page = code_page.page;
        forms.seed = options.seed;
        forms.shuffle = options.shuffle.value_or(ShuffleWhat::both);
        forms.map = map;
        forms.selection = selection;
        const FormsRun run = write_forms(bank, forms, output_name);
        const int status = report_forms(console, run, options.format);
        if (run.failure == FormsRun::read_failed)
            report_read_failure(console, bank, run.record, run.status);
        bank.close();
        return status;
    }
    // A guessed UTF-8 is found out as the run goes and the output then
    // starts again, which only a regular file can do; any other output (a
    // pipe, a device, standard output whatever it is) has the table read
    // once first to settle it. A name not there yet becomes a regular file.
    struct stat output_stat {};
    const bool regular = !to_stdout && (::stat(output_name.c_str(), &output_stat) != 0 ||
                                        S_ISREG(output_stat.st_mode));
    CodePageChoice code_page = choose_code_page(options, bank, !regular, map, selection);
    if (report_unconvertible(console, bank, code_page)) {
        bank.close();
        return 1;
    }
    settings.utf8 = code_page.page.has_value();
    WalkSettings walk_settings;
    walk_settings.format = options.format;
    walk_settings.write = settings;
    walk_settings.page = code_page.page;
    walk_settings.guessed_utf8 = code_page.guessed;
    walk_settings.notes = [&console](std::string_view lines) { console.problem(lines); };
    walk_settings.map = map;
    walk_settings.selection = selection;

    // A run that would fail before its first item walks into nothing, for
    // the same messages, and leaves OUTPUT as it was; so does a Moodle XML
    // run without an item, as Moodle imports no quiz without a question.
    const WalkEnd::Reason first_item = walk_to_first_item(bank, walk_settings);
    const bool no_item = first_item == WalkEnd::done && options.format == OutputFormat::moodle_xml;
    const bool keep_output = first_item == WalkEnd::read_failed || no_item || table_output;
    Output out;
    if (keep_output) {
        if (!to_stdout && !could_open_output(output_name)) {
            report_table_error(console, DBF_CANT_OPEN, output_name.c_str(), std::strerror(errno));
            bank.close();
            return 1;
        }
        out.stream = std::fopen("/dev/null", "w");
        if (out.stream == nullptr) out.stream = std::tmpfile();
    } else {
        out.stream = to_stdout ? stdout : std::fopen(output_name.c_str(), "w");
    }
    if (out.stream == nullptr) {
        const int error = errno;
        report_table_error(console, DBF_CANT_OPEN, output_name.c_str(),
                           error == 0 ? "" : std::strerror(error));
        bank.close();
        return 1;
    }
    if (code_page.page && !code_page.guessed) print_code_page(console, code_page);
    const ParallelPlan plan = parallel_plan(bank, options.workers, map);
    errno = 0;
    const auto walk_run = [&] {
        return table_output ? collect_items(bank, walk_settings, table_items)
                            : walk_table(bank, walk_settings, plan, out);
    };
    Walk walk = walk_run();
    if (walk.outcome == Walk::not_utf8) {
        // A text that is not UTF-8 after all: the table is a DOS one. The
        // output starts again; nothing of the first try has been printed.
        guess_from_texts(bank, map, selection, code_page);
        print_code_page(console, code_page);
        const bool restarted = std::fflush(out.stream) == 0 &&
                               ::ftruncate(::fileno(out.stream), 0) == 0 &&
                               std::fseek(out.stream, 0, SEEK_SET) == 0;
        out.buffer.clear();
        if (!restarted && !keep_output) out.failed = true;
        walk_settings.page = code_page.page;
        walk_settings.guessed_utf8 = false;
        walk = walk_run();
    }
    if (code_page.guessed) print_code_page(console, code_page);
    console.problem(walk.notes);
    if (code_page.page) print_replaced_bytes(console, *code_page.page, walk.replaced);
    if (walk.outcome == Walk::failed) {
        out.finish();
        report_read_failure(console, bank, walk.failed_record, walk.failed_status);
        bank.close();
        return 1;
    }
    bank.close();
    if (!out.finish()) {
        console.problem("\nError writing file: Can not write file " + output_name +
                        console.because(errno) + ".\n");
        return 1;
    }
    std::uint64_t unmapped = 0;
    if (table_output) {
        const DbfExport made = write_dbf_items(table_items, walk_settings.page, output_name);
        if (!report_dbf_failure(console, made)) return 1;
        unmapped = made.unmapped;
    }
    if (options.format != OutputFormat::text) {
        const auto plural = [](std::uint64_t n) { return n == 1 ? "" : "s"; };
        const auto count = static_cast<std::uint64_t>(walk.written);
        std::string counts = "\n";
        counts += std::to_string(walk.written) + " item" + plural(count) + " written, " +
                  std::to_string(walk.left_out) + " left out.\n";
        console.info(counts);
        print_replaced(console, options.format, walk.stats.replaced_controls);
        const std::size_t breaks = walk.stats.line_breaks;
        if (breaks > 0)
            console.problem(std::to_string(breaks) + " line break" + plural(breaks) +
                            " inside texts " + (breaks == 1 ? "was" : "were") +
                            " written as blanks.\n");
        print_unmapped(console, walk_settings.page, unmapped);
    }
    print_deleted(console, walk.deleted);
    if (no_item) {
        console.problem(kNoItemLeftOut);
        return 1;
    }
    print_end(console, output_name);
    return walk.left_out > 0 ? 1 : 0;
}
