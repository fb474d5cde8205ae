// The HTML page must hold the item's texts as text whatever bytes they are:
// every "<" opens one of the page's own elements, every "&" is one of the
// three references written, every character is one HTML allows. With UTF-8
// texts the stem and the options must read back as the item's texts (a
// character HTML does not allow as U+FFFD), under the letters of their
// places, and the answer sheet must give a circle per option.
#include <set>
#include <vector>

#include "export_fuzz.h"

namespace {

// The code point at s[i] of the well-formed UTF-8 the page must be, and its
// length; length 0 when it is none.
std::pair<std::uint32_t, std::size_t> code_point(const std::string& s, std::size_t i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b < 0x80) return {b, 1};
    const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || i + n > s.size()) return {0, 0};
    std::uint32_t cp = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<std::uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (c & 0x3F);
    }
    const bool shortest = n == 2 ? cp >= 0x80 : n == 3 ? cp >= 0x800 : cp >= 0x10000;
    if (!shortest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0, 0};
    return {cp, n};
}

bool allowed(std::uint32_t cp) {
    if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\f' || cp == '\r';
    if (cp >= 0x7F && cp <= 0x9F) return false;
    return !(cp >= 0xFDD0 && cp <= 0xFDEF) && (cp & 0xFFFE) != 0xFFFE;
}

// A text of valid UTF-8 as the page must hold it.
std::string html_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, n] = code_point(text, i);
        FUZZ_CHECK(n > 0);
        if (allowed(cp))
            out.append(text, i, n);
        else
            out += "\xEF\xBF\xBD";
        i += n;
    }
    return out;
}

// The character data between the page's elements, references resolved, in
// order: the stem comes after the "n" span, each option after its "l" span.
struct Parsed {
    std::vector<std::string> texts;  // the stem, then the options
    std::string letters;             // of the options
    std::string circles;             // of the answer sheet
};

Parsed parse_page(const std::string& s) {
    static const std::set<std::string> kElements = {
        "!DOCTYPE", "html",    "head",  "meta",  "title", "style", "body", "header",
        "main",     "h1",      "h2",    "p",     "div",   "span",  "ul",   "ol",
        "li",       "section", "table", "thead", "tbody", "tr",    "th",   "td"};
    Parsed parsed;
    // Where character data goes: nowhere, an item's number or letter, its
    // text, a circle.
    enum { none, label, text, circle } mode = none;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            const std::size_t end = s.find('>', i);
            FUZZ_CHECK(end != std::string::npos);
            const std::string tag = s.substr(i + 1, end - i - 1);
            const bool closing = !tag.empty() && tag[0] == '/';
            const std::string name = tag.substr(closing ? 1 : 0, tag.find(' ') - (closing ? 1 : 0));
            FUZZ_CHECK(kElements.count(name) == 1);
            i = end + 1;
            if (name == "style" && !closing) {
                i = s.find("</style>", i);
                FUZZ_CHECK(i != std::string::npos);
                continue;
            }
            const std::size_t at = tag.find("class=\"");
            const std::string cls =
                at == std::string::npos ? "" : tag.substr(at + 7, tag.find('"', at + 7) - at - 7);
            if (!closing && name == "span" && (cls == "n" || cls == "l")) {
                parsed.texts.emplace_back();
                mode = label;
            } else if (!closing && name == "span" && cls == "o") {
                mode = circle;
            } else if (closing && name == "span" && mode == label) {
                mode = text;
            } else if (closing && name == "span" && mode == circle) {
                mode = none;
            } else if (closing && (name == "p" || name == "li")) {
                mode = none;
            } else if (mode == text) {
                // Only the span that keeps blanks to a mark is inside a text.
                FUZZ_CHECK(name == "span" && (closing || cls == "nb"));
            }
            continue;
        }
        std::string c;
        if (s[i] == '&') {
            const std::size_t semi = s.find(';', i);
            FUZZ_CHECK(semi != std::string::npos);
            const std::string ref = s.substr(i + 1, semi - i - 1);
            const char ch = ref == "amp" ? '&' : ref == "lt" ? '<' : ref == "gt" ? '>' : 0;
            FUZZ_CHECK(ch != 0);
            c.push_back(ch);
            i = semi + 1;
        } else {
            FUZZ_CHECK(s[i] != '>');
            const auto [cp, n] = code_point(s, i);
            FUZZ_CHECK(n > 0 && allowed(cp));
            c = s.substr(i, n);
            i += n;
        }
        if (mode == text) parsed.texts.back() += c;
        if (mode == label && c[0] >= 'a' && c[0] <= 'e') parsed.letters += c;
        if (mode == circle) parsed.circles += c;
    }
    return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Raw bytes, even ill-formed UTF-8: still a page of text.
    for (const bool utf8 : {false, true}) {
        const Item item = export_fuzz::item_of(data, size, utf8);
        if (!item_problem(item, OutputFormat::html).empty()) continue;
        WriteStats stats;
        const std::string out = export_fuzz::written(OutputFormat::html, item, stats);
        const Parsed parsed = parse_page(out);
        std::string letters;
        for (std::size_t p = 0; p < 5; ++p)
            if (!item.options[p].empty()) letters.push_back(static_cast<char>('a' + p));
        FUZZ_CHECK(parsed.letters == letters);
        FUZZ_CHECK(parsed.circles == letters);
        FUZZ_CHECK(parsed.texts.size() == 1 + letters.size());
        if (!utf8) continue;
        FUZZ_CHECK(parsed.texts[0] == html_text(item.stem));
        for (std::size_t k = 0; k < letters.size(); ++k)
            FUZZ_CHECK(parsed.texts[1 + k] ==
                       html_text(item.options[static_cast<std::size_t>(letters[k] - 'a')]));
    }
    return 0;
}
