// GIFT as Moodle's importer reads it: the question text and the answers are
// marked [plain] text (the table holds no markup), every character GIFT gives
// a meaning to is escaped with a backslash, and each text stays on its line.
#include <charconv>

#include "formats/export_text.h"
#include "formats/export_writers.h"

namespace {

// Line ends could end the block (a blank line) or start a comment line ("//").
constexpr export_text::Specials kSpecial =
    export_text::make_specials(export_text::byte_classes("~=#{}:\\\n\r"),
                               {.below = '\r' + 1, .high = false, .equal = "~=#{}:\\"});

void append_escaped(std::string_view text, WriteStats& stats, std::string& out) {
    export_text::append_runs<kSpecial>(text, out,
                                       [&](std::string& o, std::string_view t, std::size_t i) {
                                           const char c = t[i];
                                           if (export_text::is_line_break(c)) {
                                               ++stats.line_breaks;
                                               o.push_back(' ');
                                           } else {
                                               o.push_back('\\');
                                               o.push_back(c);
                                           }
                                           return std::size_t{1};
                                       });
}

// Moodle's GIFT reader swaps escaped characters for these before it parses
// and back after, so a text that holds one comes back changed.
bool holds_gift_placeholder(std::string_view text) {
    // Every placeholder begins with "&&": one search settles most texts.
    if (text.find("&&") == std::string_view::npos) return false;
    for (const std::string_view p :
         {"&&058;", "&&035;", "&&061;", "&&123;", "&&125;", "&&126;", "&&010", "&&092;"})
        if (text.find(p) != std::string_view::npos) return true;
    return false;
}

}  // namespace

void write_gift_head(const WriteSettings& settings, std::string& out) {
    if (settings.category.empty()) return;
    // A block of its own: Moodle reads the rest of it as the path.
    out.append("$CATEGORY: ");
    out.append(export_text::moodle_category_path(settings.category));
    out.append("\n\n");
}

std::string gift_problem(const Item& item) {
    if (holds_gift_placeholder(item.stem)) return "the stem holds a text GIFT cannot carry (&&0..)";
    const LetteredOptions lettered = lettered_options(item);
    for (int i = 0; i < lettered.count; ++i)
        if (holds_gift_placeholder(lettered.text[static_cast<std::size_t>(i)]))
            return std::string("option ") +
                   static_cast<char>('a' + lettered.position[static_cast<std::size_t>(i)]) +
                   ") holds a text GIFT cannot carry (&&0..)";
    return {};
}

void write_gift_item(const Item& item, const WriteSettings&, WriteStats& stats, std::string& out) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, item.record).ptr;
    out.append("::Record ");
    out.append(digits, end);
    out.append("::[plain]");
    append_escaped(item.stem, stats, out);
    out.append("{\n");
    const LetteredOptions lettered = lettered_options(item);
    for (int i = 0; i < lettered.count; ++i) {
        const std::string_view text = lettered.text[static_cast<std::size_t>(i)];
        out.push_back(i == lettered.right ? '=' : '~');
        // "%50%" at the start of an answer is a weight, and "[html]" a
        // format; GIFT has no escape for either, but after a format mark
        // neither is read.
        const std::string_view trimmed = export_text::moodle_trim(text);
        if (!trimmed.empty() && (trimmed.front() == '%' || trimmed.front() == '['))
            out.append("[plain]");
        append_escaped(text, stats, out);
        out.push_back('\n');
    }
    out.append("}\n\n");
}
