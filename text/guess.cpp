#include "text/guess.h"

#include <algorithm>

#include "text/utf8.h"

namespace {

enum class Script { none, latin, greek, cyrillic, hebrew, arabic, thai };

struct CharClass {
    bool letter = false;
    bool upper = false;
    bool lower = false;
    Script script = Script::none;
    bool undefined = false;  // no character, or a control
    bool drawing = false;    // box drawing, blocks, shades
    bool symbol = false;     // any other non-letter but the usual punctuation
};

CharClass classify(char32_t c) {
    CharClass k;
    if (c < 0x80) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            k.letter = true;
            k.upper = c <= 'Z';
            k.lower = !k.upper;
            k.script = Script::latin;
        }
        return k;
    }
    if (c == 0xFFFD || c < 0xA0) {
        k.undefined = true;
        return k;
    }
    if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) {
        k.letter = true;
        k.script = Script::latin;
        // Latin-1: capitals C0-DE, small DF-FF; Latin Extended-A and -B
        // mostly alternate capital, small.
        if (c < 0x100) {
            k.upper = c < 0xDF;
            k.lower = !k.upper;
        } else {
            // Pairs capital, small; from U+0139 to U+0148 and U+0179 to
            // U+017E the capital comes at the odd place.
            const bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            k.upper = ((c & 1) == 0) != odd_capitals || c == 0x178;
            k.lower = !k.upper;
        }
        return k;
    }
    if (c == 0xAA || c == 0xBA || c == 0xB5) {
        k.letter = true;
        k.script = Script::latin;
        return k;
    }
    if (c >= 0x1E00 && c <= 0x1EFF) {  // Latin Extended Additional (Vietnamese)
        k.letter = true;
        k.script = Script::latin;
        k.upper = (c & 1) == 0;
        k.lower = !k.upper;
        return k;
    }
    if (c >= 0x300 && c <= 0x36F) {  // combining accents go with a letter
        k.letter = true;
        k.script = Script::latin;
        return k;
    }
    if (c >= 0x386 && c <= 0x3CE) {
        k.letter = true;
        k.script = Script::greek;
        k.upper = c <= 0x3AB;
        k.lower = !k.upper;
        return k;
    }
    if (c >= 0x400 && c <= 0x4FF) {
        k.letter = true;
        k.script = Script::cyrillic;
        k.upper = c < 0x430 ? true : (c < 0x460 ? false : (c & 1) == 0);
        k.lower = !k.upper;
        return k;
    }
    if (c >= 0x5D0 && c <= 0x5EA) {
        k.letter = true;
        k.script = Script::hebrew;
        return k;
    }
    if ((c >= 0x621 && c <= 0x64A) || (c >= 0xFE70 && c <= 0xFEFC)) {
        k.letter = true;
        k.script = Script::arabic;
        return k;
    }
    if (c >= 0xE01 && c <= 0xE5B) {
        k.letter = true;
        k.script = Script::thai;
        return k;
    }
    if (c >= 0x2500 && c <= 0x25FF) {
        k.drawing = true;
        return k;
    }
    switch (c) {
        // Punctuation of running text: quotes, dashes, the ellipsis, the
        // no-break blank, the inverted marks, the degree, section, euro.
        case 0xA0:
        case 0xA1:
        case 0xAB:
        case 0xBB:
        case 0xBF:
        case 0xB0:
        case 0xA7:
        case 0x2013:
        case 0x2014:
        case 0x2018:
        case 0x2019:
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x2026:
        case 0x20AC:
        case 0xA3:
        case 0xB7:
        case 0x2022:
            return k;
        default:
            k.symbol = true;
            return k;
    }
}

// Preference among pages that read the texts alike: the pages people's
// tables are most often in first.
constexpr CodePage kPreference[] = {
    CodePage::cp1252,     CodePage::iso8859_1, CodePage::cp437,  CodePage::cp850,
    CodePage::cp1251,     CodePage::cp1250,    CodePage::cp866,  CodePage::cp852,
    CodePage::iso8859_15, CodePage::iso8859_2, CodePage::koi8_r, CodePage::cp1254,
    CodePage::cp1253,     CodePage::cp1257,    CodePage::cp1256, CodePage::cp1255,
    CodePage::cp865,      CodePage::cp737,     CodePage::cp857,  CodePage::koi8_u,
    CodePage::cp874,
};

// Letters of a page that running text hardly ever holds: Icelandic's þ, ð
// and ý in a Turkish or Baltic text read in cp1252, say.
bool is_rare_letter(char32_t c) {
    switch (c) {
        case 0xDE:
        case 0xFE:
        case 0xD0:
        case 0xF0:
        case 0xDD:
        case 0xFD:
        case 0xFF:
        case 0xAA:
        case 0xBA:
        case 0xB5:
        case 0x192:
            return true;
        default:
            return false;
    }
}

// The accented letters that running text in the languages of these pages
// uses most: a reading that gives them is likelier than one that gives
// their rarer neighbours (ï against ď, è against Ő).
bool is_common_letter(char32_t c) {
    static constexpr char32_t kCommon[] = {
        // Western Europe
        0xE9,
        0xE8,
        0xE0,
        0xE7,
        0xFC,
        0xF6,
        0xE4,
        0xDF,
        0xF1,
        0xE1,
        0xED,
        0xF3,
        0xFA,
        0xE2,
        0xEA,
        0xF4,
        0xEF,
        0xEB,
        0xE3,
        0xF5,
        0xE5,
        0xF8,
        0xE6,
        0xC9,
        0xC0,
        0xC7,
        0xDC,
        0xD6,
        0xC4,
        0xD1,
        0xC5,
        0xD8,
        // Central Europe
        0x105,
        0x119,
        0x142,
        0x144,
        0x15B,
        0x17A,
        0x17C,
        0x10D,
        0x161,
        0x17E,
        0x159,
        0x11B,
        0x16F,
        0x151,
        0x171,
        0x141,
        0x160,
        0x17D,
        0x10C,
        0x15A,
        0x17B,
        // Turkish and the Baltic
        0x131,
        0x130,
        0x15F,
        0x11F,
        0x117,
        0x101,
        0x12B,
        0x113,
        0x16B,
    };
    for (const char32_t k : kCommon)
        if (k == c) return true;
    return false;
}

// Pages few tables are written in: a text reads in one of them only when it
// reads clearly better there (per byte from 0x80 up).
double page_prior(CodePage page) {
    switch (page) {
        case CodePage::cp864:
        case CodePage::cp855:
        case CodePage::cp869:
        case CodePage::cp775:
        case CodePage::cp862:
        case CodePage::cp863:
        case CodePage::cp861:
        case CodePage::cp860:
        case CodePage::mac_roman:
        case CodePage::iso8859_13:
        case CodePage::iso8859_9:
        case CodePage::iso8859_5:
        case CodePage::iso8859_7:
        case CodePage::cp1258:
            return -0.4;
        default:
            return 0;
    }
}

int preference(CodePage page) {
    const auto* at = std::find(std::begin(kPreference), std::end(kPreference), page);
    return static_cast<int>(at - std::begin(kPreference));
}

}  // namespace

CodePageGuesser::CodePageGuesser() = default;

void CodePageGuesser::end_record() {
    for (std::size_t p = 0; p < kPages; ++p) {
        const double score = record_score_[p];
        total_[p] += score;
        record_score_[p] = 0;
        if (score >= 0) continue;
        std::vector<Doubt>& worst = worst_[p];
        worst.push_back({record_, score});
        std::sort(worst.begin(), worst.end(),
                  [](const Doubt& a, const Doubt& b) { return a.score < b.score; });
        if (worst.size() > kShownRecords) worst.pop_back();
    }
}

void CodePageGuesser::add(std::string_view text, std::uint32_t record) {
    if (record != record_) {
        end_record();
        record_ = record;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] < 0x80) continue;
        ++high_bytes_;
        met_[bytes[i] - 0x80] = true;
        for (std::size_t p = 0; p < kPages; ++p) {
            const auto page = static_cast<CodePage>(p);
            const char32_t character = code_page_char(page, bytes[i]);
            const CharClass c = classify(character);
            const CharClass left =
                i > 0 ? classify(code_page_char(page, bytes[i - 1])) : CharClass{};
            const CharClass right =
                i + 1 < size ? classify(code_page_char(page, bytes[i + 1])) : CharClass{};
            const bool among_letters = left.letter && right.letter;
            const bool by_letter = left.letter || right.letter;
            double score = 0;
            if (c.undefined) {
                score = -4;
            } else if (c.letter) {
                score = by_letter ? 2 : 0.5;
                // A letter of another script inside a word: a wrong page.
                if ((left.letter && left.script != c.script) ||
                    (right.letter && right.script != c.script))
                    score -= 3;
                // A capital after a small letter: "MÜller" for "Müller".
                if (c.upper && left.lower && left.script == c.script) score -= 1.5;
                if (is_rare_letter(character)) score -= 1.5;
                if (is_common_letter(character)) score += 0.7;
                // Latin words are mostly ASCII letters: a third accented
                // letter in a row is another script read as Latin.
                if (c.script == Script::latin && i >= 2 && bytes[i - 1] >= 0x80 &&
                    bytes[i - 2] >= 0x80 && left.letter &&
                    classify(code_page_char(page, bytes[i - 2])).letter)
                    score -= 3;
            } else if (c.drawing) {
                score = among_letters ? -4 : (by_letter ? -2 : -0.5);
            } else if (c.symbol) {
                score = among_letters ? -3 : (by_letter ? -1 : 0);
            } else {
                score = among_letters ? -0.5 : 0.5;
            }
            record_score_[p] += score + page_prior(page);
        }
    }
}

CodePageGuess CodePageGuesser::guess() {
    end_record();
    CodePageGuess g;
    g.high_bytes = high_bytes_;
    std::size_t best = 0;
    for (std::size_t p = 1; p < kPages; ++p) {
        const auto page = static_cast<CodePage>(p);
        const auto chosen = static_cast<CodePage>(best);
        if (total_[p] > total_[best] + 1e-9 ||
            (total_[p] > total_[best] - 1e-9 && preference(page) < preference(chosen)))
            best = p;
    }
    g.page = static_cast<CodePage>(best);
    if (high_bytes_ == 0) {
        g.sureness = 1;
        return g;
    }
    // The next best page that reads some byte met otherwise.
    double next = -1e300;
    for (std::size_t p = 0; p < kPages; ++p) {
        if (p == best) continue;
        bool same = true;
        for (std::size_t b = 0; b < 128 && same; ++b)
            if (met_[b] &&
                code_page_char(static_cast<CodePage>(p), static_cast<unsigned char>(0x80 + b)) !=
                    code_page_char(g.page, static_cast<unsigned char>(0x80 + b)))
                same = false;
        if (same) {
            if (!g.alike || preference(static_cast<CodePage>(p)) < preference(*g.alike))
                g.alike = static_cast<CodePage>(p);
            continue;
        }
        if (total_[p] > next) {
            next = total_[p];
            g.rival = static_cast<CodePage>(p);
        }
    }
    const double per_byte = total_[best] / static_cast<double>(high_bytes_);
    // A letter among letters scores 2: running text in the right page
    // comes near that; below a quarter of it, the page reads it badly.
    g.fits = per_byte >= 0.5;
    // A letter among letters is worth 2: a margin of a few letters is as
    // sure as a short text can make it.
    const double margin = std::max(0.0, total_[best] - next);
    g.sureness = next < -1e299 ? 1.0 : margin / (margin + 2.0);
    for (const Doubt& d : worst_[best]) g.doubtful_records.push_back(d.record);
    std::sort(g.doubtful_records.begin(), g.doubtful_records.end());
    return g;
}

std::string_view misread_sequence(std::string_view text) {
    // Code points with where each starts: a mis-decoded text is UTF-8 too.
    std::size_t at = 0;
    char32_t before = 0;  // the code point before the current one
    std::size_t before_at = 0;
    char32_t c = 0;
    while (at < text.size()) {
        const Utf8Sequence seq = decode_utf8(text, at);
        const std::size_t length = seq.length;
        c = seq.character;
        if (!seq.valid) {
            at += length;
            before = 0;
            continue;
        }
        // "Ã©", "Ã¤", "Â°": a UTF-8 two-byte letter read as Latin-1 or
        // cp1252 and stored again; "â€" the start of a UTF-8 quote or dash
        // so read.
        if ((before == 0xC3 || before == 0xC2) &&
            ((c >= 0x80 && c <= 0xBF) || c == 0x20AC || c == 0x2019 || c == 0x201C || c == 0x201D ||
             c == 0x0161 || c == 0x0153 || c == 0x017E || c == 0x0178))
            return text.substr(before_at, at + length - before_at);
        if (before == 0xE2 && c == 0x20AC) return text.substr(before_at, at + length - before_at);
        before = c;
        before_at = at;
        at += length;
    }
    return {};
}
