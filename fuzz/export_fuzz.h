// Shared by the export fuzz targets: the input becomes an Item the way the
// driver hands one over, and the writer's output is read back.
//
// Input: byte 0 the answer letter, byte 1 the low byte of the record number,
// then the stem and options a to e, each ended by a NUL (a text ends at its
// first NUL in the table too); missing texts are empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/item_check.h"
#include "formats/item_writer.h"
#include "fuzz_support.h"
#include "model/item.h"
#include "tests/moodle_readers.h"

namespace export_fuzz {

// Bytes to UTF-8: a well-formed sequence is kept, any other byte is read as
// a one-byte code page would give it (Latin-1).
inline std::string as_utf8(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        std::size_t n = b < 0x80                 ? 1
                        : b >= 0xC2 && b <= 0xDF ? 2
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 0;
        bool ok = n > 0 && i + n <= bytes.size();
        for (std::size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<std::uint8_t>(bytes[i + k]) & 0xC0) == 0x80;
        if (ok && n >= 3) {
            const auto c1 = static_cast<std::uint8_t>(bytes[i + 1]);
            ok = !(b == 0xE0 && c1 < 0xA0) && !(b == 0xED && c1 > 0x9F) &&
                 !(b == 0xF0 && c1 < 0x90) && !(b == 0xF4 && c1 > 0x8F);
        }
        if (ok) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
            ++i;
        }
    }
    return out;
}

inline std::string trailing_blanks_off(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// utf8 false leaves the bytes as they are (for the writers that promise
// well-formed output whatever they get).
inline Item item_of(const std::uint8_t* data, std::size_t size, bool utf8 = true) {
    Item item;
    item.number = 1;
    item.answer = size > 0 ? static_cast<char>(data[0]) : 'a';
    item.record = size > 1 ? data[1] + 1u : 1u;
    const std::string_view rest =
        size > 2 ? std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2)
                 : std::string_view();
    std::size_t at = 0;
    for (int t = 0; t < 6 && at <= rest.size(); ++t) {
        std::size_t end = rest.find('\0', at);
        if (end == std::string_view::npos) end = rest.size();
        std::string text(rest.substr(at, end - at));
        text = trailing_blanks_off(utf8 ? as_utf8(text) : text);
        if (t == 0)
            item.stem = std::move(text);
        else
            item.options[static_cast<std::size_t>(t - 1)] = std::move(text);
        at = end + 1;
    }
    item.mark = 'Y';
    return item;
}

// The item written alone in a format, as the driver does: head, item, tail.
inline std::string written(OutputFormat format, const Item& item, WriteStats& stats,
                           bool shuffle = false) {
    WriteSettings settings;
    settings.shuffle_answers = shuffle;
    std::string out;
    write_head(format, settings, out);
    write_item(format, item, settings, stats, out);
    write_tail(format, settings, stats, out);
    return out;
}

}  // namespace export_fuzz
