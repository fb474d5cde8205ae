// Times the walk of `quendal TABLE OUT k` at each number of workers and size
// of chunk, inside one process, and checks that every output is the serial
// walk's byte for byte:
//
//     walk_sweep TABLE [RUNS]
//
// Workers 0 (the serial walk), 1, 2, 3, 4, 6 and 8; chunks of 64, 256, 512 KiB,
// 1 MiB and 4 MiB of records (chunk_records = bytes / record_length); each
// with this thread writing the chunks in order and with the workers writing
// their own (ParallelPlan::workers_write). Each
// setting runs RUNS times (default 7) after one warm-up round, the settings
// taking turns so that a drift of the machine's speed touches them all
// alike. A run's time is wall time from opening the output (removed first)
// to closing it; the table stays open and in the page cache. The outputs are written beside
// the table and removed at the end. Prints the median of each setting.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "walk/walk.h"

namespace {

constexpr std::array<int, 7> kWorkers = {0, 1, 2, 3, 4, 6, 8};
constexpr std::array<std::size_t, 5> kChunkBytes = {64 << 10, 256 << 10, 512 << 10, 1 << 20,
                                                    4 << 20};

struct Setting {
    ParallelPlan plan;
    std::vector<double> seconds;
};

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// One walk into `name`; the seconds it took, or a negative number when the
// walk or the output failed.
double walk_into(DbfTable& table, const WalkSettings& settings, const ParallelPlan& plan,
                 const std::string& name) {
    // Every run starts without an output file, as a run of the program
    // does in run.sh: truncating the last one's would be timed too.
    std::remove(name.c_str());
    const auto start = std::chrono::steady_clock::now();
    Output out;
    out.stream = std::fopen(name.c_str(), "w");
    if (out.stream == nullptr) return -1;
    const Walk walk = walk_table(table, settings, plan, out);
    const bool written = out.finish();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (walk.outcome != Walk::done || !written) return -1;
    return took.count();
}

// True when the two files hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa != nullptr && fb != nullptr;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && std::equal(ba.begin(), ba.begin() + static_cast<long>(na), bb.begin());
        if (na == 0) break;
    }
    if (fa != nullptr) std::fclose(fa);
    if (fb != nullptr) std::fclose(fb);
    return same;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string chunk_label(std::size_t bytes) {
    return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MiB"
                              : std::to_string(bytes >> 10) + " KiB";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: walk_sweep TABLE [RUNS]\n", stderr);
        return 2;
    }
    const int runs = argc == 3 ? std::atoi(argv[2]) : 7;
    if (runs < 1 || runs > 1000) {
        std::fputs("walk_sweep: RUNS is 1 to 1000\n", stderr);
        return 2;
    }
    DbfTable table;
    if (dbf_open(table, argv[1]) != DBF_OK) {
        std::fprintf(stderr, "walk_sweep: cannot open %s as a table\n", argv[1]);
        return 1;
    }
    const ParallelPlan by_default = parallel_plan(table);
    if (parallel_plan(table, 1).workers != 1) {
        std::fputs("walk_sweep: this table is walked serially only (texts in a memo file)\n",
                   stderr);
        return 1;
    }
    const std::size_t record_length = dbf_record_length(table);

    // As `quendal TABLE OUT k` walks it: the text format, the key on, the
    // table's bytes as they are.
    WalkSettings settings;
    settings.write.key = true;
    settings.write.table_path = dbf_path(table);

    std::vector<Setting> settings_run;
    settings_run.push_back({ParallelPlan{}, {}});
    for (const bool workers_write : {false, true}) {
        for (const int workers : kWorkers) {
            if (workers == 0) continue;
            for (const std::size_t bytes : kChunkBytes) {
                ParallelPlan plan;
                plan.workers = workers;
                plan.chunk_records =
                    static_cast<std::uint32_t>(std::max<std::size_t>(bytes / record_length, 1));
                plan.workers_write = workers_write;
                settings_run.push_back({plan, {}});
            }
        }
    }

    const std::string dir = directory_of(dbf_path(table));
    const std::string serial_out = dir + "/walk_sweep-serial.out";
    const std::string run_out = dir + "/walk_sweep-run.out";
    bool all_same = true;
    for (int round = 0; round <= runs; ++round) {
        for (Setting& setting : settings_run) {
            const bool serial = setting.plan.workers == 0;
            const std::string& name = serial ? serial_out : run_out;
            const double seconds = walk_into(table, settings, setting.plan, name);
            if (seconds < 0) {
                std::fprintf(stderr, "walk_sweep: the walk with %d workers failed\n",
                             setting.plan.workers);
                dbf_close(table);
                return 1;
            }
            if (!serial && !same_bytes(serial_out, run_out)) {
                std::fprintf(stderr,
                             "walk_sweep: %d workers, chunks of %u records: the output is not "
                             "the serial walk's\n",
                             setting.plan.workers, setting.plan.chunk_records);
                all_same = false;
            }
            if (round > 0) setting.seconds.push_back(seconds);  // round 0 warms up
        }
    }
    std::remove(serial_out.c_str());
    std::remove(run_out.c_str());
    dbf_close(table);

    const double serial = median(settings_run[0].seconds);
    std::printf(
        "table: %u records of %zu bytes; the default plan: %d workers, chunks of %u "
        "records, %s\n",
        dbf_record_count(table), record_length, by_default.workers, by_default.chunk_records,
        by_default.workers_write ? "the workers write" : "this thread writes");
    std::printf("median wall ms of %d runs after one warm-up round (x the serial walk)\n", runs);
    std::printf("%-12s", "workers");
    for (const std::size_t bytes : kChunkBytes)
        std::printf(" %17s", ("chunk " + chunk_label(bytes)).c_str());
    char cell[32];
    std::snprintf(cell, sizeof cell, "%.1f (1.00)", serial * 1000);
    std::printf("\n%-12s %17s\n", "0 (serial)", cell);
    const std::size_t rows = (kWorkers.size() - 1) * kChunkBytes.size();
    for (std::size_t i = 1; i < settings_run.size(); ++i) {
        const Setting& setting = settings_run[i];
        if (i == 1 || i == 1 + rows)
            std::printf("%s\n", setting.plan.workers_write
                                    ? "the workers write their chunks (pwrite):"
                                    : "this thread writes the chunks in order:");
        if ((i - 1) % kChunkBytes.size() == 0) std::printf("%-12d", setting.plan.workers);
        const double m = median(setting.seconds);
        std::snprintf(cell, sizeof cell, "%.1f (%.2f)", m * 1000, m / serial);
        std::printf(" %17s", cell);
        if (i % kChunkBytes.size() == 0) std::printf("\n");
    }
    std::printf("records a chunk:");
    for (std::size_t i = 0; i < kChunkBytes.size(); ++i)
        std::printf("%s %s = %zu", i == 0 ? "" : ",", chunk_label(kChunkBytes[i]).c_str(),
                    std::max<std::size_t>(kChunkBytes[i] / record_length, 1));
    std::printf("\noutputs %s the serial walk's\n", all_same ? "all equal" : "NOT all equal to");
    return all_same ? 0 : 1;
}
