// Answer sheets of any bytes, scored against a key of two forms: the run
// ends with a message or with every row scored or named, never a crash; a
// row the CSV reader takes whole reads back the same once written again.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "score/csv_rows.h"
#include "score/scoring.h"

namespace {

constexpr const char* kKey =
    "form,item,answer,record,form_a_item,letters\r\n"
    "A,1,b,11,1,abc\r\n"
    "A,2,a,12,2,abcd\r\n"
    "A,3,c,13,3,abc\r\n"
    "B,1,a,13,3,cab\r\n"
    "B,2,c,11,1,cab\r\n"
    "B,3,d,12,2,bcda\r\n";

std::string quoted_row(const CsvRows& rows) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.push_back('"');
        for (char c : rows.field(i)) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    return out + "\r\n";
}

// The rows after the header that are not blank; each whole one is checked
// to read back the same.
std::size_t rows_of(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    CsvRows rows(file);
    std::size_t count = 0;
    std::uint64_t line = 0;
    bool header = true;
    while (rows.next()) {
        FUZZ_CHECK(rows.line() > line);
        line = rows.line();
        if (rows.problem().empty()) {
            const std::string again = quoted_row(rows);
            std::FILE* copy = ::fmemopen(const_cast<char*>(again.data()), again.size(), "rb");
            FUZZ_CHECK(copy != nullptr);
            CsvRows reread(copy);
            FUZZ_CHECK(reread.next() && reread.problem().empty());
            FUZZ_CHECK(reread.size() == rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                FUZZ_CHECK(reread.field(i) == rows.field(i));
            std::fclose(copy);
        }
        if (rows.blank()) continue;
        if (header) {
            header = false;
            continue;
        }
        ++count;
    }
    std::fclose(file);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile key;
    static const bool key_written = [] {
        key.write(reinterpret_cast<const std::uint8_t*>(kKey), std::string(kKey).size());
        return true;
    }();
    (void)key_written;
    const std::size_t rows = size == 0 ? 0 : rows_of(data, size);
    const ScratchFile answers;
    answers.write(data, size);
    const ScratchFile output;
    const ScoreRun run = score_answer_sheets(answers.path(), key.path(), output.path());
    const ScoreFiles files = score_file_names(output.path());
    if (run.failure == ScoreRun::none) {
        FUZZ_CHECK(run.summary.students + run.refused == rows);
        FUZZ_CHECK(run.summary.figures.size() == 3);
        for (const ItemFigures& f : run.summary.figures) {
            FUZZ_CHECK(f.right <= f.answered);
            FUZZ_CHECK(f.answered + f.blank + f.multiple == run.summary.students);
        }
    }
    std::remove(files.scores.c_str());
    std::remove(files.items.c_str());
    return 0;
}
