// A CSV file (RFC 4180) read a row at a time: fields in quotes may hold
// commas, quotes (doubled) and line ends; rows end in CRLF, LF or CR. Only
// the row being read is held, so a file of any length reads in the same
// memory, and a broken row (an unclosed quote, a NUL, a field too long) is
// named and passed over while the rows after it are read as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class CsvRows {
  public:
    // Fields longer than this, or rows with more fields, make the row broken:
    // no answer sheet or key needs them, and a hostile file cannot make the
    // row grow without bound.
    static constexpr std::size_t kLongestField = 64 * 1024;
    static constexpr std::size_t kMostFields = 1'000'000;
    static constexpr std::size_t kLongestRow = 16 * 1024 * 1024;

    // Reads from file, from where it stands; a UTF-8 byte order mark at the
    // start is passed over.
    explicit CsvRows(std::FILE* file);

    // Reads the next row; false at the end of the file (or when it cannot be
    // read: see read_failed).
    bool next();

    std::size_t size() const { return ends_.size(); }
    std::string_view field(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }
    // The line the row begins on, the first line being 1.
    std::uint64_t line() const { return row_line_; }
    // A row without a byte before its line end.
    bool blank() const { return blank_; }
    // Why the row is broken, or empty.
    const std::string& problem() const { return problem_; }
    bool read_failed() const { return read_failed_; }

  private:
    // The next byte, or -1 at the end.
    int get() {
        if (at_ == have_ && !fill()) return -1;
        return static_cast<unsigned char>(block_[at_++]);
    }
    int peek() {
        if (at_ == have_ && !fill()) return -1;
        return static_cast<unsigned char>(block_[at_]);
    }
    bool fill();
    void push(int c);
    void append(const char* bytes, std::size_t count);
    void end_field();
    void broken(std::string why);

    std::FILE* file_;
    std::vector<char> block_;
    std::size_t at_ = 0;
    std::size_t have_ = 0;
    bool at_end_ = false;
    bool read_failed_ = false;
    bool first_ = true;

    std::string text_;               // the row's fields, one after another
    std::vector<std::size_t> ends_;  // where each field ends in text_
    std::size_t field_begin_ = 0;
    std::uint64_t line_ = 1;  // of the next byte
    std::uint64_t row_line_ = 0;
    bool blank_ = false;
    std::string problem_;
};
