// The walk over the table. One routine, walk_records, goes over the records
// and hands each to a sink: writing items (serially, or by chunks for the
// threads), checking the questions, scanning for UTF-8, the forms' first
// pass. The sink is a template parameter, so the walk costs what a loop of
// its own would. What ended a walk is returned as data; the command line
// turns it into a message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"
#include "model/bank.h"
#include "model/item.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"
#include "text/codepage.h"
#include "walk/output_file.h"

// What a sink makes of a record: go on, end the walk here (it has what it
// needs), or end it because the record could not be read.
struct Visit {
    enum Kind { next, stop, failed } kind = next;
    TableStatus status = DBF_OK;  // failed: why
};

// What ended a walk.
struct WalkEnd {
    enum Reason { done, read_failed, stopped } reason = done;
    std::uint32_t record = 0;     // read_failed, stopped: the record it ended at
    TableStatus status = DBF_OK;  // read_failed: why
};

// Records first to first + count - 1 in turn: position(n) makes record n the
// one to read (DBF_OK, or the status of a read that failed), then
// sink.visit(n) takes it (Visit). Before each record a small block of memory
// is asked for and given back, as the original 16-bit program did: a run
// then stops cleanly, at the record where memory ran short, while there is
// still some for the rest of the run.
template <class Position, class Sink>
WalkEnd walk_records(std::uint32_t first, std::uint32_t count, Position&& position, Sink& sink) {
    const std::uint64_t end = std::uint64_t{first} + count;
    for (std::uint64_t record = first; record < end; ++record) {
        const auto n = static_cast<std::uint32_t>(record);
        if (const TableStatus s = position(n); s != DBF_OK) return {WalkEnd::read_failed, n, s};
        std::unique_ptr<char[]> reserve(new (std::nothrow) char[4000]);
        if (reserve == nullptr) return {WalkEnd::read_failed, n, DBF_NO_MEMORY};
        const Visit visit = sink.visit(n);
        if (visit.kind == Visit::stop) return {WalkEnd::stopped, n, DBF_OK};
        if (visit.kind == Visit::failed) return {WalkEnd::read_failed, n, visit.status};
    }
    return {};
}

// Every record of the table in turn, each read into the table's record
// buffer (through its read-ahead); a record the file does not hold whole
// ends the walk with DBF_READ_FAULT.
template <class Sink>
WalkEnd walk_table_records(DbfTable& table, Sink& sink) {
    return walk_records(
        1, dbf_record_count(table),
        [&table](std::uint32_t n) {
            return dbf_goto(table, n) == DBF_OK ? DBF_OK : DBF_READ_FAULT;
        },
        sink);
}

// Every record of the bank in turn: a table's as walk_table_records reads
// them, a CSV file's rows from memory.
template <class Sink>
WalkEnd walk_bank_records(Bank& bank, Sink& sink) {
    if (DbfTable* table = bank.table(); table != nullptr) return walk_table_records(*table, sink);
    return walk_records(
        1, bank.record_count(), [&bank](std::uint32_t n) { return bank.go(n); }, sink);
}

// Bytes of the texts that became U+FFFD, and where.
struct TextsReplaced {
    static constexpr std::size_t kShownRecords = 5;
    std::uint64_t bytes = 0;
    std::uint64_t records = 0;
    std::vector<std::uint32_t> first;  // the first records, up to kShownRecords

    void add(std::uint32_t record, std::size_t count) {
        if (count == 0) return;
        bytes += count;
        if (records++ < kShownRecords) first.push_back(record);
    }
    void add(const TextsReplaced& later) {
        bytes += later.bytes;
        for (const std::uint32_t r : later.first)
            if (first.size() < kShownRecords) first.push_back(r);
        records += later.records;
    }
};

// What a run's walk did: the items are in the output; the lines for the
// items left out, and what ended the walk, are the caller's to show.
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
    // Records whose mark selects them, left out as deleted.
    std::uint64_t deleted = 0;
    // Bytes that stood for no character in the code page and became
    // U+FFFD, and the first records that held them.
    TextsReplaced replaced;
    WriteStats stats;
    // "Record # N: ..." lines not yet handed to WalkSettings::notes: all of
    // them while a guessed UTF-8 may still start the run again, or when
    // there is no one to hand them to.
    std::string notes;
    // failed: the record that could not be read, and why.
    std::uint32_t failed_record = 0;
    TableStatus failed_status = DBF_OK;
};

// The walk's inputs besides the table and the output.
struct WalkSettings {
    OutputFormat format = OutputFormat::text;
    WriteSettings write;
    std::optional<CodePage> page;  // none: texts keep the table's bytes
    bool guessed_utf8 = false;     // page is UTF-8 only as a guess
    QuestionMap map;               // where the parts of a question are
    Selection selection;           // which records are taken
    // Takes the "Record # N: ..." lines of items left out as they come (the
    // first after a blank line), unless the UTF-8 is guessed; may be empty.
    std::function<void(std::string_view)> notes;
};

// One pass over the table into out.buffer, handed to the stream in blocks.
// The walk ends at the first record the file does not hold whole (or, with
// guessed_utf8, the first text that is not UTF-8); the items before it are
// written, the tail is not.
Walk write_items(Bank& bank, const WalkSettings& walk, Output& out);
inline Walk write_items(DbfTable& table, const WalkSettings& walk, Output& out) {
    Bank bank(table);
    return write_items(bank, walk, out);
}

// The items of a run gathered in memory, for a writer that must see them
// all before it writes the first (--format=dbf sizes its fields by the
// longest text): the same walk, checks, notes and counts as write_items,
// each item that would be written appended to items (numbered from 1), and
// no output (the stats stay untouched, as no writer ran).
Walk collect_items(Bank& bank, const WalkSettings& settings, std::vector<Item>& items);

// How the parallel walk divides the work: `workers` threads, each taking
// `chunk_records` records at a time (the last chunk may hold fewer).
// workers_write: into a regular file each worker writes its chunk itself, at
// its place (pwrite); into anything else (a pipe, a device, a file opened
// to append) this thread writes the chunks in order, as without it.
struct ParallelPlan {
    int workers = 0;
    std::uint32_t chunk_records = 0;
    bool workers_write = false;
};

// The plan for this table: no workers (the serial walk) when the machine has
// two cores or fewer, the table's records are under a few MB, its texts are
// in a memo file (read through one stream) or it has been written to; else
// a worker for each core but one, up to a few, and chunks of 256 to 512 KiB
// of records. asked >= 0 sets the number of workers (0: serial) for any
// table that can be read in parallel.
ParallelPlan parallel_plan(const DbfTable& table, int asked = -1, const QuestionMap& map = {});
// The same for a bank: a CSV bank's rows are in memory, its plan made as a
// table's of as many bytes.
ParallelPlan parallel_plan(const Bank& bank, int asked = -1, const QuestionMap& map = {});

// The same walk as write_items with plan.workers threads reading chunks of
// plan.chunk_records records, laying them out side by side, and this thread
// writing the chunks in order: the same output bytes, notes, counts and
// outcome. Returns false, with nothing written, when the threads or their
// memory cannot be had, or when the table is one parallel_plan gives no
// workers whatever its size (texts in a memo file, or written to); the
// caller then walks serially.
bool write_items_parallel(DbfTable& table, const WalkSettings& walk, const ParallelPlan& plan,
                          Output& out, Walk& result);
bool write_items_parallel(Bank& bank, const WalkSettings& walk, const ParallelPlan& plan,
                          Output& out, Walk& result);

// The walk by the plan: parallel when it has workers, serial otherwise.
Walk walk_table(Bank& bank, const WalkSettings& walk, const ParallelPlan& plan, Output& out);
inline Walk walk_table(DbfTable& table, const WalkSettings& walk, const ParallelPlan& plan,
                       Output& out) {
    Bank bank(table);
    return walk_table(bank, walk, plan, out);
}

// Hands a walk's notes on as WalkSettings::notes says: the first of the run
// after a blank line, kept back in walk.notes while the UTF-8 is a guess.
void add_notes(const WalkSettings& settings, std::string_view lines, Walk& walk);
