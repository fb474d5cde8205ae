// The input bytes are a text (it ends at its first NUL; the bytes after that
// stay in the buffer, where an over-read would pick them up). write_stem and
// write_option must keep every non-blank byte up to the trimmed length, in
// order, add nothing but blanks and line ends, write nothing past the trimmed
// length, and keep every line after the first within its indent + the
// longest word + 40. The same input read in a few code pages and converted
// to UTF-8 must give well-formed UTF-8, and laid out by characters it must
// wrap as the one-byte text does by bytes (or, from UTF-8, follow the rules
// above counted in characters).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/item_layout.h"
#include "fuzz_support.h"
#include "text/ascii.h"
#include "text/codepage.h"
#include "text/utf8.h"

namespace {

// What the writers must have appended after the prefix, given its head.
void check_wrapped(std::string_view text, std::size_t longest_word, std::string_view written,
                   std::string_view head, std::size_t indent, bool characters = false) {
    FUZZ_CHECK(written.substr(0, head.size()) == head);
    const std::string_view body = written.substr(head.size());
    FUZZ_CHECK(!body.empty() && body.back() == '\n');
    if (!text.empty()) FUZZ_CHECK(body.size() >= 2 && body[body.size() - 2] == text.back());

    // The text's non-blank bytes, line ends among them, in order.
    std::size_t at = 0;
    for (const char c : text) {
        if (c == ' ') continue;
        at = body.find(c, at);
        FUZZ_CHECK(at != std::string_view::npos);
        ++at;
    }
    // And nothing else but blanks and line ends.
    std::string kept, given;
    for (const char c : body)
        if (c != ' ' && c != '\n') kept.push_back(c);
    for (const char c : text)
        if (c != ' ' && c != '\n') given.push_back(c);
    FUZZ_CHECK(kept == given);

    // Lines after the one that holds the head.
    const std::size_t head_line_end = written.find('\n', written.rfind('\n', head.size() - 1) + 1);
    std::size_t start = head_line_end + 1;
    while (start < written.size()) {
        std::size_t end = written.find('\n', start);
        if (end == std::string_view::npos) end = written.size();
        const std::string_view line = written.substr(start, end - start);
        FUZZ_CHECK((characters ? utf8_characters(line) : line.size()) <=
                   indent + longest_word + WRAP_WIDTH);
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the input and a NUL, on the heap, so reading past it shows.
    const std::unique_ptr<char[]> buffer(new char[size + 1]);
    if (size > 0) std::memcpy(buffer.get(), data, size);
    buffer[size] = '\0';
    const char* text = buffer.get();

    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    FUZZ_CHECK(trimmed_length(text) == length);
    const std::string_view trimmed(text, length);
    std::size_t longest_word = 0;
    for (std::size_t i = 0, run = 0; i < length; ++i) {
        run = text[i] == ' ' ? 0 : run + 1;
        longest_word = std::max(longest_word, run);
    }

    const std::string prefix = "kept\n";
    for (const std::int32_t number : {1, 999, 12345, INT32_MIN}) {
        std::string out = prefix;
        write_stem(text, number, out);
        FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);
        char head[32];
        std::snprintf(head, sizeof head, "\n%4d.  ", static_cast<int>(number));
        check_wrapped(trimmed, longest_word, std::string_view(out).substr(prefix.size()), head, 7);
    }
    for (int option = -1; option <= 6; ++option) {
        std::string out = prefix;
        const int wrote = write_option(text, option, out);
        if (option < 1 || option > 5 || length == 0) {
            FUZZ_CHECK(wrote == 0);
            FUZZ_CHECK(out == prefix);
            continue;
        }
        FUZZ_CHECK(wrote == 1);
        FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);
        std::string label = "        a)  ";
        label[8] = static_cast<char>('a' + option - 1);
        check_wrapped(trimmed, longest_word, std::string_view(out).substr(prefix.size()), label,
                      12);
    }

    const std::string_view whole(text, std::strlen(text));
    for (const CodePage page : {CodePage::cp437, CodePage::cp1251, CodePage::cp1252}) {
        std::string converted;
        append_utf8(page, whole, converted);
        FUZZ_CHECK(is_valid_utf8(converted));
        FUZZ_CHECK(utf8_characters(converted) == whole.size());
        std::string by_bytes, expected, by_characters;
        write_stem(text, 1, by_bytes);
        write_option(text, 3, by_bytes);
        append_utf8(page, by_bytes, expected);
        write_stem(converted.c_str(), 1, by_characters, WrapCount::characters);
        write_option(converted.c_str(), 3, by_characters, WrapCount::characters);
        FUZZ_CHECK(by_characters == expected);
    }
    // The double-byte pages, through iconv: UTF-8 out, every byte either in a
    // character or one U+FFFD, none lost.
    // Opened once: iconv_open costs more than a conversion.
    static Utf8Converter converters[] = {
        Utf8Converter(CodePage::cp932), Utf8Converter(CodePage::cp936),
        Utf8Converter(CodePage::cp949), Utf8Converter(CodePage::cp950)};
    for (Utf8Converter& converter : converters) {
        FUZZ_CHECK(converter.ready());
        std::string converted;
        const std::size_t replaced = converter.append(whole, converted);
        FUZZ_CHECK(is_valid_utf8(converted));
        FUZZ_CHECK(replaced <= whole.size());
        FUZZ_CHECK(utf8_characters(converted) <= whole.size());
        FUZZ_CHECK(utf8_characters(converted) >= replaced);
    }
    std::string converted;
    append_utf8(CodePage::utf8, whole, converted);
    FUZZ_CHECK(is_valid_utf8(converted));
    if (is_valid_utf8(whole)) FUZZ_CHECK(converted == whole);
    const std::string_view converted_trimmed(converted.data(), trimmed_length(converted.c_str()));
    std::size_t longest_characters = 0;
    for (std::size_t i = 0, run = 0; i < converted_trimmed.size(); ++i) {
        if (converted_trimmed[i] == ' ')
            run = 0;
        else if ((static_cast<unsigned char>(converted_trimmed[i]) & 0xC0) != 0x80)
            ++run;
        longest_characters = std::max(longest_characters, run);
    }
    std::string out = prefix;
    write_stem(converted.c_str(), 12, out, WrapCount::characters);
    check_wrapped(converted_trimmed, longest_characters,
                  std::string_view(out).substr(prefix.size()), "\n  12.  ", 7, true);
    return 0;
}
