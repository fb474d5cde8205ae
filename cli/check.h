// --check: every question of the table checked, nothing written.
#pragma once

#include "cli/options.h"
#include "table/dbf_table.h"

// Lists what it finds as "Record # N: ..." lines and a count; returns the
// process's exit status. Closes the table.
int run_check(DbfTable& table, const Options& options);
