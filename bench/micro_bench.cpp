// Micro-benchmarks of the hot paths: laying out one item, writing one item in
// each output format, reading one record with its fields, and converting one
// text to UTF-8. One iteration is one item, one record or one text, so the
// reported time is the cost of one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "formats/export_writers.h"
#include "formats/item_layout.h"
#include "formats/item_writer.h"
#include "model/csv_bank.h"
#include "model/item.h"
#include "table/dbf_table.h"
#include "text/codepage.h"

namespace {

constexpr const char* kWords[] = {
    "the",
    "of",
    "and",
    "a",
    "to",
    "in",
    "is",
    "was",
    "that",
    "for",
    "it",
    "as",
    "with",
    "be",
    "on",
    "by",
    "at",
    "this",
    "which",
    "one",
    "were",
    "their",
    "would",
    "there",
    "could",
    "time",
    "these",
    "first",
    "people",
    "world",
    "between",
    "against",
    "three",
    "government",
    "parliament",
    "equation",
    "molecule",
    "hemisphere",
    "democracy",
    "velocity",
    "probability",
    "mitochondria",
    "revolution",
    "literature",
    "photosynthesis",
    "approximately",
    "electromagnetic",
    "Mediterranean",
    "responsibility",
    "characteristic",
};

// A text of about `words` words, cut and blank-filled to `width` bytes as a
// character field holds it.
std::string field_text(std::mt19937& rng, int words, std::size_t width) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i > 0) text += ' ';
        text += kWords[pick(rng)];
    }
    text.resize(width, ' ');
    return text;
}

// Stems of one to six lines, two to five options of one to three lines,
// the widths of the example table (254 and 100).
struct BenchTexts {
    std::array<std::string, 6> text;
};

std::vector<BenchTexts> make_items(std::size_t count) {
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> stem_words(4, 40), option_words(1, 14), options(2, 5);
    std::vector<BenchTexts> items(count);
    for (BenchTexts& item : items) {
        item.text[0] = field_text(rng, stem_words(rng), 254);
        const int n = options(rng);
        for (int o = 1; o <= 5; ++o)
            item.text[o] = field_text(rng, o <= n ? option_words(rng) : 0, 100);
    }
    return items;
}

void BM_LayoutItem(benchmark::State& state) {
    const std::vector<BenchTexts> items = make_items(1024);
    std::string out;
    out.reserve(1 << 16);
    std::size_t next = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const BenchTexts& item = items[next];
        next = (next + 1) % items.size();
        out.clear();
        write_stem(item.text[0].c_str(), static_cast<std::int32_t>(next + 1), out);
        for (int o = 1; o <= 5; ++o) write_option(item.text[o].c_str(), o, out);
        bytes += static_cast<std::int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LayoutItem);

// The same texts as the driver hands them to a writer: trailing blanks off,
// the answer one of the options there.
std::vector<Item> writer_items() {
    std::vector<Item> items;
    std::int32_t number = 0;
    for (const BenchTexts& texts : make_items(1024)) {
        Item item;
        item.number = ++number;
        item.record = static_cast<std::uint32_t>(number);
        const auto trimmed = [](std::string s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        item.stem = trimmed(texts.text[0]);
        int present = 0;
        for (std::size_t o = 0; o < 5; ++o)
            if (!(item.options[o] = trimmed(texts.text[o + 1])).empty()) ++present;
        item.answer = static_cast<char>('a' + number % present);
        item.mark = 'Y';
        items.push_back(std::move(item));
    }
    return items;
}

// The same items in Cyrillic UTF-8, each Latin letter a cp1251 letter
// converted: every letter is a two-byte character a writer reads through.
std::vector<Item> cyrillic_items() {
    std::vector<Item> items = writer_items();
    const auto cyrillic = [](std::string& text) {
        std::string one_byte = text;
        for (char& c : one_byte)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(0xE0 + (c - 'a'));
        text.clear();
        append_utf8(CodePage::cp1251, one_byte, text);
    };
    for (Item& item : items) {
        cyrillic(item.stem);
        for (std::string& option : item.options) cyrillic(option);
    }
    return items;
}

// One item in a format: the text format with its key is the yardstick.
void write_items(benchmark::State& state, OutputFormat format, bool cyrillic = false) {
    const std::vector<Item> items = cyrillic ? cyrillic_items() : writer_items();
    WriteSettings settings;
    settings.key = true;
    settings.table_path = "questions.dbf";
    WriteStats stats;
    std::string out;
    out.reserve(1 << 16);
    std::size_t next = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        write_item(format, items[next], settings, stats, out);
        next = (next + 1) % items.size();
        // html keeps a few bytes an item for its tail: as in a run of the items.
        if (next == 0) stats.kept.clear();
        bytes += static_cast<std::int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK_CAPTURE(write_items, text, OutputFormat::text);
BENCHMARK_CAPTURE(write_items, gift, OutputFormat::gift);
BENCHMARK_CAPTURE(write_items, moodle_xml, OutputFormat::moodle_xml);
BENCHMARK_CAPTURE(write_items, moodle_xml_cyrillic, OutputFormat::moodle_xml, true);
BENCHMARK_CAPTURE(write_items, aiken, OutputFormat::aiken);
BENCHMARK_CAPTURE(write_items, csv, OutputFormat::csv);
BENCHMARK_CAPTURE(write_items, html, OutputFormat::html);

// The same items as UTF-8 texts, wrapped by characters.
void BM_LayoutItemByCharacters(benchmark::State& state) {
    const std::vector<BenchTexts> items = make_items(1024);
    std::string out;
    out.reserve(1 << 16);
    std::size_t next = 0;
    for (auto _ : state) {
        const BenchTexts& item = items[next];
        next = (next + 1) % items.size();
        out.clear();
        write_stem(item.text[0].c_str(), static_cast<std::int32_t>(next + 1), out,
                   WrapCount::characters);
        for (int o = 1; o <= 5; ++o)
            write_option(item.text[o].c_str(), o, out, WrapCount::characters);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayoutItemByCharacters);

// One 255-byte text to UTF-8: ASCII words (cp1252), Cyrillic words (cp1251,
// every letter two bytes out), and Cyrillic UTF-8 (checked and copied).
void convert_text(benchmark::State& state, CodePage page, const std::string& text) {
    std::string out;
    out.reserve(1024);
    for (auto _ : state) {
        out.clear();
        append_utf8(page, text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

std::string words_to(std::size_t bytes, const std::string& word) {
    std::string text;
    while (text.size() + word.size() + 1 <= bytes) text += word + ' ';
    text.resize(bytes, 'x');
    return text;
}

void BM_ConvertAscii(benchmark::State& state) {
    convert_text(state, CodePage::cp1252, words_to(255, "photosynthesis"));
}
void BM_ConvertCyrillic(benchmark::State& state) {
    convert_text(state, CodePage::cp1251,
                 words_to(255, "\xF4\xEE\xF2\xEE\xF1\xE8\xED\xF2\xE5\xE7"));
}
void BM_ConvertUtf8(benchmark::State& state) {
    std::string word;
    append_utf8(CodePage::cp1251, "\xF4\xEE\xF2\xEE\xF1\xE8\xED\xF2\xE5\xE7", word);
    convert_text(state, CodePage::utf8, words_to(255, word));
}
BENCHMARK(BM_ConvertAscii);
BENCHMARK(BM_ConvertCyrillic);
BENCHMARK(BM_ConvertUtf8);

// A table of the example's layout in a temporary file, removed at the end.
class BenchTable {
  public:
    explicit BenchTable(std::uint32_t records) {
        path_ = std::filesystem::temp_directory_path() /
                ("quendal-micro-" + std::to_string(std::random_device{}()) + ".dbf");
        const int widths[] = {254, 100, 100, 100, 100, 100, 1, 1};
        const char types[] = "CCCCCCLC";
        std::string head(32, '\0');
        const std::uint16_t header_length = 32 + 32 * 8 + 1;
        const std::uint16_t record_length = 757;
        head[0] = 0x03;
        head[1] = 124;
        head[2] = 6;
        head[3] = 1;
        for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>(records >> (8 * i));
        head[8] = static_cast<char>(header_length & 0xFF);
        head[9] = static_cast<char>(header_length >> 8);
        head[10] = static_cast<char>(record_length & 0xFF);
        head[11] = static_cast<char>(record_length >> 8);
        for (int f = 0; f < 8; ++f) {
            std::string d(32, '\0');
            d[0] = static_cast<char>('A' + f);
            d[11] = types[f];
            d[16] = static_cast<char>(widths[f]);
            head += d;
        }
        head += '\r';
        std::ofstream file(path_, std::ios::binary);
        file << head;
        const std::vector<BenchTexts> items = make_items(1024);
        for (std::uint32_t r = 0; r < records; ++r) {
            const BenchTexts& item = items[r % items.size()];
            file << ' ';
            for (const std::string& t : item.text) file << t;
            file << "Tb";
        }
        file << '\x1a';
    }
    ~BenchTable() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// dbf_goto + dbf_get_field of all eight fields, for records in the order
// given: the driver's walk in file order, or a jump anywhere.
void read_records(benchmark::State& state, bool in_order) {
    constexpr std::uint32_t kRecords = 20000;
    const BenchTable file(kRecords);
    DbfTable table;
    if (dbf_open(table, file.path()) != DBF_OK) {
        state.SkipWithError("cannot open the benchmark table");
        return;
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> any(1, kRecords);
    char text[8][DBF_TEXT_SIZE];
    std::uint32_t n = 0;
    for (auto _ : state) {
        n = in_order ? n % kRecords + 1 : any(rng);
        if (dbf_goto(table, n) != DBF_OK) {
            state.SkipWithError("dbf_goto failed");
            break;
        }
        for (int f = 0; f < 8; ++f) dbf_get_field(table, f + 1, text[f]);
        benchmark::DoNotOptimize(text);
    }
    dbf_close(table);
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadRecordInOrder(benchmark::State& state) {
    read_records(state, true);
}
void BM_ReadRecordAnywhere(benchmark::State& state) {
    read_records(state, false);
}
BENCHMARK(BM_ReadRecordInOrder);
BENCHMARK(BM_ReadRecordAnywhere);

// dbf_read_records of 256 records at a time and dbf_record_field of all
// eight fields of each, as the threaded walk's workers read: one iteration
// is one record.
void BM_ReadRecordsInChunks(benchmark::State& state) {
    constexpr std::uint32_t kRecords = 20000;
    constexpr std::uint32_t kChunk = 256;
    const BenchTable file(kRecords);
    DbfTable table;
    if (dbf_open(table, file.path()) != DBF_OK) {
        state.SkipWithError("cannot open the benchmark table");
        return;
    }
    std::vector<std::uint8_t> chunk(std::size_t{kChunk} * dbf_record_length(table));
    std::uint32_t first = 1, got = 0, at = 0;
    for (auto _ : state) {
        if (at == got) {
            if (first > kRecords - kChunk + 1) first = 1;
            if (dbf_read_records(table, first, kChunk, chunk.data(), got) != DBF_OK) {
                state.SkipWithError("dbf_read_records failed");
                break;
            }
            first += kChunk;
            at = 0;
        }
        const std::uint8_t* record = chunk.data() + std::size_t{at++} * dbf_record_length(table);
        std::size_t bytes = 0;
        for (int f = 1; f <= 8; ++f) {
            const std::string_view v = dbf_record_field(table, record, f);
            benchmark::DoNotOptimize(v.data());
            bytes += v.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    dbf_close(table);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRecordsInChunks);

// A bank of 200,000 questions as the CSV export writes it (the writer's
// items, some with a comma, a quote or a line break, so some fields are
// quoted): 72 MB.
std::string csv_bank_bytes() {
    const std::vector<Item> items = writer_items();
    WriteSettings settings;
    WriteStats stats;
    std::string csv;
    write_csv_head(settings, csv);
    for (std::uint32_t n = 1; n <= 200000; ++n) {
        Item item = items[n % items.size()];
        item.number = static_cast<std::int32_t>(n);
        item.record = n;
        const auto put = [](std::string& text, std::size_t at, std::string_view what) {
            std::string with(text, 0, at);
            with.append(what.data(), what.size());
            with.append(text, at);
            text = std::move(with);
        };
        if (n % 4 == 0) put(item.stem, item.stem.size() / 2, ",");
        if (n % 8 == 0) put(item.options[0], 0, "\"");
        if (n % 32 == 0) put(item.stem, item.stem.size() / 3, "\r\n");
        write_csv_item(item, settings, stats, csv);
    }
    return csv;
}

// The whole file parsed in an iteration: with `owned`, the bank takes bytes
// already in memory (as csv_open hands over what it read), the copy made
// outside the time; without, parse copies them.
void parse_csv_bank(benchmark::State& state, bool owned) {
    const std::string csv = csv_bank_bytes();
    CsvBank bank;
    CsvProblem problem;
    for (auto _ : state) {
        bool ok = false;
        if (owned) {
            state.PauseTiming();
            std::string copy = csv;
            state.ResumeTiming();
            ok = bank.parse_owned(std::move(copy), problem);
        } else {
            ok = bank.parse(csv, problem);
        }
        if (!ok) {
            state.SkipWithError(problem.what.c_str());
            break;
        }
        benchmark::DoNotOptimize(bank.row_count());
    }
    state.counters["rows"] = bank.row_count();
    state.counters["MB"] = static_cast<double>(csv.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(csv.size()));
}
BENCHMARK_CAPTURE(parse_csv_bank, copied, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_csv_bank, owned, true)->Unit(benchmark::kMillisecond);

// The same bank parsed whole in one pass, on one thread, against parse_csv_bank's parts.
void parse_csv_bank_whole(benchmark::State& state) {
    const std::string csv = csv_bank_bytes();
    CsvBank bank;
    CsvProblem problem;
    for (auto _ : state) {
        if (!bank.parse(csv, problem, CsvSplit{csv.size(), 1})) {
            state.SkipWithError(problem.what.c_str());
            break;
        }
        benchmark::DoNotOptimize(bank.row_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(csv.size()));
}
BENCHMARK(parse_csv_bank_whole)->Unit(benchmark::kMillisecond);

// csv_open of the bank written to a file (in the page cache after the first
// read): the read and the parse, as the program does them.
void open_csv_bank(benchmark::State& state) {
    const std::string csv = csv_bank_bytes();
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("quendal-bench-" + std::to_string(::getpid()) + ".csv");
    std::ofstream(path, std::ios::binary)
        .write(csv.data(), static_cast<std::streamsize>(csv.size()));
    for (auto _ : state) {
        CsvBank bank;
        CsvProblem problem;
        if (csv_open(bank, path.string(), problem) != CsvStatus::ok) {
            state.SkipWithError(problem.what.c_str());
            break;
        }
        benchmark::DoNotOptimize(bank.row_count());
        state.PauseTiming();  // the bank's memory is given back outside the time
        bank = CsvBank();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(csv.size()));
}
BENCHMARK(open_csv_bank)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
