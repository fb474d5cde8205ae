// The console: every message the program writes is worded here or in the
// other files of cli/; the parts below return what happened.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"

// The banner every run but --help and --version begins with.
void print_banner();

// The usage lines for a command line without INPUT or OUTPUT.
void print_usage();

// Writes "\nError opening file: " and the message for a table status code
// (DBF_CANT_OPEN and DBF_NOT_DBASE name the file) to standard output.
void report_table_error(int code, const char* name);

// The message for a failed read of record n: the table cut short, memory
// short, or a memo text that its memo file does not hold.
std::string read_failure_message(const DbfTable& table, std::uint32_t n, TableStatus status);

// Which records a run takes: the marks of --select, and records marked
// deleted only with --include-deleted or in the text format (which writes
// every selected record, as it always did).
Selection selection_of(const Options& options);

// The line for selected records left out as deleted; nothing for none.
void print_deleted(std::uint64_t deleted);

// The closing lines of a run that wrote these files.
void print_end(const std::string& file);
