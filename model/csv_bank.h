// Placeholder: replaced by the CSV reader's own header at merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct CsvProblem {
    std::uint64_t line = 0;
    std::string what;
};

class CsvBank {
  public:
    bool parse(std::string_view bytes, CsvProblem& problem);
    int column_count() const;
    std::string_view column_name(int column) const;
    std::uint32_t row_count() const;
    std::string_view field(std::uint32_t row, int column) const;
    std::uint64_t line_of(std::uint32_t row) const;
    std::size_t column_width(int column) const;
};

enum class CsvStatus { ok, cant_open, no_memory, malformed };
CsvStatus csv_open(CsvBank& bank, const std::string& path, CsvProblem& problem);
