/*
 * Splits a byte stream into CSV rows with a small state machine that looks one byte ahead. next()
 * clears the last row, then takes bytes through get(), peek() and fill(), gathers the fields in
 * text_ and marks their ends in ends_. A fault is noted in problem_ while reading goes on. Views
 * from field() point into text_, so they hold only until the following next().
 */
#include "score/csv_rows.h"

#include <array>

namespace {

constexpr std::size_t kBlock = 256 * 1024;

// The bytes that end a run of a field not in quotes.
constexpr std::array<bool, 256> kSpecial = [] {
    // NUL is listed so that no run handed to append() holds one; it goes through push(), which
    // names it.
    std::array<bool, 256> special{};
    for (unsigned char c : {',', '\n', '\r', '"', '\0'}) special[c] = true;
    return special;
}();

}  // namespace

CsvRows::CsvRows(std::FILE* file) : file_(file), block_(kBlock) {}

// Call only when the block is used up, as it is overwritten. Once the end is met, later calls
// return false without reading.
bool CsvRows::fill() {
    if (at_end_) return false;
    at_ = 0;
    have_ = std::fread(block_.data(), 1, block_.size(), file_);
    if (have_ == 0) {
        at_end_ = true;
        if (std::ferror(file_)) read_failed_ = true;
        return false;
    }
    return true;
}

void CsvRows::broken(std::string why) {
    if (problem_.empty()) problem_ = std::move(why);
}

void CsvRows::push(int c) {
    // A broken row is read to its end; its first fault is the one named.
    if (text_.size() - field_begin_ >= kLongestField) {
        if (problem_.empty())
            broken("field " + std::to_string(ends_.size() + 1) + " is longer than " +
                   std::to_string(kLongestField) + " bytes");
        return;
    }
    if (text_.size() >= kLongestRow) {
        if (problem_.empty())
            broken("the row is longer than " + std::to_string(kLongestRow) + " bytes");
        return;
    }
    if (c == 0 && problem_.empty())
        broken("field " + std::to_string(ends_.size() + 1) + " holds a NUL byte");
    text_.push_back(static_cast<char>(c));
}

void CsvRows::append(const char* bytes, std::size_t count) {
    // Within both limits the run goes in whole; past one, byte by byte,
    // which names the fault.
    if (text_.size() - field_begin_ + count <= kLongestField &&
        text_.size() + count <= kLongestRow) {
        text_.append(bytes, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) push(static_cast<unsigned char>(bytes[i]));
}

// Beyond the limit no end is recorded, so size() stops at kMostFields.
void CsvRows::end_field() {
    if (ends_.size() >= kMostFields) {
        if (problem_.empty())
            broken("the row has more than " + std::to_string(kMostFields) + " fields");
        return;
    }
    ends_.push_back(text_.size());
    field_begin_ = text_.size();
}

bool CsvRows::next() {
    text_.clear();
    ends_.clear();
    field_begin_ = 0;
    problem_.clear();
    blank_ = false;
    if (first_) {
        first_ = false;
        if (fill()) {
            if (have_ >= 3 && static_cast<unsigned char>(block_[0]) == 0xEF &&
                static_cast<unsigned char>(block_[1]) == 0xBB &&
                static_cast<unsigned char>(block_[2]) == 0xBF)
                at_ = 3;
        }
    }
    int c = get();
    if (c < 0) return false;
    // Taken before line ends inside quotes move line_ on.
    row_line_ = line_;
    if (c == '\n' || c == '\r') {
        if (c == '\r' && peek() == '\n') get();
        ++line_;
        blank_ = true;
        // A blank row still has one empty field.
        end_field();
        return true;
    }
    for (;;) {
        if (c == '"') {
            for (;;) {
                c = get();
                if (c < 0) {
                    broken("a field in quotes is not closed before the end of the file");
                    end_field();
                    return true;
                }
                if (c == '"') {
                    // A quote followed by another is one quote of text: "a""b" gives a"b.
                    // Otherwise it closes the field.
                    if (peek() != '"') break;
                    get();
                } else if (c == '\n' || (c == '\r' && peek() != '\n')) {
                    // A CR before an LF is not counted here; the LF counts for both.
                    ++line_;
                }
                push(c);
            }
            // Only a comma, a line end or the end of the file may follow. Otherwise the rest of
            // the line is dropped, later fields included.
            c = get();
            if (c >= 0 && c != ',' && c != '\n' && c != '\r') {
                broken("field " + std::to_string(ends_.size() + 1) +
                       " has text after its closing quote");
                while (c >= 0 && c != '\n' && c != '\r') c = get();
            }
        } else if (c >= 0 && c != ',' && c != '\n' && c != '\r') {
            // A field not in quotes: its bytes up to the next special one
            // are taken as a run, block by block.
            --at_;
            // The byte get() took was put back above, so the run includes it.
            for (;;) {
                if (at_ == have_ && !fill()) {
                    c = -1;
                    break;
                }
                std::size_t end = at_;
                while (end < have_ && !kSpecial[static_cast<unsigned char>(block_[end])]) ++end;
                append(block_.data() + at_, end - at_);
                at_ = end;
                if (at_ == have_) continue;
                c = static_cast<unsigned char>(block_[at_++]);
                if (c == ',' || c == '\n' || c == '\r') break;
                if (c == '"' && problem_.empty())
                    broken("field " + std::to_string(ends_.size() + 1) +
                           " holds a quote but does not begin with one");
                push(c);
            }
        }
        // An empty field gets here with nothing added: "a,,b" gives the ends 1, 1, 2.
        end_field();
        if (c == ',') {
            // After a last comma this may be -1, and the next turn then adds one empty field.
            c = get();
            continue;
        }
        if (c == '\r' && peek() == '\n') get();
        if (c >= 0) ++line_;
        return true;
    }
}
