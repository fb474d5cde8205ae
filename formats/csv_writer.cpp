// CSV by RFC 4180: CRLF after every row, a field in quotes when it holds a
// quote, a comma or a line end, and each quote in it doubled.
#include <charconv>

#include "formats/export_text.h"
#include "formats/export_writers.h"

namespace {

constexpr export_text::Specials kQuoted = export_text::make_specials(
    export_text::byte_classes("\",\r\n"), {.below = '\r' + 1, .high = false, .equal = "\","});
constexpr export_text::Specials kQuote = export_text::make_specials(
    export_text::byte_classes("\""), {.below = 0, .high = false, .equal = "\""});

void append_field(std::string_view text, std::string& out) {
    if (export_text::first_special<kQuoted>(text) == text.size()) {
        out.append(text);
        return;
    }
    out.push_back('"');
    export_text::append_runs<kQuote>(text, out, [](std::string& o, std::string_view, std::size_t) {
        o.append("\"\"");
        return std::size_t{1};
    });
    out.push_back('"');
}

}  // namespace

void write_csv_head(const WriteSettings&, std::string& out) {
    out.append("number,record,stem,a,b,c,d,e,answer\r\n");
}

void write_csv_item(const Item& item, const WriteSettings&, WriteStats&, std::string& out) {
    append_number(out, item.number);
    out.push_back(',');
    append_number(out, item.record);
    out.push_back(',');
    append_field(item.stem, out);
    for (const std::string& option : item.options) {
        out.push_back(',');
        append_field(option, out);
    }
    out.push_back(',');
    // The letter of the option's column, whichever case the table used.
    const int position = answer_position(item.answer);
    if (position >= 0) out.push_back(static_cast<char>('a' + position));
    out.append("\r\n");
}
