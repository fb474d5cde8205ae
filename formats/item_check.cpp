/*
 * Decides whether an item can be written as a question and words the reason when it cannot.
 * item_problem looks up the format's row, runs the general checks, then the format's own, and
 * returns the first reason found. The two helpers at the end shape bytes and record lines for
 * console messages.
 */
#include "formats/item_check.h"

#include <cstdio>
#include <string_view>

#include "formats/export_text.h"

using export_text::moodle_trim;

std::string question_problem(const Item& item) {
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
    // Tested before the letter's range, so a missing or blank answer gets its own wording.
    if (item.answer == 0) return "no answer letter";
    if (item.answer == ' ') return "the answer letter is blank";
    const int position = answer_position(item.answer);
    if (position < 0)
        return "the answer letter " + shown_byte(item.answer) + " is not one of a to e";
    if (lettered.right < 0)
        return "the answer letter " + shown_byte(item.answer) + " names an empty option";
    return {};
}

std::string item_problem(const Item& item, OutputFormat format) {
    const Format& row = format_of(format);
    if (!row.checked) return {};
    std::string problem = question_problem(item);
    // The format's own check sees only items that passed the general ones.
    if (problem.empty() && row.problem != nullptr) problem = row.problem(item);
    return problem;
}

std::string shown_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // A space is left out here and shows as 0x20, a line feed as 0x0A.
    if (byte > 0x20 && byte < 0x7F) return std::string("\"") + c + "\"";
    char code[16];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(byte));
    return code;
}

std::string record_line(std::uint32_t record, std::string_view what) {
    std::string line = "Record # ";
    append_number(line, record);
    line += ": ";
    line += what;
    line += '\n';
    return line;
}
