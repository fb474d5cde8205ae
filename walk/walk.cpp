/*
 * Turns the selected records of a bank into numbered items, either written as formatted output or
 * gathered in a vector. Both serial routes drive the same ItemSink through walk_bank_records and
 * differ only in the emit callable they give it. Counts, notes and the outcome gather in one Walk,
 * which the sink updates by reference and the caller gets back.
 */
#include "walk/walk.h"

#include "formats/item_check.h"
#include "formats/item_writer.h"
#include "model/item_reader.h"
#include "model/question_fields.h"

void add_notes(const WalkSettings& settings, std::string_view lines, Walk& walk) {
    // Relies on left_out still being zero at the first note, so a caller must raise the count
    // after this call, not before.
    if (walk.left_out == 0) walk.notes += "\n";
    walk.notes += lines;
    if (!settings.guessed_utf8 && settings.notes) {
        settings.notes(walk.notes);
        walk.notes.clear();
    }
}

namespace {

// The serial walk's sink: each selected record read, checked for an export
// format, numbered and handed to emit (written into the output, or kept).
template <class Emit>
class ItemSink {
  public:
    ItemSink(Bank& bank, const WalkSettings& settings, Walk& walk, Emit emit)
        : settings_(settings),
          checked_(format_of(settings.format).checked),
          reader_(bank, settings.page, settings.map, settings.selection),
          walk_(walk),
          emit_(std::move(emit)) {
        reader_.watch_utf8(settings.guessed_utf8);
    }

    Visit visit(std::uint32_t n) {
        if (const ItemReader::Pick pick = reader_.pick(); pick != ItemReader::selected) {
            if (pick == ItemReader::deleted) ++walk_.deleted;
            return {};
        }
        item_.mark = reader_.mark();
        if (const TableStatus read = reader_.texts(item_); read != DBF_OK)
            return {Visit::failed, read};
        if (reader_.met_text_not_utf8()) return {Visit::stop};
        // Counted ahead of the format check, so a record then left out still adds its replaced
        // bytes.
        walk_.replaced.add(n, reader_.take_replaced());
        item_.record = n;
        if (checked_) {
            if (const std::string problem = item_problem(item_, settings_.format);
                !problem.empty()) {
                add_notes(settings_, record_line(n, problem), walk_);
                ++walk_.left_out;
                return {};
            }
        }
        // Only items that pass get a number: if record 2 of 3 is left out, records 1 and 3 become
        // items 1 and 2.
        item_.number = ++walk_.written;
        emit_(item_);
        return {};
    }

  private:
    const WalkSettings& settings_;
    bool checked_;
    ItemReader reader_;
    Walk& walk_;
    Emit emit_;
    // Reused for each record, so an emit that keeps an item must copy it, as collect_items does.
    Item item_;
};

// The walk's end into walk: the outcome, and the record a failure met.
bool note_end(const WalkEnd& end, Walk& walk) {
    if (end.reason == WalkEnd::stopped) {
        walk.outcome = Walk::not_utf8;
    } else if (end.reason == WalkEnd::read_failed) {
        walk.outcome = Walk::failed;
        walk.failed_record = end.record;
        walk.failed_status = end.status;
    }
    return end.reason == WalkEnd::done;
}

}  // namespace

Walk write_items(Bank& bank, const WalkSettings& settings, Output& out) {
    Walk walk;
    out.buffer.reserve(kOutputBlock + 4096);
    write_head(settings.format, settings.write, out.buffer);
    const Format& format = format_of(settings.format);
    WriteStats& stats = walk.stats;
    ItemSink sink(bank, settings, walk, [&](const Item& item) {
        format.item(item, settings.write, stats, out.buffer);
        out.maybe_drain();
    });
    // Bytes still in out.buffer after the tail, or after an early end, are left for the caller to
    // flush.
    if (note_end(walk_bank_records(bank, sink), walk))
        write_tail(settings.format, settings.write, walk.stats, out.buffer);
    return walk;
}

Walk collect_items(Bank& bank, const WalkSettings& settings, std::vector<Item>& items) {
    Walk walk;
    items.clear();
    ItemSink sink(bank, settings, walk, [&items](const Item& item) { items.push_back(item); });
    note_end(walk_bank_records(bank, sink), walk);
    return walk;
}

Walk walk_table(Bank& bank, const WalkSettings& walk, const ParallelPlan& plan, Output& out) {
    Walk result;
    // A false return means nothing was written, so the serial walk can start afresh with its own
    // Walk.
    if (plan.workers > 0 && write_items_parallel(bank, walk, plan, out, result)) return result;
    return write_items(bank, walk, out);
}
