// --check: every question of the table checked, nothing written.
#pragma once

#include "cli/console.h"
#include "cli/options.h"
#include "model/bank.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"

// Lists what it finds as "Record # N: ..." lines and a count of errors (a
// question that cannot be used as it stands) and notes (a question left
// out by its mark, an unknown mark, a stem met before); returns the
// process's exit status: 1 for an error, or with --strict for a note too.
// Closes the table.
int run_check(Bank& bank, const Options& options, const QuestionMap& map, const Console& console);
