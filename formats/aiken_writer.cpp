// Aiken as Moodle's importer reads it: a line per text, options lettered A to
// E without gaps, and the answer line after them.
#include "formats/export_text.h"
#include "formats/export_writers.h"

namespace {

constexpr export_text::Specials kLineEnds = export_text::make_specials(
    export_text::byte_classes("\n\r"), {.below = '\r' + 1, .high = false, .equal = {}});

void append_line(std::string_view text, WriteStats& stats, std::string& out) {
    export_text::append_runs<kLineEnds>(text, out,
                                        [&](std::string& o, std::string_view, std::size_t) {
                                            ++stats.line_breaks;
                                            o.push_back(' ');
                                            return std::size_t{1};
                                        });
    out.push_back('\n');
}

}  // namespace

void write_aiken_item(const Item& item, WriteStats& stats, std::string& out) {
    append_line(item.stem, stats, out);
    const LetteredOptions lettered = lettered_options(item);
    for (int i = 0; i < lettered.count; ++i) {
        out.push_back(static_cast<char>('A' + i));
        out.append(". ");
        append_line(lettered.text[static_cast<std::size_t>(i)], stats, out);
    }
    out.append("ANSWER: ");
    out.push_back(static_cast<char>('A' + (lettered.right < 0 ? 0 : lettered.right)));
    out.append("\n\n");
}
