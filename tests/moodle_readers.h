// Moodle's GIFT and Aiken importers as checkers, written from their rules
// (question/format/gift and question/format/aiken), standard library only:
// the export tests and the fuzz targets read the files back with them.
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
    std::uint32_t record = 0;
    std::string stem;
    std::vector<std::string> options;  // lettered without gaps
    int right = -1;
};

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
    return std::string(moodle_trim(export_text::one_line(text)));
}

// XML: what XML 1.0 cannot hold arrives as U+FFFD (the text is UTF-8): the
// C0 controls but tab and line ends, U+FFFE and U+FFFF.
inline std::string xml_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
            out += "\xEF\xBF\xBD";
        } else if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 ||
                   text.compare(i, 3, "\xEF\xBF\xBF") == 0) {
            out += "\xEF\xBF\xBD";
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
    std::vector<double> fractions;
};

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

inline std::string gift_unescape_pre(std::string s) {
    s = replace_all(s, "\\\\", "&&092;");
    const char* from[] = {"\\:", "\\#", "\\=", "\\{", "\\}", "\\~", "\\n"};
    const char* to[] = {"&&058;", "&&035;", "&&061;", "&&123;", "&&125;", "&&126;", "&&010"};
    for (int i = 0; i < 7; ++i) s = replace_all(s, from[i], to[i]);
    return replace_all(s, "&&092;", "\\");
}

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
        const std::string name = end == std::string::npos ? s.substr(1) : s.substr(1, end - 1);
        if (name == "moodle" || name == "html" || name == "plain" || name == "markdown") {
            if (format) *format = name;
            s = s.substr(end + 1);
        }
    }
    return trimmed(gift_unescape_post(s));
}

// The weight regex /^%\-*([0-9]{1,2})\.?([0-9]*)%/.
inline bool gift_weight(const std::string& a) {
    std::size_t i = 0;
    if (i >= a.size() || a[i++] != '%') return false;
    while (i < a.size() && a[i] == '-') ++i;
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
        if (line.rfind("//", 0) == 0) line = " ";
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    text = gift_unescape_pre(trimmed(text));
    MoodleQuestion q;
    if (text.rfind("$CATEGORY:", 0) == 0) {
        q.qtype = "category";
        return q;
    }
    if (text.rfind("::", 0) == 0) {
        text = text.substr(2);
        const std::size_t end = text.find("::");
        if (end != std::string::npos) {
            q.name = trimmed(gift_unescape_post(text.substr(0, end)));
            text = trimmed(text.substr(end + 2));
        }
    }
    const std::size_t start = text.find('{'), finish = text.find('}');
    if (start == std::string::npos || finish == std::string::npos || finish < start) {
        error = "brace error";
        return std::nullopt;
    }
    std::string answertext = trimmed(text.substr(start + 1, finish - start - 1));
    std::string questiontext = text;
    questiontext.replace(start, finish - start + 1, text.back() == '}' ? "" : "_____");
    const std::size_t gf = answertext.rfind("####");
    if (gf != std::string::npos) answertext = trimmed(answertext.substr(0, gf));
    std::string format = "moodle";
    q.text = gift_text(questiontext, &format);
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
    answertext = replace_all(answertext, "=", "~=");
    std::vector<std::string> answers;
    for (std::size_t at = 0;;) {
        const std::size_t tilde = answertext.find('~', at);
        answers.push_back(answertext.substr(at, tilde - at));
        if (tilde == std::string::npos) break;
        at = tilde + 1;
    }
    answers[0] = trimmed(answers[0]);
    if (answers[0].empty() || answers[0] == "0") answers.erase(answers.begin());
    if (answers.size() < 2) {
        error = "fewer than two answers";
        return std::nullopt;
    }
    for (std::string a : answers) {
        a = trimmed(a);
        if (a.empty()) {
            error = "an empty answer";
            return std::nullopt;
        }
        double fraction = 0;
        if (a[0] == '=') {
            fraction = 1;
            a = a.substr(1);
        } else if (gift_weight(a)) {
            const std::size_t end = a.find('%', 1);
            fraction = std::atof(a.substr(1, end - 1).c_str()) / 100;
            a = a.substr(end + 1);
        }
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
    std::string content = file.rfind("\xEF\xBB\xBF", 0) == 0 ? file.substr(3) : file;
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
    flush();
    return questions;
}

inline std::string check_gift_moodle(const std::string& file, const std::vector<Expected>& want) {
    std::string problems;
    const std::vector<MoodleQuestion> got = moodle_gift_import(file, problems);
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
        if (q.text != e.stem) problems += where + "stem " + q.text.substr(0, 200) + "\n";
        if (q.answers != e.options) problems += where + "answers differ\n";
        for (std::size_t a = 0; a < q.fractions.size(); ++a)
            if (q.fractions[a] != (static_cast<int>(a) == e.right ? 1.0 : 0.0))
                problems += where + "answer " + std::to_string(a) + " has fraction " +
                            std::to_string(q.fractions[a]) + "\n";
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
        if (line.size() < 2) continue;
        // preg_match('/^[A-Z][).][ \t]?/'): the blank is optional, so the
        // label and its mark alone make a choice; the rest is trimmed.
        const bool choice =
            line[0] >= 'A' && line[0] <= 'Z' && (line[1] == ')' || line[1] == '.');
        if (choice) {
            if (!q) {
                errors += "line " + std::to_string(n + 1) + ": question not started\n";
                continue;
            }
            q->answers.push_back(trimmed(line.substr(2)));
            q->fractions.push_back(0);
        } else if (line.rfind("ANSWER:", 0) == 0) {
            if (!q) {
                errors += "line " + std::to_string(n + 1) + ": an answer before a question\n";
                continue;
            }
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
            q.reset();
        } else {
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
