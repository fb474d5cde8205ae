/*
 * Gathers a bank's items in memory in a single pass. walk_bank_records hands records to the sink's
 * visit, which picks, reads, checks and numbers an item or returns a Visit that ends the walk;
 * collect_items then turns that end into the Walk's outcome. The sink only refers to the caller's
 * settings, items and Walk, so these must outlive it.
 */
#include "walk/collect_items.h"

#include "formats/item_check.h"
#include "model/item_reader.h"

namespace {

// Built as the serial walk's ItemSink, with a vector where it has the
// writer.
class CollectSink {
  public:
    CollectSink(Bank& bank, const WalkSettings& settings, std::vector<Item>& items, Walk& walk)
        : settings_(settings),
          reader_(bank, settings.page, settings.map, settings.selection),
          items_(items),
          walk_(walk) {
        reader_.watch_utf8(settings.guessed_utf8);
    }

    Visit visit(std::uint32_t n) {
        if (const ItemReader::Pick pick = reader_.pick(); pick != ItemReader::selected) {
            if (pick == ItemReader::deleted) ++walk_.deleted;
            return {};
        }
        Item item;
        item.mark = reader_.mark();
        if (const TableStatus read = reader_.texts(item); read != DBF_OK)
            return {Visit::failed, read};
        if (reader_.met_text_not_utf8()) return {Visit::stop};
        // Taken before the check below, so replacements in a record that is then left out count
        // too.
        walk_.replaced.add(n, reader_.take_replaced());
        item.record = n;
        if (format_of(settings_.format).checked) {
            if (const std::string problem = item_problem(item, settings_.format);
                !problem.empty()) {
                add_notes(settings_, record_line(n, problem), walk_);
                ++walk_.left_out;
                return {};
            }
        }
        // Only kept items advance the number: with record 2 left out, records 1 and 3 get 1 and 2.
        item.number = ++walk_.written;
        items_.push_back(std::move(item));
        return {};
    }

  private:
    const WalkSettings& settings_;
    ItemReader reader_;
    std::vector<Item>& items_;
    Walk& walk_;
};

}  // namespace

Walk collect_items(Bank& bank, const WalkSettings& settings, std::vector<Item>& items) {
    Walk walk;
    items.clear();
    CollectSink sink(bank, settings, items, walk);
    const WalkEnd end = walk_bank_records(bank, sink);
    if (end.reason == WalkEnd::stopped) {
        // Items gathered before the stop remain in the vector, so the outcome must be looked at
        // first.
        walk.outcome = Walk::not_utf8;
    } else if (end.reason == WalkEnd::read_failed) {
        walk.outcome = Walk::failed;
        walk.failed_record = end.record;
        walk.failed_status = end.status;
    }
    return walk;
}
