// The items of a run gathered in memory, for a writer that must see them
// all before it writes the first (--format=dbf sizes its fields by the
// longest text): the same walk, checks and notes as write_items, and no
// output.
#pragma once

#include <vector>

#include "model/item.h"
#include "table/dbf_table.h"
#include "walk/walk.h"

// One pass over the table, as write_items makes it, with each item that
// would be written appended to items (numbered from 1) instead. The Walk's
// counts, notes and outcome are those write_items gives; its stats are
// untouched, as no writer ran.
Walk collect_items(Bank& bank, const WalkSettings& settings, std::vector<Item>& items);
