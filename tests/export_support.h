// The export formats read back by independent readers: checkers written from
// Moodle's GIFT, XML and Aiken import rules (standard library only), and Python's
// xml.etree and csv modules, gift-pegjs and xmllint run on the files. Each
// check_* returns the problems it found, one per line; empty means the file
// carries exactly the items given.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/export_text.h"
#include "formats/item_writer.h"
#include "model/item.h"
#include "tests/e2e_support.h"
#include "tests/moodle_readers.h"
#include "tests/test_support.h"

namespace exports {

// The --format value of a format.
inline const char* name_of(OutputFormat f) {
    switch (f) {
        case OutputFormat::gift:
            return "gift";
        case OutputFormat::moodle_xml:
            return "moodle-xml";
        case OutputFormat::aiken:
            return "aiken";
        case OutputFormat::csv:
            return "csv";
        case OutputFormat::html:
            return "html";
        default:
            return "text";
    }
}

namespace fs = std::filesystem;
using export_text::moodle_trim;

// UTF-8 of one code point below U+0800.
inline std::string utf8(unsigned cp) {
    std::string s;
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return s;
}

// Code points lo..hi, as a one-byte code page gives them after conversion.
inline std::string code_points(unsigned lo, unsigned hi) {
    std::string s;
    for (unsigned cp = lo; cp <= hi; ++cp) s += utf8(cp);
    return s;
}

// As the reader hands texts over: no trailing blanks.
inline std::string item_text(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline std::string repeated(std::string_view piece, std::size_t length) {
    std::string s;
    while (s.size() < length) s.append(piece);
    s.resize(length);
    return item_text(s);
}

inline Item make_item(std::int32_t number, std::uint32_t record, std::string stem,
                      std::array<std::string, 5> options, char answer) {
    Item item;
    item.number = number;
    item.record = record;
    item.stem = item_text(std::move(stem));
    for (std::size_t i = 0; i < 5; ++i) item.options[i] = item_text(std::move(options[i]));
    item.answer = answer;
    item.mark = 'Y';
    return item;
}

// Items every export must carry whole: every character U+0001..U+00FF, the
// characters each format gives a meaning to, answers that read as weights or
// formats, gaps among the options, texts of 255 characters and of kilobytes.
inline std::vector<Item> hostile_items() {
    const std::string specials =
        "{}~=#:\\ \"quoted\", 'single' ]]> </text> <b>&amp;</b> -> :: // $CATEGORY: %50% ";
    std::vector<Item> items;
    items.push_back(
        make_item(1, 3, code_points(1, 0xFF),
                  {code_points(1, 0x3F), code_points(0x40, 0x7F), code_points(0x80, 0xBF),
                   code_points(0xC0, 0xFF), code_points(1, 0xFF)},
                  'c'));
    items.push_back(make_item(2, 4, specials + "?",
                              {"%50%half", "%-100%none", "[html]<b>bold</b>", "a -> b",
                               "=right \\= ~wrong #feedback {x} y:z \\n"},
                              'A'));
    items.push_back(
        make_item(3, 9, "[html]Which one? ::not a name::", {"x {", "", "y }", "", "z =>"}, 'E'));
    items.push_back(make_item(4, 10, repeated(specials, 255),
                              {repeated("~=#{}:\\", 255), repeated("a->b ]]>", 255), "", "", ""},
                              'b'));
    items.push_back(make_item(5, 12, repeated(specials + "\r\n", 6000),
                              {"0", "1", "%100%", "[markdown]*x*", repeated(specials, 4000)}, 'd'));
    items.push_back(make_item(6, 13,
                              "\t  Leading blanks, a tab, \xC3\xBCn\xC3\xAF\xC3\xA7\xC3\xB6"
                              "d\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                              {"  \xC2\xA0nbsp", "A. an option line", "ANSWER: A", "", "e"}, 'a'));
    return items;
}

inline std::string write_all(OutputFormat format, const std::vector<Item>& items,
                             const WriteSettings& settings, WriteStats& stats) {
    std::string out;
    write_head(format, settings, out);
    for (const Item& item : items) write_item(format, item, settings, stats, out);
    write_tail(format, settings, stats, out);
    return out;
}

// ---- JSON for the scripted readers

inline std::string json(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(b));
            out += esc;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

inline std::string json(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        out += json(list[i]);
    }
    return out + "]";
}

inline std::string expected_json(const std::vector<Expected>& list, bool shuffle = false) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Expected& e = list[i];
        if (i) out += ",\n";
        out += std::string("{\"record\":") + std::to_string(e.record) +
               ",\"stem\":" + json(e.stem) + ",\"options\":" + json(e.options) +
               ",\"right\":" + std::to_string(e.right) + ",\"shuffle\":\"" +
               (shuffle ? "true" : "false") + "\"}";
    }
    return out + "]";
}

inline std::string csv_json(const std::vector<Item>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        std::vector<std::string> columns(item.options.begin(), item.options.end());
        const int p = answer_position(item.answer);
        if (i) out += ",\n";
        out += std::string("{\"number\":") + std::to_string(item.number) +
               ",\"record\":" + std::to_string(item.record) + ",\"stem\":" + json(item.stem) +
               ",\"columns\":" + json(columns) + ",\"letter\":" +
               json(p < 0 ? std::string() : std::string(1, static_cast<char>('a' + p))) + "}";
    }
    return out + "]";
}

// Runs a command; its output when it fails, with its exit status.
inline std::string run_checked(const std::string& command) {
    const e2e::RunResult r = e2e::run_shell(command + " 2>&1");
    if (r.status == 0) return {};
    return "`" + command.substr(0, 200) + "` (status " + std::to_string(r.status) +
           "): " + r.out.substr(0, 4000) + "\n";
}

inline std::string iconv_accepts(const fs::path& file) {
    return run_checked("iconv -f UTF-8 -t UTF-8 " + e2e::quoted(file.string()) + " >/dev/null");
}

// ---- the scripted readers

inline std::string reader(const std::string& name) {
    return e2e::quoted(std::string(QUENDAL_SOURCE_DIR) + "/tests/readers/" + name);
}

// gift-pegjs 1.0.2 reads "=a -> b" as a pair of a matching question and then
// fails on the "~" after it.
inline bool pegjs_misreads(const Item& item) {
    const LetteredOptions l = lettered_options(item);
    return l.right >= 0 &&
           l.text[static_cast<std::size_t>(l.right)].find("->") != std::string::npos;
}

// Every independent check of one format's file that holds exactly `items`.
inline std::string check_export(OutputFormat format, const fs::path& file,
                                const std::vector<Item>& items, const WriteSettings& settings,
                                const fs::path& scratch) {
    const std::string content = test_support::read_file(file);
    const std::string f = e2e::quoted(file.string());
    const fs::path want_file = scratch / "expected.json";
    std::string problems = iconv_accepts(file);
    switch (format) {
        case OutputFormat::gift: {
            const std::vector<Expected> want = expected(items, moodle_line);
            problems += check_gift_moodle(content, want, std::string(settings.category));
            if (const char* dir = std::getenv("QUENDAL_GIFT_PEGJS"); dir && *dir) {
                // gift-pegjs fails on a whole file where a right answer holds
                // "->" (Moodle reads it well): it gets the others alone.
                std::vector<Item> rest;
                for (const Item& item : items)
                    if (!pegjs_misreads(item)) rest.push_back(item);
                // It also fails on a file of no question, which is whole.
                if (rest.empty()) break;
                std::string pegjs_file = f;
                if (rest.size() != items.size()) {
                    WriteStats stats;
                    test_support::write_file(scratch / "pegjs.gift",
                                             write_all(OutputFormat::gift, rest, settings, stats));
                    pegjs_file = e2e::quoted((scratch / "pegjs.gift").string());
                }
                test_support::write_file(want_file, expected_json(expected(rest, moodle_line)));
                problems +=
                    run_checked("node " + reader("check_gift_pegjs.js") + " " + e2e::quoted(dir) +
                                " " + pegjs_file + " " + e2e::quoted(want_file.string()));
            }
            break;
        }
        case OutputFormat::moodle_xml:
            problems += check_xml_moodle(content, expected(items, moodle_xml_line),
                                         settings.shuffle_answers, std::string(settings.category));
            test_support::write_file(
                want_file, expected_json(expected(items, xml_text), settings.shuffle_answers));
            problems += run_checked("xmllint --noout " + f);
            problems += run_checked(
                "xmllint --noout --relaxng " +
                e2e::quoted(std::string(QUENDAL_SOURCE_DIR) + "/tests/moodle_xml_subset.rng") +
                " " + f);
            problems += run_checked("python3 " + reader("check_moodle_xml.py") + " " + f + " " +
                                    e2e::quoted(want_file.string()));
            break;
        case OutputFormat::aiken:
            problems += check_aiken_moodle(content, expected(items, moodle_line));
            break;
        case OutputFormat::csv:
            test_support::write_file(want_file, csv_json(items));
            problems += run_checked("python3 " + reader("check_csv.py") + " " + f + " " +
                                    e2e::quoted(want_file.string()));
            break;
        case OutputFormat::html:
            test_support::write_file(want_file, csv_json(items));
            problems += run_checked("python3 " + reader("check_html.py") + " " + f + " " +
                                    e2e::quoted(want_file.string()) + (settings.key ? " key" : ""));
            break;
        case OutputFormat::text:
        case OutputFormat::dbf:  // a table: its peers read it in dbf_export_test
            break;
    }
    return problems;
}

}  // namespace exports
