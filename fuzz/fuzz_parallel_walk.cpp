// The parallel walk must write what the serial walk writes: the same output
// bytes, the same console lines, and the same Walk (outcome, items written
// and left out, counts, kept-back notes, failure message), whatever the
// table and however it is cut into chunks.
//
// Input: a few control bytes, then the bytes of the records. The table's
// header and descriptors are made from the control bytes, so that every
// input is a question bank the walks read and the fuzzer spends its time on
// the records and the chunk boundaries:
//
//   byte 0      format: text, gift, moodle-xml, aiken, csv (mod 5)
//   byte 1      bit 0 key lines, bits 1-2 code page (none, cp1252, UTF-8
//               guessed, UTF-8 as asked), bit 3 shuffled answers, bit 4 the
//               record count counted down from 2^32 - 1
//   byte 2      bits 0-1 workers - 1, bits 2-4 records per chunk - 1, bit 5
//               the workers write their chunks into the output (a regular
//               file) themselves, rather than this thread in order
//   byte 3      fields left off the end of the question bank's 8 (mod 9)
//   bytes 4-9   widths of the stem and options a) to e)
//   byte 10     added to the record length the widths give (signed; fields
//               then run past the record's end, or padding follows them)
//   bytes 11-12 record count, little-endian: it may announce more records
//               than the file holds (a table cut short)
//   the rest    the records, from the first deletion byte on
//
// A walk prints a left-out item's line at once unless the code page is a
// guess; those lines are caught in a file in place of the console for each
// walk and compared too. A walk that ends on a text that is not UTF-8 under
// the guess is followed, as in the program, by both walks again in cp437.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "table/dbf_table.h"
#include "walk/walk.h"

namespace {

constexpr std::size_t kControlBytes = 13;

// The question bank's fields by position: stem, options a) to e), mark,
// answer.
constexpr char kTypes[8] = {'C', 'C', 'C', 'C', 'C', 'C', 'L', 'C'};

// Everything a walk gives that the caller sees.
struct Run {
    std::string output;   // the output file's bytes, the buffer drained
    std::string printed;  // what the walk printed on the console
    Walk walk;
    bool output_failed = false;
};

std::string file_bytes(std::FILE* f) {
    FUZZ_CHECK(std::fflush(f) == 0);
    std::string bytes;
    char block[4096];
    off_t at = 0;
    ssize_t got;
    while ((got = ::pread(::fileno(f), block, sizeof block, at)) > 0) {
        bytes.append(block, static_cast<std::size_t>(got));
        at += got;
    }
    FUZZ_CHECK(got == 0);
    return bytes;
}

void empty_file(std::FILE* f) {
    FUZZ_CHECK(std::fflush(f) == 0);
    FUZZ_CHECK(::ftruncate(::fileno(f), 0) == 0);
    FUZZ_CHECK(std::fseek(f, 0, SEEK_SET) == 0);
}

// One walk, serial without a plan, with stdout caught for its length.
// Nothing when the parallel walk could not start its threads.
std::optional<Run> walk_once(DbfTable& table, const WalkSettings& settings,
                             const std::optional<ParallelPlan>& plan) {
    static std::FILE* const output = std::tmpfile();
    static std::FILE* const console = std::tmpfile();
    FUZZ_CHECK(output != nullptr && console != nullptr);
    empty_file(output);
    empty_file(console);

    FUZZ_CHECK(std::fflush(stdout) == 0);
    const int saved = ::dup(STDOUT_FILENO);
    FUZZ_CHECK(saved >= 0);
    FUZZ_CHECK(::dup2(::fileno(console), STDOUT_FILENO) == STDOUT_FILENO);
    Run run;
    Output out;
    out.stream = output;
    bool walked = true;
    if (plan)
        walked = write_items_parallel(table, settings, *plan, out, run.walk);
    else
        run.walk = write_items(table, settings, out);
    FUZZ_CHECK(std::fflush(stdout) == 0);
    FUZZ_CHECK(::dup2(saved, STDOUT_FILENO) == STDOUT_FILENO);
    ::close(saved);
    if (!walked) return std::nullopt;

    out.drain();
    run.output = file_bytes(output);
    run.printed = file_bytes(console);
    run.output_failed = out.failed;
    return run;
}

void show_difference(const char* what, const std::string& serial, const std::string& parallel) {
    std::size_t at = 0;
    while (at < serial.size() && at < parallel.size() && serial[at] == parallel[at]) ++at;
    std::fprintf(stderr, "%s differ from byte %zu (serial %zu bytes, parallel %zu)\n", what, at,
                 serial.size(), parallel.size());
}

// Both walks on the table; a difference aborts. Gives the serial walk.
Walk compare_walks(DbfTable& table, const WalkSettings& settings, const ParallelPlan& plan) {
    const std::optional<Run> serial = walk_once(table, settings, std::nullopt);
    FUZZ_CHECK(serial.has_value());
    const std::optional<Run> parallel = walk_once(table, settings, plan);
    if (!parallel) return serial->walk;  // no threads to be had: nothing to compare

    const Walk& s = serial->walk;
    const Walk& p = parallel->walk;
    if (serial->output != parallel->output)
        show_difference("outputs", serial->output, parallel->output);
    if (serial->printed != parallel->printed)
        show_difference("console lines", serial->printed, parallel->printed);
    if (s.notes != p.notes) show_difference("kept-back notes", s.notes, p.notes);
    if (s.outcome != p.outcome || s.written != p.written || s.left_out != p.left_out)
        std::fprintf(
            stderr, "serial outcome %d, %d written, %llu left out; parallel %d, %d, %llu\n",
            static_cast<int>(s.outcome), s.written, static_cast<unsigned long long>(s.left_out),
            static_cast<int>(p.outcome), p.written, static_cast<unsigned long long>(p.left_out));
    FUZZ_CHECK(serial->output == parallel->output);
    FUZZ_CHECK(serial->printed == parallel->printed);
    FUZZ_CHECK(serial->output_failed == parallel->output_failed);
    FUZZ_CHECK(s.outcome == p.outcome);
    FUZZ_CHECK(s.written == p.written);
    FUZZ_CHECK(s.left_out == p.left_out);
    FUZZ_CHECK(s.stats.replaced_controls == p.stats.replaced_controls);
    FUZZ_CHECK(s.stats.line_breaks == p.stats.line_breaks);
    FUZZ_CHECK(s.notes == p.notes);
    FUZZ_CHECK(s.failed_record == p.failed_record);
    FUZZ_CHECK(s.replaced.bytes == p.replaced.bytes && s.replaced.records == p.replaced.records &&
               s.replaced.first == p.replaced.first);
    FUZZ_CHECK(s.failed_status == p.failed_status);
    return s;
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A dBASE III table file: header, descriptors, the records' bytes.
std::vector<std::uint8_t> table_file(const std::uint8_t* data, std::size_t size) {
    const unsigned fields = 8 - data[3] % 9;
    std::size_t record_length = 1;
    std::vector<std::uint8_t> widths(fields);
    for (unsigned f = 0; f < fields; ++f) {
        widths[f] = f < 6 ? data[4 + f] : 1;
        record_length += widths[f];
    }
    const long adjusted = static_cast<long>(record_length) + static_cast<std::int8_t>(data[10]);
    record_length = static_cast<std::size_t>(adjusted < 1 ? 1 : adjusted);
    std::uint32_t count = data[11] | (data[12] << 8u);
    if (data[1] & 0x10) count = UINT32_MAX - count;

    const std::size_t header_length = 32 + 32 * fields + 1;
    std::vector<std::uint8_t> file(header_length, 0);
    file[0] = 0x03;
    file[1] = 124;  // 2024-01-01
    file[2] = 1;
    file[3] = 1;
    file[4] = static_cast<std::uint8_t>(count);
    file[5] = static_cast<std::uint8_t>(count >> 8);
    file[6] = static_cast<std::uint8_t>(count >> 16);
    file[7] = static_cast<std::uint8_t>(count >> 24);
    put16(file, 8, static_cast<std::uint32_t>(header_length));
    put16(file, 10, static_cast<std::uint32_t>(record_length));
    for (unsigned f = 0; f < fields; ++f) {
        std::uint8_t* d = file.data() + 32 + 32 * f;
        d[0] = 'F';
        d[1] = static_cast<std::uint8_t>('1' + f);
        d[11] = static_cast<std::uint8_t>(kTypes[f]);
        d[16] = widths[f];
    }
    file[header_length - 1] = 0x0D;
    file.insert(file.end(), data + kControlBytes, data + size);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile scratch;
    if (size < kControlBytes) return 0;
    const std::vector<std::uint8_t> file = table_file(data, size);
    scratch.write(file.data(), file.size());

    DbfTable table;
    dbf_set_path(table, scratch.path());
    FUZZ_CHECK(dbf_open(table) == DBF_OK);

    WalkSettings settings;
    // As the program hands them on: to standard output, caught above.
    settings.notes = [](std::string_view lines) {
        std::fwrite(lines.data(), 1, lines.size(), stdout);
    };
    settings.format = static_cast<OutputFormat>(data[0] % 5);
    const std::uint8_t flags = data[1];
    settings.write.key = flags & 0x01;
    settings.write.shuffle_answers = flags & 0x08;
    settings.write.table_path = dbf_path(table);
    switch ((flags >> 1) & 3) {
        case 1:
            settings.page = CodePage::cp1252;
            break;
        case 2:
            settings.page = CodePage::utf8;
            settings.guessed_utf8 = true;
            break;
        case 3:
            settings.page = CodePage::utf8;
            break;
        default:
            break;
    }
    settings.write.utf8 = settings.page.has_value();
    ParallelPlan plan;
    plan.workers = (data[2] & 3) + 1;
    plan.chunk_records = ((data[2] >> 2) & 7) + 1;
    plan.workers_write = data[2] & 0x20;

    const Walk walk = compare_walks(table, settings, plan);
    if (walk.outcome == Walk::not_utf8) {
        // The program's second try, as a DOS table.
        FUZZ_CHECK(settings.guessed_utf8);
        settings.page = CodePage::cp437;
        settings.guessed_utf8 = false;
        FUZZ_CHECK(compare_walks(table, settings, plan).outcome != Walk::not_utf8);
    }
    FUZZ_CHECK(dbf_close(table) == DBF_OK);
    return 0;
}
