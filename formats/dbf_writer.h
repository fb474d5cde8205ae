// --format=dbf: the items as a dBASE table, through the table module's
// write side. The fields' widths follow the longest text, so the writer
// takes every item at once (collect_items in walk/walk.h gathers them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/item.h"
#include "table/dbf_table.h"
#include "text/codepage.h"

// The files a table at path is made of: the table, the memo file it gets
// when a text needs one, and the .cpg file naming its code page; the last
// two beside it by the module's rule for names (table/dbf_names.h).
struct DbfOutputFiles {
    std::string table, memo, cpg;
};
DbfOutputFiles dbf_output_files(const std::string& path);

// What writing the table did.
struct DbfExport {
    enum Failure {
        none,
        cannot_create,  // the table (or its memo file) could not be made
        cannot_write,   // a write failed: file, status and error say which
        memo_end_mark,  // a text bound for a dBASE III memo holds 0x1A
        memo_too_long,  // a text longer than DBF_MEMO_TEXT_LIMIT
    } failure = none;
    std::string file;             // the file that failed
    TableStatus status = DBF_OK;  // the table module's word on it
    int error = 0;                // errno behind it, 0 when none
    std::int32_t item = 0;        // memo_end_mark, memo_too_long: the item whose text it is
    // Characters the code page lacks, written as '?'.
    std::uint64_t unmapped = 0;
};

// Writes the items to a new table at path (any file of that name emptied):
// fields STEM, OPT_A to OPT_E, MARK and ANSWER, one record per item in
// order, MARK true. STEM is C(254) and each option C(100), widened to its
// longest text up to 254; a field with a longer text is M, the table then
// version 0x83 with a dBASE III memo file. With a page the texts (UTF-8)
// are written in its bytes, header byte 29 names it and a .cpg file beside
// the table too; with none they are written as they are. The texts are
// converted in place. On any failure the files it made are taken away.
DbfExport write_dbf_items(std::vector<Item>& items, std::optional<CodePage> page,
                          const std::string& path);
