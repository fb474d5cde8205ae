// The question bank a run reads: a dBASE table, or a CSV file whose rows
// stand for the records and whose columns for the fields. Everything above
// the table module reads its questions through this, so that each mode (the
// exports, the forms, --check, --info) takes either kind alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/csv_bank.h"
#include "table/dbf_table.h"

class Bank {
  public:
    explicit Bank(DbfTable& table) : table_(&table) {}
    Bank(const CsvBank& csv, std::string path) : csv_(&csv), path_(std::move(path)) {}

    // One of the two is there.
    DbfTable* table() const { return table_; }
    const CsvBank* csv() const { return csv_; }

    // The file the user named (completed, for a table, as it was opened).
    const std::string& path() const { return table_ != nullptr ? dbf_path(*table_) : path_; }
    std::uint32_t record_count() const;

    // Fields counted from 1, as the table module counts them; a CSV file's
    // columns are character fields as wide as their widest text. Outside
    // 1..count: an empty name, type 0, width 0.
    int field_count() const;
    std::string_view field_name(int n) const;
    char field_type(int n) const;
    int field_width(int n) const;
    // The field of this name, in either case, blanks at the end aside; 0
    // for none. A table's first of the name (as dBASE finds it); for a CSV
    // file, whose header may name two columns alike, kAmbiguous then.
    static constexpr int kAmbiguous = CsvBank::kAmbiguous;
    int field_index(std::string_view name) const;

    // Makes record n the one the readers read: dbf_goto for a table, the
    // row for a CSV file (DBF_BAD_RECORD outside 1..record count).
    TableStatus go(std::uint32_t n);
    // Closes a table (a CSV bank has nothing open).
    void close() {
        if (table_ != nullptr) dbf_close(*table_);
    }
    // The CSV row the readers read.
    std::uint32_t row() const { return row_; }

  private:
    DbfTable* table_ = nullptr;
    const CsvBank* csv_ = nullptr;
    std::string path_;
    std::uint32_t row_ = 0;
};

// True for a name that is read as a CSV file: one ending in .csv, any case.
bool is_csv_name(std::string_view path);
