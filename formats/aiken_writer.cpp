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

// Moodle's reader takes a line matching ^[A-Z][).][ \t]? for an option, the
// blank optional, and one beginning "ANSWER:" for the answer; a stem read
// so ends the import with "question not started", every question lost.
std::string aiken_problem(const Item& item) {
    const std::string stem = export_text::one_line(item.stem);
    const std::string_view line = export_text::moodle_trim(stem);
    if (line.size() < 2) return "the stem is shorter than the two characters Aiken needs";
    if (line[0] >= 'A' && line[0] <= 'Z' && (line[1] == '.' || line[1] == ')'))
        return std::string("the stem begins with a capital and \"") + line[1] +
               "\", which Moodle's Aiken reader takes for an option";
    if (line.substr(0, 7) == "ANSWER:")
        return "the stem begins with \"ANSWER:\", which Moodle's Aiken reader takes for the "
               "answer line";
    return {};
}

void write_aiken_item(const Item& item, const WriteSettings&, WriteStats& stats, std::string& out) {
    append_line(item.stem, stats, out);
    const LetteredOptions lettered = lettered_options(item);
    for (int i = 0; i < lettered.count; ++i) {
        // One blank after the label, whatever blanks the text begins with.
        std::string_view text = lettered.text[static_cast<std::size_t>(i)];
        while (!text.empty() && export_text::is_trimmed_by_moodle(text.front()))
            text.remove_prefix(1);
        out.push_back(static_cast<char>('A' + i));
        out.append(". ");
        append_line(text, stats, out);
    }
    out.append("ANSWER: ");
    out.push_back(static_cast<char>('A' + (lettered.right < 0 ? 0 : lettered.right)));
    out.append("\n\n");
}
