// The pages of --format=html in a real browser: headless Chromium prints
// them to PDF, pdftotext reads the PDF back, and the text is held against
// the items of the CSV export with the same seed (the same items as any
// other format): every item whole on one page, in the form's order, with its
// letters; an answer sheet row per item with a circle per option; the keys
// as the key CSV says. A table of hostile texts is loaded and its DOM read
// back. Each Chromium start costs about a second, so the jobs of a test run
// side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/export_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using e2e::quoted;
using e2e::RunResult;

namespace {

// Why the browser tests cannot run here, or an empty text.
std::string browser_missing() {
    for (const char* tool : {"chromium", "pdftotext", "pdfinfo", "pdftoppm", "python3"})
        if (!e2e::on_path(tool)) return std::string(tool) + " is not installed";
    return {};
}

// One Chromium run in a profile of its own: `what` is --print-to-pdf=...,
// --screenshot=... or --dump-dom (whose DOM goes to dom_file).
std::string chromium(const fs::path& profile, const std::string& what, const fs::path& page,
                     const fs::path& dom_file = {}) {
    std::string command =
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run "
        "--no-default-browser-check --disable-extensions --no-pdf-header-footer "
        "--user-data-dir=" +
        quoted(profile.string()) + " " + what + " " + quoted("file://" + page.string());
    return command + (dom_file.empty() ? " >/dev/null" : " >" + quoted(dom_file.string())) +
           " 2>/dev/null";
}

// Runs the jobs two at a time (CI has two cores).
void run_jobs(const std::vector<std::string>& jobs) {
    std::string groups[2];
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::string& g = groups[i % 2];
        g += (g.empty() ? "" : "; ") + jobs[i];
    }
    std::string command;
    for (const std::string& g : groups)
        if (!g.empty()) command += "( " + g + " ) & ";
    e2e::run_shell(command + "wait");
}

std::string pdf_text(const fs::path& pdf) {
    const RunResult r = e2e::run_shell("pdftotext -layout " + quoted(pdf.string()) + " -");
    EXPECT_EQ(r.status, 0) << pdf << ": " << r.err;
    return r.out;
}

// ---- the PDF's text

// The lines Chromium prints in the page margin: "Form A · 2 / 5", "Key ·
// 1 / 2", or "2 / 5" alone.
bool is_footer(std::string_view line) {
    const std::size_t dot = line.find("\xC2\xB7");
    if (dot != std::string_view::npos) line.remove_prefix(dot + 2);
    int slashes = 0;
    bool digits = false;
    for (const char c : line) {
        if (c == '/')
            ++slashes;
        else if (c >= '0' && c <= '9')
            digits = true;
        else if (c != ' ')
            return false;
    }
    return slashes == 1 && digits;
}

// The text with runs of white space as one blank, none at the ends, and the
// ligatures a PDF may hold spelt out: what a reader sees, word by word.
std::string words(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
            continue;
        }
        // U+FB00..U+FB04: ff, fi, fl, ffi, ffl.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xAC &&
            static_cast<unsigned char>(text[i + 2]) <= 0x84) {
            static const char* const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl"};
            out += kLigatures[static_cast<unsigned char>(text[i + 2]) - 0x80];
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::vector<std::string> split(std::string_view text, char by) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(by, at);
        parts.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

// A printed page: its lines but the footer.
struct Page {
    std::vector<std::string> lines;
    std::string text;  // words()
};

std::vector<Page> pages_of(const std::string& pdf_text) {
    std::vector<Page> pages;
    for (const std::string& raw : split(pdf_text, '\f')) {
        Page page;
        std::string joined;
        for (const std::string& line : split(raw, '\n'))
            if (!is_footer(line)) {
                page.lines.push_back(line);
                joined += line + "\n";
            }
        page.text = words(joined);
        if (!page.text.empty()) pages.push_back(std::move(page));
    }
    return pages;
}

// The parts of a printed page (pointers into its pages): items first, then from its heading the
// answer sheet, then the key (a part goes on over the pages after it).
struct Printed {
    std::vector<const Page*> items, sheet, key;
};

Printed parts_of(const std::vector<Page>& pages) {
    Printed parts;
    std::vector<const Page*>* part = &parts.items;
    for (const Page& page : pages) {
        if (page.text.rfind("Answer sheet", 0) == 0) part = &parts.sheet;
        if (page.text.rfind("Key", 0) == 0) part = &parts.key;
        part->push_back(&page);
    }
    return parts;
}

// ---- what is expected: the CSV export's rows

struct Row {
    std::vector<std::string> cells;
};

// RFC 4180, as quendal writes it.
std::vector<Row> read_csv(const std::string& text) {
    std::vector<Row> rows;
    Row row;
    std::string cell;
    bool quoted_cell = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted_cell) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted_cell = false;
            } else {
                cell.push_back(c);
            }
        } else if (c == '"') {
            quoted_cell = true;
        } else if (c == ',') {
            row.cells.push_back(cell);
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.cells.push_back(cell);
            cell.clear();
            rows.push_back(row);
            row.cells.clear();
            ++i;
        } else {
            cell.push_back(c);
        }
    }
    if (!rows.empty()) rows.erase(rows.begin());  // the header
    return rows;
}

// An item of the CSV export: number, record, stem, a to e, answer.
std::string item_words(const Row& row) {
    std::string text = row.cells[0] + ". " + row.cells[2];
    for (std::size_t p = 0; p < 5; ++p)
        if (!row.cells[3 + p].empty())
            text += std::string(" ") + static_cast<char>('a' + p) + ") " + row.cells[3 + p];
    return words(text);
}

std::string option_letters(const Row& row) {
    std::string letters;
    for (std::size_t p = 0; p < 5; ++p)
        if (!row.cells[3 + p].empty()) letters.push_back(static_cast<char>('a' + p));
    return letters;
}

// Every item, in order, whole on one page; no line holding only "?".
std::string check_items(const std::vector<const Page*>& pages, const std::vector<Row>& items) {
    std::string problems;
    std::size_t page = 0, at = 0;
    for (const Row& item : items) {
        const std::string want = item_words(item);
        while (page < pages.size()) {
            const std::size_t found = pages[page]->text.find(want, at);
            if (found != std::string::npos) {
                at = found + want.size();
                break;
            }
            ++page;
            at = 0;
        }
        if (page == pages.size()) {
            problems += "item " + item.cells[0] +
                        " is not whole on a page after the one before: " + want.substr(0, 80) +
                        "\n";
            for (const Page* p : pages) problems += "page: " + p->text.substr(0, 300) + "\n";
            return problems;
        }
    }
    for (const Page* p : pages)
        for (std::size_t i = 0; i < p->lines.size(); ++i)
            if (words(p->lines[i]) == "?")
                problems += "a line holds only \"?\", after: " +
                            (i > 0 ? words(p->lines[i - 1]) : std::string()) + "\n";
    return problems;
}

// The answer sheet's rows: the item number, then a letter per circle.
std::string check_sheet(const std::vector<const Page*>& pages, const std::vector<Row>& items) {
    std::string problems;
    std::map<int, std::string> rows;
    int current = -1;
    bool past_header = false;
    for (const Page* page : pages)
        for (const std::string& token : split(page->text, ' ')) {
            if (!past_header) {
                past_header = token == "Date";
                continue;
            }
            if (token.size() == 1 && token[0] >= 'a' && token[0] <= 'e' && current > 0) {
                rows[current].push_back(token[0]);
            } else if (!token.empty() && std::all_of(token.begin(), token.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; })) {
                current = std::stoi(token);
                if (rows.count(current) != 0) problems += "row " + token + " twice\n";
                rows[current];
            } else {
                problems += "\"" + token + "\" on the answer sheet\n";
            }
        }
    std::map<int, std::string> want;
    for (const Row& item : items) want[std::stoi(item.cells[0])] = option_letters(item);
    if (rows != want) {
        problems += std::to_string(rows.size()) + " answer sheet rows, " +
                    std::to_string(want.size()) + " items; ";
        for (const auto& [n, letters] : want)
            if (rows[n] != letters) {
                problems +=
                    "row " + std::to_string(n) + ": \"" + rows[n] + "\" for \"" + letters + "\"\n";
                break;
            }
    }
    return problems;
}

// A key's rows as "form item answer record [form A item]", sorted: a key
// table runs down columns, so pdftotext gives its rows side by side.
std::vector<std::string> key_rows(const std::vector<const Page*>& pages, std::size_t cells) {
    std::vector<std::string> rows;
    std::string form;  // "-" from the heading "Key" on, then the form's letter
    std::vector<std::string> row;
    for (const Page* page : pages) {
        std::string text = page->text;
        for (const char* header : {"Item Answer Record Item in form A", "Item Answer Record"})
            for (std::size_t at; (at = text.find(header)) != std::string::npos;)
                text.erase(at, std::string_view(header).size());
        const std::vector<std::string> tokens = split(words(text), ' ');
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i] == "Form" && i + 1 < tokens.size()) {
                form = tokens[++i];
                continue;
            }
            if (tokens[i] == "Key" && row.empty()) {
                form = "-";
                continue;
            }
            if (form.empty()) continue;  // the title
            row.push_back(tokens[i]);
            if (row.size() == cells) {
                std::string joined = form;
                for (const std::string& c : row) joined += " " + c;
                rows.push_back(joined);
                row.clear();
            }
        }
    }
    if (!row.empty()) rows.push_back("left over: " + row.front());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The key CSV's rows (form,item,answer,record,form_a_item) in that form.
std::vector<std::string> csv_key_rows(const std::string& csv, bool with_form_a,
                                      const std::string& only_form = {}) {
    std::vector<std::string> rows;
    for (const Row& r : read_csv(csv)) {
        if (!only_form.empty() && r.cells[0] != only_form) continue;
        std::string joined = r.cells[0] + " " + r.cells[1] + " " + r.cells[2] + " " + r.cells[3];
        if (with_form_a) joined += " " + r.cells[4];
        rows.push_back(joined);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A page as the browser prints it, with the paper size forced.
std::string with_paper(const std::string& page, const std::string& size) {
    std::string copy = page;
    copy.insert(copy.find("</style>"), "@page{size:" + size + "}\n");
    return copy;
}

std::string paper_of(const fs::path& pdf) {
    const RunResult r = e2e::run_shell("pdfinfo " + quoted(pdf.string()));
    const std::size_t at = r.out.find("Page size:");
    return at == std::string::npos ? r.out : words(r.out.substr(at, r.out.find('\n', at) - at));
}

// ---- tables

// A stem of a few to many words, from a small generator so that the items
// run from one line to five and the pages break in many places.
std::string stem_of(std::uint32_t n) {
    static const char* const kWords[] = {
        "which",   "planet", "ocean", "number",    "river", "sum",   "measured", "largest",
        "between", "the",    "of",    "according", "table", "water", "light",    "energy"};
    std::uint32_t x = n * 2654435761u + 12345u;
    const std::uint32_t count = 3 + (x >> 8) % 60;
    std::string stem = "Question " + std::to_string(n);
    for (std::uint32_t w = 0; w < count; ++w) {
        x = x * 1103515245u + 12345u;
        stem += std::string(" ") + kWords[(x >> 16) % 16];
    }
    return stem.substr(0, 240) + "?";
}

std::vector<e2e::Question> generated(std::uint32_t count) {
    std::vector<e2e::Question> questions;
    for (std::uint32_t n = 1; n <= count; ++n) {
        e2e::Question q;
        q.stem = stem_of(n);
        const std::uint32_t options = 2 + n % 4;
        std::string* slots[] = {&q.a, &q.b, &q.c, &q.d, &q.e};
        for (std::uint32_t o = 0; o < options; ++o)
            *slots[o] = "option " + std::to_string(o + 1) + " of " + std::to_string(n) +
                        (n % 7 == 0 ? " with a longer text that runs on to fill the line" : "");
        q.answer = std::string(1, static_cast<char>('a' + n % options));
        questions.push_back(q);
    }
    return questions;
}

// The bank of the forms: generated items, a few hostile ones, and French
// stems ending in " ?" whose lengths step by one letter, so that one of them
// meets the end of its line just before the "?".
std::vector<e2e::Question> forms_bank() {
    std::vector<e2e::Question> questions = generated(14);
    questions.push_back(
        {"Is 1 < 2 && 3 > 2 <b>bold</b>?", "<i>yes</i>", "&amp; no", "", "", "", "T", "a"});
    for (std::size_t k = 0; k < 40; ++k)
        questions.push_back(
            {"Quelle est la valeur de la somme des nombres entiers entre un et "
             "dix, et leur produit vaut-il " +
                 std::string(10 + k, 'x') + " ?",
             "oui", "non", "peut-\xC3\xAAtre", "", "", "T", "b"});
    return questions;
}

class HtmlInBrowser : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = browser_missing(); !why.empty()) GTEST_SKIP() << why;
    }
    RunResult run(const std::vector<std::string>& args) {
        RunResult r = e2e::run_quendal(dir_.path(), args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "");
        return r;
    }
    std::string file(const std::string& name) const { return test_support::read_file(dir_ / name); }
    fs::path profile(const std::string& name) const { return dir_ / ("profile-" + name); }
    test_support::TempDir dir_;
};

TEST_F(HtmlInBrowser, FormsPrintWholeOnLetterAndA4WithTheirSheetsAndKeys) {
    test_support::write_file(dir_ / "bank.dbf", e2e::question_table(forms_bank()).bytes());
    const RunResult html = run({"--format=html", "--forms=2", "--seed=7",
                                "--title=Physics & <chemistry>", "bank.dbf", "test.html", "k"});
    ASSERT_EQ(html.status, 0) << html.out;
    const std::string key_csv = file("test-key.csv");
    const RunResult csv = run({"--format=csv", "--forms=2", "--seed=7", "bank.dbf", "test.csv"});
    ASSERT_EQ(csv.status, 0) << csv.out;
    // The key CSV is the same whatever the format of the forms.
    EXPECT_EQ(file("test-key.csv"), key_csv);
    test_support::write_file(dir_ / "test-A4.html", with_paper(file("test-A.html"), "A4"));
    run_jobs({
        chromium(profile("a"), "--print-to-pdf=" + quoted((dir_ / "A.pdf").string()),
                 dir_ / "test-A.html"),
        chromium(profile("a4"), "--print-to-pdf=" + quoted((dir_ / "A4.pdf").string()),
                 dir_ / "test-A4.html"),
        chromium(profile("b"), "--print-to-pdf=" + quoted((dir_ / "B.pdf").string()),
                 dir_ / "test-B.html"),
        chromium(profile("key"), "--print-to-pdf=" + quoted((dir_ / "key.pdf").string()),
                 dir_ / "test-key.html"),
    });
    struct Print {
        std::string pdf, form, paper;
    };
    for (const Print& p : {Print{"A.pdf", "A", "letter"}, Print{"A4.pdf", "A", "A4"},
                           Print{"B.pdf", "B", "letter"}}) {
        SCOPED_TRACE(p.pdf);
        ASSERT_TRUE(fs::exists(dir_ / p.pdf)) << "Chromium printed no PDF";
        EXPECT_NE(paper_of(dir_ / p.pdf).find("(" + p.paper + ")"), std::string::npos)
            << paper_of(dir_ / p.pdf);
        const std::vector<Page> pages = pages_of(pdf_text(dir_ / p.pdf));
        const Printed parts = parts_of(pages);
        ASSERT_FALSE(parts.items.empty());
        EXPECT_EQ(parts.items.front()->text.rfind(
                      "Physics & <chemistry> Form " + p.form + " Name Class Date 1. ", 0),
                  0u)
            << parts.items.front()->text.substr(0, 200);
        EXPECT_GT(parts.items.size(), 2u) << "the items take several pages";
        const std::vector<Row> items = read_csv(file("test-" + p.form + ".csv"));
        ASSERT_EQ(items.size(), forms_bank().size());
        EXPECT_EQ(check_items(parts.items, items), "");
        ASSERT_FALSE(parts.sheet.empty());
        EXPECT_EQ(
            parts.sheet.front()->text.rfind("Answer sheet Form " + p.form + " Name Class Date", 0),
            0u);
        EXPECT_EQ(check_sheet(parts.sheet, items), "");
        ASSERT_FALSE(parts.key.empty());
        EXPECT_EQ(key_rows(parts.key, 3), csv_key_rows(key_csv, false, p.form));
    }
    // The key file: a table per form, as the key CSV.
    ASSERT_TRUE(fs::exists(dir_ / "key.pdf"));
    const std::vector<Page> key_pages = pages_of(pdf_text(dir_ / "key.pdf"));
    std::vector<const Page*> all;
    for (const Page& p : key_pages) all.push_back(&p);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front()->text.rfind("Physics & <chemistry> Key Form A", 0), 0u)
        << all.front()->text.substr(0, 100);
    const std::vector<std::string> rows = key_rows(all, 4);
    EXPECT_EQ(rows.size(), 2 * forms_bank().size());
    EXPECT_EQ(rows, csv_key_rows(key_csv, true));
}

// Texts that are markup, references and control characters: the browser's
// DOM holds them as text, letter for letter (a control character as
// U+FFFD), and nothing else than the page's own elements.
TEST_F(HtmlInBrowser, HostileTextsStayTextInTheDom) {
    const std::vector<e2e::Question> questions = {
        {"<script>document.title='x'</script>?", "<img src=x onerror=alert(1)>", "</li></ul>",
         "&amp; &lt; &#60; &", "\x01 bell \x07 and DEL \x7F", "]]> <!-- --> </style>", "T", "b"},
        {"</p></div><h1>big</h1> a \xC2\x85 C1 and \xEF\xB7\x90 nonchar", "x\r\ny",
         "<a href=\"http://example.org/\">link</a>", "", "' \" `", "", "T", "d"},
    };
    test_support::write_file(dir_ / "bad.dbf", e2e::question_table(questions).bytes());
    const RunResult r = run({"--format=html", "bad.dbf", "bad.html", "k"});
    EXPECT_EQ(r.status, 0);
    // \x01, \x07, \x7F, U+0085 and U+FDD0.
    EXPECT_NE(r.out.find("\n2 items written, 0 left out.\n"
                         "5 characters that HTML cannot hold were replaced by U+FFFD.\n"),
              std::string::npos)
        << r.out;
    run_jobs({chromium(profile("dom"), "--dump-dom", dir_ / "bad.html", dir_ / "dom.html")});
    ASSERT_GT(fs::file_size(dir_ / "dom.html"), 0u) << "Chromium gave no DOM";
    std::vector<Item> items;
    std::int32_t number = 0;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const e2e::Question& q = questions[i];
        items.push_back(exports::make_item(++number, static_cast<std::uint32_t>(i + 1), q.stem,
                                           {q.a, q.b, q.c, q.d, q.e}, q.answer[0]));
    }
    test_support::write_file(dir_ / "want.json", exports::csv_json(items));
    EXPECT_EQ(exports::run_checked("python3 " + exports::reader("check_html.py") + " " +
                                   quoted((dir_ / "dom.html").string()) + " " +
                                   quoted((dir_ / "want.json").string()) + " key dom"),
              "");
}

// Form A of the example table: a screenshot and its first printed page as
// pictures in the build tree, for a person to look at (the README shows the
// page).
TEST_F(HtmlInBrowser, ExamplePagePicturesInTheBuildTree) {
    fs::copy_file(fs::path(QUENDAL_SOURCE_DIR) / "examples/items.dbf", dir_ / "items.dbf");
    const RunResult r = run({"--format=html", "--forms=2", "--seed=2", "--title=Science test",
                             "items.dbf", "items.html"});
    ASSERT_EQ(r.status, 0) << r.out;
    const fs::path artefacts = fs::path(QUENDAL_BUILD_DIR) / "test-artefacts";
    fs::create_directories(artefacts);
    const fs::path screen = artefacts / "html-example-screen.png";
    const fs::path printed = artefacts / "html-example-page-1";
    fs::remove(screen);
    fs::remove(fs::path(printed.string() + ".png"));
    run_jobs({
        chromium(profile("shot"), "--window-size=900,1200 --screenshot=" + quoted(screen.string()),
                 dir_ / "items-A.html"),
        chromium(profile("pdf"), "--print-to-pdf=" + quoted((dir_ / "items.pdf").string()),
                 dir_ / "items-A.html"),
    });
    EXPECT_TRUE(fs::exists(screen) && fs::file_size(screen) > 1000) << screen;
    ASSERT_TRUE(fs::exists(dir_ / "items.pdf"));
    EXPECT_EQ(e2e::run_shell("pdftoppm -png -r 50 -f 1 -l 1 -singlefile " +
                             quoted((dir_ / "items.pdf").string()) + " " + quoted(printed.string()))
                  .status,
              0);
    EXPECT_TRUE(fs::exists(printed.string() + ".png"));
    run({"--format=csv", "--forms=2", "--seed=2", "items.dbf", "items.csv"});
    const std::vector<Page> pages = pages_of(pdf_text(dir_ / "items.pdf"));
    const Printed parts = parts_of(pages);
    EXPECT_EQ(check_items(parts.items, read_csv(file("items-A.csv"))), "");
}

// 2,000 items print whole, with their answer sheet and key (the time it
// takes is measured by bench/html_print.sh).
TEST_F(HtmlInBrowser, TwoThousandItemsPrintWhole) {
    test_support::write_file(dir_ / "big.dbf", e2e::question_table(generated(2000)).bytes());
    ASSERT_EQ(run({"--format=html", "big.dbf", "big.html", "k"}).status, 0);
    ASSERT_EQ(run({"--format=csv", "big.dbf", "big.csv"}).status, 0);
    run_jobs({chromium(profile("big"), "--print-to-pdf=" + quoted((dir_ / "big.pdf").string()),
                       dir_ / "big.html")});
    ASSERT_TRUE(fs::exists(dir_ / "big.pdf"));
    const std::vector<Page> pages = pages_of(pdf_text(dir_ / "big.pdf"));
    const Printed parts = parts_of(pages);
    const std::vector<Row> items = read_csv(file("big.csv"));
    ASSERT_EQ(items.size(), 2000u);
    EXPECT_EQ(check_items(parts.items, items), "");
    EXPECT_EQ(check_sheet(parts.sheet, items), "");
    std::string key_csv = "form,item,answer,record,form_a_item\r\n";
    for (const Row& item : items)
        key_csv += "-," + item.cells[0] + "," + item.cells[8] + "," + item.cells[1] + ",0\r\n";
    std::vector<std::string> want = csv_key_rows(key_csv, false);
    EXPECT_EQ(key_rows(parts.key, 3), want);
}

}  // namespace
