#include "walk/walk.h"

#include "formats/item_check.h"
#include "formats/item_writer.h"
#include "model/item_reader.h"
#include "model/question_fields.h"

void add_notes(const WalkSettings& settings, std::string_view lines, Walk& walk) {
    if (walk.left_out == 0) walk.notes += "\n";
    walk.notes += lines;
    if (!settings.guessed_utf8 && settings.notes) {
        settings.notes(walk.notes);
        walk.notes.clear();
    }
}

namespace {

// The serial walk's sink: each selected record read, checked for an export
// format, and written.
class ItemSink {
  public:
    ItemSink(Bank& bank, const WalkSettings& settings, Output& out, Walk& walk)
        : settings_(settings),
          format_(format_of(settings.format)),
          reader_(bank, settings.page, settings.map, settings.selection),
          out_(out),
          walk_(walk) {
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
        walk_.replaced.add(n, reader_.take_replaced());
        item_.record = n;
        if (format_.checked) {
            if (const std::string problem = item_problem(item_, settings_.format);
                !problem.empty()) {
                add_notes(settings_, record_line(n, problem), walk_);
                ++walk_.left_out;
                return {};
            }
        }
        item_.number = ++walk_.written;
        format_.item(item_, settings_.write, walk_.stats, out_.buffer);
        out_.maybe_drain();
        return {};
    }

  private:
    const WalkSettings& settings_;
    const Format& format_;
    ItemReader reader_;
    Output& out_;
    Walk& walk_;
    Item item_;
};

}  // namespace

Walk write_items(Bank& bank, const WalkSettings& settings, Output& out) {
    Walk walk;
    out.buffer.reserve(kOutputBlock + 4096);
    write_head(settings.format, settings.write, out.buffer);
    ItemSink sink(bank, settings, out, walk);
    const WalkEnd end = walk_bank_records(bank, sink);
    if (end.reason == WalkEnd::stopped) {
        walk.outcome = Walk::not_utf8;
    } else if (end.reason == WalkEnd::read_failed) {
        walk.outcome = Walk::failed;
        walk.failed_record = end.record;
        walk.failed_status = end.status;
    } else {
        write_tail(settings.format, settings.write, walk.stats, out.buffer);
    }
    return walk;
}

Walk walk_table(Bank& bank, const WalkSettings& walk, const ParallelPlan& plan, Output& out) {
    Walk result;
    if (plan.workers > 0 && write_items_parallel(bank, walk, plan, out, result)) return result;
    return write_items(bank, walk, out);
}
