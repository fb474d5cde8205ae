#include "model/csv_bank.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

namespace {

// The line ends in [from, to), counted with memchr: most quoted fields hold none.
std::uint64_t line_ends(const char* from, const char* to) {
    std::uint64_t count = 0;
    while (from < to) {
        const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(to - from));
        if (lf == nullptr) break;
        ++count;
        from = static_cast<const char*>(lf) + 1;
    }
    return count;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Runs task(0), ..., task(count - 1), each once, on up to threads threads, this one among them:
// each thread takes the next task not yet taken. When a thread cannot be started the others do
// its share. Every thread is joined before this returns; task must not throw.
template <class Task>
void share_out(std::size_t count, unsigned threads, const Task& task) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed))
            task(i);
    };
    struct Joiner {
        std::vector<std::thread> threads;
        ~Joiner() {
            for (std::thread& thread : threads) thread.join();
        }
    } joiner;
    const std::size_t others = std::min<std::size_t>(threads, count);
    try {
        joiner.threads.reserve(others);
        for (std::size_t t = 1; t < others; ++t) joiner.threads.emplace_back(work);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    work();
}

// As many as the threaded walk takes: a core each.
unsigned default_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 16u);
}

// Below this a file is read, and parsed, in one pass: threads would cost more than they save.
constexpr std::size_t kSplitFrom = std::size_t{4} << 20;
// The least a thread is given to read or parse.
constexpr std::size_t kLeastPart = std::size_t{1} << 20;

std::size_t quotes_in(const char* from, const char* to) {
    std::size_t count = 0;
    while (from < to) {
        const void* quote = std::memchr(from, '"', static_cast<std::size_t>(to - from));
        if (quote == nullptr) break;
        ++count;
        from = static_cast<const char*>(quote) + 1;
    }
    return count;
}

}  // namespace

// A stretch of the file parsed on its own, by the rules of the whole: its cells, rows, widths and
// the lines it passes (counted from the line it is given).
struct CsvBank::Stretch {
    char* base = nullptr;  // the buffer's start: offsets count from it
    char* from = nullptr;
    char* end = nullptr;
    std::size_t columns = 0;   // 0: the first row is the header
    bool header_only = false;  // stop after the header
    // Doubled quotes made one where they are, as they are met; else the cells that hold them are
    // listed in unescape and the buffer is left as it is (so that another pass can read it).
    bool in_place = true;

    Cells cells;
    Indexes row_begin;  // the header's first cell (when read here), each row's
    Lines row_line;     // each data row's first line
    std::vector<std::size_t> widths;
    std::vector<std::size_t> unescape;
    std::uint64_t line = 0;    // the line reached
    std::uint64_t quotes = 0;  // the quotes read as quoting: opening, closing and doubled ones
    char* stop = nullptr;      // where the parse stopped
    CsvStatus status = CsvStatus::ok;
    CsvProblem problem;

    void parse(std::uint64_t first_line);
    // Makes the doubled quotes of the cells in unescape one.
    void unescape_cells();
};

void CsvBank::Stretch::parse(std::uint64_t first_line) {
    line = first_line;
    const auto fail = [&](std::uint64_t at, std::string what) {
        status = CsvStatus::malformed;
        problem = {at, std::move(what)};
    };
    char* const begin = base;
    char* p = from;
    try {
        if (columns != 0) widths.assign(columns, 0);
        // The next LF at or after p while it is not behind p; end when there is none.
        char* lf = nullptr;
        bool header = columns == 0;
        while (p < end) {
            if (*p == '\n') {
                ++p, ++line;
                continue;
            }
            if (*p == '\r' && p + 1 < end && p[1] == '\n') {
                p += 2, ++line;
                continue;
            }
            const std::uint64_t row_line_here = line;
            const std::size_t first = cells.size();
            bool row_done = false;
            while (!row_done) {
                if (p < end && *p == '"') {
                    const std::uint64_t open_line = line;
                    char* const text = p + 1;
                    char* to = text;  // where the unquoted text has reached
                    char* from_here = text;
                    bool doubled = false;
                    ++quotes;
                    for (;;) {
                        void* found =
                            std::memchr(from_here, '"', static_cast<std::size_t>(end - from_here));
                        if (found == nullptr)
                            return fail(open_line, "a quoted field is not closed");
                        char* const quote = static_cast<char*>(found);
                        line += line_ends(from_here, quote);
                        const std::size_t run = static_cast<std::size_t>(quote - from_here);
                        // The text never grows when a doubled quote becomes one, so it moves down
                        // in place.
                        if (in_place && to != from_here) std::memmove(to, from_here, run);
                        to += run;
                        if (quote + 1 < end && quote[1] == '"') {
                            if (in_place) *to = '"';
                            ++to;
                            quotes += 2;
                            doubled = true;
                            from_here = quote + 2;
                            continue;
                        }
                        ++quotes;
                        p = quote + 1;
                        break;
                    }
                    cells.push_back({static_cast<std::uint32_t>(text - begin),
                                     static_cast<std::uint32_t>(to - text)});
                    if (doubled && !in_place) unescape.push_back(cells.size() - 1);
                    if (p == end) {
                        row_done = true;
                    } else if (*p == ',') {
                        ++p;
                    } else if (*p == '\n') {
                        ++p, ++line;
                        row_done = true;
                    } else if (*p == '\r' && p + 1 < end && p[1] == '\n') {
                        p += 2, ++line;
                        row_done = true;
                    } else {
                        return fail(line, "a character follows the closing quote");
                    }
                } else {
                    if (lf == nullptr || lf < p) {
                        void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
                        lf = found != nullptr ? static_cast<char*>(found) : end;
                    }
                    void* comma = std::memchr(p, ',', static_cast<std::size_t>(lf - p));
                    char* const stop_here = comma != nullptr ? static_cast<char*>(comma) : lf;
                    const char* text_end = stop_here;
                    // A CR is part of the row's end only just before its LF.
                    if (comma == nullptr && lf != end && text_end > p && text_end[-1] == '\r')
                        --text_end;
                    cells.push_back({static_cast<std::uint32_t>(p - begin),
                                     static_cast<std::uint32_t>(text_end - p)});
                    if (comma != nullptr) {
                        p = stop_here + 1;
                    } else if (lf != end) {
                        p = lf + 1, ++line;
                        row_done = true;
                    } else {
                        p = end;
                        row_done = true;
                    }
                }
                // A comma at the very end of the file leaves one more, empty, field.
                if (!row_done && p == end) {
                    cells.push_back({static_cast<std::uint32_t>(p - begin), 0});
                    row_done = true;
                }
            }
            const std::size_t fields = cells.size() - first;
            if (header) {
                header = false;
                columns = fields;
                widths.assign(columns, 0);
                row_begin.push_back(first);
                if (header_only) break;
                continue;
            }
            if (fields > columns)
                return fail(row_line_here, std::to_string(fields) +
                                               " fields where the header has " +
                                               std::to_string(columns));
            if (row_line.size() >= std::numeric_limits<std::uint32_t>::max())
                return fail(row_line_here, "the file has more than 4294967295 rows");
            for (std::size_t c = 0; c < fields; ++c)
                if (cells[first + c].size > widths[c]) widths[c] = cells[first + c].size;
            row_begin.push_back(first);
            row_line.push_back(row_line_here);
        }
    } catch (const std::bad_alloc&) {
        status = CsvStatus::no_memory;
        problem = {0, "not enough memory to read the file"};
    }
    stop = p;
}

void CsvBank::Stretch::unescape_cells() {
    for (const std::size_t index : unescape) {
        char* const text = base + cells[index].offset;
        char* to = text;
        char* from_here = text;
        // The parse found the closing quote: every search here ends before end.
        for (;;) {
            char* const quote = static_cast<char*>(
                std::memchr(from_here, '"', static_cast<std::size_t>(end - from_here)));
            const std::size_t run = static_cast<std::size_t>(quote - from_here);
            if (to != from_here) std::memmove(to, from_here, run);
            to += run;
            if (quote + 1 < end && quote[1] == '"') {
                *to++ = '"';
                from_here = quote + 2;
                continue;
            }
            break;
        }
    }
}

void CsvBank::clear() {
    read_.reset();
    owned_.clear();
    owned_.shrink_to_fit();
    data_ = nullptr;
    size_ = 0;
    parts_ = 0;
    cells_ = {};
    row_begin_ = {};
    row_line_ = {};
    widths_ = {};
}

bool CsvBank::parse(std::string_view bytes, CsvProblem& problem) {
    return parse(bytes, problem, CsvSplit{});
}

bool CsvBank::parse(std::string_view bytes, CsvProblem& problem, CsvSplit split) {
    clear();
    if (bytes.size() >= kTooLarge) {
        problem = {1, "the file is 4 GiB or larger"};
        return false;
    }
    try {
        // Not value-initialised: every byte is copied over at once.
        read_.reset(new char[bytes.size() + 1]);
    } catch (const std::bad_alloc&) {
        problem = {0, "not enough memory to read the file"};
        return false;
    }
    // A large copy in parts side by side, as csv_open reads: the page faults of the fresh buffer
    // overlap.
    const std::size_t part = bytes.size() < kSplitFrom
                                 ? bytes.size() + 1
                                 : std::max(kLeastPart, bytes.size() / default_threads() + 1);
    share_out((bytes.size() + part - 1) / part, default_threads(), [&](std::size_t i) {
        const std::size_t from = i * part;
        std::memcpy(read_.get() + from, bytes.data() + from, std::min(part, bytes.size() - from));
    });
    data_ = read_.get();
    size_ = bytes.size();
    return run(problem, split) == CsvStatus::ok;
}

bool CsvBank::parse_owned(std::string&& bytes, CsvProblem& problem) {
    clear();
    if (bytes.size() >= kTooLarge) {
        problem = {1, "the file is 4 GiB or larger"};
        return false;
    }
    owned_ = std::move(bytes);
    data_ = owned_.data();
    size_ = owned_.size();
    return run(problem, CsvSplit{}) == CsvStatus::ok;
}

CsvStatus CsvBank::run(CsvProblem& problem, CsvSplit split) {
    if (split.threads == 0) split.threads = default_threads();
    if (split.part_size >= size_) return run_whole(problem);
    if (split.part_size == 0) {
        if (size_ < kSplitFrom) return run_whole(problem);
        split.part_size = std::max(kLeastPart, size_ / split.threads + 1);
    }
    if (run_in_parts(split)) return CsvStatus::ok;
    return run_whole(problem);
}

CsvStatus CsvBank::run_whole(CsvProblem& problem) {
    char* const begin = data_;
    char* const end = begin + size_;
    const auto fail = [&](std::uint64_t line, std::string what) {
        clear();
        problem = {line, std::move(what)};
        return CsvStatus::malformed;
    };
    cells_ = {};
    row_begin_ = {};
    row_line_ = {};
    widths_ = {};
    // A NUL says the file is not text: one pass, and the lines counted only then.
    if (const void* nul = std::memchr(begin, '\0', size_))
        return fail(1 + line_ends(begin, static_cast<const char*>(nul)),
                    "the file holds a NUL byte");

    Stretch whole;
    whole.base = begin;
    whole.from = begin;
    whole.end = end;
    if (size_ >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) whole.from += 3;
    whole.parse(1);
    if (whole.status != CsvStatus::ok) {
        const CsvStatus status = whole.status;
        clear();
        problem = std::move(whole.problem);
        return status;
    }
    if (whole.row_begin.empty()) return fail(1, "the file has no header row");
    try {
        whole.row_begin.push_back(whole.cells.size());
    } catch (const std::bad_alloc&) {
        clear();
        problem = {0, "not enough memory to read the file"};
        return CsvStatus::no_memory;
    }
    cells_ = std::move(whole.cells);
    row_begin_ = std::move(whole.row_begin);
    row_line_ = std::move(whole.row_line);
    widths_ = std::move(whole.widths);
    parts_ = 1;
    return CsvStatus::ok;
}

// The header is read first, alone; the rest is cut in parts of split.part_size bytes, each part
// moved on to its first line end outside quotes. Whether a byte is inside quotes follows from the
// count of quotes before it being odd, as long as every quote is one of the quoting: a quote inside
// an unquoted field (kept as a character) breaks that, and shows as a part holding more quotes
// than its parse read as quoting. Then, as when a part finds the file malformed, false: the caller
// parses the file whole (which finds the right first fault). The buffer is not written until every
// part has been read.
bool CsvBank::run_in_parts(CsvSplit split) {
    char* const begin = data_;
    char* const end = begin + size_;
    try {
        Stretch head;
        head.base = begin;
        head.from = begin;
        head.end = end;
        head.header_only = true;
        head.in_place = false;
        if (size_ >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) head.from += 3;
        head.parse(1);
        if (head.status != CsvStatus::ok || head.row_begin.empty()) return false;
        char* const body = head.stop;
        if (quotes_in(begin, body) != head.quotes ||
            std::memchr(begin, '\0', static_cast<std::size_t>(body - begin)) != nullptr)
            return false;

        const std::size_t body_size = static_cast<std::size_t>(end - body);
        const std::size_t count = (body_size + split.part_size - 1) / split.part_size;
        const auto cut = [&](std::size_t i) {
            return body + std::min(body_size, i * split.part_size);
        };
        // Each piece between two cuts: its quotes, and its first line end after an even and after
        // an odd count of its quotes (the one outside quotes is known once the quotes before the
        // piece are).
        struct Piece {
            std::uint64_t quotes = 0;
            bool nul = false;
            char* row_start[2] = {nullptr, nullptr};
            std::uint64_t quotes_before[2] = {0, 0};
        };
        std::vector<Piece> pieces(count);
        share_out(count, split.threads, [&](std::size_t i) {
            Piece& piece = pieces[i];
            const char* const from = cut(i);
            const char* const to = cut(i + 1);
            piece.nul = std::memchr(from, '\0', static_cast<std::size_t>(to - from)) != nullptr;
            std::uint64_t quotes = 0;
            for (const char* p = from; p < to;) {
                const void* found = std::memchr(p, '"', static_cast<std::size_t>(to - p));
                const char* const quote = found != nullptr ? static_cast<const char*>(found) : to;
                const int parity = static_cast<int>(quotes & 1);
                if (piece.row_start[parity] == nullptr) {
                    if (const void* lf =
                            std::memchr(p, '\n', static_cast<std::size_t>(quote - p))) {
                        piece.row_start[parity] =
                            const_cast<char*>(static_cast<const char*>(lf)) + 1;
                        piece.quotes_before[parity] = quotes;
                    }
                }
                if (found == nullptr) break;
                ++quotes;
                p = quote + 1;
            }
            piece.quotes = quotes;
        });
        for (const Piece& piece : pieces)
            if (piece.nul) return false;

        // Where each part starts, and the quotes before that.
        std::vector<char*> start(count + 1);
        std::vector<std::uint64_t> quotes_before(count + 1);
        std::uint64_t quotes_total = head.quotes;
        std::vector<std::uint64_t> quotes_to_cut(count);
        for (std::size_t i = 0; i < count; ++i) {
            quotes_to_cut[i] = quotes_total;
            quotes_total += pieces[i].quotes;
        }
        start[count] = end;
        quotes_before[count] = quotes_total;
        for (std::size_t i = count; i-- > 1;) {
            const int parity = static_cast<int>(quotes_to_cut[i] & 1);
            if (pieces[i].row_start[parity] != nullptr) {
                start[i] = pieces[i].row_start[parity];
                quotes_before[i] = quotes_to_cut[i] + pieces[i].quotes_before[parity];
            } else {
                start[i] = start[i + 1];
                quotes_before[i] = quotes_before[i + 1];
            }
        }
        if (count > 0) {
            start[0] = body;
            quotes_before[0] = head.quotes;
        }

        std::vector<Stretch> parts(count);
        share_out(count, split.threads, [&](std::size_t i) {
            Stretch& part = parts[i];
            part.base = begin;
            part.from = start[i];
            part.end = start[i + 1];
            part.columns = head.columns;
            part.in_place = false;
            // Room for fields of 8 bytes and rows of 64 (what a question bank's are, or more): the
            // index is seldom moved as it grows, and what is not filled is never touched.
            const std::size_t bytes = static_cast<std::size_t>(part.end - part.from);
            part.cells.reserve(bytes / 8);
            part.row_begin.reserve(bytes / 64);
            part.row_line.reserve(bytes / 64);
            part.parse(0);
        });
        std::size_t cells = head.cells.size();
        std::size_t rows = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (parts[i].status != CsvStatus::ok ||
                parts[i].quotes != quotes_before[i + 1] - quotes_before[i])
                return false;
            cells += parts[i].cells.size();
            rows += parts[i].row_line.size();
        }
        if (rows >= std::numeric_limits<std::uint32_t>::max()) return false;

        // Where each part's cells, rows and lines go in the whole.
        std::vector<std::size_t> cell_at(count), row_at(count);
        std::vector<std::uint64_t> line_at(count);
        std::size_t cell_offset = head.cells.size();
        std::size_t row_offset = 0;
        std::uint64_t line = head.line;
        for (std::size_t i = 0; i < count; ++i) {
            cell_at[i] = cell_offset;
            row_at[i] = row_offset;
            line_at[i] = line;
            cell_offset += parts[i].cells.size();
            row_offset += parts[i].row_line.size();
            line += parts[i].line;
        }
        Cells all_cells;
        Indexes all_row_begin;
        Lines all_row_line;
        all_cells.resize(cells);
        all_row_begin.resize(rows + 2);
        all_row_line.resize(rows);
        std::vector<std::size_t> widths(head.columns, 0);
        // Every part is sound and nothing below can fail: now the doubled quotes are made one,
        // each part's in its own bytes, and the parts are copied into the whole.
        head.unescape_cells();
        std::copy(head.cells.begin(), head.cells.end(), all_cells.begin());
        all_row_begin.front() = 0;
        all_row_begin.back() = cells;
        share_out(count, split.threads, [&](std::size_t i) {
            Stretch& part = parts[i];
            part.unescape_cells();
            std::copy(part.cells.begin(), part.cells.end(),
                      all_cells.begin() + static_cast<std::ptrdiff_t>(cell_at[i]));
            for (std::size_t r = 0; r < part.row_line.size(); ++r) {
                all_row_begin[1 + row_at[i] + r] = part.row_begin[r] + cell_at[i];
                all_row_line[row_at[i] + r] = part.row_line[r] + line_at[i];
            }
            part.cells = {};
            part.row_begin = {};
            part.row_line = {};
        });
        for (const Stretch& part : parts)
            for (std::size_t c = 0; c < widths.size(); ++c)
                widths[c] = std::max(widths[c], part.widths[c]);
        cells_ = std::move(all_cells);
        row_begin_ = std::move(all_row_begin);
        row_line_ = std::move(all_row_line);
        widths_ = std::move(widths);
        parts_ = std::max<std::size_t>(count, 1);
        return true;
    } catch (const std::bad_alloc&) {
        cells_ = {};
        row_begin_ = {};
        row_line_ = {};
        widths_ = {};
        return false;
    }
}

int CsvBank::column_count() const {
    return row_begin_.empty() ? 0 : static_cast<int>(row_begin_[1] - row_begin_[0]);
}

std::string_view CsvBank::column_name(int column) const {
    if (column < 1 || column > column_count()) return {};
    return cell(row_begin_[0] + static_cast<std::size_t>(column - 1));
}

int CsvBank::column_index(std::string_view name) const {
    if (name.empty()) return 0;
    int found = 0;
    for (int c = 1; c <= column_count(); ++c) {
        if (!same_name(column_name(c), name)) continue;
        if (found != 0) return kAmbiguous;
        found = c;
    }
    return found;
}

std::uint32_t CsvBank::row_count() const {
    return static_cast<std::uint32_t>(row_line_.size());
}

std::string_view CsvBank::field(std::uint32_t row, int column) const {
    if (row < 1 || row > row_count() || column < 1) return {};
    const std::size_t first = row_begin_[row];
    const std::size_t fields = row_begin_[row + 1] - first;
    if (static_cast<std::size_t>(column) > fields) return {};
    return cell(first + static_cast<std::size_t>(column - 1));
}

std::uint64_t CsvBank::line_of(std::uint32_t row) const {
    if (row < 1 || row > row_count()) return 0;
    return row_line_[row - 1];
}

std::size_t CsvBank::column_width(int column) const {
    if (column < 1 || column > column_count()) return 0;
    return widths_[static_cast<std::size_t>(column - 1)];
}

CsvStatus csv_open(CsvBank& bank, const std::string& path, CsvProblem& problem) {
    bank.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto cant_open = [&](int error) {
        problem.line = 0;
        switch (error) {
            case ENOENT:
            case ENOTDIR:
                problem.what = "no such file";
                break;
            case EISDIR:
                problem.what = "it is a directory";
                break;
            case EACCES:
            case EPERM:
                problem.what = "permission denied";
                break;
            default: {
                std::string reason = std::strerror(error);
                if (!reason.empty())
                    reason[0] =
                        static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
                problem.what = "it cannot be read: " + reason;
            }
        }
        return CsvStatus::cant_open;
    };
    if (fd < 0) return cant_open(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return cant_open(errno);
    if (S_ISDIR(st.st_mode)) return cant_open(EISDIR);
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) >= CsvBank::kTooLarge) {
        problem = {1, "the file is 4 GiB or larger"};
        return CsvStatus::malformed;
    }
    const bool regular = S_ISREG(st.st_mode);
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t have = 0;
    try {
        // A regular file is read in its size (and a little more, to see its end); a pipe grows as
        // it comes. Not value-initialised: only the bytes read are looked at.
        capacity = regular ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024;
        bytes.reset(new char[capacity]);
        if (regular && capacity - 1 >= kSplitFrom) {
            // A large file is read in parts side by side, so that the copies and the page faults
            // of the fresh buffer overlap. A part that comes short means the file changed under
            // the read: then it is read again, in one pass, as a pipe is.
            const std::size_t size = capacity - 1;
            const unsigned threads = default_threads();
            const std::size_t part = std::max(kLeastPart, size / threads + 1);
            const std::size_t count = (size + part - 1) / part;
            std::vector<int> errors(count, 0);
            std::vector<char> short_read(count, 0);
            share_out(count, threads, [&](std::size_t i) {
                const std::size_t from = i * part;
                const std::size_t to = std::min(size, from + part);
                for (std::size_t at = from; at < to;) {
                    const ssize_t n =
                        ::pread(fd, bytes.get() + at, to - at, static_cast<off_t>(at));
                    if (n < 0) {
                        if (errno == EINTR) continue;
                        errors[i] = errno;
                        return;
                    }
                    if (n == 0) {
                        short_read[i] = 1;
                        return;
                    }
                    at += static_cast<std::size_t>(n);
                }
            });
            for (const int error : errors)
                if (error != 0) return cant_open(error);
            if (std::find(short_read.begin(), short_read.end(), 1) == short_read.end()) {
                if (::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) return cant_open(errno);
                have = size;
            }
        }
        for (;;) {
            if (have == capacity) {
                if (capacity >= CsvBank::kTooLarge) break;
                std::unique_ptr<char[]> larger(new char[capacity * 2]);
                std::memcpy(larger.get(), bytes.get(), have);
                bytes = std::move(larger);
                capacity *= 2;
            }
            const ssize_t n = ::read(fd, bytes.get() + have, capacity - have);
            if (n < 0) {
                if (errno == EINTR) continue;
                return cant_open(errno);
            }
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        problem = {0, "not enough memory to read the file"};
        return CsvStatus::no_memory;
    }
    if (have >= CsvBank::kTooLarge) {
        problem = {1, "the file is 4 GiB or larger"};
        return CsvStatus::malformed;
    }
    bank.read_ = std::move(bytes);
    bank.data_ = bank.read_.get();
    bank.size_ = have;
    return bank.run(problem, CsvSplit{});
}
