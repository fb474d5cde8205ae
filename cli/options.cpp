/*
 * Turns the command line into an Options and words what is wrong with it. parse_options takes the
 * arguments one at a time and lets apply check and store each option; option_conflict then looks
 * at the filled Options for combinations that make no sense, so it must come second. The table
 * kOptions serves both the parsing and the help text. Errors go back to the caller as text, the
 * first one found, and only the option list is printed from here.
 */
#include "cli/options.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/format.h"
#include "text/codepage.h"
#include "text/utf8.h"

namespace {

// One row of the option table. A new option needs a row here and a branch in apply: with the row
// alone it would be accepted and do nothing.
struct OptionInfo {
    const char* name;
    const char* value;  // nullptr: the option takes no value
    // With nullptr, print_option_list makes the text itself. It knows "encoding" by name and takes
    // any other such row for the list of formats.
    const char* help;
};

// The help lists the options in this order. A help text of several lines carries its own line
// breaks and the blanks up to the help column.
constexpr OptionInfo kOptions[] = {
    // The code pages' names come from the module of code pages.
    {"encoding", "NAME", nullptr},
    // The formats' names come from the table of formats.
    {"format", "NAME", nullptr},
    {"check", nullptr, "check every question of the table; write no output"},
    {"strict", nullptr, "with --check: the notes count as errors too"},
    {"shuffle-answers", nullptr, "moodle-xml: let Moodle shuffle the options"},
    {"category", "NAME", "gift, moodle-xml: import into the course's category NAME"},
    {"forms", "N", "N shuffled forms of the test (1 to 26) and their key"},
    {"seed", "S", "the number the shuffles of --forms start from"},
    {"shuffle", "WHAT", "with --forms: questions, options or both (default)"},
    {"workers", "N", "threads laying out a large table (default: by the machine)"},
    {"info", nullptr, "describe the table and how its questions are read"},
    {"input-format", "KIND", "dbf or csv (default: csv for a name ending in .csv)"},
    {"fields", "LIST", "fields by name or number: stem,a,b,c,d,e,mark,answer"},
    {"select", "VALUES", "the marks that select a record (default Y,T), or all"},
    {"include-deleted", nullptr, "take deleted records (exports, forms, --check)"},
    {"quiet", nullptr, "print only errors and warnings, on standard error"},
    {"score", "RESPONSES",
     "score the answer sheets in RESPONSES (CSV) against\n"
     "                          KEY, a key of --forms; writes OUTPUT-scores.csv\n"
     "                          and OUTPUT-items.csv"},
    {"title", "TEXT", "html: the title on the page (default: the table's name)"},
};

// "help" and "version" have no row, so they give nullptr like an unknown name; apply must look for
// them first.
const OptionInfo* option_named(std::string_view name) {
    for (const OptionInfo& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// An argument as the shell reads it back: quoted unless it is made of
// characters the shell takes as they are.
std::string shell_word(std::string_view arg) {
    // An empty argument has to be quoted as '' or it would vanish from the command line shown.
    bool plain = !arg.empty();
    for (char c : arg)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-_./=+,:@%").find(c) != std::string_view::npos))
            plain = false;
    if (plain) return std::string(arg);
    std::string quoted = "'";
    // Nothing can be escaped between single quotes, so a quote inside closes them, stands escaped,
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// "cp437, cp850, ..., utf-8": every code page's name.
std::string code_page_list() {
    std::string list;
    // The cast needs the code pages to be numbered from 0 to kCodePageCount - 1 without a gap.
    for (std::size_t p = 0; p < kCodePageCount; ++p) {
        if (p > 0) list += ", ";
        list += code_page_name(static_cast<CodePage>(p));
    }
    return list;
}

// The help of --encoding: the names wrapped under the option's text.
// words after help, wrapped on lines of 52 characters in the help column.
std::string wrapped_help(std::string help, const std::string& names) {
    std::string line;
    std::size_t at = 0;
    while (at < names.size()) {
        std::size_t end = names.find(' ', at);
        if (end == std::string::npos) end = names.size();
        const std::string word = names.substr(at, end - at);
        // The 1 is the blank before the word: a line of 45 characters still takes a word of 6 (45
        // + 1 + 6 = 52) but not one of 7. A word longer than 52 gets a line of its own, as an
        // empty line is never moved out.
        if (!line.empty() && line.size() + 1 + word.size() > 52) {
            // With no help text the first line gets no line break before it, since it starts right
            // after the option's name.
            help += (help.empty() ? "" : "\n                          ") + line;
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        // After the last word this goes past the end of names, which ends the loop.
        at = end + 1;
    }
    // The loop moves a line out only when the next word does not fit, so the last line is still
    // waiting here.
    return help.empty() ? line : help + "\n                          " + line;
}

std::string encoding_help() {
    return wrapped_help("write UTF-8, converted from code page NAME:",
                        code_page_list() + ", or auto");
}

// "text, gift, ... or csv": every format's name, the first with a note.
std::string format_list(std::string_view first_note) {
    std::string list;
    const auto formats = all_formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // Three formats a, b and c give "a, b or c". The note goes to whichever stands first in
        // the table, so the " (the default)" of print_option_list holds only while the default
        // format is first.
        if (i > 0) list += i + 1 == formats.size() ? " or " : ", ";
        list += formats[i].name;
        if (i == 0) list += first_note;
    }
    return list;
}

// Only A to Z change, whatever the locale; the bytes of a UTF-8 character beyond ASCII stay as
// they are.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Why Moodle would not give back this category name as it is, or nullptr.
const char* category_name_problem(std::string_view name) {
    // This comes first because the loop below steps by the decoded length of each character. The
    // name must not be empty, as front() and back() are read further down; apply has refused an
    // empty value by then.
    if (!is_valid_utf8(name)) return "the category name is not UTF-8";
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); i += decode_utf8(name, i).length) {
        const char32_t c = decode_utf8(name, i).character;
        if (c < 0x20 || c == 0x7F || c == 0xFFFE || c == 0xFFFF)
            return "a category name holds no control characters";
        // Counts characters, not bytes: 255 letters "é" take 510 bytes and still pass the limit
        // below.
        ++characters;
    }
    if (name.front() == ' ' || name.back() == ' ')
        return "a category name has no blanks at its ends: Moodle trims them";
    if (name.find('<') != std::string_view::npos)
        return "a category name holds no \"<\": Moodle takes tags out of it";
    if (characters > 255) return "a category name has 255 characters at most";
    return nullptr;
}

// Takes the text only as a whole: "12x" fails because the reading stops before the end, and a
// number too large for Int fails with an error code. Blanks or a "+" in front are refused too.
// After "12x" value already holds 12, so a caller must not use it when this returns false.
template <typename Int>
bool parse_number(std::string_view text, Int& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Applies one option; false with error set when it is unknown or its value
// is wrong.
bool apply(std::string_view name, std::optional<std::string_view> value, Options& options,
           std::string& error) {
    const OptionInfo* info = option_named(name);
    const std::string shown = "--" + std::string(name);
    // Asked before the test for unknown options, which would catch these two as well. They work
    // only as the single argument, which quendal_main handles before any parsing.
    if (name == "help" || name == "version") {
        error = "Option " + shown + " stands alone on the command line: quendal " + shown + ".\n";
        return false;
    }
    if (info == nullptr) {
        error = "Unknown option " + shown + ". The options are listed by quendal --help.\n";
        return false;
    }
    if (info->value == nullptr && value) {
        error = "Option " + shown + " takes no value.\n";
        return false;
    }
    // Past this point an option that takes a value has one that is not empty, so the branches
    // below use *value without asking. It also lets an empty text in Options mean that the option
    // was not given.
    if (info->value != nullptr && (!value || value->empty())) {
        error = "Option " + shown + " needs a value: " + shown + "=" + info->value + ".\n";
        return false;
    }
    // Always returns false, so that a branch can set the message and leave in one statement.
    const auto bad_value = [&](const char* expected) {
        error = "Option " + shown + "=" + std::string(*value) + ": " + expected + ".\n";
        return false;
    };
    if (name == "encoding") {
        // The text behind c_str() is a temporary that lives until the call is over; bad_value has
        // copied it into error by then.
        if (*value != "auto" && !code_page_by_name(*value))
            return bad_value(("the code page is " + code_page_list() + " or auto").c_str());
        options.encoding = std::string(*value);
    } else if (name == "format") {
        // Values as people write them: GIFT, Moodle-XML.
        const Format* format = format_by_name(lowered(*value));
        if (format == nullptr) return bad_value(("the format is " + format_list("")).c_str());
        options.format = format->id;
    } else if (name == "check") {
        options.check = true;
    } else if (name == "strict") {
        options.strict = true;
    } else if (name == "quiet") {
        options.quiet = true;
    } else if (name == "shuffle-answers") {
        options.shuffle_answers = true;
    } else if (name == "category") {
        if (const char* problem = category_name_problem(*value)) return bad_value(problem);
        options.category = std::string(*value);
    } else if (name == "forms") {
        // The number is read into a local first, so a refused value leaves the 0 in options.forms
        // that stands for "not given".
        int forms = 0;
        if (!parse_number(*value, forms) || forms < 1 || forms > 26)
            return bad_value("the number of forms is 1 to 26");
        options.forms = forms;
    } else if (name == "seed") {
        std::uint64_t seed = 0;
        if (!parse_number(*value, seed)) return bad_value("the seed is a whole number from 0");
        options.seed = seed;
    } else if (name == "shuffle") {
        const std::string what = lowered(*value);
        if (what == "questions")
            options.shuffle = ShuffleWhat::questions;
        else if (what == "options")
            options.shuffle = ShuffleWhat::options;
        else if (what == "both")
            options.shuffle = ShuffleWhat::both;
        else
            return bad_value("what moves is questions, options or both");
    } else if (name == "info") {
        options.info = true;
    } else if (name == "input-format") {
        const std::string kind = lowered(*value);
        if (kind == "csv")
            options.input = InputKind::csv;
        else if (kind == "dbf")
            options.input = InputKind::dbf;
        else
            return bad_value("the input is dbf or csv");
    } else if (name == "fields") {
        options.fields = std::string(*value);
    } else if (name == "select") {
        std::vector<std::string> marks;
        std::string_view rest = *value;
        // Cuts at each comma: "Y,T" gives the marks Y and T. "Y," leaves an empty rest after the
        // comma, which becomes an empty mark and is refused. Without a comma, substr takes the
        // whole rest and the loop ends.
        for (;;) {
            const std::size_t comma = rest.find(',');
            marks.emplace_back(rest.substr(0, comma));
            if (marks.back().empty()) return bad_value("a mark is one or more characters");
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // "all" is a keyword only when it stands alone, in capitals or not; in "all,Y" it is a
        // mark like any other.
        options.select_all = marks.size() == 1 && lowered(marks[0]) == "all";
        if (!options.select_all) options.select = std::move(marks);
    } else if (name == "include-deleted") {
        options.include_deleted = true;
    } else if (name == "score") {
        options.score = std::string(*value);
    } else if (name == "workers") {
        int workers = 0;
        // 0 is a valid request, as -1 is what Options holds when --workers was not given. The
        // message spells out the value of kMostWorkersAsked, so the two change together.
        if (!parse_number(*value, workers) || workers < 0 || workers > kMostWorkersAsked)
            return bad_value("the number of workers is 0 to 64");
        options.workers = workers;
    } else if (name == "title") {
        options.title = std::string(*value);
    }
    return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
    // Options before INPUT are applied; one after it is refused, and the
    // message shows the command line with every option moved before INPUT.
    std::vector<std::string_view> given;
    // These options are neither applied nor checked; they are kept only for the message at the
    // end.
    std::vector<std::string_view> misplaced;
    // Grows in step with given, so one index finds an option's name here and its full text there.
    std::vector<std::string_view> names;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!ended && arg == "--") {
            ended = true;
            continue;
        }
        // A single "-" is an argument, which as OUTPUT means standard output, and so is anything
        // else with one dash. After "--" every argument lands here, a second "--" included.
        if (ended || arg.size() < 3 || arg.substr(0, 2) != "--") {
            options.arguments.emplace_back(arg);
            continue;
        }
        const std::string_view body = arg.substr(2);
        // The first "=" divides, so --title=a=b has the value "a=b". "--title" has no value and
        // "--title=" an empty one; the difference matters for "--check=", which is refused because
        // a value is there.
        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) value = body.substr(equals + 1);
        // Only a known option counts as misplaced. An unknown one after INPUT goes on to apply,
        // which says that it is unknown.
        if (!options.arguments.empty() && option_named(name) != nullptr) {
            misplaced.push_back(arg);
            continue;
        }
        // Every argument is still read after a bad one, so that the console
        // the message goes to is the one --quiet and OUTPUT ask for.
        std::string bad;
        // apply writes over the text it is given, so it gets its own; only the first message is
        // kept in error.
        if (!apply(name, value, options, bad)) {
            if (error.empty()) error = bad;
            continue;
        }
        // Compares names, not whole arguments, so --seed=1 and --seed=2 count as the same option
        // twice. The second has been applied by now, which does no harm because the error stops
        // the run.
        for (std::size_t g = 0; g < given.size(); ++g)
            if (names[g] == name) {
                if (error.empty())
                    error = "Option --" + std::string(name) +
                            " is given twice: " + std::string(given[g]) + " and " +
                            std::string(arg) + ".\n";
            }
        names.push_back(name);
        given.push_back(arg);
    }
    options.given = static_cast<int>(given.size());
    // A wrong option is reported before a misplaced one.
    if (!error.empty()) return false;
    if (misplaced.empty()) return true;
    std::string example = "quendal";
    const auto add = [&example](std::string_view word) {
        example += ' ';
        example += shell_word(word);
    };
    // For "quendal --check a.dbf --strict" this builds "quendal --check --strict a.dbf".
    for (std::string_view g : given) add(g);
    for (std::string_view m : misplaced) add(m);
    for (const std::string& a : options.arguments) add(a);
    error = "Option " + std::string(misplaced.front()) + " comes before INPUT: " + example + ".\n";
    return false;
}

void print_option_list(std::FILE* out) {
    for (const OptionInfo& o : kOptions) {
        std::string head = std::string("  --") + o.name;
        if (o.value != nullptr) head += std::string("=") + o.value;
        const std::string help = o.help != nullptr ? std::string(o.help)
                                 : std::string_view(o.name) == "encoding"
                                     ? encoding_help()
                                     : wrapped_help("", format_list(" (the default)"));
        // The width of 26 is the help column that wrapped_help and the text of --score indent
        // their further lines to; change them together. A longer name would not be cut but would
        // push its help to the right.
        std::fprintf(out, "%-26s%s\n", head.c_str(), help.c_str());
    }
}

// Looks at the second argument only. quendal_main asks this even after a failed parse, to choose
// the console for the message, so there may be fewer than two arguments.
bool writes_to_stdout(const Options& options) {
    return options.arguments.size() > 1 && options.arguments[1] == "-";
}

namespace {

// "--format=gift or --format=moodle-xml": the formats with categories.
std::string category_formats() {
    std::vector<std::string> names;
    // Taken from the table of formats, so a format that gains categories appears in the messages
    // by itself.
    for (const Format& f : all_formats())
        if (holds_categories(f.id)) names.push_back("--format=" + std::string(f.name));
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

}  // namespace

// Returns the first conflict found, so the order of the tests decides which message a run with
// several gets. A run with --score never comes here: quendal_main hands it to run_score before.
std::string option_conflict(const Options& options) {
    const auto line = [](const std::string& text) { return text + ".\n"; };
    if (options.strict && !options.check)
        return line("Option --strict belongs to --check: only a check has notes to count");
    if (options.info) {
        // The format is compared with the default, so --format=text beside --info passes as if it
        // had not been given.
        if (options.check || options.forms > 0 || options.format != OutputFormat::text)
            return line(std::string("Option --info stands with INPUT alone: it describes the "
                                    "table and writes nothing; leave out ") +
                        (options.check       ? "--check"
                         : options.forms > 0 ? "--forms"
                                             : "--format"));
        if (options.arguments.size() > 1)
            return line("Option --info takes no OUTPUT: it describes the table and writes no file");
    }
    // --info together with --check has been refused above, so this is a check alone.
    if (options.check) {
        if (options.arguments.size() > 1)
            return line("Option --check takes no OUTPUT: it checks the table and writes no file");
        if (options.forms > 0)
            return line("Option --check takes no --forms: it checks the table and writes no file");
        if (options.shuffle_answers)
            return line(
                "Option --shuffle-answers belongs to --format=moodle-xml: --check "
                "writes no file");
        if (!options.category.empty())
            return line("Option --category belongs to " + category_formats() +
                        ": --check writes no file");
        if (!options.encoding.empty())
            return line(
                "Option --encoding belongs to a run that writes: --check reads the "
                "table's bytes as they are");
        // Any number from 0 up means that --workers was given, 0 included.
        if (options.workers >= 0)
            return line(
                "Option --workers belongs to a run that writes: --check reads the table "
                "in one thread");
    }
    // forms is 0 only when --forms was not given, as apply refuses 0. The test of seed asks
    // whether it is there, not what it is, so --seed=0 is refused here too.
    if (options.forms == 0 && (options.seed || options.shuffle))
        return line(std::string("Option ") + (options.seed ? "--seed" : "--shuffle") +
                    " belongs to --forms=N: without --forms only one test is written, in table "
                    "order");
    if (options.shuffle_answers && options.format != OutputFormat::moodle_xml)
        return line(
            "Option --shuffle-answers belongs to --format=moodle-xml: no other format "
            "tells the order of the options");
    if (!options.category.empty() && !holds_categories(options.format))
        return line("Option --category belongs to " + category_formats() + ": the " +
                    std::string(format_of(options.format).name) + " format has no categories");
    // Moodle's GIFT reader takes "\:" and the like out before it reads the
    // category line, and never puts them back.
    if (options.format == OutputFormat::gift && options.category.find('\\') != std::string::npos)
        return line("Option --category=" + options.category +
                    " cannot go into --format=gift: Moodle's GIFT reader takes a \"\\\" in a "
                    "category name for an escape");
    if (options.forms > 0 && options.workers >= 0)
        return line(
            "Option --workers belongs to a run without --forms: the forms are laid out "
            "in one thread");
    if (writes_table(options.format) && options.forms > 0)
        return line("Option --forms cannot go with --format=" +
                    std::string(format_of(options.format).name) +
                    ": the forms are pages to print, written as text");
    // "quendal --format=dbf items.dbf -" ends here: one stream cannot carry several files.
    if (writes_table(options.format) && writes_to_stdout(options))
        return line("OUTPUT - takes no --format=" + std::string(format_of(options.format).name) +
                    ": a table is written to a file, with its memo and .cpg files beside it");
    if (options.forms > 0 && writes_to_stdout(options))
        return line("OUTPUT - takes no --forms: the forms are several files, named after OUTPUT");
    return {};
}
