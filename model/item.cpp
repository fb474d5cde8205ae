/*
 * Maps an answer letter to a table position and packs an item's non-empty options together without
 * gaps.
 */
#include "model/item.h"

int answer_position(char answer) {
    if (answer >= 'a' && answer <= 'e') return answer - 'a';
    if (answer >= 'A' && answer <= 'E') return answer - 'A';
    return -1;
}

LetteredOptions lettered_options(const Item& item) {
    LetteredOptions lettered;
    const int right = answer_position(item.answer);
    for (int p = 0; p < 5; ++p) {
        const std::string& text = item.options[static_cast<std::size_t>(p)];
        if (text.empty()) continue;
        // With only b) empty and answer 'c', right becomes 1; a letter naming an empty option
        // leaves it -1.
        if (p == right) lettered.right = lettered.count;
        // A view into item's own string, so item must outlive the result unchanged.
        lettered.text[static_cast<std::size_t>(lettered.count)] = text;
        lettered.position[static_cast<std::size_t>(lettered.count)] = p;
        ++lettered.count;
    }
    return lettered;
}
