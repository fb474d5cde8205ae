// Guessing a table's one-byte code page from its texts, for a table that
// names none: each page is scored by what its reading of the bytes from 0x80
// up looks like in running text (letters among letters score, box drawing,
// controls and undefined bytes between letters cost, a capital inside a
// word or a letter of another script inside a word costs).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "text/codepage.h"

struct CodePageGuess {
    CodePage page = CodePage::cp437;
    // 0 to 1: how far the best page's score stands above the next page
    // that reads the texts differently.
    double sureness = 0;
    // A page that reads every byte met as page does, so that the output
    // is the same either way (cp437 and cp850 for texts with only their
    // common letters); nothing when there is none.
    std::optional<CodePage> alike;
    // The next best page that reads the texts otherwise (none when every
    // other page reads them alike).
    std::optional<CodePage> rival;
    // No page reads the texts as running text: page is the least bad.
    bool fits = true;
    // Records whose texts the chosen page reads badly (up to kShownRecords).
    std::vector<std::uint32_t> doubtful_records;
    std::uint64_t high_bytes = 0;  // bytes from 0x80 up, all texts
};

class CodePageGuesser {
  public:
    static constexpr std::size_t kShownRecords = 5;

    CodePageGuesser();

    // One text of record n (the stem or an option), in the table's bytes.
    void add(std::string_view text, std::uint32_t record);

    // Enough bytes from 0x80 up have been seen to settle the guess: a
    // large table is judged by its first questions, not read whole.
    static constexpr std::uint64_t kEnoughBytes = 1u << 16;
    bool has_enough() const { return high_bytes_ >= kEnoughBytes; }

    // The guess over the texts added so far.
    CodePageGuess guess();

  private:
    static constexpr std::size_t kPages = kOneBytePageCount;
    void end_record();

    // Score of each page over all texts.
    std::array<double, kPages> total_{};
    // Which bytes from 0x80 up were met (to tell pages that read them alike).
    std::array<bool, 128> met_{};
    std::uint64_t high_bytes_ = 0;
    // The record being added, and each page's score of it so far.
    std::uint32_t record_ = 0;
    std::array<double, kPages> record_score_{};
    // For each page, its worst-read records (score below zero), worst first.
    struct Doubt {
        std::uint32_t record;
        double score;
    };
    std::array<std::vector<Doubt>, kPages> worst_;
};

// What looks like a text decoded in the wrong code page: UTF-8 read as a
// one-byte page and stored so ("Ã©" for "é", "â€™" for "’"), or box
// drawing between letters. An empty view when none; else the sequence
// found, in the text (UTF-8).
std::string_view misread_sequence(std::string_view utf8_text);
