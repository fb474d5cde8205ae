#include "walk/walk.h"

#include <memory>
#include <new>

#include "formats/item_check.h"
#include "model/item_reader.h"
#include "formats/item_writer.h"
#include "model/question_fields.h"

Walk write_items(DbfTable& table, const WalkSettings& settings, Output& out) {
    Walk walk;
    // The export formats write only items that are valid questions; the text
    // format writes every selected record as it is.
    const bool checked = settings.format != OutputFormat::text;
    ItemReader reader(table, settings.page);
    reader.watch_utf8(settings.guessed_utf8);
    Item item;
    const std::uint32_t record_count = dbf_record_count(table);
    out.buffer.reserve(kOutputBlock + 4096);
    write_head(settings.format, settings.write, out.buffer);
    const auto fail = [&](std::uint32_t n, TableStatus status) {
        walk.outcome = Walk::failed;
        walk.failure = read_failure_message(table, n, status);
        return walk;
    };
    for (std::uint64_t record = 1; record <= record_count; ++record) {
        const auto n = static_cast<std::uint32_t>(record);
        if (dbf_goto(table, n) != DBF_OK) return fail(n, DBF_READ_FAULT);
        // Kept from the original 16-bit program: stop cleanly while there is
        // still memory for the rest of the run.
        std::unique_ptr<char[]> reserve(new (std::nothrow) char[4000]);
        if (reserve == nullptr) return fail(n, DBF_NO_MEMORY);
        item.mark = reader.mark();
        if (!question_fields::is_selected(item.mark)) continue;
        if (const TableStatus read = reader.texts(item); read != DBF_OK) return fail(n, read);
        if (reader.met_text_not_utf8()) {
            walk.outcome = Walk::not_utf8;
            return walk;
        }
        item.record = n;
        if (checked) {
            if (const std::string problem = item_problem(item, settings.format);
                !problem.empty()) {
                if (walk.left_out++ == 0) walk.notes += "\n";
                walk.notes += "Record # " + std::to_string(n) + ": " + problem + "\n";
                if (!settings.guessed_utf8) {
                    std::fputs(walk.notes.c_str(), stdout);
                    walk.notes.clear();
                }
                continue;
            }
        }
        item.number = ++walk.written;
        write_item(settings.format, item, settings.write, walk.stats, out.buffer);
        out.maybe_drain();
    }
    write_tail(settings.format, settings.write, out.buffer);
    return walk;
}

Walk walk_table(DbfTable& table, const WalkSettings& walk, const ParallelPlan& plan, Output& out) {
    Walk result;
    if (plan.workers > 0 && write_items_parallel(table, walk, plan, out, result)) return result;
    return write_items(table, walk, out);
}
