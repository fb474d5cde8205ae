/*
 * Builds shuffled forms of one bank of multiple-choice items, with a CSV key and, where the format
 * has one, a key of its own. A first pass over the records leaves out items that no key could
 * follow and keeps only record numbers and pinned places. Each form then orders the kept records,
 * reads their texts again, arranges the options and writes item and key rows together. Word
 * matching decides both what is left out and what is pinned. Form A has to be written first,
 * because every key row points back to its numbers and letters.
 */
#include "forms/forms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "formats/item_check.h"
#include "formats/item_writer.h"
#include "model/item_reader.h"
#include "model/question_fields.h"
#include "table/dbf_names.h"
#include "walk/output_file.h"
#include "walk/walk.h"

namespace {

constexpr std::size_t kOptions = question_fields::kOptionCount;

// ---- Words ------------------------------------------------------------

// A word is a run of ASCII letters and digits and of bytes from 0x80 up, so
// that a letter of a code page or of UTF-8 never splits a word; ASCII is
// folded to lower case.
struct Word {
    // The text is the folded copy used for look-ups, while begin and end are byte offsets into the
    // original, end being one past the last byte. named_letters needs them to see the brackets
    // around a letter, which are no part of a word.
    std::string text;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The parameter is unsigned because a plain char may be signed, and then no byte from 0x80 up
// would pass the last test.
bool is_word_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Refills the caller's vector, so that refs_of can reuse one allocation for all options of an
// item. Other bytes only separate words: "A) and b" gives "a", "and", "b", the first with begin 0
// and end 1.
void words_of(std::string_view text, std::vector<Word>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_word_byte(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < text.size() && is_word_byte(static_cast<unsigned char>(text[i]))) ++i;
        Word& w = words.emplace_back();
        w.begin = begin;
        w.end = i;
        w.text.assign(text.data() + begin, i - begin);
        for (char& c : w.text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

std::vector<Word> words_of(std::string_view text) {
    std::vector<Word> words;
    words_of(text, words);
    return words;
}

// Expects a word already folded by words_of, so "B" counts as well. Being a letter is not yet
// naming an option: the article in "a dog" passes here too, and named_letters asks for more
// evidence.
bool is_letter(const Word& w) {
    return w.text.size() == 1 && w.text[0] >= 'a' && w.text[0] <= 'e';
}

// Words that join two letters: "a and b", "a y b", "a et b", "a und b",
// "a e b", "a ou b", "a oder b", "a o b", "a ed b".
const std::unordered_set<std::string_view>& connectors() {
    // The views point at string literals, which live as long as the program. "e" is a connector as
    // well as an option letter, which is why named_letters marks the connectors it has used.
    static const std::unordered_set<std::string_view> set = {
        "and", "or", "y", "o", "u", "e", "et", "ou", "und", "oder", "ed", "nor", "ni", "nem", "né",
    };
    return set;
}

// Words after which a letter names an option: "option b", "respuesta c".
const std::unordered_set<std::string_view>& option_words() {
    static const std::unordered_set<std::string_view> set = {
        "option",     "options",     "answer",      "answers",      "choice",       "choices",
        "letter",     "alternative", "opción",      "opcion",       "opciones",     "respuesta",
        "respuestas", "letra",       "inciso",      "incisos",      "réponse",      "reponse",
        "réponses",   "reponses",    "lettre",      "proposition",  "propositions", "antwort",
        "antworten",  "buchstabe",   "möglichkeit", "moglichkeit",  "opção",        "opcao",
        "opções",     "opcoes",      "alternativa", "alternativas", "resposta",     "respostas",
        "opzione",    "opzioni",     "risposta",    "risposte",     "lettera",
    };
    return set;
}

// Phrases, as lower-case words, that speak of the other options as a whole.
// Accented words are listed in UTF-8 and, where people write them so, also
// without their accents.
const std::vector<std::vector<std::string>>& phrases() {
    // Built once, on the first call, and not changed afterwards; refers_to_others keeps views and
    // pointers into this list, so it has to stay that way.
    static const std::vector<std::vector<std::string>> list = [] {
        const char* const texts[] = {
            // English
            "above",
            "both",
            "neither",
            "none",
            "all of these",
            "all of them",
            "all of the",
            "all are correct",
            "all are true",
            "all answers",
            "previous",
            "preceding",
            "foregoing",
            // Spanish
            "anteriores",
            "anterior",
            "ambas",
            "ambos",
            "ninguna",
            "ninguno",
            "todas son",
            "todos son",
            "todas las opciones",
            "todas las respuestas",
            "todas correctas",
            "todas ellas",
            "todos ellos",
            // Portuguese
            "nenhuma",
            "nenhum",
            "acima",
            "todas as alternativas",
            "todas as opções",
            "todas as opcoes",
            "todas as respostas",
            "todas estão",
            "todas estao",
            "todas são",
            "todas sao",
            // French
            "dessus",
            "aucune",
            "aucun",
            "les deux",
            "toutes les réponses",
            "toutes les reponses",
            "toutes ces réponses",
            "toutes ces reponses",
            "toutes sont",
            "tous sont",
            "précédentes",
            "precedentes",
            "précédents",
            "precedents",
            // German
            "oben",
            "obigen",
            "genannten",
            "vorherigen",
            "vorigen",
            "beide",
            "beiden",
            "keine der",
            "keine davon",
            "keine antwort",
            "keine dieser",
            "alle antworten",
            "alle sind",
            "alle der",
            "alle dieser",
            // Italian
            "precedenti",
            "sopra",
            "nessuna",
            "nessuno",
            "entrambe",
            "entrambi",
            "tutte le risposte",
            "tutte corrette",
            "tutte vere",
            "tutte queste",
            "tutti questi",
        };
        std::vector<std::vector<std::string>> out;
        for (const char* t : texts) {
            std::vector<std::string> phrase;
            // The phrases go through the same splitting and folding as the options' texts, so the
            // two can be compared word by word. An entry without any word would give an empty
            // phrase, on which the front() in refers_to_others is undefined.
            for (Word& w : words_of(t)) phrase.push_back(std::move(w.text));
            out.push_back(std::move(phrase));
        }
        return out;
    }();
    return list;
}

// ---- Seeds and draws ------------------------------------------------------

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A seed from the system's random source, or from the clock where it has
// none (std::random_device may throw then).
std::uint64_t drawn_seed() {
    try {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        return splitmix64(static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    }
}

// The forms' files are output targets (walk/output_file.h).
using Target = OutputTarget;

}  // namespace

FormFiles form_file_names(const std::string& output, int forms, std::string_view key_suffix) {
    const std::string stem(dbf_stem(output));
    const std::string extension(dbf_extension(output));
    FormFiles files;
    for (int f = 0; f < forms; ++f)
        files.forms.push_back(stem + "-" + static_cast<char>('A' + f) + extension);
    files.key = stem + "-key.csv";
    if (!key_suffix.empty()) files.format_key = stem + std::string(key_suffix);
    return files;
}

// Depends on nothing but the seed and the form's index, so asking for more forms leaves the draws
// of the earlier ones as they were.
std::uint64_t form_seed(std::uint64_t seed, int form) {
    return splitmix64(seed + static_cast<std::uint64_t>(form + 1) * 0x9E3779B97F4A7C15ULL);
}

// Returns a value from 0 to bound - 1, each equally likely; bound must not be 0. Draws below the
// threshold are thrown away, so that the count of those left is a multiple of bound. For bound 3
// the threshold is 1: only x = 0 is drawn again, and the other 2^64 - 1 values fall evenly on 0, 1
// and 2.
std::uint64_t draw_below(std::mt19937_64& engine, std::uint64_t bound) {
    // 2^64 mod bound, computed in 64 bits.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t x = engine();
        if (x >= threshold) return x % bound;
    }
}

// A Fisher-Yates shuffle from the end: the value at i - 1 is swapped with one at or before it,
// itself included, which makes every order equally likely. With no value or just one, nothing is
// taken from the engine. It avoids std::shuffle, whose use of the engine differs between standard
// libraries, so a seed would not give the same forms everywhere.
void shuffle_values(std::uint32_t* values, std::size_t count, std::mt19937_64& engine) {
    for (std::size_t i = count; i > 1; --i) {
        const auto j = static_cast<std::size_t>(draw_below(engine, i));
        std::swap(values[i - 1], values[j]);
    }
}

namespace {

// Returns a mask with bit 0 for a up to bit 4 for e. A letter counts when a bracket touches it, an
// option word stands before it, or another letter follows directly or after a connector. "Option
// b" gives 2, "a, b" gives 3, and the lone "a" of "a dog" gives 0.
unsigned named_letters(std::string_view text, const std::vector<Word>& words) {
    std::vector<bool> joined(words.size(), false);  // a connector between two letters
    unsigned mask = 0;
    const auto name = [&](const Word& w) { mask |= 1u << (w.text[0] - 'a'); };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& w = words[i];
        if (joined[i] || !is_letter(w)) continue;
        if ((w.end < text.size() && text[w.end] == ')') ||
            (w.begin > 0 && text[w.begin - 1] == '('))
            name(w);
        if (i > 0 && option_words().count(words[i - 1].text) != 0) name(w);
        // A connector first: in "a e b" the e joins, it is not a letter.
        if (i + 2 < words.size() && connectors().count(words[i + 1].text) != 0 &&
            is_letter(words[i + 2])) {
            // In "a e b" this makes the loop pass over the e, so the mask is 3 (a and b); without
            // the mark, e followed by b would count as a pair and add 16.
            joined[i + 1] = true;
            name(w);
            name(words[i + 2]);
        } else if (i + 1 < words.size() && is_letter(words[i + 1])) {
            name(w);
            name(words[i + 1]);
        }
    }
    return mask;
}

// Looks for any of the phrases as consecutive whole words, anywhere in the text. "All of the
// above" matches, while "all metals" does not, since "all" begins longer phrases but is none
// itself.
bool refers_to_others(const std::vector<Word>& words) {
    // The phrases by their first word: one look-up per word of the text.
    static const std::unordered_multimap<std::string_view, const std::vector<std::string>*>
        by_first = [] {
            // A multimap, because several phrases share a first word, as "all of these" and "all
            // answers" do. Its keys are views into the strings of phrases(), which outlive them.
            std::unordered_multimap<std::string_view, const std::vector<std::string>*> map;
            for (const std::vector<std::string>& phrase : phrases())
                map.emplace(phrase.front(), &phrase);
            return map;
        }();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto [first, last] = by_first.equal_range(words[i].text);
        for (auto it = first; it != last; ++it) {
            const std::vector<std::string>& phrase = *it->second;
            if (i + phrase.size() > words.size()) continue;
            // The look-up has already matched the first word, so the comparison starts at the
            // second; a phrase of one word is found at once.
            std::size_t k = 1;
            while (k < phrase.size() && words[i + k].text == phrase[k]) ++k;
            if (k == phrase.size()) return true;
        }
    }
    return false;
}

// What each option's text says of the others: the letters it names, and
// whether it speaks of them as a whole. The words are taken once.
struct OptionRefs {
    // Bits are positions in the source item, before empty options are left out; places_of turns
    // them into places.
    unsigned named = 0;
    bool others = false;
};

// An empty option keeps the defaults, naming nothing. problem_with and pins_with both work from
// this one result, so the first pass splits the texts of an item only once.
std::array<OptionRefs, kOptions> refs_of(const Item& item) {
    std::vector<Word> words;
    std::array<OptionRefs, kOptions> refs{};
    for (std::size_t i = 0; i < kOptions; ++i) {
        if (item.options[i].empty()) continue;
        words_of(item.options[i], words);
        refs[i].named = named_letters(item.options[i], words);
        refs[i].others = refers_to_others(words);
    }
    return refs;
}

// The place of each option present once the empty ones are left out, or -1.
std::array<int, kOptions> places_of(const Item& item) {
    // With b and e empty the places are 0, -1, 1, 2, -1: c moves up to b's letter and d to c's.
    std::array<int, kOptions> place{};
    int next = 0;
    for (std::size_t i = 0; i < kOptions; ++i) place[i] = item.options[i].empty() ? -1 : next++;
    return place;
}

// Returns the reason why an item can't go into the forms, or an empty string. The answer is
// checked first, since answer_position has to give a valid index before the option it names can be
// looked at.
std::string problem_with(const Item& item, const std::array<OptionRefs, kOptions>& refs) {
    if (item.answer == 0 || item.answer == ' ')
        return "it has no answer letter, so no key can follow it.";
    const int position = answer_position(item.answer);
    if (position < 0)
        return "the answer " + shown_byte(item.answer) +
               " is not an option letter, so no key can follow it.";
    if (item.options[static_cast<std::size_t>(position)].empty())
        return "the answer " + shown_byte(item.answer) +
               " names an empty option, so no key can follow it.";
    const std::array<int, kOptions> place = places_of(item);
    for (std::size_t i = 0; i < kOptions; ++i) {
        if (place[i] < 0) continue;
        // An option's own letter is masked out; only references to other options count here. With
        // b empty, "a and c" in option d is refused, because c would be printed as b, while
        // "option a" in the same place is accepted, since a keeps its letter.
        const unsigned named = refs[i].named & ~(1u << i);
        for (std::size_t j = 0; j < kOptions; ++j)
            if ((named & (1u << j)) != 0 && place[j] >= 0 && place[j] != static_cast<int>(j))
                return std::string("option ") + static_cast<char>('a' + i) + " names option " +
                       static_cast<char>('a' + j) +
                       ", whose letter changes once the empty options are left out.";
    }
    return {};
}

// The mask counts places after the empty options are left out, as arrange_options expects, not
// source positions. With five options and "a and b" as the last, bits 4, 0 and 1 are set, which
// makes 19, and only c and d are free to change places.
unsigned pins_with(const Item& item, const std::array<OptionRefs, kOptions>& refs) {
    const std::array<int, kOptions> place = places_of(item);
    unsigned pinned = 0;
    for (std::size_t i = 0; i < kOptions; ++i) {
        if (place[i] < 0) continue;
        const unsigned named = refs[i].named;
        if (named != 0 || refs[i].others) pinned |= 1u << place[i];
        // An option named by its letter stays where the letter says it is.
        for (std::size_t j = 0; j < kOptions; ++j)
            if ((named & (1u << j)) != 0 && place[j] >= 0) pinned |= 1u << place[j];
    }
    return pinned;
}

}  // namespace

unsigned named_letters(std::string_view text) {
    return named_letters(text, words_of(text));
}

bool refers_to_others(std::string_view text) {
    return refers_to_others(words_of(text));
}

std::string forms_problem(const Item& item) {
    return problem_with(item, refs_of(item));
}

// The result goes to arrange_options as its pinned argument and holds for the same item only,
// since the places depend on which options are empty.
unsigned pinned_places(const Item& item) {
    return pins_with(item, refs_of(item));
}

// Fills form_item with the options closed up to the front and, with shuffle, the unpinned ones
// moved among the unpinned places. The two items must be different objects, because options of the
// source are still read after the first ones of form_item are written. sources, if given, receives
// the source position for each filled place; the entries behind them are left as they were.
void arrange_options(const Item& source, unsigned pinned, bool shuffle, std::mt19937_64& engine,
                     Item& form_item, std::array<std::uint8_t, kOptions>* sources) {
    std::array<std::uint32_t, kOptions> from{};  // source option of each place
    std::size_t count = 0;
    for (std::size_t i = 0; i < kOptions; ++i)
        if (!source.options[i].empty()) from[count++] = static_cast<std::uint32_t>(i);
    if (shuffle) {
        // Free places and the options standing in them are gathered in parallel, and only the
        // options are shuffled. With places 0 and 2 pinned out of four, the options of places 1
        // and 3 either stay or swap.
        std::array<std::uint32_t, kOptions> free_places{};
        std::array<std::uint32_t, kOptions> moving{};
        std::size_t free_count = 0;
        for (std::size_t p = 0; p < count; ++p)
            if ((pinned & (1u << p)) == 0) {
                free_places[free_count] = static_cast<std::uint32_t>(p);
                moving[free_count++] = from[p];
            }
        shuffle_values(moving.data(), free_count, engine);
        for (std::size_t k = 0; k < free_count; ++k) from[free_places[k]] = moving[k];
    }
    form_item.number = source.number;
    form_item.record = source.record;
    form_item.mark = source.mark;
    form_item.stem = source.stem;
    const char letter = source.answer >= 'A' && source.answer <= 'Z'
                            ? static_cast<char>(source.answer - 'A' + 'a')
                            : source.answer;
    // The answer follows its option to the new place. With b empty, no shuffle and the answer C,
    // the source position 2 lands in place 1 and the new answer is b. It stays 0 if the letter
    // names no option that was placed.
    form_item.answer = 0;
    for (std::size_t p = 0; p < kOptions; ++p) {
        if (p >= count) {
            form_item.options[p].clear();
            continue;
        }
        form_item.options[p] = source.options[from[p]];
        if (sources != nullptr) (*sources)[p] = static_cast<std::uint8_t>(from[p]);
        if (letter == static_cast<char>('a' + from[p]))
            form_item.answer = static_cast<char>('a' + p);
    }
}

// Works in stages: check and open all targets, walk the bank once to choose the items, then write
// the forms one after another and finish the keys. Any failure returns at once, with the reason
// and the file or record in the result.
FormsRun write_forms(Bank& bank, const FormsSettings& settings, const std::string& output_name) {
    FormsRun run;
    const auto fail = [&run](FormsRun::Failure failure, const std::string& file, int error = 0) {
        run.failure = failure;
        run.file = file;
        run.error = error;
        return run;
    };
    const Format& format = format_of(settings.format);
    const FormsKey* const format_key = format.forms_key;
    const FormFiles files = form_file_names(output_name, settings.forms,
                                            format_key != nullptr ? format_key->suffix : "");
    const std::size_t form_count = files.forms.size();
    // The order is fixed: the forms, then the CSV key at form_count, then the format's own key if
    // it has one. The code below finds the keys by these positions.
    std::vector<Target> targets;
    targets.resize(form_count + (format_key != nullptr ? 2 : 1));
    for (std::size_t f = 0; f < form_count; ++f) targets[f].name = files.forms[f];
    targets[form_count].name = files.key;
    if (format_key != nullptr) targets.back().name = files.format_key;
    // All names are compared with the bank's files before the first one is opened for writing.
    for (const Target& t : targets)
        if (is_input_file(bank, t.name)) return fail(FormsRun::output_is_input, t.name);
    for (Target& t : targets)
        if (!open_target(t)) {
            // Saved first, since the clean-up may make calls that overwrite errno.
            const int error = errno;
            abandon_targets(targets);
            return fail(FormsRun::cannot_open, t.name, error);
        }
    // Two names that are one file (a hard link, say) would write over each other.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        struct stat a {};
        // Only regular files are compared, so a device such as /dev/null may stand behind two
        // names. Device and inode number together identify a file, whatever it is called.
        if (::fstat(targets[i].fd, &a) != 0 || !S_ISREG(a.st_mode)) continue;
        for (std::size_t j = i + 1; j < targets.size(); ++j) {
            struct stat b {};
            if (::fstat(targets[j].fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
                abandon_targets(targets);
                run.other_file = targets[j].name;
                return fail(FormsRun::same_file, targets[i].name);
            }
        }
    }

    // The seed in use is reported whether it was given or drawn, so that a run with a drawn seed
    // can be repeated by passing that seed.
    run.seed_drawn = !settings.seed;
    const std::uint64_t seed = run.seed_drawn ? drawn_seed() : *settings.seed;
    run.seed = seed;
    // Either value of the setting switches off the other kind of move; anything else moves both.
    const bool move_questions = settings.shuffle != ShuffleWhat::options;
    const bool move_options = settings.shuffle != ShuffleWhat::questions;

    // The first pass keeps of each item only its record number and the
    // places of its pinned options; the texts are read again per form. What
    // a form looks up of an item lies together: in shuffled order each item
    // then costs one cache miss, not one for each array.
    struct Kept {
        std::uint32_t record = 0;
        std::uint32_t number_in_a = 0;
        std::uint8_t pins = 0;
        // Form A's place of each source option, 3 bits an option: the key
        // gives each form's options their letters on form A, so that answers
        // to every form can be scored as form A's.
        std::uint16_t places_in_a = 0;
    };
    std::vector<Kept> kept;
    ItemReader reader(bank, settings.page, settings.map, settings.selection);
    Item item;
    // The visitor for the walk over the bank. An empty Visit goes on to the next record, also
    // after an item was left out; only a failed read stops the walk.
    struct FirstPass {
        const FormsSettings& settings;
        ItemReader& reader;
        Item& item;
        std::vector<Kept>& kept;
        FormsRun& run;

        Visit visit(std::uint32_t n) {
            if (const ItemReader::Pick pick = reader.pick(); pick != ItemReader::selected) {
                if (pick == ItemReader::deleted) ++run.deleted;
                return {};
            }
            item.mark = reader.mark();
            if (const TableStatus read = reader.texts(item); read != DBF_OK)
                return {Visit::failed, read};
            // What no export can take is left out of the text format's forms
            // too, in the exports' words.
            std::string problem = question_problem(item);
            // The first problem found is the one reported, so the general checks come before those
            // that matter only for forms.
            if (problem.empty()) problem = item_problem(item, settings.format);
            const std::array<OptionRefs, kOptions> refs = refs_of(item);
            if (problem.empty()) problem = problem_with(item, refs);
            if (!problem.empty()) {
                // The first item left out also puts an empty line before the notes.
                if (run.left_out++ == 0) run.notes += "\n";
                run.notes += record_line(n, problem);
                return {};
            }
            // Pins are computed only for items that passed problem_with, where a letter naming
            // another option still points at the right place.
            kept.push_back({n, 0, static_cast<std::uint8_t>(pins_with(item, refs)), 0});
            return {};
        }
    } first_pass{settings, reader, item, kept, run};
    if (const WalkEnd end = walk_bank_records(bank, first_pass);
        end.reason == WalkEnd::read_failed) {
        abandon_targets(targets);
        run.failure = FormsRun::read_failed;
        run.record = end.record;
        run.status = end.status;
        return run;
    }
    // Moodle imports no quiz without a question.
    if (kept.empty() && settings.format == OutputFormat::moodle_xml) {
        abandon_targets(targets);
        run.failure = FormsRun::no_item;
        return run;
    }

    for (Target& t : targets) {
        struct stat s {};
        // Old contents are cut off only now, after the checks and the first pass, whose failures
        // have returned by this point. Targets that are not regular files are not truncated.
        if (::fstat(t.fd, &s) == 0 && S_ISREG(s.st_mode) && ::ftruncate(t.fd, 0) != 0)
            t.out.failed = true;
        t.out.stream = ::fdopen(t.fd, "w");
        if (t.out.stream == nullptr) {
            const int error = errno;
            abandon_targets(targets);
            return fail(FormsRun::cannot_open, t.name, error);
        }
    }
    // This reference and own_key point into targets, so the vector must not grow from here on.
    Output& key = targets[form_count].out;
    key.buffer.append("form,item,answer,record,form_a_item,letters\r\n");
    Output* const own_key = format_key != nullptr ? &targets.back().out : nullptr;
    WriteSettings write = settings.write;
    if (own_key != nullptr) format_key->head(write, own_key->buffer);

    const std::size_t count = kept.size();
    std::vector<std::uint32_t> order(count);
    WriteStats stats;
    Item form_item;
    for (int f = 0; f < settings.forms; ++f) {
        const char letter = static_cast<char>('A' + f);
        write.form = letter;
        // Counts start afresh with each form, as every form holds the same items and a running sum
        // would count them once per form.
        stats = {};
        if (own_key != nullptr) format_key->form_head(write, letter, own_key->buffer);
        std::mt19937_64 engine(form_seed(seed, f));
        // Starting from the bank's order, not from the previous form's, makes a form depend on its
        // own engine alone.
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
        // The question order is drawn before any option moves, from the same engine. Changing this
        // sequence would give other forms for the same seed.
        if (move_questions) shuffle_values(order.data(), count, engine);
        if (f == 0)
            for (std::size_t p = 0; p < count; ++p)
                kept[order[p]].number_in_a = static_cast<std::uint32_t>(p + 1);
        Output& out = targets[static_cast<std::size_t>(f)].out;
        out.buffer.reserve(kOutputBlock + 4096);
        write_head(settings.format, write, out.buffer);
        for (std::size_t p = 0; p < count; ++p) {
            Kept& k = kept[order[p]];
#if defined(__GNUC__)
            // The entry a few items on is fetched while this one is read.
            if (p + 8 < count) __builtin_prefetch(&kept[order[p + 8]]);
#endif
            const std::uint32_t n = k.record;
            TableStatus read = bank.go(n);
            if (read == DBF_OK) read = reader.texts(item);
            if (read != DBF_OK) {
                for (Target& t : targets)
                    if (t.out.stream != nullptr) t.out.finish();
                run.failure = FormsRun::read_failed;
                run.record = n;
                run.status = read;
                return run;
            }
            item.mark = reader.mark();
            // The number is the item's place in this form, counted from 1, while the record keeps
            // pointing at the bank. arrange_options copies both into form_item.
            item.number = static_cast<std::int32_t>(p + 1);
            item.record = n;
            std::array<std::uint8_t, kOptions> sources{};
            arrange_options(item, k.pins, move_options, engine, form_item, &sources);
            // arrange_options leaves no gaps, so the first empty option ends the list, and sources
            // is filled for exactly these places.
            std::size_t options = 0;
            while (options < kOptions && !form_item.options[options].empty()) ++options;
            // Form A's place q goes into the three bits of its source option. If A shows c, a, b,
            // sources is 2, 0, 1 and the value is 0<<6 | 1<<0 | 2<<3 = 17. The highest shift is
            // 12, so five options take 15 bits.
            if (f == 0)
                for (std::size_t q = 0; q < options; ++q)
                    k.places_in_a =
                        static_cast<std::uint16_t>(k.places_in_a | (q << (3 * sources[q])));
            format.item(form_item, write, stats, out.buffer);
            out.maybe_drain();
            if (own_key != nullptr) {
                format_key->row({letter, p + 1, form_item.answer, n, k.number_in_a},
                                own_key->buffer);
                own_key->maybe_drain();
            }
            key.buffer.push_back(letter);
            key.buffer.push_back(',');
            append_number(key.buffer, p + 1);
            key.buffer.push_back(',');
            // This is a letter and not 0, because the first pass kept only items whose answer
            // names an option that is there.
            key.buffer.push_back(form_item.answer);
            key.buffer.push_back(',');
            append_number(key.buffer, n);
            key.buffer.push_back(',');
            append_number(key.buffer, k.number_in_a);
            key.buffer.push_back(',');
            // For each option of this form, in order, the letter it has on form A. With the value
            // 17 and a form that shows a, b, c in source order, the column reads "bca"; on form
            // A's own rows it is the plain "abc".
            for (std::size_t q = 0; q < options; ++q)
                key.buffer.push_back(
                    static_cast<char>('a' + ((k.places_in_a >> (3 * sources[q])) & 7)));
            key.buffer.append("\r\n");
            key.maybe_drain();
        }
        write_tail(settings.format, write, stats, out.buffer);
        // Form A's counts stand for the run. The clearing comes after write_tail, which still gets
        // what the writer kept of the items.
        if (f == 0) {
            run.stats = stats;
            run.stats.kept.clear();
        }
        if (own_key != nullptr) format_key->form_tail(write, own_key->buffer);
        // Each form is closed when it is complete: its block goes back too.
        const bool form_written = out.finish();
        std::string().swap(out.buffer);
        if (!form_written) {
            const int error = errno;
            for (Target& t : targets)
                if (t.out.stream != nullptr) t.out.finish();
            return fail(FormsRun::cannot_write, targets[static_cast<std::size_t>(f)].name, error);
        }
    }
    if (!key.finish()) return fail(FormsRun::cannot_write, files.key, errno);
    if (own_key != nullptr) {
        format_key->tail(write, own_key->buffer);
        if (!own_key->finish()) return fail(FormsRun::cannot_write, files.format_key, errno);
    }
    // Reached only when every file was finished without error, so the item count and the list of
    // files describe a complete set.
    run.items = count;
    for (const Target& t : targets) run.files.push_back(t.name);
    return run;
}
