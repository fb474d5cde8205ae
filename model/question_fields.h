// Where a question bank keeps each part of a question: by default fields are
// taken by position (--fields maps them by name). The program, the examples,
// the tests and the benchmarks all take the positions from here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace question_fields {

inline constexpr std::int16_t kStem = 1;
// Options a) to e) are fields kFirstOption to kFirstOption + 4.
inline constexpr std::int16_t kFirstOption = 2;
inline constexpr int kOptionCount = 5;
// One character: Y, y, T or t selects the record.
inline constexpr std::int16_t kMark = 7;
// The letter of the right option.
inline constexpr std::int16_t kAnswer = 8;

constexpr std::int16_t option_field(int option /* 1..5 */) {
    return static_cast<std::int16_t>(kFirstOption + option - 1);
}

constexpr bool is_selected(char mark) {
    return mark == 'Y' || mark == 'y' || mark == 'T' || mark == 't';
}

}  // namespace question_fields

// The field of each part of a question, counted from 1: the stem, options a)
// to e), the mark, the answer; 0 for a part the table does not have.
struct QuestionMap {
    std::array<std::int16_t, question_fields::kAnswer> field{1, 2, 3, 4, 5, 6, 7, 8};

    // Part p: 0 the stem, 1 to 5 the options, 6 the mark, 7 the answer.
    std::int16_t of(int part) const { return field[static_cast<std::size_t>(part)]; }
};

// Which records a run takes.
struct Selection {
    // Empty: a mark whose first character is Y, y, T or t. Otherwise the
    // mark field's text, blanks at both ends left out and ASCII case aside,
    // is one of these.
    std::vector<std::string> marks;
    bool all = false;     // every record, whatever its mark
    bool deleted = true;  // records marked deleted are taken too
};
