#include "item_layout.h"

#include <charconv>
#include <cstring>
#include <string_view>

const char option_labels[5][13] = {
    "        a)  ", "        b)  ", "        c)  ", "        d)  ", "        e)  ",
};

namespace {

constexpr std::string_view kStemBreak = "\n       ";
constexpr std::string_view kOptionBreak = "\n            ";

// Writes text[0, trimmed length) with a line break at each wrap position that
// falls on a blank. A wrap position inside a word moves to the blank that ends
// the word, and that overrun is taken off the next line so wrap positions stay
// 40 apart from the start of the text. Blanks right after a break are dropped,
// except one standing on a wrap position, which breaks again.
void write_wrapped(const char* text, std::string_view line_break, std::string& out) {
    const std::size_t length = trimmed_length(text);
    std::size_t limit = WRAP_WIDTH;
    std::size_t overrun = 0;
    bool skipping = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c != ' ') skipping = false;
        if (i < limit) {
            if (!skipping) out.push_back(c);
        } else if (i == limit) {
            if (c == ' ') {
                out.append(line_break);
                limit = limit - overrun + WRAP_WIDTH;
                // A word of 40 or more past its wrap position must not leave
                // the next wrap position behind, or the rest would be lost.
                while (limit <= i) limit += WRAP_WIDTH;
                skipping = true;
                overrun = 0;
            } else {
                out.push_back(c);
                ++limit;
                ++overrun;
            }
        }
    }
    out.push_back('\n');
}

}  // namespace

std::size_t trimmed_length(const char* text) {
    std::size_t n = std::strlen(text);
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
    write_wrapped(text, kStemBreak, out);
}

int write_option(const char* text, int option, std::string& out) {
    if (option < 1 || option > 5 || trimmed_length(text) < 1) return 0;
    out.append(option_labels[option - 1]);
    write_wrapped(text, kOptionBreak, out);
    return 1;
}
