// Moodle's GIFT, Moodle XML and Aiken importers as checkers, written from
// their rules (question/format/gift, question/format/xml with the XML parser
// of Moodle 5.1, question/format/aiken), standard library only: the export
// tests and the fuzz targets read the files back with them.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/export_text.h"
#include "model/item.h"

namespace exports {

using export_text::moodle_trim;

// What a question must read back as, after a format's own rules.
struct Expected {
    // Both the name a question must carry, "Record N", and the prefix of every problem reported
    // about it are built from this number.
    std::uint32_t record = 0;
    std::string stem;
    std::vector<std::string> options;  // lettered without gaps
    // Index into options, from 0. With -1 no index matches, so the checkers then want a fraction
    // of 0 on each answer.
    int right = -1;
};

// Puts the stem and each lettered option through rule, the change a text undergoes between writing
// and reading back, such as moodle_line. Order is kept, since the checkers pair want[i] with the
// i-th question read, and they compare texts byte for byte.
template <typename Rule>
std::vector<Expected> expected(const std::vector<Item>& items, Rule rule) {
    std::vector<Expected> out;
    for (const Item& item : items) {
        const LetteredOptions lettered = lettered_options(item);
        Expected e{item.record, rule(item.stem), {}, lettered.right};
        for (int i = 0; i < lettered.count; ++i)
            e.options.push_back(rule(std::string(lettered.text[static_cast<std::size_t>(i)])));
        out.push_back(std::move(e));
    }
    return out;
}

// GIFT and Aiken keep a text on one line, and Moodle trims what it reads.
inline std::string moodle_line(const std::string& text) {
    // The trim comes last, so a blank that one_line leaves at either end goes too.
    return std::string(moodle_trim(export_text::one_line(text)));
}

// XML: what XML 1.0 cannot hold arrives as U+FFFD (the text is UTF-8): the
// C0 controls but tab and line ends, U+FFFE and U+FFFF; and a line end
// arrives as LF, as every XML reader reads CR LF and CR.
inline std::string xml_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\r') {
            out.push_back('\n');
            // Steps over the LF of a CR LF pair, so "a\r\nb" gives one line end and not two. A
            // lone CR gives one LF as well.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (b < 0x20 && b != '\t' && b != '\n') {
            // These three bytes are U+FFFD in UTF-8. CR is below 0x20 too, but the branch above
            // has already taken it.
            out += "\xEF\xBF\xBD";
        } else if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 ||
                   text.compare(i, 3, "\xEF\xBF\xBF") == 0) {
            out += "\xEF\xBF\xBD";
            // The match was three bytes long: two are skipped here and the third by the loop's own
            // step. Near the end of the text compare() sees a shorter piece, which cannot match.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// ---- GIFT, as Moodle's qformat_gift reads it

struct MoodleQuestion {
    std::string name;
    std::string qtype;
    std::string text;
    std::vector<std::string> answers;
    // Runs in step with answers: 1 is full marks, 0 is none. Percentages in a file are divided by
    // 100 on the way in.
    std::vector<double> fractions;
    std::string category;  // qtype "category": the path as read
    std::string format;    // Moodle XML: the question text's format
    // Filled from Moodle XML only, as the text of the elements and not as booleans. A missing
    // element leaves an empty string, which the checker reports because it is neither "true" nor
    // "false".
    std::string single, shuffle;
};

// Goes from left to right and does not look again at what it has put in: "///" with "//" turned
// into "/" gives "//". from must not be empty, or the search would stay at one place for good.
inline std::string replace_all(const std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(s, at, hit - at);
        out.append(to);
    }
    out.append(s, at, std::string::npos);
    return out;
}

inline std::string trimmed(std::string_view s) {
    return std::string(moodle_trim(s));
}

// Hides escaped control characters behind placeholders, so that the later searches for braces,
// "~", "=", "#" and "::" find only those that have a meaning in GIFT. The double backslash goes
// first: in two backslashes and a "{", the pair is one literal backslash and the brace stays a
// control character. Done the other way round, the second backslash would be taken as escaping the
// brace.
inline std::string gift_unescape_pre(std::string s) {
    s = replace_all(s, "\\\\", "&&092;");
    const char* from[] = {"\\:", "\\#", "\\=", "\\{", "\\}", "\\~", "\\n"};
    const char* to[] = {"&&058;", "&&035;", "&&061;", "&&123;", "&&125;", "&&126;", "&&010"};
    for (int i = 0; i < 7; ++i) s = replace_all(s, from[i], to[i]);
    // Literal backslashes come back only after the other escapes are gone; any earlier and they
    // would pair up with the character that follows them.
    return replace_all(s, "&&092;", "\\");
}

// The second half of gift_unescape_pre. It may run only on pieces already cut out of the question,
// since it brings back characters that the cutting looks for. The placeholders must match the
// table there, including the line break's, which ends without a semicolon.
inline std::string gift_unescape_post(std::string s) {
    const char* from[] = {"&&058;", "&&035;", "&&061;", "&&123;", "&&125;", "&&126;", "&&010"};
    const char* to[] = {":", "#", "=", "{", "}", "~", "\n"};
    for (int i = 0; i < 7; ++i) s = replace_all(s, from[i], to[i]);
    return s;
}

// parse_text_with_format: a leading [moodle], [html], [plain] or [markdown]
// names the format and is taken off.
inline std::string gift_text(std::string s, std::string* format = nullptr) {
    if (!s.empty() && s[0] == '[') {
        const std::size_t end = s.find(']');
        // Any other name in brackets is part of the text: "[sic] word" stays whole.
        const std::string name = end == std::string::npos ? s.substr(1) : s.substr(1, end - 1);
        if (name == "moodle" || name == "html" || name == "plain" || name == "markdown") {
            if (format) *format = name;
            // With no closing bracket end is npos, and end + 1 wraps to 0: the text then stays as
            // it is, although a name was recognised.
            s = s.substr(end + 1);
        }
    }
    // Escapes are undone before the trim, so the trim sees the characters they stand for.
    return trimmed(gift_unescape_post(s));
}

// The weight regex /^%\-*([0-9]{1,2})\.?([0-9]*)%/.
inline bool gift_weight(const std::string& a) {
    std::size_t i = 0;
    if (i >= a.size() || a[i++] != '%') return false;
    while (i < a.size() && a[i] == '-') ++i;
    // Taking as many digits as possible at each step gives the regex's answer without
    // backtracking, because a third digit falls to the run after the optional point: "%100%"
    // matches as 10, no point, 0.
    std::size_t digits = 0;
    while (i < a.size() && digits < 2 && std::isdigit(static_cast<unsigned char>(a[i])))
        ++i, ++digits;
    if (digits == 0) return false;
    if (i < a.size() && a[i] == '.') ++i;
    while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i]))) ++i;
    return i < a.size() && a[i] == '%';
}

// readquestion() for one block of lines; nullopt where Moodle reports an error.
inline std::optional<MoodleQuestion> moodle_gift_question(std::vector<std::string> lines,
                                                          std::string& error) {
    for (std::string& line : lines) {
        line = trimmed(line);
        // A comment line becomes a blank and is not removed, so its line break stays in the joined
        // text. Comments at the start or the end of the block go with the trim below.
        if (line.rfind("//", 0) == 0) line = " ";
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    // From here on escaped characters are placeholders, and each search below relies on that.
    text = gift_unescape_pre(trimmed(text));
    MoodleQuestion q;
    if (text.rfind("$CATEGORY:", 0) == 0) {
        q.qtype = "category";
        // 10 is the length of "$CATEGORY:". An escaped colon in the path stays as its placeholder
        // "&&058;", and check_category compares the path in that form.
        q.category = trimmed(text.substr(10));  // no escape is undone
        return q;
    }
    if (text.rfind("::", 0) == 0) {
        text = text.substr(2);
        const std::size_t end = text.find("::");
        // Without a closing "::" the question goes on unnamed, its opening "::" already taken off.
        if (end != std::string::npos) {
            q.name = trimmed(gift_unescape_post(text.substr(0, end)));
            text = trimmed(text.substr(end + 2));
        }
    }
    // Only the first brace of each kind counts, so a "}" standing before the first "{" is an error
    // even if another one follows.
    const std::size_t start = text.find('{'), finish = text.find('}');
    if (start == std::string::npos || finish == std::string::npos || finish < start) {
        error = "brace error";
        return std::nullopt;
    }
    std::string answertext = trimmed(text.substr(start + 1, finish - start - 1));
    std::string questiontext = text;
    // An answer block at the very end leaves nothing behind; one inside the sentence leaves a gap
    // of five underscores. So "The {=cat ~dog} sat" has the text "The _____ sat".
    questiontext.replace(start, finish - start + 1, text.back() == '}' ? "" : "_____");
    // General feedback starts at the last "####" and must go before the type is chosen, or a "~"
    // inside it could turn the question into a multiple choice.
    const std::size_t gf = answertext.rfind("####");
    if (gf != std::string::npos) answertext = trimmed(answertext.substr(0, gf));
    std::string format = "moodle";
    q.text = gift_text(questiontext, &format);
    // The order decides: a block that begins with "#" is numerical even with a "~" in it, and "=a
    // =b" without any "~" is not a multiple choice. Types other than multichoice return early with
    // their text but no answers, and the checker reports them by name.
    if (answertext.empty()) {
        q.qtype = "essay";
    } else if (answertext[0] == '#') {
        q.qtype = "numerical";
    } else if (answertext.find('~') != std::string::npos) {
        q.qtype = "multichoice";
    } else {
        q.qtype = "other";
    }
    if (q.qtype != "multichoice") return q;
    // Makes "~" the one separator while "=" stays as the mark of a right answer: "=Paris ~Rome"
    // becomes "~=Paris ~Rome" and splits into "", "=Paris " and "Rome". A file that writes
    // "~=Paris" itself ends up with two tildes, and so with an empty answer between them.
    answertext = replace_all(answertext, "=", "~=");
    std::vector<std::string> answers;
    for (std::size_t at = 0;;) {
        const std::size_t tilde = answertext.find('~', at);
        // At the last piece tilde is npos, and substr cuts the huge length down to what is left.
        answers.push_back(answertext.substr(at, tilde - at));
        if (tilde == std::string::npos) break;
        at = tilde + 1;
    }
    answers[0] = trimmed(answers[0]);
    // Normally this is the nothing in front of the first "~". "0" counts as empty too, as in PHP;
    // other text found there is kept as an answer.
    if (answers[0].empty() || answers[0] == "0") answers.erase(answers.begin());
    if (answers.size() < 2) {
        error = "fewer than two answers";
        return std::nullopt;
    }
    for (std::string a : answers) {
        a = trimmed(a);
        // One empty answer loses the whole question, not just that answer.
        if (a.empty()) {
            error = "an empty answer";
            return std::nullopt;
        }
        double fraction = 0;
        // "=" is tested before a weight, so in "=%50%x" the fraction is 1 and "%50%x" remains as
        // the text. An answer with neither mark keeps 0.
        if (a[0] == '=') {
            fraction = 1;
            a = a.substr(1);
        } else if (gift_weight(a)) {
            // gift_weight has made sure of a second "%". "%50%x" gives atof("50") / 100 = 0.5 and
            // leaves "x".
            const std::size_t end = a.find('%', 1);
            fraction = std::atof(a.substr(1, end - 1).c_str()) / 100;
            a = a.substr(end + 1);
        }
        // Feedback follows the first "#" and is dropped. Without one hash is npos, and the whole
        // answer is kept.
        const std::size_t hash = a.find('#');
        q.answers.push_back(gift_text(trimmed(a.substr(0, hash))));
        q.fractions.push_back(fraction);
    }
    return q;
}

// readquestions(): blocks of lines between blank lines (trimmed, PHP's
// empty(): "" and "0").
inline std::vector<MoodleQuestion> moodle_gift_import(const std::string& file,
                                                      std::string& errors) {
    std::vector<MoodleQuestion> questions;
    std::vector<std::string> block;
    // A UTF-8 byte order mark is taken off, or the first line would not begin with its "::" or
    // "$CATEGORY:".
    std::string content = file.rfind("\xEF\xBB\xBF", 0) == 0 ? file.substr(3) : file;
    // Turns the collected lines into one question. A failed block adds a line to errors and the
    // import goes on, so the questions after it move up one place. The block is passed by copy,
    // which leaves block[0] as it was for the message.
    auto flush = [&] {
        if (block.empty()) return;
        std::string error;
        if (auto q = moodle_gift_question(block, error))
            questions.push_back(*q);
        else
            errors += error + " in block starting " + block[0].substr(0, 60) + "\n";
        block.clear();
    };
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        if (end == std::string::npos) end = content.size();
        const std::string line = trimmed(content.substr(at, end - at));
        if (line.empty() || line == "0")
            flush();
        else
            block.push_back(line);
        at = end + 1;
    }
    // The last block need not be followed by a blank line.
    flush();
    return questions;
}

// split_category_path(): the names between single slashes, "//" read as
// "/", each trimmed.
inline std::vector<std::string> moodle_category_names(const std::string& path) {
    std::vector<std::string> names;
    std::string name;
    // Runs one step past the end to store the last name; the size test comes first so that path[i]
    // is not read there. A slash splits only when neither neighbour is a slash: "a/b//c" gives "a"
    // and "b/c". In "a///b" no slash stands alone, so it is one name, "a//b". An empty path gives
    // one empty name.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && (i + 1 == path.size() || path[i + 1] != '/') &&
                                 (i == 0 || path[i - 1] != '/'))) {
            names.push_back(trimmed(replace_all(name, "//", "/")));
            name.clear();
        } else {
            name.push_back(path[i]);
        }
    }
    return names;
}

// Takes a leading category question off got; what is wrong with it, when
// category (empty: none is expected) is not what an import goes into.
inline std::string check_category(std::vector<MoodleQuestion>& got, const std::string& category) {
    const bool there = !got.empty() && got.front().qtype == "category";
    if (category.empty()) return there ? "a category question is there\n" : "";
    if (!there) return "no category question\n";
    const std::string path = got.front().category;
    // Removed whether or not its path is right, so that the remaining questions line up with the
    // expected ones by index.
    got.erase(got.begin());
    // For the category "Unit 1/2" the path "$course$/top/Unit 1//2" passes, because the doubled
    // slash is read as part of the name.
    if (moodle_category_names(path) != std::vector<std::string>{"$course$", "top", category})
        return "the category path " + path + " names another category\n";
    return {};
}

// Imports the file, takes off the category question and compares the rest with want by position.
// The result is a list of problems, one to a line; an empty string means that everything read back
// as expected. want must hold texts that have already been through moodle_line's rule.
inline std::string check_gift_moodle(const std::string& file, const std::vector<Expected>& want,
                                     const std::string& category = {}) {
    std::string problems;
    std::vector<MoodleQuestion> got = moodle_gift_import(file, problems);
    problems += check_category(got, category);
    if (got.size() != want.size())
        problems += std::to_string(got.size()) + " questions, " + std::to_string(want.size()) +
                    " expected\n";
    // A wrong count does not stop the comparison: the pairs present on both sides are still
    // checked. After a lost question the later records may therefore all be reported as different.
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        const MoodleQuestion& q = got[i];
        const Expected& e = want[i];
        const std::string where = "record " + std::to_string(e.record) + ": ";
        if (q.qtype != "multichoice") problems += where + "read as " + q.qtype + "\n";
        if (q.name != "Record " + std::to_string(e.record))
            problems += where + "name " + q.name + "\n";
        if (q.text != e.stem) problems += where + "stem " + q.text.substr(0, 200) + "\n";
        if (q.answers != e.options) problems += where + "answers differ\n";
        // Exact comparison of doubles holds here: a right answer was set to 1 itself, or came from
        // 100 / 100, and both are exactly 1.0.
        for (std::size_t a = 0; a < q.fractions.size(); ++a)
            if (q.fractions[a] != (static_cast<int>(a) == e.right ? 1.0 : 0.0))
                problems += where + "answer " + std::to_string(a) + " has fraction " +
                            std::to_string(q.fractions[a]) + "\n";
    }
    return problems;
}

// ---- Moodle XML, as qformat_xml reads it through Moodle 5.1's XML parser

// An element as the parser hands it to qformat_xml: its attributes, its
// elements, and the character data it kept.
struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;
    // Kept chunks are joined in reading order, wherever child elements stood between them.
    std::string data;

    // A missing attribute and an empty one read alike. If a key comes twice, the first counts.
    std::string attribute(std::string_view key) const {
        for (const auto& [k, v] : attributes)
            if (k == key) return v;
        return {};
    }
    // The first child of that name, or null. The pointer goes into children and lasts only as long
    // as that vector is left unchanged.
    const XmlElement* child(std::string_view key) const {
        for (const XmlElement& c : children)
            if (c.name == key) return &c;
        return nullptr;
    }
    // qformat_xml's getpath(..., true): the character data, trimmed.
    std::string text_of(std::string_view key) const {
        // Looks for a "text" element inside the child key. If either is absent the result is
        // empty, the same as for an empty text.
        const XmlElement* c = child(key);
        const XmlElement* t = c ? c->child("text") : nullptr;
        return t ? trimmed(t->data) : std::string();
    }
};

// The character data handler of Moodle 5.1 (core\xml_parser) keeps a chunk
// only when it is "0" or PHP's trim leaves something of it. The chunks are
// as libxml2 hands them over: each reference alone, each CDATA section
// whole, and a run of text cut where ASCII meets its first non-ASCII
// character (libxml2 leaves its fast path there and takes the rest, to the
// next markup, as one). What the file holds past 4096-byte reads, and
// libxml2's 300-byte pieces of a text cut by such a read, are left aside.
inline void moodle_chunk(XmlElement& element, const std::string& chunk) {
    // The trim only decides; a chunk that is kept goes in with its blanks. "&lt; &gt;" arrives as
    // "<", " " and ">", so the blank between them is lost and the data is "<>".
    if (chunk == "0" || !trimmed(chunk).empty()) element.data += chunk;
}

// The XML of a Moodle export: the declaration, comments, elements and their
// attributes, character data, the five entities and character references,
// and CDATA sections. nullopt, with error set, for anything else or a file
// that is not well-formed.
inline std::optional<XmlElement> moodle_xml_parse(const std::string& file, std::string& error) {
    // The parser reads the file trimmed, its line ends as LF.
    std::string s;
    const std::string whole = trimmed(file);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (whole[i] != '\r') {
            s.push_back(whole[i]);
        } else {
            s.push_back('\n');
            if (i + 1 < whole.size() && whole[i + 1] == '\n') ++i;
        }
    }
    // Byte positions count in s, after the trim and the change of line ends, so they can differ
    // from those in the file. error is overwritten, not added to.
    const auto fail = [&](const std::string& why, std::size_t at) {
        error = why + " at byte " + std::to_string(at) + "\n";
        return std::nullopt;
    };
    // Expects i at the "&" and replaces out with the character in UTF-8. i moves past the ";"
    // before the name is checked, so a caller that wants to report where the reference began has
    // to save the position first.
    const auto reference = [&](std::size_t& i, std::string& out) -> bool {
        const std::size_t semi = s.find(';', i);
        if (semi == std::string::npos) return false;
        const std::string ref = s.substr(i + 1, semi - i - 1);
        i = semi + 1;
        if (ref == "lt")
            out = "<";
        else if (ref == "gt")
            out = ">";
        else if (ref == "amp")
            out = "&";
        else if (ref == "quot")
            out = "\"";
        else if (ref == "apos")
            out = "'";
        else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            char* end = nullptr;
            const unsigned long cp = std::strtoul(ref.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
            // Refuses trailing characters that are not digits, and through cp == 0 also a
            // reference without any digits, as in "&#x;". 0x10FFFF is the last Unicode code point.
            if (*end != '\0' || cp == 0 || cp > 0x10FFFF) return false;
            out.clear();
            // UTF-8 by size of the code point: the lead byte holds the top bits and each later
            // byte six more. "&#233;" is 0xE9: 0xC0 | 3 gives C3, 0x80 | 0x29 gives A9.
            if (cp < 0x80) {
                out.push_back(static_cast<char>(cp));
            } else if (cp < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        } else {
            return false;
        }
        return true;
    };
    std::size_t i = 0;
    if (s.rfind("<?xml", 0) == 0) {
        const std::size_t end = s.find("?>");
        if (end == std::string::npos) return fail("an unended declaration", 0);
        i = end + 2;
    }
    // The elements begun but not yet ended, innermost last. Each is moved into its parent when its
    // end tag is read, and the outermost one becomes root. That way children is filled in document
    // order, with finished elements only.
    std::vector<XmlElement> open;
    std::optional<XmlElement> root;
    while (i < s.size()) {
        // Comments, CDATA sections and end tags also begin with "<", so they are tested before the
        // general tag case, which would take "!--" for a name.
        if (s.compare(i, 4, "<!--") == 0) {
            const std::size_t end = s.find("-->", i + 4);
            if (end == std::string::npos) return fail("an unended comment", i);
            i = end + 3;
            continue;
        }
        if (s.compare(i, 9, "<![CDATA[") == 0) {
            if (open.empty()) return fail("CDATA outside the root", i);
            const std::size_t end = s.find("]]>", i + 9);
            if (end == std::string::npos) return fail("an unended CDATA section", i);
            // The section is a single chunk, so one that holds only blanks adds nothing, while
            // blanks beside other text in it are kept.
            moodle_chunk(open.back(), s.substr(i + 9, end - i - 9));
            i = end + 3;
            continue;
        }
        if (s[i] == '<' && i + 1 < s.size() && s[i + 1] == '/') {
            const std::size_t end = s.find('>', i);
            if (end == std::string::npos) return fail("an unended end tag", i);
            const std::string name = trimmed(s.substr(i + 2, end - i - 2));
            // Only the innermost open element may be ended, which is what refuses crossed tags
            // such as "<a><b></a>".
            if (open.empty() || open.back().name != name) return fail("a stray </" + name + ">", i);
            XmlElement done = std::move(open.back());
            open.pop_back();
            if (open.empty()) {
                if (root) return fail("a second root", i);
                root = std::move(done);
            } else {
                open.back().children.push_back(std::move(done));
            }
            i = end + 1;
            continue;
        }
        if (s[i] == '<') {
            // Once the outermost element has ended, no other may begin; comments and blanks are
            // still accepted.
            if (root) return fail("a second root", i);
            XmlElement element;
            std::size_t at = i + 1;
            while (at < s.size() && s[at] != '>' && s[at] != '/' && s[at] != ' ' && s[at] != '\n' &&
                   s[at] != '\t')
                element.name.push_back(s[at++]);
            if (element.name.empty()) return fail("a tag without a name", i);
            for (;;) {
                while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t')) ++at;
                if (at >= s.size()) return fail("an unended tag", i);
                if (s[at] == '>' || s.compare(at, 2, "/>") == 0) break;
                const std::size_t eq = s.find('=', at);
                // The quote has to follow the "=" directly. Blanks before the "=" are allowed, as
                // the name is trimmed when it is stored.
                if (eq == std::string::npos || eq + 1 >= s.size() ||
                    (s[eq + 1] != '"' && s[eq + 1] != '\''))
                    return fail("a bad attribute", at);
                // The value ends at the same kind of quote that opened it, so the other kind may
                // stand inside.
                const std::size_t close = s.find(s[eq + 1], eq + 2);
                if (close == std::string::npos) return fail("an unended attribute", at);
                std::string value;
                for (std::size_t k = eq + 2; k < close;) {
                    if (s[k] == '<') return fail("\"<\" in an attribute", k);
                    if (s[k] == '&') {
                        std::string piece;
                        if (!reference(k, piece)) return fail("a bad reference", k);
                        value += piece;
                    } else {
                        // A literal line end or tab in a value becomes a blank, as XML normalises
                        // attributes. One written as a reference, such as "&#10;", takes the
                        // branch above and stays.
                        value.push_back(s[k] == '\n' || s[k] == '\t' ? ' ' : s[k]);
                        ++k;
                    }
                }
                element.attributes.emplace_back(trimmed(s.substr(at, eq - at)), value);
                at = close + 1;
            }
            const bool empty = s[at] == '/';
            i = at + (empty ? 2 : 1);
            if (!empty) {
                open.push_back(std::move(element));
            } else if (open.empty()) {
                // An empty element with nothing open is the whole document, as in "<quiz/>".
                root = std::move(element);
            } else {
                open.back().children.push_back(std::move(element));
            }
            continue;
        }
        if (open.empty()) {
            if (s[i] != ' ' && s[i] != '\n' && s[i] != '\t')
                return fail("text outside the root", i);
            ++i;
            continue;
        }
        if (s[i] == '&') {
            std::string piece;
            // Saved because reference() moves i even when it fails.
            const std::size_t at = i;
            if (!reference(i, piece)) return fail("a bad reference", at);
            moodle_chunk(open.back(), piece);
            continue;
        }
        // Text to the next markup: its ASCII run, then the rest.
        std::size_t end = i;
        while (end < s.size() && s[end] != '<' && s[end] != '&') ++end;
        const std::string run = s.substr(i, end - i);
        if (run.find("]]>") != std::string::npos) return fail("\"]]>\" in character data", i);
        // The cut matters for blanks: in "&amp; é" the run is " é", its ASCII part is a lone blank
        // that moodle_chunk drops, and the data becomes "&é". In "a é" the blank shares a chunk
        // with "a" and stays.
        std::size_t ascii = 0;
        while (ascii < run.size() && static_cast<unsigned char>(run[ascii]) < 0x80) ++ascii;
        if (ascii > 0) moodle_chunk(open.back(), run.substr(0, ascii));
        if (ascii < run.size()) moodle_chunk(open.back(), run.substr(ascii));
        i = end;
    }
    // Reached with an element still open, or with no element in the file at all.
    if (!open.empty() || !root) return fail("an unended document", s.size());
    return root;
}

// readquestions() and import_question() for the types quendal writes:
// multichoice and category.
inline std::vector<MoodleQuestion> moodle_xml_import(const std::string& file, std::string& errors) {
    std::vector<MoodleQuestion> questions;
    const std::optional<XmlElement> quiz = moodle_xml_parse(file, errors);
    if (!quiz) return questions;
    // A wrong root is reported, but its questions are read all the same. When parsing itself
    // fails, the caller gets an empty list and the parser's message.
    if (quiz->name != "quiz") errors += "the root is " + quiz->name + "\n";
    for (const XmlElement& question : quiz->children) {
        if (question.name != "question") continue;
        MoodleQuestion q;
        q.qtype = question.attribute("type");
        if (q.qtype == "category") {
            q.category = question.text_of("category");
        } else if (q.qtype == "multichoice") {
            q.name = question.text_of("name");
            q.text = question.text_of("questiontext");
            if (const XmlElement* t = question.child("questiontext"))
                q.format = t->attribute("format");
            for (const XmlElement& answer : question.children) {
                if (answer.name != "answer") continue;
                const XmlElement* t = answer.child("text");
                // An answer without a text element still adds an empty string, which keeps answers
                // and fractions the same length.
                q.answers.push_back(t ? trimmed(t->data) : std::string());
                // "100" gives 1. A missing attribute gives atof("") and so 0.
                q.fractions.push_back(std::atof(answer.attribute("fraction").c_str()) / 100);
            }
            if (const XmlElement* e = question.child("single")) q.single = trimmed(e->data);
            if (const XmlElement* e = question.child("shuffleanswers"))
                q.shuffle = trimmed(e->data);
        } else {
            // The question is left out of the result, so besides this message the count differs
            // and later questions move up.
            errors += "a question of type " + q.qtype + "\n";
            continue;
        }
        questions.push_back(std::move(q));
    }
    return questions;
}

// What Moodle makes of a text quendal wrote: what XML gives, trimmed.
inline std::string moodle_xml_line(const std::string& text) {
    return trimmed(xml_text(text));
}

// Works like check_gift_moodle, with want built by moodle_xml_line's rule, and also checks what
// only the XML carries: the text format, the single flag and shuffleanswers, which must agree with
// shuffle.
inline std::string check_xml_moodle(const std::string& file, const std::vector<Expected>& want,
                                    bool shuffle = false, const std::string& category = {}) {
    std::string problems;
    std::vector<MoodleQuestion> got = moodle_xml_import(file, problems);
    problems += check_category(got, category);
    if (got.size() != want.size())
        problems += std::to_string(got.size()) + " questions, " + std::to_string(want.size()) +
                    " expected\n";
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        const MoodleQuestion& q = got[i];
        const Expected& e = want[i];
        const std::string where = "record " + std::to_string(e.record) + ": ";
        if (q.qtype != "multichoice") problems += where + "read as " + q.qtype + "\n";
        if (q.name != "Record " + std::to_string(e.record))
            problems += where + "name " + q.name + "\n";
        if (q.format != "plain_text") problems += where + "format " + q.format + "\n";
        if (q.text != e.stem) problems += where + "stem " + q.text.substr(0, 200) + "\n";
        if (q.answers != e.options) problems += where + "answers differ\n";
        for (std::size_t a = 0; a < q.fractions.size(); ++a)
            if (q.fractions[a] != (static_cast<int>(a) == e.right ? 1.0 : 0.0))
                problems += where + "answer " + std::to_string(a) + " has fraction " +
                            std::to_string(q.fractions[a]) + "\n";
        if (q.single != "true") problems += where + "single " + q.single + "\n";
        if (q.shuffle != (shuffle ? "true" : "false"))
            problems += where + "shuffleanswers " + q.shuffle + "\n";
    }
    return problems;
}

// ---- Aiken, as Moodle's qformat_aiken reads it

inline std::vector<MoodleQuestion> moodle_aiken_import(const std::string& file,
                                                       std::string& errors) {
    std::vector<MoodleQuestion> questions;
    std::optional<MoodleQuestion> q;
    std::vector<std::string> lines;
    // file() splits at LF, and each line again at CR.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= file.size(); ++i)
        if (i == file.size() || file[i] == '\n' || file[i] == '\r') {
            lines.push_back(file.substr(start, i - start));
            start = i + 1;
        }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string line = trimmed(lines[n]);
        // Besides skipping blank lines, this makes sure that line[1] exists for the test below.
        if (line.size() < 2) continue;
        // preg_match('/^[A-Z][).][ \t]?/'): the blank is optional, so the
        // label and its mark alone make a choice; the rest is trimmed.
        const bool choice = line[0] >= 'A' && line[0] <= 'Z' && (line[1] == ')' || line[1] == '.');
        if (choice) {
            if (!q) {
                errors += "line " + std::to_string(n + 1) + ": question not started\n";
                continue;
            }
            // The letter is not compared with the position: choices count in the order they come,
            // and the answer's letter is turned into an index into that order.
            q->answers.push_back(trimmed(line.substr(2)));
            q->fractions.push_back(0);
        } else if (line.rfind("ANSWER:", 0) == 0) {
            if (!q) {
                errors += "line " + std::to_string(n + 1) + ": an answer before a question\n";
                continue;
            }
            // Only the first character after the colon counts: "ANSWER: B" gives 'B' - 'A' = 1.
            // Nothing after the colon gives -1, which is refused below.
            const std::string ans = trimmed(line.substr(line.find(':') + 1)).substr(0, 1);
            const int right = ans.empty() ? -1 : ans[0] - 'A';
            if (q->answers.size() < 2) {
                errors += "line " + std::to_string(n + 1) + ": fewer than two choices\n";
            } else if (right < 0 || right >= static_cast<int>(q->answers.size())) {
                errors += "line " + std::to_string(n + 1) + ": the answer is not a choice\n";
            } else {
                q->fractions[static_cast<std::size_t>(right)] = 1;
                questions.push_back(*q);
            }
            // The question ends here whether it was stored or refused, so the next line that is
            // neither a choice nor an answer begins a new one.
            q.reset();
        } else {
            // Any other line is a whole stem. A stem spread over two lines therefore gives this
            // error, and only its second line is kept as the question.
            if (q)
                errors += "line " + std::to_string(n + 1) + ": the last question has no answer\n";
            q = MoodleQuestion{};
            q->qtype = "multichoice";
            q->text = line;
        }
    }
    if (q) errors += "the last question has no answer\n";
    return questions;
}

// Aiken carries no names, so records are matched by position alone. Each question the importer
// stores has exactly one fraction of 1, so an expected right of -1 is reported as a wrong answer
// marked.
inline std::string check_aiken_moodle(const std::string& file, const std::vector<Expected>& want) {
    std::string problems;
    const std::vector<MoodleQuestion> got = moodle_aiken_import(file, problems);
    if (got.size() != want.size())
        problems += std::to_string(got.size()) + " questions, " + std::to_string(want.size()) +
                    " expected\n";
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        const std::string where = "record " + std::to_string(want[i].record) + ": ";
        if (got[i].text != want[i].stem) problems += where + "stem differs\n";
        if (got[i].answers != want[i].options) problems += where + "choices differ\n";
        for (std::size_t a = 0; a < got[i].fractions.size(); ++a)
            if (got[i].fractions[a] != (static_cast<int>(a) == want[i].right ? 1.0 : 0.0))
                problems += where + "wrong answer marked\n";
    }
    return problems;
}

}  // namespace exports
