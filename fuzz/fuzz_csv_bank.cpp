// A question bank's CSV of any bytes: every field of every row lies inside
// the bank's buffer, within its column's width, the rows' lines rise, and a
// bank read whole reads back the same once written again with every field in
// quotes. A malformed file names a line inside the file. Parsed in parts (cut
// small, where the input says), it gives the same bank or the same fault.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "model/csv_bank.h"

namespace {

bool inside(std::string_view part, std::string_view whole) {
    if (part.empty()) return true;
    return part.data() >= whole.data() && part.size() <= whole.size() &&
           part.data() - whole.data() <= static_cast<std::ptrdiff_t>(whole.size() - part.size());
}

void quote(std::string_view text, std::string& out) {
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string written_again(const CsvBank& bank) {
    std::string out;
    for (int c = 1; c <= bank.column_count(); ++c) {
        if (c > 1) out.push_back(',');
        quote(bank.column_name(c), out);
    }
    out.append("\r\n");
    for (std::uint32_t r = 1; r <= bank.row_count(); ++r) {
        for (int c = 1; c <= bank.column_count(); ++c) {
            if (c > 1) out.push_back(',');
            quote(bank.field(r, c), out);
        }
        out.append("\n");
    }
    return out;
}

// The bank of the file cut in parts against the bank of the file parsed whole:
// every field, line and width, or the same fault.
void check_parts_agree(std::string_view bytes, const CsvBank& whole, bool whole_ok,
                       const CsvProblem& whole_problem) {
    const std::size_t part = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 16;
    CsvBank cut;
    CsvProblem problem;
    const bool ok = cut.parse(bytes, problem, CsvSplit{part, bytes.size() % 3 == 0 ? 2u : 1u});
    FUZZ_CHECK(ok == whole_ok);
    if (!ok) {
        FUZZ_CHECK(problem.line == whole_problem.line);
        FUZZ_CHECK(problem.what == whole_problem.what);
        return;
    }
    FUZZ_CHECK(cut.column_count() == whole.column_count());
    FUZZ_CHECK(cut.row_count() == whole.row_count());
    for (int c = 0; c <= whole.column_count() + 1; ++c) {
        FUZZ_CHECK(cut.column_name(c) == whole.column_name(c));
        FUZZ_CHECK(cut.column_width(c) == whole.column_width(c));
    }
    for (std::uint32_t r = 0; r <= whole.row_count() + 1; ++r) {
        FUZZ_CHECK(cut.line_of(r) == whole.line_of(r));
        for (int c = 0; c <= whole.column_count() + 1; ++c)
            FUZZ_CHECK(cut.field(r, c) == whole.field(r, c));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CsvBank bank;
    CsvProblem problem;
    const bool ok = bank.parse(bytes, problem);
    check_parts_agree(bytes, bank, ok, problem);
    if (!ok) {
        FUZZ_CHECK(!problem.what.empty());
        FUZZ_CHECK(problem.line >= 1);
        FUZZ_CHECK(problem.line <=
                   1 + static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')));
        FUZZ_CHECK(bank.column_count() == 0 && bank.row_count() == 0);
        return 0;
    }
    const std::string_view buffer = bank.bytes();
    FUZZ_CHECK(buffer.size() == size);
    FUZZ_CHECK(bank.column_count() >= 1);
    for (int c = 0; c <= bank.column_count() + 1; ++c)
        FUZZ_CHECK(inside(bank.column_name(c), buffer));
    std::uint64_t line = 1;
    for (std::uint32_t r = 0; r <= bank.row_count() + 1; ++r) {
        if (r >= 1 && r <= bank.row_count()) {
            FUZZ_CHECK(bank.line_of(r) > line);
            line = bank.line_of(r);
            FUZZ_CHECK(line <= 1 + static_cast<std::uint64_t>(
                                       std::count(bytes.begin(), bytes.end(), '\n')));
        }
        for (int c = -1; c <= bank.column_count() + 1; ++c) {
            const std::string_view field = bank.field(r, c);
            FUZZ_CHECK(inside(field, buffer));
            FUZZ_CHECK(field.size() <= bank.column_width(c));
        }
    }

    const std::string again = written_again(bank);
    CsvBank reread;
    FUZZ_CHECK(reread.parse(again, problem));
    FUZZ_CHECK(reread.column_count() == bank.column_count());
    FUZZ_CHECK(reread.row_count() == bank.row_count());
    for (int c = 1; c <= bank.column_count(); ++c) {
        FUZZ_CHECK(reread.column_name(c) == bank.column_name(c));
        FUZZ_CHECK(reread.column_width(c) == bank.column_width(c));
    }
    for (std::uint32_t r = 1; r <= bank.row_count(); ++r)
        for (int c = 1; c <= bank.column_count(); ++c)
            FUZZ_CHECK(reread.field(r, c) == bank.field(r, c));
    return 0;
}
