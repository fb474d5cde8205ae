/*
 * Keeps a table export from overwriting its own input and puts its outcome into words. The two
 * name checks start from the files that dbf_output_files derives from OUTPUT, and quendal_main
 * asks them before it walks the table. The two reports come after the write and take what it
 * returned.
 */
#include "cli/dbf_output.h"

#include <cstring>

#include "model/item_reader.h"

std::string dbf_output_clash(const Bank& input, const std::string& output) {
    const DbfOutputFiles files = dbf_output_files(output);
    // The table is tried before the memo file and the .cpg, and the first clash ends the search,
    // so one name is reported even when several files clash.
    for (const std::string* name : {&files.table, &files.memo, &files.cpg})
        if (is_input_file(input, *name)) return *name;
    return {};
}

const char* dbf_output_own_sibling(const std::string& output) {
    const DbfOutputFiles files = dbf_output_files(output);
    if (files.memo == output) return "memo file";
    if (files.cpg == output) return ".cpg file";
    return nullptr;
}

bool report_dbf_failure(const Console& console, const DbfExport& result) {
    switch (result.failure) {
        case DbfExport::none:
            return true;
        case DbfExport::cannot_create:
            // An error of 0 means that the system gave no reason; strerror(0) would print its text
            // for success as the cause.
            report_table_error(console, DBF_CANT_OPEN, result.file.c_str(),
                               result.error == 0 ? "" : std::strerror(result.error));
            return false;
        case DbfExport::cannot_write:
            console.problem("\nError writing file: Can not write file " + result.file +
                            console.because(result.error) + ".\n");
            return false;
        case DbfExport::memo_end_mark:
            console.problem("\nError writing file: Can not write file " + result.file +
                            ": a text of item " + std::to_string(result.item) +
                            " holds the byte 0x1A, which ends a dBASE III memo text.\n");
            return false;
        case DbfExport::memo_too_long:
            console.problem("\nError writing file: Can not write file " + result.file +
                            ": a text of item " + std::to_string(result.item) +
                            " is longer than 1 MiB, the most a memo text holds.\n");
            return false;
    }
    // A value that matches no case counts as a failure.
    return false;
}

void print_unmapped(const Console& console, std::optional<CodePage> page, std::uint64_t count) {
    // The name printed below needs a page, so this return also guards *page.
    if (count == 0 || !page) return;
    const bool one = count == 1;
    console.problem(std::to_string(count) + " character" + (one ? "" : "s") + " that " +
                    std::string(code_page_name(*page)) + " cannot hold " + (one ? "was" : "were") +
                    " written as \"?\".\n");
}
