// Where a question bank keeps each part of a question: fields are taken by
// position, never by name. The program, the examples, the tests and the
// benchmarks all take the positions from here.
#pragma once

#include <cstdint>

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
