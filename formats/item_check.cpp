#include "formats/item_check.h"

#include <cstdio>
#include <string_view>

#include "formats/export_text.h"

namespace {

using export_text::moodle_trim;

// Moodle's GIFT reader swaps escaped characters for these before it parses
// and back after, so a text that holds one comes back changed.
bool holds_gift_placeholder(std::string_view text) {
    // Every placeholder begins with "&&": one search settles most texts.
    if (text.find("&&") == std::string_view::npos) return false;
    for (const std::string_view p :
         {"&&058;", "&&035;", "&&061;", "&&123;", "&&125;", "&&126;", "&&010", "&&092;"})
        if (text.find(p) != std::string_view::npos) return true;
    return false;
}

// What Moodle's Aiken reader takes for an option line or the answer line.
bool reads_as_aiken_line(std::string_view line) {
    if (line.size() >= 3 && line[0] >= 'A' && line[0] <= 'Z' &&
        (line[1] == '.' || line[1] == ')') && (line[2] == ' ' || line[2] == '\t'))
        return true;
    return line.substr(0, 7) == "ANSWER:";
}

}  // namespace

std::string item_problem(const Item& item, OutputFormat format) {
    if (format == OutputFormat::text) return {};

    if (moodle_trim(item.stem).empty()) return "the stem is empty";
    const LetteredOptions lettered = lettered_options(item);
    if (lettered.count < 2)
        return lettered.count == 0 ? "no options: a question needs two at least"
                                   : "one option only: a question needs two at least";
    for (int i = 0; i < lettered.count; ++i)
        if (moodle_trim(lettered.text[static_cast<std::size_t>(i)]).empty())
            return std::string("option ") +
                   static_cast<char>('a' + lettered.position[static_cast<std::size_t>(i)]) +
                   ") holds only blanks and control characters";
    if (item.answer == 0) return "no answer letter";
    const int position = answer_position(item.answer);
    if (position < 0)
        return "the answer letter " + shown_byte(item.answer) + " is not one of a to e";
    if (lettered.right < 0)
        return "the answer letter " + shown_byte(item.answer) + " names an empty option";

    if (format == OutputFormat::gift) {
        if (holds_gift_placeholder(item.stem))
            return "the stem holds a text GIFT cannot carry (&&0..)";
        for (int i = 0; i < lettered.count; ++i)
            if (holds_gift_placeholder(lettered.text[static_cast<std::size_t>(i)]))
                return std::string("option ") +
                       static_cast<char>('a' + lettered.position[static_cast<std::size_t>(i)]) +
                       ") holds a text GIFT cannot carry (&&0..)";
    }
    if (format == OutputFormat::aiken) {
        const std::string stem = export_text::one_line(item.stem);
        const std::string_view line = moodle_trim(stem);
        if (line.size() < 2) return "the stem is shorter than the two characters Aiken needs";
        if (reads_as_aiken_line(line))
            return "the stem would read as an Aiken option or answer line";
    }
    return {};
}

std::string shown_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) return std::string("\"") + c + "\"";
    char code[16];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(byte));
    return code;
}
