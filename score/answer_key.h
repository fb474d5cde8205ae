// The key answer sheets are scored against: the key CSV that --forms writes
// (every form, and each option's letter on form A), or one form's text
// output written with the key switch k ("The answer to question N is:  x").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kKeyOptions = 5;

// One item as a form shows it.
struct KeyItem {
    std::uint32_t in_a = 0;  // its place in form A, from 0
    char answer = 0;         // the right letter on this form, a to e
    // Form A's letter of each of this form's letters (a to e), 0 where the
    // form's item has no such option.
    std::array<char, kKeyOptions> letters{};
};

struct AnswerKey {
    std::vector<std::vector<KeyItem>> forms;  // A first; each in the form's order
    std::vector<std::uint32_t> records;       // of form A's items; 0: not known
    bool from_text = false;
    std::size_t items() const { return forms.empty() ? 0 : forms[0].size(); }
};

struct KeyRead {
    AnswerKey key;
    // What is wrong with the key, naming its line ("line 4: ..."), or why
    // it could not be read; empty when it was read.
    std::string problem;
};

// Reads the key file at path, CSV when its first line begins with
// "form,item,answer", the text output otherwise.
KeyRead read_answer_key(const std::string& path);

// The letters an item of a form has, as "a to d" or "a, c, d".
std::string letters_shown(const KeyItem& item);
