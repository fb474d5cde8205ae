/*
 * Words the program's messages and sends them to one stream through two routes: progress, which
 * quiet drops, and problems, which it does not. The report functions turn a status code into a
 * sentence and hand it over whole. System reasons are added through because, which yields an empty
 * string when they are not wanted, so the sentences read correctly either way. Which records a run
 * takes is also derived here from the options, next to the line that tells how many deleted ones
 * were left out.
 */
#include "cli/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/usage.h"

namespace {

// The pieces are joined with nothing between them, so each literal brings its own line break near
// its start; one that also ends in a break leaves a blank-looking line before the next.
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

}  // namespace

// Passes through problem so that both routes share one stream and one way of writing.
void Console::info(std::string_view text) const {
    if (!quiet_) problem(text);
}

void Console::problem(std::string_view text) const {
    // Written by length: the view need not end in a null byte, and a percent sign in a file name
    // or a text is not taken as a format.
    std::fwrite(text.data(), 1, text.size(), messages_);
}

// Zero means no error was recorded; without this test strerror would still supply a text for it.
std::string Console::because(int error) const {
    return error == 0 ? std::string() : because(std::string_view(std::strerror(error)));
}

// The result brings its own colon and no full stop, so callers place it straight before theirs:
// "Can not open file x.dbf" becomes "Can not open file x.dbf: No such file or directory".
std::string Console::because(std::string_view reason) const {
    if (!reasons_ || reason.empty()) return {};
    return ": " + std::string(reason);
}

void print_banner(const Console& console) {
    std::string banner;
    for (const char* line : kBanner) banner += line;
    // Joined first and handed over in one call, so quiet drops the banner as a whole.
    console.info(banner);
}

void print_usage(const Console& console) {
    // Not an info line: a wrong call must be explained even under --quiet.
    console.problem(
        "\nYou made an error in calling the program.\n"
        "Should be QUENDAL myinput.dbf myoutput.\n"
        "Incorrect or non-existent file could also cause this.\n");
}

// The name is read only for DBF_CANT_OPEN and DBF_NOT_DBASE, and must not be null for those.
void report_table_error(const Console& console, int code, const char* name,
                        std::string_view reason) {
    std::string line = "\nError opening file: ";
    switch (code) {
        case DBF_CANT_OPEN:
            line += "Can not open file " + std::string(name) + console.because(reason) + ".\n";
            break;
        case DBF_NO_MEMORY:
            line += "Not enough memory.\n";
            break;
        case DBF_NOT_DBASE:
            line += "File " + std::string(name) + " is not a dBASE III file.\n";
            break;
        default:
            break;
    }
    console.problem(line);
}

// Finds the reason by trying again, so it tells the state of the path now, not at the time of the
// first failure. Each strerror call comes right after the call that failed, before anything else
// can change errno.
std::string open_failure(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    // Tested by type because opening a directory read-only succeeds on POSIX systems, and the open
    // below would find nothing wrong.
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    // Must come before the open: opening a FIFO for reading would wait until something opens it
    // for writing.
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    // Catches what stat does not show, such as a missing read permission. The descriptor serves
    // only as a test and is closed at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return {};
}

namespace {

// Only builds the sentence, with its leading and closing line breaks; the caller writes it. The
// paths are taken from the table, so it has to be called while the table is still open.
std::string read_failure_message(const Console& console, const DbfTable& table, std::uint32_t n,
                                 TableStatus status) {
    const std::string record = std::to_string(n);
    switch (status) {
        case DBF_READ_FAULT:
            return "\nError reading file: File " + dbf_path(table) + " ends before record " +
                   record + ".\n";
        case DBF_NO_MEMORY:
            return "\nError opening file: Not enough memory.\n";
        // The memo file is probed only now for a reason. If it opens after all, open_failure
        // returns nothing and the sentence ends without one.
        case DBF_NO_MEMO_FILE:
            return "\nError reading file: Record # " + record + " of " + dbf_path(table) +
                   " has a memo text, but its memo file " + dbf_memo_path(table) +
                   " is missing or cannot be read" +
                   console.because(open_failure(dbf_memo_path(table))) + ".\n";
        case DBF_BAD_MEMO:
            return "\nError reading file: Record # " + record + " of " + dbf_path(table) +
                   " points outside its memo file " + dbf_memo_path(table) + ".\n";
        // The shift by 20 turns bytes into whole MiB, so a limit of 67108864 would be shown as 64.
        case DBF_MEMO_TOO_LONG:
            return "\nError reading file: Record # " + record + " of " + dbf_path(table) +
                   " has a memo text longer than " + std::to_string(DBF_MEMO_TEXT_LIMIT >> 20) +
                   " MiB in its memo file " + dbf_memo_path(table) + ".\n";
        default:
            return "\nError reading file: Record # " + record + " of " + dbf_path(table) + ": " +
                   dbf_strerror(status) + ".\n";
    }
}

}  // namespace

void report_read_failure(const Console& console, const DbfTable& table, std::uint32_t n,
                         TableStatus status) {
    console.problem(read_failure_message(console, table, n, status));
}

// Must run before the bank is closed, as run_check does, since the table and the path are taken
// from it. With a table, the overload above does the wording.
void report_read_failure(const Console& console, const Bank& bank, std::uint32_t n,
                         TableStatus status) {
    if (bank.table() != nullptr) return report_read_failure(console, *bank.table(), n, status);
    // A CSV bank is in memory: only memory can run short.
    console.problem(status == DBF_NO_MEMORY
                        ? std::string("\nError opening file: Not enough memory.\n")
                        : "\nError reading file: Record # " + std::to_string(n) + " of " +
                              bank.path() + ": " + dbf_strerror(status) + ".\n");
}

void print_end(const Console& console, const std::string& file) {
    // Says "If successful" because nothing here tests the outcome; being progress, it is dropped
    // by quiet.
    console.info(
        "\n\n       ===>   Program is ended.  If successful, output is on  \n"
        "              file " +
        file + "  \n\n");
}

Selection selection_of(const Options& options) {
    Selection selection;
    selection.all = options.select_all;
    selection.marks = options.select;
    // The text format takes deleted records only when it really writes a plain run: with forms or
    // with the check, they are left out unless asked for. So a check in the text format counts
    // them and print_deleted reports them.
    selection.deleted = options.include_deleted || (options.format == OutputFormat::text &&
                                                    options.forms == 0 && !options.check);
    return selection;
}

// Number and verb agree throughout: 1 gives "1 record marked deleted was left out" with "takes
// it", 3 gives "3 records marked deleted were left out" with "takes them".
void print_deleted(const Console& console, std::uint64_t deleted) {
    if (deleted == 0) return;
    const bool one = deleted == 1;
    console.info(std::to_string(deleted) + " record" + (one ? "" : "s") + " marked deleted " +
                 (one ? "was" : "were") + " left out (--include-deleted takes " +
                 (one ? "it" : "them") + ").\n");
}
