#include "item_layout.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

const char option_labels[5][13] = {
    "        a)  ", "        b)  ", "        c)  ", "        d)  ", "        e)  ",
};

namespace {

constexpr std::string_view kStemBreak = "\n       ";
constexpr std::string_view kOptionBreak = "\n            ";

// Writes text[0, length) with a line break at each wrap position that falls on
// a blank. A wrap position inside a word moves to the blank that ends the word,
// and that overrun is taken off the next line so wrap positions stay 40 apart
// from the start of the text. Blanks right after a break are dropped, except
// one standing on a wrap position, which breaks again. Text between those
// points goes out as whole runs, not byte by byte.
void write_wrapped(const char* text, std::size_t length, std::string_view line_break,
                   std::string& out) {
    std::size_t limit = WRAP_WIDTH;
    std::size_t overrun = 0;
    bool skipping = false;
    std::size_t i = 0;
    while (i < length) {
        const std::size_t stop = std::min(limit, length);
        if (skipping) {
            while (i < stop && text[i] == ' ') ++i;
            if (i == length) break;
            if (i < limit) skipping = false;  // stopped on a non-blank
        }
        if (!skipping) {
            out.append(text + i, stop - i);
            i = stop;
            if (i == length) break;
        }
        // Here i == limit.
        if (text[i] == ' ') {
            out.append(line_break);
            limit = limit - overrun + WRAP_WIDTH;
            // A word of 40 or more past its wrap position must not leave
            // the next wrap position behind, or the rest would be lost.
            while (limit <= i) limit += WRAP_WIDTH;
            skipping = true;
            overrun = 0;
            ++i;
        } else {
            // The word goes out to its end; the blank after it is the new limit.
            skipping = false;
            const void* blank = std::memchr(text + i, ' ', length - i);
            const std::size_t end =
                blank != nullptr ? static_cast<std::size_t>(static_cast<const char*>(blank) - text)
                                 : length;
            out.append(text + i, end - i);
            overrun += end - i;
            limit = end;
            i = end;
        }
    }
    out.push_back('\n');
}

}  // namespace

std::size_t trimmed_length(const char* text) {
    // Field texts end in long runs of blanks: step over them eight at a time.
    constexpr std::uint64_t kBlanks = 0x2020202020202020;
    std::size_t n = std::strlen(text);
    while (n >= 8) {
        std::uint64_t tail;
        std::memcpy(&tail, text + n - 8, 8);
        if (tail != kBlanks) break;
        n -= 8;
    }
    while (n > 0 && text[n - 1] == ' ') --n;
    return n;
}

void write_stem(const char* text, std::int32_t number, std::string& out) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    (void)ec;  // 16 bytes hold every 32-bit number
    const std::size_t width = static_cast<std::size_t>(end - digits);
    out.push_back('\n');
    if (width < 4) out.append(4 - width, ' ');
    out.append(digits, width);
    out.append(".  ");
    write_wrapped(text, trimmed_length(text), kStemBreak, out);
}

int write_option(const char* text, int option, std::string& out) {
    if (option < 1 || option > 5) return 0;
    const std::size_t length = trimmed_length(text);
    if (length < 1) return 0;
    out.append(option_labels[option - 1]);
    write_wrapped(text, length, kOptionBreak, out);
    return 1;
}
