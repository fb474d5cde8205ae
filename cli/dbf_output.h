// The console side of --format=dbf: the files it would write that are the
// input's own, and what writing the table did.
#pragma once

#include <optional>
#include <string>

#include "cli/console.h"
#include "formats/dbf_writer.h"
#include "table/dbf_table.h"
#include "text/codepage.h"

// The first of the files a table at output is made of (the table, its memo
// file, its .cpg) that is the input's table, memo file or .cpg file; empty
// when none is.
std::string dbf_output_clash(const Bank& input, const std::string& output);

// Which file beside a table at output would have output's own name, and so
// take its place ("memo file" for NOTES.DBT, ".cpg file" for notes.cpg);
// nullptr when neither would.
const char* dbf_output_own_sibling(const std::string& output);

// Reports a failed write of the table; false then. True, with nothing
// said, when it was written.
bool report_dbf_failure(const Console& console, const DbfExport& result);

// The line for characters the code page lacks, written as '?'; nothing for
// none.
void print_unmapped(const Console& console, std::optional<CodePage> page, std::uint64_t count);
