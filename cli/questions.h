// How a run finds its questions in the table: --fields, the shape a table
// must have to hold questions, the records a run selects, and --info.
#pragma once

#include <string>

#include "cli/options.h"
#include "model/bank.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"

// The fields of the question's parts: by position, or as --fields names
// them (names as dBASE matches them, or numbers; an empty entry for an
// option the table lacks). False with the message in error (one line
// ending in a newline) for a list that does not map.
bool map_question_fields(const Bank& bank, const Options& options, QuestionMap& map,
                         std::string& error);

// Why the table cannot hold questions as map reads them (fewer fields than
// the parts, a mark or answer field too wide to be one), with how to map
// them; empty when it can.
std::string question_shape_problem(const Bank& bank, const QuestionMap& map);

// The message for a run whose map and selection take no record of the
// table ("No record of 16 is selected: ..."), or empty when some record is
// taken; the table's read failures give empty too (the run reports them).
std::string no_selection_problem(Bank& bank, const QuestionMap& map, const Selection& selection);

// --info: the table described and how its questions are read. Returns the
// process's exit status; the table stays open.
int print_table_info(Bank& bank, const Options& options, const QuestionMap& map,
                     const Selection& selection);
