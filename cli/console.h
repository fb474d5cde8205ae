// The console: every message the program writes is worded here or in the
// other files of cli/; the parts below return what happened. Where a line
// goes, and whether --quiet leaves it out, is decided by Console alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "model/bank.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"

class Console {
  public:
    // Standard output, every line, no reasons: the console as it always was.
    Console() = default;
    // messages: the stream for every line; quiet: progress and closing
    // lines left out; reasons: a failed system call's message ends with
    // what the system said.
    Console(std::FILE* messages, bool quiet, bool reasons)
        : messages_(messages), quiet_(quiet), reasons_(reasons) {}

    // The banner, progress and closing lines: left out by --quiet.
    void info(std::string_view text) const;
    // Errors, warnings and the notes on what was left out: always written.
    void problem(std::string_view text) const;
    // ": " and the system's text for error when reasons are asked for and
    // error is set, else nothing; goes before a message's full stop.
    std::string because(int error) const;
    // The same with a reason already worded (empty: nothing).
    std::string because(std::string_view reason) const;

  private:
    std::FILE* messages_ = stdout;
    bool quiet_ = false;
    bool reasons_ = false;
};

// The banner every run but --help and --version begins with.
void print_banner(const Console& console);

// The usage lines for a command line without INPUT or OUTPUT.
void print_usage(const Console& console);

// "\nError opening file: " and the message for a table status code
// (DBF_CANT_OPEN and DBF_NOT_DBASE name the file); reason is what the
// system said behind DBF_CANT_OPEN, shown when the console asks for it.
void report_table_error(const Console& console, int code, const char* name,
                        std::string_view reason = {});

// Why the table path cannot be opened, in the system's words (for a name
// dbf_open refused as one it cannot open): empty when it opens after all.
std::string open_failure(const std::string& path);

// Reports a failed read of record n: the table cut short, memory short, or
// a memo text that its memo file does not hold (a memo file that does not
// open says why, when the console gives reasons).
void report_read_failure(const Console& console, const DbfTable& table, std::uint32_t n,
                         TableStatus status);
void report_read_failure(const Console& console, const Bank& bank, std::uint32_t n,
                         TableStatus status);

// Which records a run takes: the marks of --select, and records marked
// deleted only with --include-deleted or in the text format (which writes
// every selected record, as it always did).
Selection selection_of(const Options& options);

// The line for selected records left out as deleted; nothing for none.
void print_deleted(const Console& console, std::uint64_t deleted);

// The closing lines of a run that wrote these files.
void print_end(const Console& console, const std::string& file);
