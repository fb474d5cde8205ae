#include "model/csv_bank.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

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

}  // namespace

void CsvBank::clear() {
    data_.clear();
    data_.shrink_to_fit();
    cells_ = {};
    row_begin_ = {};
    row_line_ = {};
    widths_ = {};
}

bool CsvBank::parse(std::string_view bytes, CsvProblem& problem) {
    clear();
    if (bytes.size() >= kTooLarge) {
        problem = {1, "the file is 4 GiB or larger"};
        return false;
    }
    try {
        data_.assign(bytes);
    } catch (const std::bad_alloc&) {
        problem = {0, "not enough memory to read the file"};
        return false;
    }
    return run(problem) == CsvStatus::ok;
}

bool CsvBank::parse_owned(std::string&& bytes, CsvProblem& problem) {
    clear();
    if (bytes.size() >= kTooLarge) {
        problem = {1, "the file is 4 GiB or larger"};
        return false;
    }
    data_ = std::move(bytes);
    return run(problem) == CsvStatus::ok;
}

CsvStatus CsvBank::run(CsvProblem& problem) {
    const auto fail = [&](std::uint64_t line, std::string what) {
        clear();
        problem = {line, std::move(what)};
        return CsvStatus::malformed;
    };
    char* const begin = data_.data();
    char* const end = begin + data_.size();
    // A NUL says the file is not text: one pass, and the lines counted only then.
    if (const void* nul = std::memchr(begin, '\0', data_.size()))
        return fail(1 + line_ends(begin, static_cast<const char*>(nul)),
                    "the file holds a NUL byte");

    try {
        char* p = begin;
        if (data_.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        std::uint64_t line = 1;
        // The next LF at or after p while it is not behind p; end when there is none.
        char* lf = nullptr;
        std::size_t columns = 0;
        bool header = true;
        while (p < end) {
            if (*p == '\n') {
                ++p, ++line;
                continue;
            }
            if (*p == '\r' && p + 1 < end && p[1] == '\n') {
                p += 2, ++line;
                continue;
            }
            const std::uint64_t row_line = line;
            const std::size_t first = cells_.size();
            bool row_done = false;
            while (!row_done) {
                if (p < end && *p == '"') {
                    const std::uint64_t open_line = line;
                    char* const text = p + 1;
                    char* to = text;  // where the unquoted text has reached
                    char* from = text;
                    for (;;) {
                        void* found = std::memchr(from, '"', static_cast<std::size_t>(end - from));
                        if (found == nullptr)
                            return fail(open_line, "a quoted field is not closed");
                        char* const quote = static_cast<char*>(found);
                        line += line_ends(from, quote);
                        const std::size_t run = static_cast<std::size_t>(quote - from);
                        // The text never grows when a doubled quote becomes one, so it moves down
                        // in place.
                        if (to != from) std::memmove(to, from, run);
                        to += run;
                        if (quote + 1 < end && quote[1] == '"') {
                            *to++ = '"';
                            from = quote + 2;
                            continue;
                        }
                        p = quote + 1;
                        break;
                    }
                    cells_.push_back({static_cast<std::uint32_t>(text - begin),
                                      static_cast<std::uint32_t>(to - text)});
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
                    char* const stop = comma != nullptr ? static_cast<char*>(comma) : lf;
                    const char* text_end = stop;
                    // A CR is part of the row's end only just before its LF.
                    if (comma == nullptr && lf != end && text_end > p && text_end[-1] == '\r')
                        --text_end;
                    cells_.push_back({static_cast<std::uint32_t>(p - begin),
                                      static_cast<std::uint32_t>(text_end - p)});
                    if (comma != nullptr) {
                        p = stop + 1;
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
                    cells_.push_back({static_cast<std::uint32_t>(p - begin), 0});
                    row_done = true;
                }
            }
            const std::size_t fields = cells_.size() - first;
            if (header) {
                header = false;
                columns = fields;
                widths_.assign(columns, 0);
                row_begin_.push_back(first);
                continue;
            }
            if (fields > columns)
                return fail(row_line, std::to_string(fields) + " fields where the header has " +
                                          std::to_string(columns));
            if (row_line_.size() >= std::numeric_limits<std::uint32_t>::max())
                return fail(row_line, "the file has more than 4294967295 rows");
            for (std::size_t c = 0; c < fields; ++c)
                if (cells_[first + c].size > widths_[c]) widths_[c] = cells_[first + c].size;
            row_begin_.push_back(first);
            row_line_.push_back(row_line);
        }
        if (header) return fail(1, "the file has no header row");
        row_begin_.push_back(cells_.size());
    } catch (const std::bad_alloc&) {
        clear();
        problem = {0, "not enough memory to read the file"};
        return CsvStatus::no_memory;
    }
    return CsvStatus::ok;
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
    std::string bytes;
    try {
        // A regular file is read in its size (and a little more, to see its end); a pipe grows as
        // it comes.
        std::size_t have = 0;
        bytes.resize(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024);
        for (;;) {
            if (have == bytes.size()) {
                if (bytes.size() >= CsvBank::kTooLarge) break;
                bytes.resize(bytes.size() * 2);
            }
            const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (n < 0) {
                if (errno == EINTR) continue;
                return cant_open(errno);
            }
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
        }
        bytes.resize(have);
    } catch (const std::bad_alloc&) {
        problem = {0, "not enough memory to read the file"};
        return CsvStatus::no_memory;
    }
    if (bytes.size() >= CsvBank::kTooLarge) {
        problem = {1, "the file is 4 GiB or larger"};
        return CsvStatus::malformed;
    }
    bank.data_ = std::move(bytes);
    return bank.run(problem);
}
