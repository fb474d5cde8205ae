// Moodle XML, the multichoice subset, well-formed whatever the bytes: a
// character XML 1.0 cannot hold (a C0 control other than tab and line ends,
// U+FFFE, U+FFFF, or a byte that is not UTF-8) is written as U+FFFD and
// counted. Every text is a CDATA section, as Moodle's exporter writes it:
// Moodle 5.1's reader drops character data that is only blanks between two
// references or before a non-ASCII character, and keeps a CDATA section
// whole.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/export_text.h"
#include "formats/export_writers.h"
#include "text/utf8.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// U+FFFE and U+FFFF are well-formed UTF-8 but no characters of XML 1.0.
constexpr bool is_xml_noncharacter(char32_t c) {
    return c == 0xFFFE || c == 0xFFFF;
}

// ">" (of a "]]>" that would end the section), CR, the C0 controls but tab
// and LF, and every byte of a multi-byte sequence.
constexpr export_text::Specials kSpecial = export_text::make_specials(
    [] {
        export_text::ByteClasses classes = export_text::byte_classes(">\r", 0x80);
        for (int b = 0; b < 0x20; ++b)
            if (b != '\t' && b != '\n') classes[static_cast<std::size_t>(b)] = 1;
        return classes;
    }(),
    {.below = 0x20, .high = true, .equal = ">"});

// Writes through a pointer into the string, grown ahead of each step: room()
// is the only check, and a literal is copied in 16-byte moves of known size.
// The string is cut to what was written when the writer goes.
class Sink {
  public:
    explicit Sink(std::string& out) : out_(out), at_(out.size()) {}
    ~Sink() { out_.resize(at_); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Room for n more bytes; what resize() adds past the last room is all
    // that gets filled twice.
    void room(std::size_t n) {
        if (out_.size() - at_ < n) out_.resize(at_ + n);
    }
    // Each writer below needs the room for what it writes.
    void bytes(const char* data, std::size_t n) {
        std::memcpy(out_.data() + at_, data, n);
        at_ += n;
    }
    template <std::size_t N>
    void literal(const char (&text)[N]) {
        constexpr std::size_t n = N - 1;
        char* const to = out_.data() + at_;
        if constexpr (n >= 16) {
            for (std::size_t k = 0; k + 16 <= n; k += 16) std::memcpy(to + k, text + k, 16);
            std::memcpy(to + n - 16, text + n - 16, 16);
        } else {
            std::memcpy(to, text, n);
        }
        at_ += n;
    }

  private:
    std::string& out_;
    std::size_t at_;
};

// More than the literals written before the first text, between two texts or
// after the last one take together (under 200 bytes).
constexpr std::size_t kTagRoom = 256;

// The text as CDATA, then room for the next literal.
void put_cdata(std::string_view text, WriteStats& stats, Sink& sink) {
    const std::size_t size = text.size();
    sink.room(size + kTagRoom);
    sink.literal("<![CDATA[");
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = export_text::first_special<kSpecial>(text, i);
        sink.bytes(text.data() + i, run - i);
        if (run == size) break;
        // Fifteen bytes at most stand for this one, and the rest may still
        // be copied whole.
        sink.room(15 + (size - run - 1) + kTagRoom);
        const char c = text[run];
        const auto byte = static_cast<std::uint8_t>(c);
        i = run + 1;
        if (byte >= 0x80) {
            const Utf8Sequence sequence = decode_utf8(text, run);
            if (!sequence.valid || is_xml_noncharacter(sequence.character)) {
                ++stats.replaced_controls;
                sink.literal(kReplacement);
                // Each byte of an ill-formed sequence is replaced on its own,
                // where the conversion replaces the sequence as one.
                i = run + (sequence.valid ? sequence.length : 1);
                continue;
            }
            sink.bytes(text.data() + run, sequence.length);
            i = run + sequence.length;
            continue;
        }
        switch (c) {
            case '>':
                // "]]>" would end the section: it ends after "]]" and the
                // next one begins with ">", as Moodle's exporter splits it.
                if (run >= 2 && text[run - 1] == ']' && text[run - 2] == ']')
                    sink.literal("]]><![CDATA[>");
                else
                    sink.literal(">");
                break;
            case '\r':
                // Any XML reader reads CR LF and a lone CR as LF; written so,
                // the file says what every reader gets. (A "&#13;" would be
                // character data of blanks alone, which Moodle 5.1 drops.)
                sink.literal("\n");
                if (i < size && text[i] == '\n') ++i;
                break;
            default:
                ++stats.replaced_controls;
                sink.literal(kReplacement);
        }
    }
    sink.literal("]]>");
}

}  // namespace

void write_moodle_xml_head(const WriteSettings& settings, std::string& out) {
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n");
    if (settings.category.empty()) return;
    // The import goes into this category of the course's question bank.
    Sink sink(out);
    WriteStats none;  // the command line takes only a name XML holds
    const std::string path = export_text::moodle_category_path(settings.category);
    sink.room(kTagRoom);
    sink.literal("  <question type=\"category\">\n    <category><text>");
    put_cdata(path, none, sink);
    sink.literal("</text></category>\n  </question>\n");
}

void write_moodle_xml_item(const Item& item, const WriteSettings& settings, WriteStats& stats,
                           std::string& out) {
    Sink sink(out);
    sink.room(kTagRoom);
    sink.literal("  <question type=\"multichoice\">\n    <name><text><![CDATA[Record ");
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, item.record).ptr;
    sink.bytes(digits, static_cast<std::size_t>(end - digits));
    sink.literal("]]></text></name>\n    <questiontext format=\"plain_text\"><text>");
    put_cdata(item.stem, stats, sink);
    sink.literal("</text></questiontext>\n");
    // The options that are there, in table order; the one the answer letter
    // names is right.
    const int right = answer_position(item.answer);
    for (int p = 0; p < 5; ++p) {
        const std::string& text = item.options[static_cast<std::size_t>(p)];
        if (text.empty()) continue;
        if (p == right)
            sink.literal("    <answer fraction=\"100\" format=\"plain_text\"><text>");
        else
            sink.literal("    <answer fraction=\"0\" format=\"plain_text\"><text>");
        put_cdata(text, stats, sink);
        sink.literal("</text></answer>\n");
    }
    if (settings.shuffle_answers)
        sink.literal(
            "    <single>true</single>\n    <shuffleanswers>true</shuffleanswers>\n"
            "    <answernumbering>abc</answernumbering>\n  </question>\n");
    else
        sink.literal(
            "    <single>true</single>\n    <shuffleanswers>false</shuffleanswers>\n"
            "    <answernumbering>abc</answernumbering>\n  </question>\n");
}

void write_moodle_xml_tail(const WriteSettings&, const WriteStats&, std::string& out) {
    out.append("</quiz>\n");
}
