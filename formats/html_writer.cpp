// HTML: a self-contained page to print, for any browser: UTF-8, inline CSS,
// no script and nothing fetched. Every text is escaped, so a table's text
// never becomes markup; a character HTML does not allow in a document (a C0
// control but tab, line feed, form feed and carriage return, DEL, a C1
// control, a noncharacter, or a byte that is not UTF-8) is written as
// U+FFFD and counted. The blanks a French text puts before "?", "!", ":",
// ";" and "»" are kept from ending a line, where a browser would break and
// leave the mark alone on the next one.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/export_text.h"
#include "formats/export_writers.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

constexpr export_text::Specials kSpecial = export_text::make_specials(
    [] {
        export_text::ByteClasses classes = export_text::byte_classes("&<>\x7F?!:;", 0x80);
        for (int b = 0; b < 0x20; ++b)
            if (b != '\t' && b != '\n' && b != '\f' && b != '\r')
                classes[static_cast<std::size_t>(b)] = 1;
        return classes;
    }(),
    {.below = 0x20, .high = true, .equal = "&<>\x7F?!:;"});

// Length of the well-formed UTF-8 sequence at the start of s, 0 if none.
std::size_t utf8_length(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = b(0);
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
}

// A C1 control (U+0080 to U+009F) or a noncharacter (U+FDD0 to U+FDEF, and
// the last two code points of every plane), given a well-formed sequence.
bool not_allowed(const unsigned char* s, std::size_t n) {
    if (n == 2) return s[0] == 0xC2 && s[1] <= 0x9F;
    if (n == 3)
        return s[0] == 0xEF &&
               ((s[1] == 0xB7 && s[2] >= 0x90 && s[2] <= 0xAF) || (s[1] == 0xBF && s[2] >= 0xBE));
    return (s[1] & 0x0F) == 0x0F && s[2] == 0xBF && s[3] >= 0xBE;
}

// The mark of n bytes at text[at], held to the blanks before it, which are
// the last bytes written: they go into a span that does not wrap.
std::size_t put_held(std::string_view text, std::size_t at, std::size_t n, std::string& out) {
    std::size_t blanks = 0;
    while (blanks < at && text[at - blanks - 1] == ' ') ++blanks;
    if (blanks == 0) {
        out.append(text.data() + at, n);
        return n;
    }
    out.insert(out.size() - blanks, "<span class=\"nb\">");
    out.append(text.data() + at, n);
    out.append("</span>");
    return n;
}

void put_text(std::string_view text, std::size_t& replaced, std::string& out) {
    export_text::append_runs<kSpecial>(
        text, out, [&](std::string& o, std::string_view t, std::size_t at) -> std::size_t {
            const char c = t[at];
            switch (c) {
                case '?':
                case '!':
                case ':':
                case ';':
                    return put_held(t, at, 1, o);
                case '&':
                    o.append("&amp;");
                    return 1;
                case '<':
                    o.append("&lt;");
                    return 1;
                case '>':
                    o.append("&gt;");
                    return 1;
                default:
                    break;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                const std::size_t n = utf8_length(t.substr(at));
                if (n != 0 &&
                    !not_allowed(reinterpret_cast<const unsigned char*>(t.data() + at), n)) {
                    if (n == 2 && static_cast<unsigned char>(c) == 0xC2 &&
                        static_cast<unsigned char>(t[at + 1]) == 0xBB)  // »
                        return put_held(t, at, n, o);
                    o.append(t.data() + at, n);
                    return n;
                }
                ++replaced;
                o.append(kReplacement);
                return n == 0 ? 1 : n;
            }
            ++replaced;
            o.append(kReplacement);
            return 1;
        });
}

// Inline, so that the page needs nothing else; the paper's size is the
// printer's (A4 or US Letter), the margins fit both.
constexpr std::string_view kStyle =
    "@page{margin:16mm 15mm 18mm}\n"
    "*{box-sizing:border-box}\n"
    "html{color:#000;background:#fff}\n"
    "body{max-width:46em;margin:1.5em auto;padding:0 1em;"
    "font:12pt/1.4 Georgia,\"Times New Roman\",Times,serif}\n"
    "@media print{body{max-width:none;margin:0;padding:0}}\n"
    "header{border-bottom:1.5pt solid #000;margin-bottom:1.2em}\n"
    "h1{font-size:1.5em;margin:0 0 .2em}\n"
    "h2{font-size:1.25em;margin:0 0 .4em}\n"
    ".form{font:bold 1.1em sans-serif;margin:0 0 .4em}\n"
    ".who{display:flex;gap:1.5em;margin:.8em 0 1em}\n"
    ".who span{display:flex;flex:1.5;align-items:flex-end}\n"
    ".who span:first-child{flex:3}\n"
    ".who span::after{content:\"\";flex:1;border-bottom:1px solid #000;margin-left:.4em;"
    "min-height:1.6em}\n"
    ".item{break-inside:avoid;page-break-inside:avoid;margin:0 0 1em}\n"
    ".stem{margin:0;padding-left:2.4em;text-indent:-2.4em;overflow-wrap:anywhere}\n"
    ".n,.l{display:inline-block;text-indent:0;font-weight:bold}\n"
    ".n{width:2.4em}\n"
    ".options{list-style:none;margin:.25em 0 0 2.4em;padding:0}\n"
    ".options li{padding-left:2em;text-indent:-2em;overflow-wrap:anywhere}\n"
    ".l{width:2em}\n"
    ".nb{white-space:nowrap}\n"
    ".sheet,.key{break-before:page;page-break-before:always}\n"
    ".rows{list-style:none;margin:0;padding:0;columns:4 9em;column-gap:2em}\n"
    ".rows li{break-inside:avoid;page-break-inside:avoid;padding:.12em 0;white-space:nowrap}\n"
    ".q{display:inline-block;width:2.6em;text-align:right;margin-right:.5em}\n"
    ".o{display:inline-block;width:1.5em;height:1.5em;line-height:1.4em;margin-right:.3em;"
    "border:1px solid #000;border-radius:50%;text-align:center;font:.8em sans-serif;"
    "vertical-align:middle}\n"
    "table{border-collapse:collapse;line-height:1.25}\n"
    "th,td{border:1px solid #000;padding:0 .7em;text-align:center;white-space:nowrap}\n"
    "tr{break-inside:avoid;page-break-inside:avoid}\n";

void put_title(const WriteSettings& settings, std::string& out) {
    std::size_t ignored = 0;
    put_text(settings.title, ignored, out);
}

void put_form(const WriteSettings& settings, std::string& out) {
    if (settings.form == 0) return;
    out.append("<p class=\"form\">Form ");
    out.push_back(settings.form);
    out.append("</p>\n");
}

void put_page_start(const WriteSettings& settings, std::string_view title_end,
                    std::string_view footer, std::string& out) {
    out.append(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    put_title(settings, out);
    out.append(title_end);
    out.append("</title>\n<style>\n");
    out.append(kStyle);
    // The form's letter and the page on every printed page, where the
    // browser fills in page margins (no user text goes into the CSS).
    out.append("@page{@bottom-center{font:9pt sans-serif;content:\"");
    out.append(footer);
    out.append("\" counter(page) \" / \" counter(pages)}}\n</style>\n</head>\n<body>\n");
}

constexpr std::string_view kWho =
    "<div class=\"who\"><span>Name</span><span>Class</span><span>Date</span></div>\n";

// What the tail needs of an item: its number, its record, the places of its
// options and its right letter.
constexpr std::size_t kKeptSize = 10;

struct Kept {
    std::int32_t number;
    std::uint32_t record;
    unsigned places;
    char answer;
};

Kept kept_at(const WriteStats& stats, std::size_t i) {
    const char* bytes = stats.kept.data() + i * kKeptSize;
    Kept k{};
    std::memcpy(&k.number, bytes, 4);
    std::memcpy(&k.record, bytes + 4, 4);
    k.places = static_cast<unsigned char>(bytes[8]);
    k.answer = bytes[9];
    return k;
}

}  // namespace

void write_html_head(const WriteSettings& settings, std::string& out) {
    std::string footer;
    std::string title_end;
    if (settings.form != 0) {
        footer = std::string("Form ") + settings.form + " \\B7  ";
        title_end = std::string(" \xE2\x80\x93 Form ") + settings.form;
    }
    put_page_start(settings, title_end, footer, out);
    out.append("<header>\n<h1>");
    put_title(settings, out);
    out.append("</h1>\n");
    put_form(settings, out);
    out.append(kWho);
    out.append("</header>\n<main>\n");
}

void write_html_item(const Item& item, const WriteSettings&, WriteStats& stats, std::string& out) {
    out.append("<div class=\"item\"><p class=\"stem\"><span class=\"n\">");
    append_number(out, item.number);
    out.append(".</span>");
    put_text(item.stem, stats.replaced_controls, out);
    out.append("</p>\n<ul class=\"options\">");
    unsigned places = 0;
    for (std::size_t p = 0; p < item.options.size(); ++p) {
        const std::string& text = item.options[p];
        if (text.empty()) continue;
        places |= 1u << p;
        out.append("\n<li><span class=\"l\">");
        out.push_back(static_cast<char>('a' + p));
        out.append(")</span>");
        put_text(text, stats.replaced_controls, out);
        out.append("</li>");
    }
    out.append("\n</ul></div>\n");
    const int right = answer_position(item.answer);
    char kept[kKeptSize];
    std::memcpy(kept, &item.number, 4);
    std::memcpy(kept + 4, &item.record, 4);
    kept[8] = static_cast<char>(places);
    kept[9] = right < 0 ? '?' : static_cast<char>('a' + right);
    stats.kept.append(kept, kKeptSize);
}

void write_html_tail(const WriteSettings& settings, const WriteStats& stats, std::string& out) {
    out.append("</main>\n<section class=\"sheet\">\n<h2>Answer sheet</h2>\n");
    put_form(settings, out);
    out.append(kWho);
    out.append("<ol class=\"rows\">\n");
    const std::size_t items = stats.kept.size() / kKeptSize;
    for (std::size_t i = 0; i < items; ++i) {
        const Kept kept = kept_at(stats, i);
        out.append("<li><span class=\"q\">");
        append_number(out, kept.number);
        out.append("</span>");
        for (unsigned p = 0; p < 5; ++p)
            if ((kept.places & (1u << p)) != 0) {
                out.append("<span class=\"o\">");
                out.push_back(static_cast<char>('a' + p));
                out.append("</span>");
            }
        out.append("</li>\n");
    }
    out.append("</ol>\n</section>\n");
    if (settings.key) {
        out.append("<section class=\"key\">\n<h2>Key</h2>\n");
        put_form(settings, out);
        out.append(
            "<table>\n<thead><tr><th>Item</th><th>Answer</th>"
            "<th>Record</th></tr></thead>\n<tbody>\n");
        for (std::size_t i = 0; i < items; ++i) {
            const Kept kept = kept_at(stats, i);
            out.append("<tr><td>");
            append_number(out, kept.number);
            out.append("</td><td>");
            out.push_back(kept.answer);
            out.append("</td><td>");
            append_number(out, kept.record);
            out.append("</td></tr>\n");
        }
        out.append("</tbody>\n</table>\n</section>\n");
    }
    out.append("</body>\n</html>\n");
}

namespace {

void key_head(const WriteSettings& settings, std::string& out) {
    put_page_start(settings, " \xE2\x80\x93 Key", "Key \\B7  ", out);
    out.append("<header>\n<h1>");
    put_title(settings, out);
    out.append("</h1>\n<p class=\"form\">Key</p>\n</header>\n");
}

void key_form_head(const WriteSettings&, char form, std::string& out) {
    out.append(form == 'A' ? "<section>\n" : "<section class=\"key\">\n");
    out.append("<h2>Form ");
    out.push_back(form);
    out.append(
        "</h2>\n<table>\n<thead><tr><th>Item</th><th>Answer</th>"
        "<th>Record</th><th>Item in form A</th></tr></thead>\n<tbody>\n");
}

void key_row(const KeyRow& row, std::string& out) {
    out.append("<tr><td>");
    append_number(out, row.item);
    out.append("</td><td>");
    out.push_back(row.answer);
    out.append("</td><td>");
    append_number(out, row.record);
    out.append("</td><td>");
    append_number(out, row.form_a_item);
    out.append("</td></tr>\n");
}

void key_form_tail(const WriteSettings&, std::string& out) {
    out.append("</tbody>\n</table>\n</section>\n");
}

void key_tail(const WriteSettings&, std::string& out) {
    out.append("</body>\n</html>\n");
}

}  // namespace

const FormsKey kHtmlFormsKey = {"-key.html", key_head,      key_form_head,
                                key_row,     key_form_tail, key_tail};
