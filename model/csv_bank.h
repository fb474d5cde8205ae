// A question bank kept in a CSV file (RFC 4180), read whole into one buffer
// with a small index over it: the cells as offset/length pairs, so a bank
// costs its file's size plus 8 bytes a field and 16 a row.
//
// Read as spreadsheets write it: fields separated by commas, a field in
// quotes may hold commas, line ends and quotes (doubled); rows end in LF or
// CRLF (mixed is fine), the last one may lack its line end; a UTF-8 byte
// order mark at the start is passed over. Where spreadsheets are lenient, so
// is this: a row with fewer fields than the header has the rest empty, an
// empty line is no row, a quote inside a field that does not begin with one
// is an ordinary character, and a CR not followed by LF is one too. A line
// of blanks is a row (of one field). The bytes are kept as they are: the
// caller converts the code page.
//
// A header's column with an empty or repeated name is not a fault of the
// file: a spreadsheet often has columns nobody named, and a column matters
// only if the caller maps it by name. column_index tells the caller when the
// name it maps is missing or ambiguous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What made a CSV file unreadable, and where.
struct CsvProblem {
    std::uint64_t line = 0;  // the file's line (from 1) where the problem is
    std::string what;  // English, lower case start, no full stop: "a quoted field is not closed"
};

enum class CsvStatus { ok, cant_open, no_memory, malformed };

// How a parse shares out its work: the file cut in parts of part_size bytes, parsed side by side
// on up to threads threads (1: one after the other on the calling one). The bank is the same
// however the file is cut; the tests and the fuzz target cut it small to reach every join. 0 for
// either: chosen from the file's size and the machine (a small file is parsed whole, in one pass);
// a part_size of the file's size or more: parsed whole.
struct CsvSplit {
    std::size_t part_size = 0;
    unsigned threads = 0;
};

// A question bank read from a CSV file: a header row naming the columns, then one row a question.
class CsvBank {
  public:
    // Offsets are 32 bits: a file this size or larger is refused.
    static constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 32;
    // column_index's answer for a name two columns have.
    static constexpr int kAmbiguous = -1;

    // Parses bytes (the whole file), keeping its own copy. false, with problem set, for a malformed
    // file (or, with problem.line 0, when memory runs out; csv_open tells the two apart). A failed
    // parse leaves the bank empty.
    bool parse(std::string_view bytes, CsvProblem& problem);
    // The same, taking the bytes instead of copying them.
    bool parse_owned(std::string&& bytes, CsvProblem& problem);
    // parse, cut as split says.
    bool parse(std::string_view bytes, CsvProblem& problem, CsvSplit split);

    int column_count() const;  // the header's columns
    std::string_view column_name(
        int column) const;  // 1-based; the header's text; empty outside range
    // The column (from 1) whose name is name, ignoring ASCII case; 0 for none (an empty name is
    // never found), kAmbiguous when more than one column has it.
    int column_index(std::string_view name) const;
    std::uint32_t row_count() const;  // data rows (the header not counted)
    // Row from 1, column from 1: the field's text, quotes removed and doubled quotes made one;
    // empty for a column the row does not reach (a short row) or outside range.
    std::string_view field(std::uint32_t row, int column) const;
    std::uint64_t line_of(
        std::uint32_t row) const;  // the file line (from 1) the row starts on; 0 outside
    // The widest field of a column in the data rows, in bytes (what a table's field width would
    // be).
    std::size_t column_width(int column) const;

    // The buffer every field and column name lies in.
    std::string_view bytes() const { return {data_, size_}; }
    // The parts the last parse was joined from: 1 when one pass read the file whole (a small file,
    // or one whose parts cannot be read alone, such as one with a quote inside an unquoted field).
    std::size_t parts() const { return parts_; }

  private:
    struct Stretch;
    CsvStatus run(CsvProblem& problem, CsvSplit split);
    CsvStatus run_whole(CsvProblem& problem);
    bool run_in_parts(CsvSplit split);
    void clear();
    friend CsvStatus csv_open(CsvBank& bank, const std::string& path, CsvProblem& problem);

    struct Cell {
        std::uint32_t offset, size;
    };
    // Leaves the elements a vector makes by resize as they are: the index of a file read in parts
    // is sized once, then filled by the parts side by side.
    template <class T>
    struct Unfilled : std::allocator<T> {
        Unfilled() = default;
        template <class U>
        Unfilled(const Unfilled<U>&) noexcept {}
        template <class U>
        void construct(U* at) noexcept {
            ::new (static_cast<void*>(at)) U;
        }
        template <class U, class... Args>
        void construct(U* at, Args&&... args) {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    };
    using Cells = std::vector<Cell, Unfilled<Cell>>;
    using Indexes = std::vector<std::size_t, Unfilled<std::size_t>>;
    using Lines = std::vector<std::uint64_t, Unfilled<std::uint64_t>>;
    std::string_view cell(std::size_t index) const {
        return {data_ + cells_[index].offset, cells_[index].size};
    }

    // The file's bytes: read_ (csv_open, parse) or owned_ (parse_owned) holds them.
    std::unique_ptr<char[]> read_;
    std::string owned_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t parts_ = 0;
    Cells cells_;                      // the header's cells, then each row's, in order
    Indexes row_begin_;                // the first cell of the header, of each row, then the end
    Lines row_line_;                   // each data row's first line
    std::vector<std::size_t> widths_;  // each column's widest field
};

// Reads and parses the file at path. ok; cant_open (missing, a directory, unreadable; problem.what
// says which, problem.line 0); no_memory; malformed, with the problem's line and text (a file of
// 4 GiB or more is refused so, unread).
CsvStatus csv_open(CsvBank& bank, const std::string& path, CsvProblem& problem);
