// Writes a question bank of N records (default 200000) for the benchmark,
// through the table module's write side:
//
//     make_bench_table OUT.DBF [N] [--all-marked]
//
// Stems and options have varied lengths, most long enough to wrap, some
// options are empty, a few records are not selected; --all-marked gives
// every record the mark T and leaves all else as it was. The texts come from
// Python's random generator (Mersenne Twister, from the fixed state
// random.Random(20240601)) drawn the way random.choice, randint, randrange
// and choices draw, so the records are those earlier Python-written tables
// held for the same N.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "examples/question_table.h"
#include "table/dbf_table.h"

namespace {

// MT19937 started as CPython starts it from a small integer: init_by_array
// over the integer's 32-bit words.
class PythonRandom {
  public:
    explicit PythonRandom(std::uint32_t key) {
        init(19650218u);
        std::size_t i = 1;
        for (int k = kN; k > 0; --k) {
            state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525u)) + key;
            if (++i >= kN) {
                state_[0] = state_[kN - 1];
                i = 1;
            }
        }
        for (int k = kN - 1; k > 0; --k) {
            state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941u)) -
                        static_cast<std::uint32_t>(i);
            if (++i >= kN) {
                state_[0] = state_[kN - 1];
                i = 1;
            }
        }
        state_[0] = 0x80000000u;
    }

    // random.random(): 53 bits from two draws.
    double random() {
        const std::uint32_t a = next() >> 5, b = next() >> 6;
        return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
    }

    // random._randbelow(n) for 0 < n < 2**32: getrandbits(n.bit_length())
    // until the draw is below n.
    std::uint32_t below(std::uint32_t n) {
        int bits = 0;
        while (bits < 32 && (n >> bits) != 0) ++bits;
        for (;;) {
            const std::uint32_t r = next() >> (32 - bits);
            if (r < n) return r;
        }
    }

    // random.randint(a, b), both ends included.
    int randint(int a, int b) {
        return a + static_cast<int>(below(static_cast<std::uint32_t>(b - a + 1)));
    }

    // random.choices(population, weights)[0]: bisect_right over the running
    // sums, the last entry the upper bound.
    template <std::size_t N>
    std::size_t weighted(const std::array<int, N>& weights) {
        std::array<int, N> sums{};
        int total = 0;
        for (std::size_t i = 0; i < N; ++i) sums[i] = total += weights[i];
        const double x = random() * static_cast<double>(total);
        std::size_t i = 0;
        while (i < N - 1 && !(x < sums[i])) ++i;
        return i;
    }

  private:
    static constexpr int kN = 624;
    static constexpr int kM = 397;

    void init(std::uint32_t s) {
        state_[0] = s;
        for (std::size_t i = 1; i < kN; ++i)
            state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) +
                        static_cast<std::uint32_t>(i);
        index_ = kN;
    }

    std::uint32_t next() {
        if (index_ >= kN) {
            for (int k = 0; k < kN; ++k) {
                const std::uint32_t y =
                    (state_[k] & 0x80000000u) | (state_[(k + 1) % kN] & 0x7fffffffu);
                state_[k] = state_[(k + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
            }
            index_ = 0;
        }
        std::uint32_t y = state_[index_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    std::array<std::uint32_t, kN> state_{};
    int index_ = kN;
};

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

constexpr std::string_view kWordText =
    "the of and a to in is was that for it as with be on by at this had not are but from or "
    "have an they which one you were her all she there would their we him been has when who "
    "will more no if out so said what up its about into than them can only other new some "
    "could time these two may then do first any my now such like our over man me even most "
    "made after also did many before must through back years where much your way well down "
    "should because each just those people how too little state good very make world still "
    "own see men work long get here between both life being under never day same another "
    "know while last might us great old year off come since against go came right used take "
    "three photosynthesis temperature government parliament equation molecule hemisphere "
    "constitution approximately civilisation interpretation characteristic Mediterranean "
    "electromagnetic responsibility Shakespeare Copernicus Amazon Himalaya oxygen nitrogen "
    "velocity acceleration probability mitochondria revolution democracy economy literature";

constexpr std::string_view kStemOpenings[] = {
    "Which of the following",
    "What is the",
    "Who was the",
    "In which year did the",
    "Why does the",
    "How many",
    "Which statement best describes the",
    "What happens when the",
    "According to the passage, what",
    "Which one of these",
};
constexpr std::uint32_t kStemOpeningCount = sizeof kStemOpenings / sizeof kStemOpenings[0];

class Generator {
  public:
    explicit Generator(bool all_marked) : words_(split_words(kWordText)), all_marked_(all_marked) {}

    // The texts of the next record, field by field.
    void record(std::array<std::string, question_bank::kColumnCount>& texts) {
        stem(texts[0]);
        static constexpr std::array<int, 4> count_weights = {5, 15, 40, 40};
        const int count = 2 + static_cast<int>(rng_.weighted(count_weights));
        for (int i = 0; i < 5; ++i) {
            texts[1 + i].clear();
            if (i < count) option(texts[1 + i]);
        }
        if (rng_.random() < 0.05) texts[rng_.randint(1, 5)].clear();  // a gap among the options
        static constexpr std::array<int, 8> use_weights = {70, 10, 5, 5, 4, 3, 2, 1};
        const char use = "TYtyNF ?"[rng_.weighted(use_weights)];
        texts[6].assign(1, all_marked_ ? 'T' : use);
        texts[7].assign(1, "abcde"[rng_.below(static_cast<std::uint32_t>(count))]);
    }

  private:
    void append_words(std::string& out, int count) {
        for (int i = 0; i < count; ++i) {
            if (i > 0) out += ' ';
            out += words_[rng_.below(static_cast<std::uint32_t>(words_.size()))];
        }
    }

    // Mostly one to four lines; now and then a stem that fills the field.
    void stem(std::string& out) {
        const double kind = rng_.random();
        const int n = kind < 0.15   ? rng_.randint(2, 6)
                      : kind < 0.85 ? rng_.randint(6, 28)
                                    : rng_.randint(28, 45);
        out = kStemOpenings[rng_.below(kStemOpeningCount)];
        out += ' ';
        append_words(out, n);
        out += '?';
        if (rng_.random() < 0.02) out.insert(0, "   ");  // leading blanks are part of the text
        if (rng_.random() < 0.02) out.replace(out.find(' '), 1, "   ");  // a run of blanks inside
    }

    void option(std::string& out) {
        const double kind = rng_.random();
        const int n = kind < 0.45   ? rng_.randint(1, 4)
                      : kind < 0.85 ? rng_.randint(4, 10)
                                    : rng_.randint(10, 16);
        append_words(out, n);
    }

    PythonRandom rng_{20240601u};
    std::vector<std::string_view> words_;
    bool all_marked_;
};

bool parse_count(const char* text, std::uint32_t& out) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || value > 0xFFFFFFFEull) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    std::uint32_t count = 200000;
    bool all_marked = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all-marked") == 0) {
            all_marked = true;
        } else if (positional == 0) {
            path = argv[i];
            ++positional;
        } else if (positional == 1 && parse_count(argv[i], count)) {
            ++positional;
        } else {
            path = nullptr;
            break;
        }
    }
    if (path == nullptr) {
        std::fprintf(stderr, "Usage: make_bench_table OUT.DBF [N] [--all-marked]\n");
        return 2;
    }

    DbfTable table;
    if (const TableStatus s = question_bank::create(table, path); s != DBF_OK) {
        std::fprintf(stderr, "Can not create %s (status %d).\n", path, static_cast<int>(s));
        return 1;
    }
    Generator generator(all_marked);
    std::array<std::string, question_bank::kColumnCount> texts;
    bool ok = true;
    for (std::uint32_t r = 0; r < count && ok; ++r) {
        generator.record(texts);
        dbf_blank(table);
        for (int f = 0; f < question_bank::kColumnCount; ++f)
            question_bank::put_text(table, f + 1, texts[f].data(), texts[f].size());
        ok = dbf_append(table) == DBF_OK;
    }
    if (dbf_close(table) != DBF_OK) ok = false;
    if (!ok) {
        std::fprintf(stderr, "Can not write %s.\n", path);
        return 1;
    }
    return 0;
}
