#include "cli/console.h"

#include <cstdio>

#include "cli/usage.h"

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

}  // namespace

void print_banner() {
    for (const char* line : kBanner) std::fputs(line, stdout);
}

void print_usage() {
    std::fputs("\nYou made an error in calling the program.\n", stdout);
    std::fputs("Should be QUENDAL myinput.dbf myoutput.\n", stdout);
    std::fputs("Incorrect or non-existent file could also cause this.\n", stdout);
}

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

std::string read_failure_message(const DbfTable& table, std::uint32_t n, TableStatus status) {
    const std::string record = std::to_string(n);
    switch (status) {
        case DBF_READ_FAULT:
            return "\nError reading file: File " + dbf_path(table) + " ends before record " +
                   record + ".\n";
        case DBF_NO_MEMORY:
            return "\nError opening file: Not enough memory.\n";
        case DBF_NO_MEMO_FILE:
            return "\nError reading file: Record # " + record + " of " + dbf_path(table) +
                   " has a memo text, but its memo file " + dbf_memo_path(table) +
                   " is missing or cannot be read.\n";
        case DBF_BAD_MEMO:
            return "\nError reading file: Record # " + record + " of " + dbf_path(table) +
                   " points outside its memo file " + dbf_memo_path(table) + ".\n";
        case DBF_MEMO_TOO_LONG:
            return "\nError reading file: Record # " + record + " of " + dbf_path(table) +
                   " has a memo text longer than " + std::to_string(DBF_MEMO_TEXT_LIMIT >> 20) +
                   " MiB in its memo file " + dbf_memo_path(table) + ".\n";
        default:
            return "\nError reading file: Record # " + record + " of " + dbf_path(table) + ": " +
                   dbf_strerror(status) + ".\n";
    }
}

void print_end(const std::string& file) {
    std::fputs("\n\n       ===>   Program is ended.  If successful, output is on", stdout);
    std::printf("  \n              file %s  \n\n", file.c_str());
}

Selection selection_of(const Options& options) {
    Selection selection;
    selection.all = options.select_all;
    selection.marks = options.select;
    selection.deleted = options.include_deleted || (options.format == OutputFormat::text &&
                                                    options.forms == 0 && !options.check);
    return selection;
}

void print_deleted(std::uint64_t deleted) {
    if (deleted == 0) return;
    std::printf("%llu record%s marked deleted %s left out (--include-deleted takes %s).\n",
                static_cast<unsigned long long>(deleted), deleted == 1 ? "" : "s",
                deleted == 1 ? "was" : "were", deleted == 1 ? "it" : "them");
}
