// File names of tables and of the files beside them: one rule for the
// module, the program and its callers.
//
// The file name is what follows the last '/'. Its extension starts at its
// last '.', unless that dot is the name's first character: "ITEMS.1" has
// ".1", ".dbf" has none, and a full stop in a directory never counts
// ("dir.v2/items" has none). A memo file or a .cpg file beside a table is
// its stem with that extension, looked for in the table's case first.
#pragma once

#include <string>
#include <string_view>

#include "dbf_table.h"

// What follows the last '/' of path (all of it when it holds none).
QUENDAL_TABLE_API std::string_view dbf_file_name(std::string_view path);

// The extension of path's file name, its dot included; empty for none.
QUENDAL_TABLE_API std::string_view dbf_extension(std::string_view path);

// path without its extension: where a sibling's extension goes.
QUENDAL_TABLE_API std::string_view dbf_stem(std::string_view path);

// True when text holds letters (A to Z, either case) and none of them is
// lower-case: "DBF", "1A"; not "Dbf", "dbf" or "123".
QUENDAL_TABLE_API bool dbf_is_upper_case(std::string_view text);

// The case the siblings of the file at path are written and first looked for
// in: upper when its extension is upper-case or, for an extension with no
// letters (or none at all), its whole file name is ("ITEMS.DBF", "ITEMS.1",
// "ITEMS").
QUENDAL_TABLE_API bool dbf_is_upper_case_name(std::string_view path);

// The name a writer gives the file beside the table at table_path with this
// extension (dot included, given in either case, ".dbt"): the table's stem
// and the extension in the table's case ("ITEMS.DBT", "items.dbt"). DBF_OK
// with name set, or DBF_NO_MEMORY with name empty.
QUENDAL_TABLE_API TableStatus dbf_sibling_name(std::string_view table_path,
                                               std::string_view extension, std::string& name);

// The file beside the table at table_path with this extension (dot included,
// given in either case, ".dbt"): the table's stem and the extension in the
// table's case, or else in the other case; only a regular file counts.
// DBF_OK with found set to it; DBF_CANT_OPEN when neither is one, with found
// set to the name in the table's case (the one a writer makes);
// DBF_NO_MEMORY with found empty.
QUENDAL_TABLE_API TableStatus dbf_find_sibling(std::string_view table_path,
                                               std::string_view extension, std::string& found);

// The path to open for a table named on a command line, as a DOS user's
// command took it: a name with an extension as it stands; one without gets
// ".DBF", or, when that is no regular file, ".dbf" or the extension in any
// other case that is one ("items" opens items.dbf, items.DBF first when both
// are there); when none is, the ".DBF" name, so that the failure names it.
// DBF_OK with path set, or DBF_NO_MEMORY with path empty.
QUENDAL_TABLE_API TableStatus dbf_complete_name(std::string_view name, std::string& path);
