// Moodle XML must be well-formed whatever bytes the texts hold: a small
// checker of the XML 1.0 this writer uses (declaration, elements with
// attributes, character data and references, CDATA sections), every
// character one XML allows, and every text in CDATA, which Moodle 5.1 keeps
// whole. With UTF-8 texts the <text> elements must also read back as the
// item's texts, and the right answer must be the one of fraction 100.
#include <vector>

#include "export_fuzz.h"

namespace {

// Length of the XML Char at s[i] in UTF-8, or 0 when it is none.
std::size_t xml_char(const std::string& s, std::size_t i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b < 0x80) return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' ? 1 : 0;
    const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || i + n > s.size()) return 0;
    std::uint32_t cp = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<std::uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    const bool shortest = n == 2 ? cp >= 0x80 : n == 3 ? cp >= 0x800 : cp >= 0x10000;
    const bool allowed =
        (cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    return shortest && allowed ? n : 0;
}

struct Parsed {
    std::vector<std::string> texts;      // content of each <text>, references resolved
    std::vector<std::string> fractions;  // of each <answer>
};

Parsed parse_xml(const std::string& s) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    FUZZ_CHECK(s.compare(0, decl.size(), decl) == 0);
    std::size_t i = decl.size();
    std::vector<std::string> open;
    Parsed parsed;
    std::string data;
    bool seen_root = false;
    while (i < s.size()) {
        if (s.compare(i, 9, "<![CDATA[") == 0) {
            FUZZ_CHECK(!open.empty() && open.back() == "text");
            const std::size_t end = s.find("]]>", i + 9);
            FUZZ_CHECK(end != std::string::npos);
            for (std::size_t k = i + 9; k < end;) {
                const std::size_t n = xml_char(s, k);
                FUZZ_CHECK(n > 0);
                // A raw CR would reach a reader as LF.
                FUZZ_CHECK(s[k] != '\r');
                k += n;
            }
            data.append(s, i + 9, end - i - 9);
            i = end + 3;
            continue;
        }
        if (s[i] == '<') {
            const std::size_t end = s.find('>', i);
            FUZZ_CHECK(end != std::string::npos);
            std::string tag = s.substr(i + 1, end - i - 1);
            i = end + 1;
            if (!tag.empty() && tag[0] == '/') {
                FUZZ_CHECK(!open.empty() && open.back() == tag.substr(1));
                if (open.back() == "text") parsed.texts.push_back(data);
                open.pop_back();
                continue;
            }
            FUZZ_CHECK(!open.empty() || !seen_root);  // one root
            seen_root = true;
            const std::size_t blank = tag.find(' ');
            const std::string name = tag.substr(0, blank);
            FUZZ_CHECK(!name.empty());
            for (const char c : name) FUZZ_CHECK(std::isalpha(static_cast<unsigned char>(c)));
            // Attributes: name="value", the value without < & or ".
            std::size_t a = blank;
            while (a != std::string::npos) {
                const std::size_t eq = tag.find("=\"", a);
                FUZZ_CHECK(eq != std::string::npos);
                const std::size_t close = tag.find('"', eq + 2);
                FUZZ_CHECK(close != std::string::npos);
                const std::string value = tag.substr(eq + 2, close - eq - 2);
                FUZZ_CHECK(value.find_first_of("<&") == std::string::npos);
                if (name == "answer" && tag.compare(a + 1, 9, "fraction=") == 0)
                    parsed.fractions.push_back(value);
                a = close + 1 < tag.size() ? close + 1 : std::string::npos;
                if (a != std::string::npos) FUZZ_CHECK(tag[a] == ' ');
            }
            open.push_back(name);
            data.clear();
            continue;
        }
        if (open.empty()) {  // only white space outside the root
            FUZZ_CHECK(s[i] == '\n');
            ++i;
            continue;
        }
        // A text is CDATA only: whatever else is there, Moodle 5.1 may drop.
        FUZZ_CHECK(open.back() != "text");
        if (s[i] == '&') {
            const std::size_t semi = s.find(';', i);
            FUZZ_CHECK(semi != std::string::npos);
            const std::string ref = s.substr(i + 1, semi - i - 1);
            if (ref == "amp")
                data += '&';
            else if (ref == "lt")
                data += '<';
            else if (ref == "gt")
                data += '>';
            else if (ref == "#13")
                data += '\r';
            else
                FUZZ_CHECK(!"an unknown reference");
            i = semi + 1;
            continue;
        }
        FUZZ_CHECK(s[i] != '>');  // keeps "]]>" out of character data
        const std::size_t n = xml_char(s, i);
        FUZZ_CHECK(n > 0);
        // A raw CR would reach a reader as LF.
        FUZZ_CHECK(s[i] != '\r');
        data.append(s, i, n);
        i += n;
    }
    FUZZ_CHECK(seen_root && open.empty());
    return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Raw bytes, even ill-formed UTF-8: still well-formed XML.
    for (const bool utf8 : {false, true}) {
        const Item item = export_fuzz::item_of(data, size, utf8);
        if (!item_problem(item, OutputFormat::moodle_xml).empty()) continue;
        WriteStats stats;
        const std::string out =
            export_fuzz::written(OutputFormat::moodle_xml, item, stats, size > 0 && data[0] & 1);
        const Parsed parsed = parse_xml(out);
        const LetteredOptions lettered = lettered_options(item);
        FUZZ_CHECK(parsed.texts.size() == 2u + static_cast<std::size_t>(lettered.count));
        FUZZ_CHECK(parsed.fractions.size() == static_cast<std::size_t>(lettered.count));
        for (int k = 0; k < lettered.count; ++k)
            FUZZ_CHECK(parsed.fractions[static_cast<std::size_t>(k)] ==
                       (k == lettered.right ? "100" : "0"));
        FUZZ_CHECK(parsed.texts[0] == "Record " + std::to_string(item.record));
        if (!utf8) continue;
        FUZZ_CHECK(parsed.texts[1] == exports::xml_text(item.stem));
        for (int k = 0; k < lettered.count; ++k)
            FUZZ_CHECK(parsed.texts[2 + static_cast<std::size_t>(k)] ==
                       exports::xml_text(std::string(lettered.text[static_cast<std::size_t>(k)])));
        // And Moodle 5.1 reads every text as Moodle's own export gives it back.
        FUZZ_CHECK(exports::check_xml_moodle(out,
                                             exports::expected({item}, exports::moodle_xml_line),
                                             size > 0 && data[0] & 1) == "");
    }
    return 0;
}
