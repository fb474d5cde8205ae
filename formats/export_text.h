// Small text rules shared by the export writers and the item checks.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace export_text {

// The blanks a PHP trim() removes: Moodle trims every text it imports, so a
// text made of these alone arrives empty.
constexpr bool is_trimmed_by_moodle(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0' || c == '\v';
}

inline std::string_view moodle_trim(std::string_view text) {
    while (!text.empty() && is_trimmed_by_moodle(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_trimmed_by_moodle(text.back())) text.remove_suffix(1);
    return text;
}

constexpr bool is_line_break(char c) {
    return c == '\n' || c == '\r';
}

// The text with each line end as a blank, for formats read line by line.
inline std::string one_line(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (is_line_break(c)) c = ' ';
    return line;
}

// The path Moodle's importers read for a category of that name in the
// course's question bank: "/" in a name is written "//", and a name that
// begins or ends with "/" gets a blank there, which Moodle trims off again.
inline std::string moodle_category_path(std::string_view name) {
    std::string escaped;
    for (const char c : name) {
        if (c == '/') escaped.push_back('/');
        escaped.push_back(c);
    }
    if (!escaped.empty() && escaped.front() == '/') escaped.insert(escaped.begin(), ' ');
    if (!escaped.empty() && escaped.back() == '/') escaped.push_back(' ');
    return "$course$/top/" + escaped;
}

// A byte class per byte value: 0 is copied as it is; the writers give the
// others a meaning of their own.
using ByteClasses = std::array<unsigned char, 256>;

constexpr ByteClasses byte_classes(std::string_view special, unsigned char from = 0) {
    ByteClasses classes{};
    for (const char c : special) classes[static_cast<unsigned char>(c)] = 1;
    for (std::size_t b = from; from != 0 && b < 256; ++b) classes[b] = 1;
    return classes;
}

// A test of eight bytes at once for any byte a writer may have to treat:
// one below `below`, one from 0x80 on when `high`, or one of `equal`. It may
// take in bytes the classes copy (the byte loop then settles them) but must
// take in every byte they do not: Specials checks that when it is built.
struct WordFilter {
    unsigned char below = 0;  // at most 0x80
    bool high = false;
    std::string_view equal;

    constexpr bool may_hold(std::uint64_t word) const {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t highs = 0x8080808080808080u;
        std::uint64_t hit = high ? word : 0;
        // Each term sets the high bit of some byte exactly when some byte
        // of the word matches; a borrow can only mark bytes above a match.
        if (below != 0) hit |= (word - ones * below) & ~word;
        for (const char c : equal) {
            const std::uint64_t v = word ^ (ones * static_cast<unsigned char>(c));
            hit |= (v - ones) & ~v;
        }
        return (hit & highs) != 0;
    }
};

struct Specials {
    ByteClasses classes;
    WordFilter filter;
};

// Fails the build (a throw is not a constant expression) when the filter
// would let through a byte the classes treat.
consteval Specials make_specials(const ByteClasses& classes, WordFilter filter) {
    if (filter.below > 0x80) throw "a filter bound above 0x80";
    for (std::size_t b = 0; b < 256; ++b)
        if (classes[b] != 0 && !filter.may_hold(0x0101010101010101u * b))
            throw "the filter misses a byte the classes treat";
    return Specials{classes, filter};
}

// Index of the first byte of text from `from` on whose class is not 0, or
// text.size(). The specials are a template argument so that the filter's
// tests are constants the compiler unrolls.
template <const Specials& specials>
std::size_t first_special(std::string_view text, std::size_t from = 0) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    const auto at = [&](std::size_t k) {
        return specials.classes[static_cast<unsigned char>(data[k])];
    };
    std::size_t run = from;
#if defined(__SSE2__)
    // Sixteen bytes a step: each lane the filter takes in sets a bit of the
    // mask, and only those bytes are looked up.
    constexpr WordFilter filter = specials.filter;
    for (; run + 16 <= size; run += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + run));
        __m128i hit = _mm_setzero_si128();
        if constexpr (filter.below != 0)
            hit = _mm_cmpeq_epi8(
                _mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(filter.below - 1))), v);
        for (const char c : filter.equal)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if constexpr (filter.high) mask |= static_cast<unsigned>(_mm_movemask_epi8(v));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t k = run + static_cast<std::size_t>(std::countr_zero(mask));
            if (at(k) != 0) return k;
        }
    }
#endif
    // Eight bytes a step, and the byte loop only over a word the filter
    // takes in.
    for (; run + 8 <= size; run += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + run, sizeof word);
        if (!specials.filter.may_hold(word)) continue;
        for (std::size_t k = run; k < run + 8; ++k)
            if (at(k) != 0) return k;
    }
    while (run < size && at(run) == 0) ++run;
    return run;
}

// Appends text to out, runs of class-0 bytes whole; for each other byte,
// special(out, text, i) appends what stands for it and returns the number of
// bytes it took (1 or more).
template <const Specials& specials, typename Special>
void append_runs(std::string_view text, std::string& out, Special special) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t run = first_special<specials>(text, i);
        out.append(text.data() + i, run - i);
        if (run == text.size()) break;
        i = run + special(out, text, run);
    }
}

}  // namespace export_text
