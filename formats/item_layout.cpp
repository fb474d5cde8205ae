#include "item_layout.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "text/utf8.h"
#include "text/width.h"

const char option_labels[5][13] = {
    "        a)  ", "        b)  ", "        c)  ", "        d)  ", "        e)  ",
};

namespace {

// A break string, kept in a 16-byte block so that each break is one copy of
// fixed size; only its first `size` bytes count.
struct LineBreak {
    char bytes[16];
    std::size_t size;
};
constexpr LineBreak kStemBreak{"\n       ", 8};
constexpr LineBreak kOptionBreak{"\n            ", 13};

// The k-th break stands at text position 40 * k or later, so a text of
// `length` bytes has fewer than length / 40 + 1 of them; each takes at most 16
// bytes of room while it is written.
constexpr std::size_t wrapped_room(std::size_t length) {
    return length + (length / WRAP_WIDTH + 1) * sizeof LineBreak::bytes + 1;
}

// A text whose positions count bytes: the text as it is.
struct ByteText {
    const char* text;
    std::size_t length;

    std::size_t size() const { return length; }
    bool blank(std::size_t i) const { return text[i] == ' '; }
    // The first blank at or after position from, or size() when there is none.
    std::size_t next_blank(std::size_t from) const {
        const void* blank = std::memchr(text + from, ' ', length - from);
        return blank != nullptr ? static_cast<std::size_t>(static_cast<const char*>(blank) - text)
                                : length;
    }
    char* copy(char* p, std::size_t from, std::size_t to) const {
        std::memcpy(p, text + from, to - from);
        return p + (to - from);
    }
};

// A UTF-8 text whose positions count display columns: position i is the
// bytes [start[i], start[i + 1]), start[count] is the end of the text. A
// character takes one position, a wide one two: the first holds no bytes
// (its start is the character's, so it is no blank and no break falls
// there), the second the character.
struct CharText {
    const char* text;
    const std::size_t* start;
    std::size_t count;

    std::size_t size() const { return count; }
    bool blank(std::size_t i) const { return text[start[i]] == ' '; }
    std::size_t next_blank(std::size_t from) const {
        const std::size_t end = start[count];
        const void* blank = std::memchr(text + start[from], ' ', end - start[from]);
        if (blank == nullptr) return count;
        // A blank is never a continuation byte, so it begins a character.
        const auto at = static_cast<std::size_t>(static_cast<const char*>(blank) - text);
        return static_cast<std::size_t>(std::lower_bound(start + from, start + count, at) - start);
    }
    char* copy(char* p, std::size_t from, std::size_t to) const {
        std::memcpy(p, text + start[from], start[to] - start[from]);
        return p + (start[to] - start[from]);
    }
};

// Writes the text to dest, which has wrapped_room(bytes of the text) bytes,
// with a line break at each wrap position that falls on a blank; returns the
// end. A wrap position inside a word moves to the blank that ends the word,
// and that overrun is taken off the next line so wrap positions stay 40
// apart from the start of the text. Blanks right after a break are dropped,
// except one standing on a wrap position, which breaks again. Text between
// breaks goes out as one copy, not byte by byte. Positions are those of
// Text: bytes or columns.
template <typename Text>
char* wrap_into(char* p, const Text& text, const LineBreak& line_break) {
    const std::size_t length = text.size();
    std::size_t limit = WRAP_WIDTH;
    std::size_t overrun = 0;
    bool skipping = false;
    std::size_t i = 0;
    while (i < length) {
        if (skipping) {
            const std::size_t stop = std::min(limit, length);
            while (i < stop && text.blank(i)) ++i;
            if (i == length) break;
            skipping = text.blank(i);  // only a blank on the wrap position keeps it
        }
        if (!skipping) {
            std::size_t stop = std::min(limit, length);
            if (stop < length && !text.blank(stop)) {
                // The wrap position is inside a word: the word goes out to
                // its end, and the blank after it is the new limit.
                const std::size_t end = text.next_blank(stop);
                overrun += end - stop;
                limit = end;
                stop = end;
            }
            p = text.copy(p, i, stop);
            i = stop;
            if (i == length) break;
        }
        // Here i == limit and character i is a blank: it becomes the break.
        std::memcpy(p, line_break.bytes, sizeof line_break.bytes);
        p += line_break.size;
        limit = limit - overrun + WRAP_WIDTH;
        // A word of 40 or more past its wrap position must not leave the next
        // wrap position behind, or the rest would be lost.
        while (limit <= i) limit += WRAP_WIDTH;
        skipping = true;
        overrun = 0;
        ++i;
    }
    *p++ = '\n';
    return p;
}

bool is_ascii(const char* text, std::size_t length) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    std::size_t i = 0;
    for (; length - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        if ((word & kHighBits) != 0) return false;
    }
    for (; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// Appends the wrapped text and its final newline, wrapping straight into the
// output: room for the longest result first, then cut to what was written.
void write_wrapped(const char* text, std::size_t length, const LineBreak& line_break,
                   WrapCount count, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + wrapped_room(length));
    char* const dest = out.data() + start;
    const char* end;
    // In an ASCII text characters are bytes.
    if (count == WrapCount::bytes || is_ascii(text, length)) {
        end = wrap_into(dest, ByteText{text, length}, line_break);
    } else {
        // Where each position begins; kept between calls so that a run
        // does not allocate per text. A first byte that continues nothing
        // still begins a character, so no byte is left out. Every wide
        // character is at least 3 bytes (none is below U+1100), so its two
        // positions still fit in one a byte.
        thread_local std::vector<std::size_t> starts;
        if (starts.size() < length + 1) starts.resize(length + 1);
        const std::string_view whole(text, length);
        std::size_t* at = starts.data();
        for (std::size_t i = 0; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            *at = i;
            at += i == 0 || (byte & 0xC0) != 0x80;
            // 0xE1 is the first lead byte of a character from U+1100 on.
            if (byte >= 0xE1) {
                const Utf8Sequence sequence = decode_utf8(whole, i);
                if (sequence.valid && is_wide(sequence.character)) *at++ = i;
            }
        }
        const auto positions = static_cast<std::size_t>(at - starts.data());
        *at = length;
        end = wrap_into(dest, CharText{text, starts.data(), positions}, line_break);
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

void write_stem(const char* text, std::int32_t number, std::string& out, WrapCount count) {
    write_stem(std::string_view(text), number, out, count);
}

int write_option(const char* text, int option, std::string& out, WrapCount count) {
    return write_option(std::string_view(text), option, out, count);
}

// The view forms take the whole view: a caller cuts a text at its NUL first
// (the item reader does), as the C-string forms above see it.
void write_stem(std::string_view text, std::int32_t number, std::string& out, WrapCount count) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    (void)ec;  // 16 bytes hold every 32-bit number
    const std::size_t width = static_cast<std::size_t>(end - digits);
    out.push_back('\n');
    if (width < 4) out.append(4 - width, ' ');
    out.append(digits, width);
    out.append(".  ");
    write_wrapped(text.data(), trimmed_length(text.data(), text.size()), kStemBreak, count, out);
}

int write_option(std::string_view text, int option, std::string& out, WrapCount count) {
    if (option < 1 || option > 5) return 0;
    const std::size_t length = trimmed_length(text.data(), text.size());
    if (length < 1) return 0;
    out.append(option_labels[option - 1], sizeof option_labels[0] - 1);
    write_wrapped(text.data(), length, kOptionBreak, count, out);
    return 1;
}
