#include "cli/options.h"

#include <charconv>
#include <string_view>

#include "formats/format.h"
#include "text/codepage.h"

namespace {

struct OptionInfo {
    const char* name;
    const char* value;  // nullptr: the option takes no value
    const char* help;
};

constexpr OptionInfo kOptions[] = {
    {"encoding", "NAME",
     "write UTF-8, converted from code page NAME:\n"
     "                          cp437, cp850, cp852, cp865, cp866, cp1250,\n"
     "                          cp1251, cp1252, iso-8859-1, iso-8859-2,\n"
     "                          iso-8859-15, utf-8, or auto"},
    // The formats' names come from the table of formats.
    {"format", "NAME", nullptr},
    {"check", nullptr, "check every question of the table; write no output"},
    {"shuffle-answers", nullptr, "moodle-xml: let Moodle shuffle the options"},
    {"forms", "N", "N shuffled forms of the test (1 to 26) and their key"},
    {"seed", "S", "the number the shuffles of --forms start from"},
    {"shuffle", "WHAT", "with --forms: questions, options or both (default)"},
    {"workers", "N", "threads laying out a large table (default: by the machine)"},
    {"title", "TEXT", "html: the title on the page (default: the table's name)"},
};

// "text, gift, ... or csv": every format's name, the first with a note.
std::string format_list(std::string_view first_note) {
    std::string list;
    const auto formats = all_formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (i > 0) list += i + 1 == formats.size() ? " or " : ", ";
        list += formats[i].name;
        if (i == 0) list += first_note;
    }
    return list;
}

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
    const OptionInfo* info = nullptr;
    for (const OptionInfo& o : kOptions)
        if (name == o.name) info = &o;
    const std::string shown = "--" + std::string(name);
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
    if (info->value != nullptr && (!value || value->empty())) {
        error = "Option " + shown + " needs a value: " + shown + "=" + info->value + ".\n";
        return false;
    }
    const auto bad_value = [&](const char* expected) {
        error = "Option " + shown + "=" + std::string(*value) + ": " + expected + ".\n";
        return false;
    };
    if (name == "encoding") {
        if (*value != "auto" && !code_page_by_name(*value))
            return bad_value(
                "the code page is cp437, cp850, cp852, cp865, cp866, cp1250, cp1251, cp1252, "
                "iso-8859-1, iso-8859-2, iso-8859-15, utf-8 or auto");
        options.encoding = std::string(*value);
    } else if (name == "format") {
        const Format* format = format_by_name(*value);
        if (format == nullptr) return bad_value(("the format is " + format_list("")).c_str());
        options.format = format->id;
    } else if (name == "check") {
        options.check = true;
    } else if (name == "shuffle-answers") {
        options.shuffle_answers = true;
    } else if (name == "forms") {
        int forms = 0;
        if (!parse_number(*value, forms) || forms < 1 || forms > 26)
            return bad_value("the number of forms is 1 to 26");
        options.forms = forms;
    } else if (name == "seed") {
        std::uint64_t seed = 0;
        if (!parse_number(*value, seed)) return bad_value("the seed is a whole number from 0");
        options.seed = seed;
    } else if (name == "shuffle") {
        if (*value == "questions")
            options.shuffle = ShuffleWhat::questions;
        else if (*value == "options")
            options.shuffle = ShuffleWhat::options;
        else if (*value == "both")
            options.shuffle = ShuffleWhat::both;
        else
            return bad_value("what moves is questions, options or both");
    } else if (name == "workers") {
        int workers = 0;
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
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() < 2 || arg.substr(0, 2) != "--") break;
        if (arg == "--") {
            ++i;
            break;
        }
        const std::string_view body = arg.substr(2);
        const std::size_t equals = body.find('=');
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) value = body.substr(equals + 1);
        if (!apply(body.substr(0, equals), value, options, error)) return false;
    }
    for (; i < argc; ++i) options.arguments.emplace_back(argv[i]);
    return true;
}

void print_option_list(std::FILE* out) {
    for (const OptionInfo& o : kOptions) {
        std::string head = std::string("  --") + o.name;
        if (o.value != nullptr) head += std::string("=") + o.value;
        const std::string help = o.help != nullptr ? o.help : format_list(" (the default)");
        std::fprintf(out, "%-26s%s\n", head.c_str(), help.c_str());
    }
}

std::string forms_option_error(const Options& options) {
    if (options.forms > 0 || (!options.seed && !options.shuffle)) return {};
    return std::string("Option ") + (options.seed ? "--seed" : "--shuffle") +
           " belongs to --forms=N: without --forms only one test is written, in table order.\n";
}
