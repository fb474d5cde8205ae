// Scoring answer sheets against the key of their forms, and the figures that
// tell which items work: every answer is read back to form A's item and
// letter, so an item's figures are one question's whatever form it was on.
//
// The answers are read twice and never held: the first pass writes each
// student's row of scores and sums what the figures need (per item the
// rights, the letters chosen and the cross-sum of right and total; the
// totals' sum, sum of squares and counts); the second counts the upper and
// lower groups. Per student only the id is kept, to refuse a second row with
// it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "score/answer_key.h"

// The files of a run with --score: OUTPUT's name without its extension (as
// the forms' key is named) and "-scores.csv" and "-items.csv": results and
// results.csv both give results-scores.csv and results-items.csv.
struct ScoreFiles {
    std::string scores;
    std::string items;
};
ScoreFiles score_file_names(const std::string& output);

// What the answers tell of one item of form A.
struct ItemFigures {
    std::uint32_t record = 0;  // 0: the key does not say
    char answer = 0;           // form A's letter
    std::uint64_t right = 0;
    std::uint64_t answered = 0;  // one letter chosen, right or wrong
    std::uint64_t blank = 0;
    std::uint64_t multiple = 0;
    std::array<std::uint64_t, kKeyOptions> chose{};  // by form A's letters
    double difficulty = 0;                           // the proportion right
    // The correlation of the item (1 or 0) with the total of the other items;
    // none when everyone or no one got it right, or the rest does not vary.
    std::optional<double> item_rest;
    // The proportion right in the upper group less that in the lower; none
    // when the groups are empty.
    std::optional<double> discrimination;
    std::uint64_t upper_right = 0;
    std::uint64_t lower_right = 0;
    std::array<std::uint64_t, kKeyOptions> upper_chose{};
    // A letter other than the key that the upper group chose more often than
    // the key (the one chosen most), or 0.
    char flag = 0;
};

struct ScoreSummary {
    std::uint64_t students = 0;
    std::size_t items = 0;
    std::size_t forms = 0;
    double mean = 0;
    std::optional<double> sd;  // n - 1; none for fewer than two students
    double median = 0;
    // Kuder-Richardson 20 over the items that vary, and the standard error
    // of measurement it gives (sd times the root of 1 - KR-20).
    std::optional<double> kr20;
    std::optional<double> sem;
    std::size_t kr20_items = 0;
    std::uint64_t group = 0;  // students in each of the upper and lower groups
    std::vector<ItemFigures> figures;
};

struct ScoreRun {
    enum Failure {
        none,
        bad_key,          // file: the key; problem says why
        bad_responses,    // file: the answers; problem says why
        output_is_input,  // file would be the answers or the key
        cannot_open,      // file cannot be opened for writing
        same_file,        // file and other_file are one file
        cannot_write,     // writing file failed
    } failure = none;
    std::string file;
    std::string other_file;
    std::string problem;
    // "Line N: ..." for each row not scored.
    std::string notes;
    std::uint64_t refused = 0;
    ScoreSummary summary;
    std::vector<std::string> files;  // written: the scores, then the items
};

// Scores the answer sheets in responses against key and writes OUTPUT's two
// files; every refusal to write comes before either file is touched.
ScoreRun score_answer_sheets(const std::string& responses, const std::string& key,
                             const std::string& output);
