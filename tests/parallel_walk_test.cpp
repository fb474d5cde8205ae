// The parallel walk writes what the serial walk writes: the same output
// bytes, console, counts and outcome, whatever the plan, the format, the
// code page and the table (short, hostile, large, not UTF-8 after all),
// walked in process with tiny plans.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "model/item.h"
#include "model/item_reader.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"
#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"
#include "text/codepage.h"
#include "walk/output_file.h"
#include "walk/walk.h"

// The workers' writes pass through here (the test is linked with
// --wrap=pwrite). With a bad byte set, a write that holds it fails, as a
// disk may fail in the middle of a file while the writes past it succeed:
// with EIO after the bytes before it, or with ENOSPC and nothing written;
// the first place a write failed at is kept.
namespace bad_byte {
std::atomic<long long> at{-1};
std::atomic<bool> whole{false};
std::atomic<long long> failed_at{-1};
}  // namespace bad_byte

extern "C" ssize_t __real_pwrite(int fd, const void* data, size_t size, off_t at);
extern "C" ssize_t __wrap_pwrite(int fd, const void* data, size_t size, off_t at) {
    const long long bad = bad_byte::at.load();
    if (bad < at || bad >= at + static_cast<off_t>(size)) return __real_pwrite(fd, data, size, at);
    if (!bad_byte::whole.load() && at < bad)
        return __real_pwrite(fd, data, static_cast<size_t>(bad - at), at);
    long long none = -1;
    bad_byte::failed_at.compare_exchange_strong(none, at);
    errno = bad_byte::whole.load() ? ENOSPC : EIO;
    return -1;
}

namespace fs = std::filesystem;
using e2e::Question;
using test_support::TableLayout;
using test_support::TempDir;

namespace {

// ---- tables

// The question bank's columns, the texts as wide as a case needs: narrow
// ones keep tables of many records small.
struct Widths {
    std::uint8_t stem = 254;
    std::uint8_t option = 100;
};

TableLayout table_shape(Widths widths = {}) {
    TableLayout s = e2e::question_table({});
    s.fields[question_fields::kStem - 1].length = widths.stem;
    for (int o = 1; o <= question_fields::kOptionCount; ++o)
        s.fields[static_cast<std::size_t>(question_fields::option_field(o) - 1)].length =
            widths.option;
    return s;
}

std::string record_of(const TableLayout& shape, const Question& q) {
    std::vector<std::string> values(shape.fields.size());
    values[question_fields::kStem - 1] = q.stem;
    const std::string* options[] = {&q.a, &q.b, &q.c, &q.d, &q.e};
    for (int o = 1; o <= question_fields::kOptionCount; ++o)
        values[static_cast<std::size_t>(question_fields::option_field(o) - 1)] = *options[o - 1];
    values[question_fields::kMark - 1] = q.mark;
    values[question_fields::kAnswer - 1] = q.answer;
    return shape.record(values, q.flag);
}

TableLayout table_of(const std::vector<Question>& questions, Widths widths = {}) {
    TableLayout s = table_shape(widths);
    for (const Question& q : questions) s.records.push_back(record_of(s, q));
    return s;
}

// The table with its header claiming every record and the file holding
// only `whole` of them and `part` bytes of the next.
std::string cut_short(TableLayout table, std::size_t whole, std::size_t part = 0) {
    const std::size_t header =
        table.bytes().size() - 1 - table.records.size() * table.record_size();
    table.end_mark = false;
    table.cut_to = header + whole * table.record_size() + part;
    return table.bytes();
}

// Random questions: every kind of mark and answer byte, texts empty, blank,
// with bytes above 0x7F (UTF-8 or not), NULs, line breaks, words longer
// than a line, and the characters the export formats escape.
class RandomQuestions {
  public:
    RandomQuestions(std::uint32_t stream, Widths widths, bool only_utf8 = false)
        : random_(stream), widths_(widths), only_utf8_(only_utf8) {}

    Question next() {
        static const char* const kMarks[] = {"T", "T", "T", "Y", "t", "y",    "N",   "n",
                                             "F", " ", "",  "?", "1", "\xC8", "\x01"};
        static const char* const kAnswers[] = {"a", "b", "c", "d", "e", "A", "B", "C",
                                               "D", "E", "f", "z", " ", "",  "1", "\xE1"};
        Question q;
        q.mark = pick(kMarks);
        q.answer = pick(kAnswers);
        q.flag = below(10) == 0 ? '*' : ' ';
        q.stem = text(widths_.stem);
        for (std::string* option : {&q.a, &q.b, &q.c, &q.d, &q.e})
            *option = below(4) == 0 ? std::string() : text(widths_.option);
        return q;
    }

  private:
    template <std::size_t N>
    const char* pick(const char* const (&from)[N]) {
        return from[below(N)];
    }
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    std::string text(std::size_t width) {
        static const char* const kWords[] = {
            "which", "of", "these", "is", "the", "answer", "a", "to", "question",
            // UTF-8 of two, three and four bytes
            "caf\xC3\xA9", "\xD0\x9F\xD1\x80\xD0\xB8", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
            // what the export formats escape or refuse
            "<b>", "&amp;", "]]>", "{x}", "~=#:", "\\", "\"q\"", "a,b", "%50%", "[html]", "//",
            "\r\n", "\n", "\t", "\x07", "\xEF\xBF\xBE"};
        // Bytes that are not UTF-8: cp437 letters, a lone continuation,
        // a sequence cut short.
        static const char* const kNotUtf8[] = {"\x82t\x82", "\x80", "\xE2\x82", "\xFF\xFE"};
        switch (below(8)) {
            case 0:
                return {};
            case 1:
                return std::string(1 + below(width), ' ');
            case 2:  // one word longer than any line
                return std::string(std::min<std::size_t>(width, 60 + below(100)), 'w');
            default:
                break;
        }
        std::string t = below(5) == 0 ? "  " : "";
        const std::size_t words = 1 + below(30);
        for (std::size_t i = 0; i < words; ++i) {
            std::string word = pick(kWords);
            if (!only_utf8_ && below(25) == 0) word = pick(kNotUtf8);
            if (below(40) == 0) word = std::string("\0", 1) + word;
            if (t.size() + word.size() + 1 > width) break;
            t += word;
            t += ' ';
        }
        return t;
    }

    std::mt19937 random_;
    Widths widths_;
    bool only_utf8_;
};

std::vector<Question> random_questions(std::uint32_t stream, std::size_t count, Widths widths = {},
                                       bool only_utf8 = false) {
    RandomQuestions g(stream, widths, only_utf8);
    std::vector<Question> questions;
    for (std::size_t i = 0; i < count; ++i) questions.push_back(g.next());
    return questions;
}

// Question n of a generated table: all valid, but every so often one that
// is not selected, one an export leaves out, texts with markup.
Question generated(std::uint32_t n, Widths widths) {
    static const char* const kWords[] = {"what",  "does", "the", "table", "hold", "caf\xC3\xA9",
                                         "<tag>", "{x}",  "and", "why",   "a&b",  "long"};
    Question q;
    q.mark = n % 11 == 0 ? "N" : n % 13 == 0 ? "y" : "T";
    std::string stem = "Question " + std::to_string(n);
    for (std::uint32_t w = 0; w < n % 23 && stem.size() + 7 <= widths.stem; ++w)
        stem += std::string(" ") + kWords[(n + w) % 12];
    q.stem = stem.substr(0, widths.stem);
    const auto option = [&](int k) {
        return ("o" + std::to_string(k) + std::to_string(n % 1000)).substr(0, widths.option);
    };
    q.a = option(1);
    q.b = option(2);
    q.c = n % 7 == 2 ? "" : option(3);
    q.d = option(4);
    q.e = n % 5 == 3 ? "" : option(5);
    // Now and then the answer names an empty option (c) or none (x): an
    // export leaves those out.
    q.answer = std::string(1, "abcdeABCDE"[n % 10]);
    if (n % 97 == 0) q.answer = "x";
    return q;
}

// Writes a generated table of `records` records, or with the header
// claiming `records` and the file holding only `in_file` of them. A
// record's question can be changed by `change` on the way.
void write_generated(const fs::path& path, std::uint32_t records, Widths widths,
                     std::optional<std::uint32_t> in_file = std::nullopt,
                     const std::function<void(std::uint32_t, Question&)>& change = {}) {
    TableLayout shape = table_shape(widths);
    shape.record_count = records;
    shape.end_mark = false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string header = shape.bytes();
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::string block;
    const std::uint32_t held = in_file.value_or(records);
    for (std::uint32_t n = 1; n <= held; ++n) {
        Question q = generated(n, widths);
        if (change) change(n, q);
        block += record_of(shape, q);
        if (block.size() >= (1u << 20) || n == held) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    if (held == records) out.put('\x1A');
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ---- walks in process

// What a run makes of the table: each walk (a second one after a guessed
// UTF-8 that failed), the output file, and what the walks printed.
struct WalkRun {
    std::vector<std::string> walks;
    std::string output;
    std::string console;
};

std::string describe(const Walk& w) {
    static const char* const kOutcomes[] = {"done", "failed", "not_utf8"};
    return std::string(kOutcomes[w.outcome]) + ", " + std::to_string(w.written) + " written, " +
           std::to_string(w.left_out) + " left out, " + std::to_string(w.stats.replaced_controls) +
           " replaced, " + std::to_string(w.stats.line_breaks) + " line breaks\nnotes:\n" +
           w.notes + "replaced: " + std::to_string(w.replaced.bytes) + " bytes, " +
           std::to_string(w.replaced.records) + " records from " +
           (w.replaced.first.empty() ? "-" : std::to_string(w.replaced.first[0])) +
           "\nfailure: record " + std::to_string(w.failed_record) + ", status " +
           std::to_string(static_cast<int>(w.failed_status));
}

// Standard output into a file while the object lives: the walks print the
// notes of a run that is not guessing there.
class CaptureStdout {
  public:
    explicit CaptureStdout(const fs::path& path) : path_(path) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    std::string finish() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        std::string printed = test_support::read_file(path_);
        fs::remove(path_);
        return printed;
    }

  private:
    fs::path path_;
    int saved_ = -1;
};

// One run as the program makes it: a walk, and when a guessed UTF-8 meets a
// text that is not, the output emptied and a second walk with cp437. The
// serial walk without a plan, the parallel walk with one; parallel says
// whether that walk is to take the table.
WalkRun run_walks(const fs::path& table_path, WalkSettings settings,
                  const std::optional<ParallelPlan>& plan, bool parallel, const fs::path& dir) {
    WalkRun run;
    DbfTable table;
    dbf_set_path(table, table_path.string());
    if (dbf_open(table) != DBF_OK) {
        ADD_FAILURE() << "cannot open " << dbf_path(table);
        return run;
    }
    // Files of their own, removed once read: emptying a file that holds
    // data costs more than a small table's walk.
    static int runs = 0;
    const std::string n = std::to_string(++runs);
    const fs::path output = dir / ("out" + n);
    Output out;
    out.stream = std::fopen(output.c_str(), "w");
    CaptureStdout console(dir / ("console" + n));
    for (;;) {
        Walk walk;
        // As walk_table does: serially when the parallel walk does not take
        // the table, and it takes every table but those it must not.
        if (!plan || !write_items_parallel(table, settings, *plan, out, walk)) {
            EXPECT_TRUE(!plan || !parallel) << "the parallel walk did not start";
            walk = write_items(table, settings, out);
        } else {
            EXPECT_TRUE(parallel) << "the parallel walk took a table it must walk serially";
        }
        run.walks.push_back(describe(walk));
        if (walk.outcome != Walk::not_utf8 || run.walks.size() > 1) break;
        std::fflush(out.stream);
        if (::ftruncate(::fileno(out.stream), 0) != 0) ADD_FAILURE() << "ftruncate";
        std::fseek(out.stream, 0, SEEK_SET);
        out.buffer.clear();
        settings.page = CodePage::cp437;
        settings.guessed_utf8 = false;
    }
    out.finish();
    run.console = console.finish();
    dbf_close(table);
    run.output = test_support::read_file(output);
    fs::remove(output);
    return run;
}

// How the texts are read: kept as they are, converted from a named code
// page, or UTF-8 as a guess.
enum class Reading { raw, utf8, cp437, guessed, cp932, cp949 };

struct Setting {
    OutputFormat format;
    Reading reading;
    bool key = false;
    bool shuffle = false;
    // Run with every plan: a setting for each path through the walks. The
    // others are run with a few plans each, different ones for each.
    bool every_plan = false;
};

std::string name_of(const Setting& s) {
    static const char* const kFormats[] = {"text", "gift", "moodle-xml", "aiken", "csv", "html"};
    static const char* const kReadings[] = {"raw", "utf-8", "cp437", "guessed", "cp932", "cp949"};
    return std::string(kFormats[static_cast<int>(s.format)]) + " " +
           kReadings[static_cast<int>(s.reading)] + (s.key ? " key" : "") +
           (s.shuffle ? " shuffle" : "");
}

WalkSettings walk_settings(const Setting& s, const std::string& table_path) {
    WalkSettings w;
    // As the program hands them on: to standard output, caught by the run.
    w.notes = [](std::string_view lines) { std::fwrite(lines.data(), 1, lines.size(), stdout); };
    w.format = s.format;
    w.write.key = s.key;
    w.write.shuffle_answers = s.shuffle;
    w.write.table_path = table_path;
    switch (s.reading) {
        case Reading::raw:
            break;
        case Reading::utf8:
            w.page = CodePage::utf8;
            break;
        case Reading::cp437:
            w.page = CodePage::cp437;
            break;
        case Reading::guessed:
            w.page = CodePage::utf8;
            w.guessed_utf8 = true;
            break;
        case Reading::cp932:
            w.page = CodePage::cp932;
            break;
        case Reading::cp949:
            w.page = CodePage::cp949;
            break;
    }
    w.write.utf8 = w.page.has_value();
    return w;
}

// Every format with each way of reading the texts it is run with: the text
// format also keeps the table's bytes, the exports always convert them.
std::vector<Setting> all_settings() {
    std::vector<Setting> settings;
    for (const Reading r : {Reading::raw, Reading::utf8, Reading::guessed})
        for (const bool key : {false, true}) settings.push_back({OutputFormat::text, r, key});
    for (const OutputFormat f : {OutputFormat::gift, OutputFormat::moodle_xml, OutputFormat::aiken,
                                 OutputFormat::csv, OutputFormat::html})
        for (const Reading r : {Reading::guessed, Reading::utf8, Reading::cp437})
            settings.push_back({f, r});
    settings.push_back({OutputFormat::moodle_xml, Reading::guessed, false, true});
    settings.push_back({OutputFormat::gift, Reading::guessed, true});
    // The text format's two paths (every selected record; a guess that
    // may start again), an export's (checked items, their notes printed
    // or kept back with a guess).
    for (Setting& s : settings)
        s.every_plan =
            (s.format == OutputFormat::text && s.key && s.reading == Reading::raw) ||
            (s.format == OutputFormat::text && !s.key && s.reading == Reading::guessed) ||
            (s.format == OutputFormat::csv && s.reading != Reading::utf8);
    return settings;
}

// Plans that write each way, in turn: a chunk of each size and each number
// of workers is written by the workers (into the regular file run_walks
// writes) in half of them and in order by this thread in the other half.
std::vector<ParallelPlan> tiny_plans(std::uint32_t records) {
    std::vector<ParallelPlan> plans;
    for (const int workers : {1, 2, 3, 5, 8})
        for (const std::uint32_t chunk : {1u, 2u, 3u, 7u, 64u, std::max<std::uint32_t>(records, 1)})
            plans.push_back({workers, chunk, (workers + chunk) % 2 == 1});
    return plans;
}

struct TableCase {
    std::string name;
    std::string bytes;
    // Plans and settings to run: all of them, unless the table is large.
    std::vector<ParallelPlan> plans;
    std::vector<Setting> settings;
    bool parallel = true;  // false: the parallel walk is to refuse the table
    std::vector<std::pair<std::string, std::string>> beside;  // memo files, by name
};

std::uint32_t header_count(const std::string& bytes) {
    return bytes.size() < 8 ? 0
                            : static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[4]) |
                                                         static_cast<std::uint8_t>(bytes[5]) << 8 |
                                                         static_cast<std::uint8_t>(bytes[6]) << 16 |
                                                         static_cast<std::uint8_t>(bytes[7]) << 24);
}

TableCase full_case(std::string name, const std::string& bytes) {
    TableCase c;
    c.name = std::move(name);
    c.bytes = bytes;
    c.plans = tiny_plans(header_count(bytes));
    c.settings = all_settings();
    return c;
}

// Both walks over the table for each of its settings and plans: the same
// walks, output and console as the serial walk's.
void expect_same_walks(const TableCase& c, const fs::path& table_path) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = table_path.string();  // the settings keep a view of it
    for (const Setting& setting : c.settings) {
        SCOPED_TRACE(name_of(setting));
        const WalkSettings settings = walk_settings(setting, path);
        const WalkRun serial = run_walks(table_path, settings, std::nullopt, true, dir.path());
        const std::size_t turn = static_cast<std::size_t>(&setting - c.settings.data());
        for (std::size_t p = 0; p < c.plans.size(); ++p) {
            if (!setting.every_plan && p % 10 != turn % 10) continue;
            const ParallelPlan& plan = c.plans[p];
            const WalkRun parallel = run_walks(table_path, settings, plan, c.parallel, dir.path());
            const std::string where = std::to_string(plan.workers) + " workers, chunks of " +
                                      std::to_string(plan.chunk_records) +
                                      (plan.workers_write ? ", the workers writing" : "");
            ASSERT_EQ(parallel.walks, serial.walks) << where;
            ASSERT_EQ(parallel.console, serial.console) << where;
            // Not ASSERT_EQ: a long output is not worth printing whole.
            ASSERT_TRUE(parallel.output == serial.output)
                << where << ": outputs of " << parallel.output.size() << " and "
                << serial.output.size() << " bytes differ";
        }
    }
}

std::vector<TableCase> small_cases() {
    std::vector<TableCase> cases;
    cases.push_back(full_case("no record", table_of({}).bytes()));
    cases.push_back(
        full_case("one record", table_of({{"Only?", "yes", "no", "", "", "", "T", "a"}}).bytes()));
    cases.push_back(full_case("one record not selected",
                              table_of({{"Only?", "yes", "no", "", "", "", "N"}}).bytes()));
    for (const auto& [stream, count] : std::vector<std::pair<std::uint32_t, std::size_t>>{
             {1, 10}, {2, 37}, {3, 100}, {4, 129}, {5, 250}})
        cases.push_back(
            full_case("random table " + std::to_string(stream) + " of " + std::to_string(count),
                      table_of(random_questions(stream, count)).bytes()));
    cases.push_back(full_case("random UTF-8 table of 150",
                              table_of(random_questions(6, 150, {}, true)).bytes()));
    cases.push_back(full_case("random narrow table of 300",
                              table_of(random_questions(7, 300, {30, 12}), {30, 12}).bytes()));

    // What every export escapes or refuses, in every text.
    std::vector<Question> hostile;
    for (const std::string& t :
         {std::string("<![CDATA[ ]]> &amp; &#0; <a href=\"x\">"), std::string("~=#{}:\\ // %50% x"),
          std::string("[html]<b>bold</b>"), std::string("\"quoted\", and, commas\r\nnext"),
          std::string("bell\x07 esc\x1B del\x7F"), std::string("\xEF\xBF\xBE\xEF\xBF\xBF U+FFFE"),
          std::string("tab\there\rcr\nlf"), std::string("  leading  blanks  "),
          std::string("nul\0after", 9), std::string(100, '}')})
        for (const char* answer : {"a", "C", "e", "x"})
            hostile.push_back(
                {t, t.substr(0, 100), "plain", t.substr(0, 50), "", t.substr(0, 20), "T", answer});
    cases.push_back(full_case("hostile texts", table_of(hostile).bytes()));

    // Short tables: the header claims 30 records.
    const TableLayout thirty = table_of(random_questions(8, 30));
    const std::size_t record = thirty.record_size();
    for (const auto& [name, whole, part] :
         std::vector<std::tuple<std::string, std::size_t, std::size_t>>{
             {"header only", 0, 0},
             {"inside the first record", 0, record / 2},
             {"inside the first chunk", 3, 17},
             {"at 14 records", 14, 0},
             {"at 21 records", 21, 0},
             {"one byte into record 22", 21, 1},
             {"inside the last record", 29, record - 1}})
        cases.push_back(full_case("short table cut " + name, cut_short(thirty, whole, part)));
    TableLayout one_more = thirty;
    one_more.record_count = 31;  // the end mark is no record
    cases.push_back(full_case("header claims one record more", one_more.bytes()));

    // UTF-8 texts, one that is not UTF-8: a guessed UTF-8 starts again.
    const auto bad_at = [](std::vector<std::size_t> at) {
        std::vector<Question> qs = random_questions(9, 64, {}, true);
        for (const std::size_t n : at)
            qs[n - 1].c =
                "caf\x82 cr\x8A"
                "me";
        return qs;
    };
    for (const std::size_t at : {1, 2, 7, 8, 33, 64}) {
        std::vector<Question> qs = bad_at({at});
        qs[at - 1].mark = "T";
        cases.push_back(
            full_case("not UTF-8 at record " + std::to_string(at), table_of(qs).bytes()));
    }
    {
        // Left out by the export checks, still a text that is not UTF-8.
        std::vector<Question> qs = bad_at({40});
        qs[39].mark = "T";
        qs[39].answer = "x";
        cases.push_back(full_case("not UTF-8 in an item left out", table_of(qs).bytes()));
        // Not selected, or after a NUL: never read as a text.
        qs = bad_at({20});
        qs[19].mark = "N";
        qs[30].stem = std::string("fine\0\xFF\xFE", 7);
        qs[30].mark = "T";
        cases.push_back(full_case("not UTF-8 where no text is read", table_of(qs).bytes()));
        // A text that is not UTF-8 and, after it, the end of a short table.
        qs = bad_at({25});
        qs[24].mark = "T";
        cases.push_back(full_case("not UTF-8, then a short table", cut_short(table_of(qs), 50, 9)));
        qs = bad_at({55});
        qs[54].mark = "T";
        cases.push_back(
            full_case("a short table before a text not UTF-8", cut_short(table_of(qs), 50, 9)));
    }

    // Double-byte pages, read by iconv on a descriptor of each worker's
    // own: Japanese and Korean texts, a byte that begins no character in
    // some, counted the same by both walks.
    for (const auto& [page, stem, a, b, bad] :
         std::vector<std::tuple<Reading, std::string, std::string, std::string, std::string>>{
             {Reading::cp932,
              "\x93\xFA\x96\x7B\x82\xCC\x8E\xF1\x93\x73\x82\xCD\x82\xC7\x82\xB1\x82\xC5"
              "\x82\xB7\x82\xA9\x81\x48",
              "\x93\x8C\x8B\x9E", "\x91\xE5\x8D\xE3", "\x82"},
             {Reading::cp949, "\xC7\xD1\xB1\xB9\xC0\xC7 \xBC\xF6\xB5\xB5\xB4\xC2?",
              "\xBC\xAD\xBF\xEF", "\xC9\xA1", "\xFF"}}) {
        std::vector<Question> qs;
        for (int i = 0; i < 90; ++i)
            qs.push_back({std::to_string(i) + ". " + stem + (i % 13 == 5 ? bad : "") + " " + stem,
                          a, i % 7 == 3 ? bad + b : b, "", "", "", i % 11 == 0 ? "N" : "T",
                          i % 2 == 0 ? "a" : "b"});
        TableCase c =
            full_case(page == Reading::cp932 ? "cp932 texts" : "cp949 texts", table_of(qs).bytes());
        c.settings = {{OutputFormat::text, page, true, false, true},
                      {OutputFormat::gift, page, false, false, true},
                      {OutputFormat::csv, page, false, false, true}};
        cases.push_back(c);
    }

    // A memo file: read by the serial walk alone when it holds texts of
    // the questions, by the workers too when only another field's.
    for (const bool stems_in_memo : {true, false}) {
        test_support::MemoFile memo{
            test_support::MemoForm::dbt3, 512, {"First memo", "Second"}, {}};
        const std::string memo_bytes = memo.bytes();
        TableLayout t;
        t.version = 0x83;
        t.fields = table_shape({40, 20}).fields;
        if (stems_in_memo) t.fields[question_fields::kStem - 1] = {"STEM", 'M', 10};
        t.fields.push_back({"NOTE", 'M', 10});
        for (int i = 0; i < 40; ++i) {
            const std::string block = test_support::memo_block(memo.blocks[i % 2]);
            t.records.push_back(
                t.record({stems_in_memo ? block : "Stem " + std::to_string(i), "a", "b",
                          i % 3 == 0 ? "" : "c", "", "", "T", i % 5 == 0 ? "c" : "b", block}));
        }
        TableCase c =
            full_case(stems_in_memo ? "stems in a memo file" : "a note in a memo file", t.bytes());
        c.parallel = !stems_in_memo;
        c.beside = {{"table.dbt", memo_bytes}};
        cases.push_back(c);
    }
    return cases;
}

TEST(ParallelWalk, SameAsTheSerialWalkOnSmallTables) {
    TempDir dir;
    for (const TableCase& c : small_cases()) {
        const fs::path path = dir / "table.dbf";
        test_support::write_file(path, c.bytes);
        for (const auto& [name, bytes] : c.beside) test_support::write_file(dir / name, bytes);
        expect_same_walks(c, path);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Item numbers past 32767, over many chunks, the slots used many times.
TEST(ParallelWalk, SameAsTheSerialWalkOnALargeTable) {
    const Widths narrow{40, 8};
    TempDir dir;
    const fs::path path = dir / "large.dbf";
    // 33000 records selected, every eleventh not; one text that is not
    // UTF-8, in a chunk far on.
    constexpr std::uint32_t kRecords = 36300;
    write_generated(path, kRecords, narrow, std::nullopt, [](std::uint32_t n, Question& q) {
        if (n == 30001) q.b = "caf\x82";
    });
    TableCase c;
    c.name = "33000 items";
    DbfTable probe;
    dbf_set_path(probe, path.string());
    ASSERT_EQ(dbf_open(probe), DBF_OK);
    // The walk's own chunks, a whole-table chunk, and chunks many times
    // more than the slots; the workers writing their chunks or not.
    ParallelPlan own = parallel_plan(probe, 4);
    own.workers_write = !own.workers_write;
    c.plans = {parallel_plan(probe, 4), own,           {1, kRecords, true},
               {3, 64, false},          {3, 64, true}, {8, 512, true},
               {2, 1000, false}};
    dbf_close(probe);
    c.settings = {{OutputFormat::text, Reading::raw, true},
                  {OutputFormat::text, Reading::utf8},
                  {OutputFormat::csv, Reading::cp437},
                  {OutputFormat::csv, Reading::guessed},
                  {OutputFormat::moodle_xml, Reading::utf8, false, true}};
    for (Setting& s : c.settings) s.every_plan = true;
    const std::string table_path = path.string();
    const WalkRun serial =
        run_walks(path, walk_settings(c.settings[0], table_path), std::nullopt, true, dir.path());
    ASSERT_EQ(serial.walks.size(), 1u);
    EXPECT_EQ(serial.walks[0].substr(0, 19), "done, 33000 written");
    expect_same_walks(c, path);
}

// Tables other software wrote, with eight fields or more: each read as a
// question table. One whose texts are in a memo file the parallel walk
// leaves to the serial walk.
TEST(ParallelWalk, SameAsTheSerialWalkOnPeerTables) {
    const char* folder = std::getenv("QUENDAL_PEER_TABLES");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QUENDAL_PEER_TABLES is not set";
    TempDir dir;
    int walked = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".dbf" && ext != ".DBF") continue;
        for (const auto& other : fs::directory_iterator(folder))
            if (other.path().stem() == entry.path().stem())
                fs::copy_file(other.path(), dir / other.path().filename().string(),
                              fs::copy_options::overwrite_existing);
        const fs::path path = dir / entry.path().filename().string();
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::add);
        DbfTable probe;
        dbf_set_path(probe, path.string());
        if (dbf_open(probe) != DBF_OK) continue;
        const bool wide = dbf_field_count(probe) >= 8;
        const std::uint32_t records = dbf_record_count(probe);
        const bool parallel = !question_texts_in_memo(probe);
        dbf_close(probe);
        if (!wide) continue;
        ++walked;
        TableCase c = full_case(entry.path().filename().string(), {});
        c.plans = tiny_plans(records);
        c.parallel = parallel;
        expect_same_walks(c, path);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(walked, 0);
}

// ---- where the workers write, and writes that fail

// One walk into an open stream, closed at the end: the walk, and whether
// the stream took every byte. The serial walk without a plan.
struct StreamWalk {
    Walk walk;
    bool written = false;
};

StreamWalk walk_to(const fs::path& table_path, const WalkSettings& settings,
                   const std::optional<ParallelPlan>& plan, std::FILE* stream) {
    StreamWalk run;
    if (stream == nullptr) {
        ADD_FAILURE() << "no stream to write to";
        return run;
    }
    DbfTable table;
    if (dbf_open(table, table_path.string()) != DBF_OK) {
        ADD_FAILURE() << "cannot open " << table_path;
        std::fclose(stream);
        return run;
    }
    Output out;
    out.stream = stream;
    if (!plan || !write_items_parallel(table, settings, *plan, out, run.walk)) {
        EXPECT_FALSE(plan.has_value()) << "the parallel walk did not start";
        run.walk = write_items(table, settings, out);
    }
    run.written = out.finish();
    dbf_close(table);
    return run;
}

// The settings of a walk whose notes stay in its Walk.
WalkSettings quiet_settings(const Setting& s, const std::string& table_path) {
    WalkSettings w = walk_settings(s, table_path);
    w.notes = {};
    return w;
}

// The formats' three ways of writing: every selected record numbered (the
// text format), checked items numbered after a head (CSV), checked items
// between a head and a tail without numbers (Moodle XML), and one without
// either (GIFT).
const std::vector<Setting> kWriteSettings = {{OutputFormat::text, Reading::raw, true},
                                             {OutputFormat::csv, Reading::cp437},
                                             {OutputFormat::moodle_xml, Reading::utf8},
                                             {OutputFormat::gift, Reading::utf8}};

// The workers write their chunks themselves only into a regular file: into
// a pipe, a file opened to append, or a device, this thread writes them in
// order, and the walk is the serial walk's there too.
TEST(ParallelWalk, WorkersWriteOnlyIntoAFileWithPlaces) {
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    const std::string table_path = table.string();  // the settings keep a view of it
    write_generated(table, 3000, {40, 8});
    const ParallelPlan plan{3, 40, true};
    for (const Setting& setting : kWriteSettings) {
        SCOPED_TRACE(name_of(setting));
        const WalkSettings settings = quiet_settings(setting, table_path);
        const fs::path serial_path = dir / "serial";
        const StreamWalk serial =
            walk_to(table, settings, std::nullopt, std::fopen(serial_path.c_str(), "w"));
        ASSERT_TRUE(serial.written);
        const std::string expected = test_support::read_file(serial_path);

        // A pipe, read by a thread of its own as the walk writes it.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::string piped;
        std::thread reader([&] {
            char block[65536];
            ssize_t n;
            while ((n = ::read(ends[0], block, sizeof block)) > 0)
                piped.append(block, static_cast<std::size_t>(n));
            ::close(ends[0]);
        });
        const StreamWalk to_pipe = walk_to(table, settings, plan, ::fdopen(ends[1], "w"));
        reader.join();
        EXPECT_EQ(describe(to_pipe.walk), describe(serial.walk));
        EXPECT_TRUE(to_pipe.written);
        EXPECT_TRUE(piped == expected)
            << "through a pipe: " << piped.size() << " bytes, not " << expected.size();

        // A file opened to append, after what it held.
        const fs::path appended = dir / "appended";
        test_support::write_file(appended, "held before\n");
        const StreamWalk to_end = walk_to(table, settings, plan, std::fopen(appended.c_str(), "a"));
        EXPECT_EQ(describe(to_end.walk), describe(serial.walk));
        EXPECT_TRUE(to_end.written);
        EXPECT_TRUE(test_support::read_file(appended) == "held before\n" + expected)
            << "appended: not the bytes held before and the serial walk's";

        // A device that takes nothing.
        if (fs::exists("/dev/full")) {
            const StreamWalk full_serial =
                walk_to(table, settings, std::nullopt, std::fopen("/dev/full", "w"));
            const StreamWalk full = walk_to(table, settings, plan, std::fopen("/dev/full", "w"));
            EXPECT_FALSE(full_serial.written);
            EXPECT_FALSE(full.written);
            EXPECT_EQ(describe(full.walk), describe(full_serial.walk));
        }
    }
}

// The largest file this process may write (RLIMIT_FSIZE) while the object
// lives, with SIGXFSZ ignored: a write past it fails with EFBIG, as on a
// full disk, once the bytes below it are written.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uintmax_t bytes) {
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ok_ = ok_ && (saved_.rlim_max == RLIM_INFINITY || saved_.rlim_max >= limit.rlim_cur) &&
              ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (ok_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    void (*handler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// A write that fails part way (the file may grow no further) leaves what
// the serial walk leaves: the bytes up to where the file stopped taking
// them, none of the chunks the workers wrote past it, and the same walk,
// whichever thread writes. The limits fall in the head, in a chunk, on a
// block's edge, and in the last item or the tail.
TEST(ParallelWalk, AFailedWriteLeavesWhatTheSerialWalkLeaves) {
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    const std::string table_path = table.string();  // the settings keep a view of it
    write_generated(table, 3000, {40, 8});
    const fs::path serial_path = dir / "serial";
    const fs::path parallel_path = dir / "parallel";
    for (const Setting& setting : kWriteSettings) {
        SCOPED_TRACE(name_of(setting));
        const WalkSettings settings = quiet_settings(setting, table_path);
        ASSERT_TRUE(
            walk_to(table, settings, std::nullopt, std::fopen(serial_path.c_str(), "w")).written);
        const std::uintmax_t size = fs::file_size(serial_path);
        for (const std::uintmax_t limit :
             {std::uintmax_t{0}, std::uintmax_t{1}, std::uintmax_t{37}, std::uintmax_t{4096},
              size / 3, size / 2 + 1, size - 1}) {
            SCOPED_TRACE("at most " + std::to_string(limit) + " of " + std::to_string(size) +
                         " bytes");
            StreamWalk serial;
            {
                const FileSizeLimit fits(limit);
                ASSERT_TRUE(fits.ok()) << "cannot set RLIMIT_FSIZE";
                serial =
                    walk_to(table, settings, std::nullopt, std::fopen(serial_path.c_str(), "w"));
            }
            EXPECT_FALSE(serial.written);
            ASSERT_EQ(fs::file_size(serial_path), limit);
            const std::string expected = test_support::read_file(serial_path);
            for (const bool workers_write : {true, false}) {
                SCOPED_TRACE(workers_write ? "the workers writing" : "this thread writing");
                StreamWalk parallel;
                {
                    const FileSizeLimit fits(limit);
                    parallel = walk_to(table, settings, ParallelPlan{4, 37, workers_write},
                                       std::fopen(parallel_path.c_str(), "w"));
                }
                EXPECT_FALSE(parallel.written);
                EXPECT_EQ(describe(parallel.walk), describe(serial.walk));
                const std::string written = test_support::read_file(parallel_path);
                EXPECT_TRUE(written == expected)
                    << written.size() << " bytes, not the serial walk's " << expected.size();
            }
        }
    }
}

// A write that fails in the middle of the file, while the writes past it
// succeed: the file is cut where the failed write began, or where the bytes
// it put in end, and holds the serial walk's output up to there, none of
// the chunks after it nor the tail; the walk is the serial walk's.
TEST(ParallelWalk, AWriteFailedMidFileIsCutThere) {
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    const std::string table_path = table.string();  // the settings keep a view of it
    write_generated(table, 3000, {40, 8});
    const fs::path serial_path = dir / "serial";
    const fs::path parallel_path = dir / "parallel";
    for (const Setting& setting : kWriteSettings) {
        SCOPED_TRACE(name_of(setting));
        const WalkSettings settings = quiet_settings(setting, table_path);
        const StreamWalk serial =
            walk_to(table, settings, std::nullopt, std::fopen(serial_path.c_str(), "w"));
        ASSERT_TRUE(serial.written);
        const std::string whole = test_support::read_file(serial_path);
        // Past any head, before any tail.
        for (const std::size_t bad : {std::size_t{600}, whole.size() / 3, whole.size() * 9 / 10})
            for (const bool nothing_written : {false, true}) {
                SCOPED_TRACE("bad byte " + std::to_string(bad) + " of " +
                             std::to_string(whole.size()) +
                             (nothing_written ? ", its write takes nothing" : ""));
                bad_byte::at = static_cast<long long>(bad);
                bad_byte::whole = nothing_written;
                bad_byte::failed_at = -1;
                const StreamWalk parallel = walk_to(table, settings, ParallelPlan{4, 37, true},
                                                    std::fopen(parallel_path.c_str(), "w"));
                bad_byte::at = -1;
                EXPECT_FALSE(parallel.written);
                EXPECT_EQ(describe(parallel.walk), describe(serial.walk));
                ASSERT_GE(bad_byte::failed_at, 0) << "no write met the bad byte";
                const std::size_t kept =
                    nothing_written ? static_cast<std::size_t>(bad_byte::failed_at.load()) : bad;
                const std::string written = test_support::read_file(parallel_path);
                EXPECT_TRUE(written == whole.substr(0, kept))
                    << written.size() << " bytes, not the first " << kept
                    << " of the serial walk's";
            }
    }
}

// A table cut short while the workers read it and write their chunks: the
// walk fails at the first record a worker found missing, and the file holds
// what the serial walk writes of a table that ends before it, not a byte of
// the chunks laid out past it. The cut comes from this thread as it hands
// on the notes of a record shortly before it: the workers then have chunks
// past the cut in hand, some read before it, some after.
TEST(ParallelWalk, ATableCutShortWhileTheWorkersWrite) {
    constexpr std::uint32_t kRecords = 60000;
    constexpr std::uint32_t kKept = 30000;
    const Widths widths{40, 8};
    const TableLayout shape = table_shape(widths);
    const std::size_t header = shape.bytes().size() - 1;  // no records, the end mark
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    const std::string table_path = table.string();  // the settings keep a view of it
    const fs::path serial_path = dir / "serial";
    const fs::path parallel_path = dir / "parallel";
    for (const Setting& setting : {kWriteSettings[1], kWriteSettings[3]}) {
        SCOPED_TRACE(name_of(setting));
        write_generated(table, kRecords, widths);
        WalkSettings settings = walk_settings(setting, table_path);
        std::string notes;
        bool cut = false;
        settings.notes = [&](std::string_view lines) {
            notes += lines;
            unsigned long record = 0;
            const std::size_t last = lines.rfind("Record # ");
            if (!cut && last != std::string_view::npos &&
                std::sscanf(std::string(lines.substr(last)).c_str(), "Record # %lu", &record) ==
                    1 &&
                record + 300 > kKept) {
                fs::resize_file(table, header + kKept * shape.record_size() + 5);
                cut = true;
            }
        };
        const StreamWalk parallel = walk_to(table, settings, ParallelPlan{4, 100, true},
                                            std::fopen(parallel_path.c_str(), "w"));
        ASSERT_TRUE(cut);
        ASSERT_EQ(parallel.walk.outcome, Walk::failed);
        const std::uint32_t missing = parallel.walk.failed_record;
        EXPECT_GT(missing, kKept);

        // The same table holding the records before the one found missing.
        write_generated(table, kRecords, widths, missing - 1);
        const std::string parallel_notes = notes;
        notes.clear();
        const StreamWalk serial =
            walk_to(table, settings, std::nullopt, std::fopen(serial_path.c_str(), "w"));
        EXPECT_EQ(describe(parallel.walk), describe(serial.walk));
        EXPECT_EQ(parallel_notes, notes);
        EXPECT_TRUE(test_support::read_file(parallel_path) == test_support::read_file(serial_path))
            << fs::file_size(parallel_path) << " bytes, not the serial walk's "
            << fs::file_size(serial_path);
    }
}

// ---- the program, end to end

// What a run of the program leaves: its console, exit status and output.
struct ProgramRun {
    e2e::RunResult result;
    std::string output;
};

ProgramRun run_program_on(const fs::path& dir, std::vector<std::string> args) {
    ProgramRun run;
    run.result = e2e::run_quendal(dir, args);
    run.output = test_support::read_file(dir / "out.txt");
    fs::remove(dir / "out.txt");
    return run;
}

void expect_same_run(const ProgramRun& parallel, const ProgramRun& serial) {
    EXPECT_EQ(parallel.result.signal, 0);
    EXPECT_EQ(parallel.result.status, serial.result.status);
    EXPECT_EQ(parallel.result.out, serial.result.out);
    EXPECT_EQ(parallel.result.err, serial.result.err);
    EXPECT_TRUE(parallel.output == serial.output)
        << "outputs of " << parallel.output.size() << " and " << serial.output.size()
        << " bytes differ";
}

// The program with workers and with --workers=0 (the serial walk) writes
// the same file and console, from one record to two million, whole tables
// and short ones.
// The largest table the program is run on: under ThreadSanitizer, whose
// program runs some twenty times slower, one that still takes every path
// (chunks of every worker, the default plan) in a few seconds.
#if defined(__SANITIZE_THREAD__)
constexpr std::uint32_t kLargest = 300000;
constexpr std::uint32_t kLarge = 40000;
#else
constexpr std::uint32_t kLargest = 2000000;
constexpr std::uint32_t kLarge = 150000;
#endif

TEST(ParallelWalkProgram, SameBytesWithAndWithoutWorkers) {
    const Widths narrow{12, 3};
    struct Case {
        std::uint32_t records;
        std::optional<std::uint32_t> in_file;
        std::vector<std::vector<std::string>> options;  // before INPUT; each a run
        std::vector<std::string> workers;               // the parallel runs' --workers
        std::uint32_t not_utf8_at = 0;                  // a record whose option b) is not UTF-8
    };
    const std::vector<std::vector<std::string>> every_format = {
        {},
        {"--format=gift"},
        {"--format=moodle-xml", "--shuffle-answers"},
        {"--format=aiken"},
        {"--format=csv"},
        {"--encoding=auto"}};
    const std::vector<Case> cases = {
        {1, std::nullopt, every_format, {"--workers=1", "--workers=3"}},
        {4097, std::nullopt, every_format, {"--workers=2", "--workers=5"}},
        {kLarge, std::nullopt, every_format, {"--workers=4"}},
        {kLarge, kLarge / 3 * 2 + 3, {{}, {"--format=csv"}}, {"--workers=3"}},
        // A guessed UTF-8 found wrong far into the table: the run starts
        // again in the page guessed over the output the workers have begun.
        {kLarge,
         std::nullopt,
         {{"--encoding=auto"}, {"--format=csv"}},
         {"--workers=4"},
         kLarge - 9999},
        {kLargest, std::nullopt, {{}, {"--format=gift"}}, {"--workers=6", ""}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records");
        write_generated(dir / "t.dbf", c.records, narrow, c.in_file,
                        [&](std::uint32_t n, Question& q) {
                            if (n == c.not_utf8_at) q.b = "\x82t\x82";
                        });
        for (const auto& options : c.options) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"t.dbf", "out.txt", "k"});
            std::vector<std::string> serial_args = args;
            serial_args.insert(serial_args.begin(), "--workers=0");
            const ProgramRun serial = run_program_on(dir.path(), serial_args);
            // Exports leave some items out, which ends them with 1 too.
            if (options.empty()) {
                EXPECT_EQ(serial.result.status, c.in_file ? 1 : 0);
            }
            if (c.not_utf8_at != 0) {
                EXPECT_NE(serial.result.out.find("they are not UTF-8"), std::string::npos);
            }
            for (const std::string& workers : c.workers) {
                SCOPED_TRACE(workers + " " + (options.empty() ? "" : options[0]));
                std::vector<std::string> parallel_args = args;
                if (!workers.empty()) parallel_args.insert(parallel_args.begin(), workers);
                expect_same_run(run_program_on(dir.path(), parallel_args), serial);
            }
        }
    }
}

// A table cut short while the run reads it: the message of a short table
// and exit status 1, never a signal, and the items before the cut written.
// The output is a pipe read slowly, so that the cut comes while the run
// is in the middle of the table: the writer waits on the pipe, and the
// workers read no further than a few chunks ahead of it.
TEST(ParallelWalkProgram, ATableCutShortWhileRead) {
    const Widths widths{40, 8};
    constexpr std::uint32_t kRecords = 200000;
    constexpr std::uint32_t kKept = 100000;
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    write_generated(table, kRecords, widths);
    const TableLayout shape = table_shape(widths);
    const std::size_t header = shape.bytes().size() - 1;  // no records, the end mark
    ASSERT_EQ(fs::file_size(table), header + kRecords * shape.record_size() + 1);
    const std::uintmax_t cut = header + kKept * shape.record_size() + 5;

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    e2e::RunResult result;
    std::thread run([&] {
        result = e2e::run_quendal(dir.path(), {"--workers=4", "t.dbf", "pipe", "k"});
    });
    std::string output;
    {
        std::ifstream pipe(dir / "pipe", std::ios::binary);
        char block[4096];
        pipe.read(block, sizeof block);
        output.append(block, static_cast<std::size_t>(pipe.gcount()));
        fs::resize_file(table, cut);
        while (pipe.read(block, sizeof block) || pipe.gcount() > 0)
            output.append(block, static_cast<std::size_t>(pipe.gcount()));
    }
    run.join();

    const ProgramRun serial = run_program_on(dir.path(), {"--workers=0", "t.dbf", "out.txt", "k"});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, serial.result.out);
    EXPECT_NE(result.out.find(e2e::ends_before("t.dbf", kKept + 1)), std::string::npos)
        << result.out;
    EXPECT_TRUE(output == serial.output)
        << "outputs of " << output.size() << " and " << serial.output.size() << " bytes differ";
}

}  // namespace
