#include "cli/quendal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/check.h"
#include "cli/code_page.h"
#include "cli/console.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "forms/forms.h"
#include "model/item_reader.h"
#include "table/dbf_table.h"
#include "walk/output_file.h"
#include "walk/walk.h"

namespace {

// Opens the table named on the command line; reports a failure.
bool open_input(const std::string& name, DbfTable& table) {
    std::string path = name;
    if (path.find('.') == std::string::npos) path += ".DBF";
    const TableStatus opened = dbf_open(table, path);
    if (opened == DBF_OK) return true;
    report_table_error(opened, path.c_str());
    return false;
}

// The table's file name without its folder and extension: the page's title
// when --title is not given.
std::string table_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
    return std::string(path);
}

// Characters a format could not hold and wrote as U+FFFD.
void print_replaced(OutputFormat format, std::size_t replaced) {
    if (replaced == 0) return;
    std::printf("%zu character%s that %s cannot hold %s replaced by U+FFFD.\n", replaced,
                replaced == 1 ? "" : "s", format == OutputFormat::html ? "HTML" : "XML",
                replaced == 1 ? "was" : "were");
}

void print_notes(std::string_view lines) {
    std::fwrite(lines.data(), 1, lines.size(), stdout);
}

// The console of a run with --forms.
int report_forms(const FormsRun& run, OutputFormat format) {
    if (run.seed_drawn)
        std::printf("\nSeed %llu drawn for the forms: --seed=%llu makes them again.\n",
                    static_cast<unsigned long long>(run.seed),
                    static_cast<unsigned long long>(run.seed));
    std::fputs(run.notes.c_str(), stdout);
    switch (run.failure) {
        case FormsRun::none:
            break;
        case FormsRun::output_is_input:
            std::printf("\nError opening file: Output file %s is the input file.\n",
                        run.file.c_str());
            return 1;
        case FormsRun::cannot_open:
            std::printf("\nError opening file: Can not open file %s.\n", run.file.c_str());
            return 1;
        case FormsRun::same_file:
            std::printf("\nError opening file: Output files %s and %s are the same file.\n",
                        run.file.c_str(), run.other_file.c_str());
            return 1;
        case FormsRun::cannot_write:
            std::printf("\nError writing file: Can not write file %s.\n", run.file.c_str());
            return 1;
        case FormsRun::read_failed:
            return 1;  // worded by the caller, which has the table
    }
    std::printf("\n%lu items in each form, %lu left out.\n", static_cast<unsigned long>(run.items),
                static_cast<unsigned long>(run.left_out));
    print_replaced(format, run.stats.replaced_controls);
    std::fputs("\n\n       ===>   Program is ended.  If successful, output is on", stdout);
    for (const std::string& file : run.files)
        std::printf("  \n              file %s", file.c_str());
    std::fputs("  \n\n", stdout);
    return run.left_out == 0 ? 0 : 1;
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
    print_banner();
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
    const std::string title =
        options.title.empty() ? table_name(settings.table_path) : options.title;
    settings.title = title;
    if (options.forms > 0) {
        // The forms read the table in several passes: the code page is
        // settled first.
        const CodePageChoice code_page = choose_code_page(options, table, true);
        settings.utf8 = code_page.page.has_value();
        if (code_page.page) print_code_page(code_page);
        FormsSettings forms;
        forms.forms = options.forms;
        forms.format = options.format;
        forms.write = settings;
        forms.page = code_page.page;
        forms.seed = options.seed;
        forms.shuffle = options.shuffle.value_or(ShuffleWhat::both);
        const FormsRun run = write_forms(table, forms, output_name);
        const int status = report_forms(run, options.format);
        if (run.failure == FormsRun::read_failed)
            std::fputs(read_failure_message(table, run.record, run.status).c_str(), stdout);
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
    walk_settings.notes = print_notes;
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
        std::fputs(read_failure_message(table, walk.failed_record, walk.failed_status).c_str(),
                   stdout);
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
        print_replaced(options.format, walk.stats.replaced_controls);
        if (walk.stats.line_breaks > 0)
            std::printf("%zu line break%s inside texts %s written as blanks.\n",
                        walk.stats.line_breaks, plural(walk.stats.line_breaks),
                        walk.stats.line_breaks == 1 ? "was" : "were");
    }
    print_end(output_name);
    return walk.left_out > 0 ? 1 : 0;
}
