// The walk over the table that writes a run's items: every record in turn,
// each selected one read, checked for an export format, and written. The
// serial walk is the reference; the parallel walk writes the same bytes with
// several threads, for large tables on machines with cores to spare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "text/codepage.h"
#include "model/item.h"
#include "walk/output_file.h"
#include "table/dbf_table.h"

// What a walk did: the items are in the output; the console lines for the
// items left out, and the message of a failed read, are the caller's to
// print.
struct Walk {
    enum Outcome {
        done,
        failed,
        // A guessed UTF-8 met a text that is not UTF-8: the run is to start
        // again with cp437.
        not_utf8,
    } outcome = done;
    std::int32_t written = 0;
    std::uint64_t left_out = 0;
    WriteStats stats;
    // "Record # N: ..." lines, kept back only while a guessed UTF-8 may
    // still start the run again; printed at once otherwise.
    std::string notes;
    std::string failure;  // the message of a failed read
};

// The walk's inputs besides the table and the output.
struct WalkSettings {
    OutputFormat format = OutputFormat::text;
    WriteSettings write;
    std::optional<CodePage> page;  // none: texts keep the table's bytes
    bool guessed_utf8 = false;     // page is UTF-8 only as a guess
};

// One pass over the table into out.buffer, handed to the stream in blocks.
// The walk ends at the first record the file does not hold whole (or, with
// guessed_utf8, the first text that is not UTF-8); the items before it are
// written, the tail is not.
Walk write_items(DbfTable& table, const WalkSettings& walk, Output& out);

// How the parallel walk divides the work: `workers` threads, each taking
// `chunk_records` records at a time (the last chunk may hold fewer).
struct ParallelPlan {
    int workers = 0;
    std::uint32_t chunk_records = 0;
};

// The plan for this table: no workers (the serial walk) when the machine has
// two cores or fewer, the table's records are under a few MB, its texts are
// in a memo file (read through one stream) or it has been written to; else
// a worker for each core but one, up to a few, and chunks of 256 to 512 KiB
// of records. asked >= 0 sets the number of workers (0: serial) for any
// table that can be read in parallel.
ParallelPlan parallel_plan(const DbfTable& table, int asked = -1);

// The same walk as write_items with plan.workers threads reading chunks of
// plan.chunk_records records, laying them out side by side, and this thread
// writing the chunks in order: the same output bytes, notes, counts and
// outcome. Returns false, with nothing written, when the threads or their
// memory cannot be had, or when the table is one parallel_plan gives no
// workers whatever its size (texts in a memo file, or written to); the
// caller then walks serially.
bool write_items_parallel(DbfTable& table, const WalkSettings& walk, const ParallelPlan& plan,
                          Output& out, Walk& result);

// The walk by the plan: parallel when it has workers, serial otherwise.
Walk walk_table(DbfTable& table, const WalkSettings& walk, const ParallelPlan& plan, Output& out);
