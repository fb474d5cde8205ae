// The pieces of --forms that decide what a form holds: file names, the
// shuffle and the rule that keeps options referring to others in place.
#include "forms/forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The letter goes before the last dot of the file name: a.b.c gives a.b-B.c. A dot in a directory,
// as in out.d/test, or at the start of the name, as in .txt, starts no extension, so the letter
// goes at the end. The key ends in .csv whatever the extension of the output.
TEST(FormFiles, LetterGoesBeforeTheExtensionOfTheFileName) {
    const struct {
        std::string output;
        std::string form_b;
        std::string key;
    } cases[] = {
        {"test.txt", "test-B.txt", "test-key.csv"},
        {"test", "test-B", "test-key.csv"},
        {"out.d/test", "out.d/test-B", "out.d/test-key.csv"},
        {"out.d/test.gift", "out.d/test-B.gift", "out.d/test-key.csv"},
        {"a.b.c", "a.b-B.c", "a.b-key.csv"},
        {".txt", ".txt-B", ".txt-key.csv"},
        {"dir/.hidden", "dir/.hidden-B", "dir/.hidden-key.csv"},
        {"./test", "./test-B", "./test-key.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const FormFiles files = form_file_names(c.output, 3);
        // Stops the test before forms[1] is read from a list that is too short.
        ASSERT_EQ(files.forms.size(), 3u);
        EXPECT_EQ(files.forms[1], c.form_b);
        EXPECT_EQ(files.key, c.key);
    }
    EXPECT_EQ(form_file_names("t.txt", 26).forms.back(), "t-Z.txt");
}

// A Fisher-Yates that draws from the wrong range (all places, or only the
// places before the current one) makes some orders more likely or never.
TEST(FormShuffle, EveryOrderOfThreeIsEquallyLikely) {
    // The fixed seed makes the counts the same on each run, so this test cannot fail by chance.
    std::mt19937_64 engine(form_seed(7, 0));
    std::map<std::vector<std::uint32_t>, int> seen;
    constexpr int kRuns = 60000;
    for (int run = 0; run < kRuns; ++run) {
        // Each run starts from the same order while the engine carries on, so the counts show the
        // shuffle alone.
        std::vector<std::uint32_t> v = {0, 1, 2};
        shuffle_values(v.data(), v.size(), engine);
        ++seen[v];
    }
    // An order that never came up has no entry in the map, so the loop below would not notice it;
    // 3! = 6 orders must be there.
    ASSERT_EQ(seen.size(), 6u);
    // Each order is expected 10000 times, give or take 500. Chance alone strays by about 91 (one
    // standard deviation), while drawing from all three places at each step spreads 27 outcomes
    // over 6 orders, which gives about 8889 or 11111 and fails.
    for (const auto& [order, count] : seen) EXPECT_NEAR(count, kRuns / 6, kRuns / 6 / 20);
}

TEST(FormShuffle, BoundedDrawsStayInRange) {
    std::mt19937_64 engine(1);
    // The bounds run from 1, where only 0 is allowed, to just over half the 64-bit range and its
    // largest value, where arithmetic that overflows would show.
    for (std::uint64_t bound : {1ULL, 2ULL, 3ULL, 5ULL, 33000ULL, (1ULL << 63) + 1, ~0ULL})
        for (int i = 0; i < 1000; ++i) EXPECT_LT(draw_below(engine, bound), bound);
}

TEST(FormShuffle, EachFormHasItsOwnStream) {
    EXPECT_NE(form_seed(0, 0), form_seed(0, 1));
    // A seed that merely added its two arguments would give both calls the same stream.
    EXPECT_NE(form_seed(0, 1), form_seed(1, 0));
    EXPECT_EQ(form_seed(12345, 3), form_seed(12345, 3));
}

// Options fill the places from a) on, and an empty string leaves a gap. The size is not checked
// against the array, so pass at most five.
Item item_of(std::vector<std::string> options, char answer = 'a') {
    Item item;
    item.stem = "stem";
    for (std::size_t i = 0; i < options.size(); ++i) item.options[i] = options[i];
    item.answer = answer;
    return item;
}

// The places that keep their option, as letters of the form (gaps closed).
std::string pinned(const Item& item) {
    // Bit 0 stands for a), so a mask of binary 1011 reads "abd".
    const unsigned mask = pinned_places(item);
    std::string letters;
    for (int p = 0; p < 5; ++p)
        if ((mask & (1u << p)) != 0) letters.push_back(static_cast<char>('a' + p));
    return letters;
}

// An option that refers to others is pinned together with the options it names: "Both a and b" at
// d) gives "abd". A letter that is merely an article, a preposition or part of a name, as in "a
// mammal", "ir a casa" or "Vitamin A", pins nothing.
TEST(FormPinning, OptionsThatReferToOthersKeepTheirPlace) {
    const struct {
        const char* language;
        std::vector<std::string> options;
        std::string pinned;
    } cases[] = {
        {"en", {"red", "green", "blue", "All of the above"}, "d"},
        {"en", {"red", "green", "blue", "none of the above."}, "d"},
        {"en", {"2", "4", "6", "Both a and b"}, "abd"},
        {"en", {"2", "4", "6", "a and c", "b, c and d"}, "abcde"},
        {"en", {"2", "4", "Answer (b) is wrong", "8"}, "bc"},
        {"en", {"2", "4", "see option a", "8"}, "ac"},
        {"en", {"a mammal", "a bird", "a fish", "a reptile"}, ""},
        {"en", {"Vitamin A", "Vitamin C", "iron", "zinc"}, ""},
        {"en", {"Neither", "bread", "milk"}, "a"},
        {"es", {"rojo", "verde", "Todas las anteriores"}, "c"},
        {"es", {"rojo", "verde", "azul", "Ninguna de las anteriores"}, "d"},
        {"es", {"2", "4", "6", "a y b"}, "abd"},
        {"es", {"ir a casa", "volver", "subir"}, ""},
        {"fr", {"rouge", "vert", "Toutes les réponses ci-dessus"}, "c"},
        {"fr", {"rouge", "vert", "Aucune de ces réponses"}, "c"},
        {"fr", {"rouge", "vert", "a et b", "bleu"}, "abc"},
        {"fr", {"rouge", "vert", "Les deux"}, "c"},
        {"de", {"rot", "grün", "Alle oben genannten"}, "c"},
        {"de", {"rot", "grün", "blau", "Keine der genannten Antworten"}, "d"},
        {"de", {"rot", "grün", "A und B", "blau"}, "abc"},
        {"pt", {"vermelho", "verde", "Todas as alternativas estão corretas"}, "c"},
        {"pt", {"vermelho", "verde", "azul", "Nenhuma das anteriores"}, "d"},
        {"pt", {"vermelho", "verde", "azul", "a e c"}, "acd"},
        {"it", {"rosso", "verde", "Tutte le precedenti"}, "c"},
        {"it", {"rosso", "verde", "blu", "Nessuna delle risposte precedenti"}, "d"},
        {"it", {"rosso", "verde", "blu", "b e c"}, "bcd"},
        // An empty option is left out first: the places are those of the form.
        {"en", {"red", "", "blue", "All of the above"}, "c"},
        // Only its own letter: nothing else to keep.
        {"en", {"(a) is right", "red", "blue"}, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.options.back());
        // The language only labels a failure; pinned_places gets the item alone, so the phrases of
        // one language must not pin ordinary options of another.
        EXPECT_EQ(pinned(item_of(c.options)), c.pinned);
    }
}

// An empty result of forms_problem means that the item can be used; otherwise it holds text.
TEST(FormPinning, LettersThatAnEmptyOptionWouldShiftAreRefused) {
    // d) names c), which becomes b) once b) is left out.
    EXPECT_NE(forms_problem(item_of({"2", "", "6", "a and c"})), "");
    // Letters before the gap do not move.
    EXPECT_EQ(forms_problem(item_of({"2", "4", "", "a and b"})), "");
    // Closing the gap at d) moves "8" from e) to d), but no option names it.
    EXPECT_EQ(forms_problem(item_of({"2", "4", "a and b", "", "8"})), "");
}

// The answer may be in either case, but must be the letter of an option that is not empty: c) is a
// place without text here, and f) lies past the last place.
TEST(FormItems, AnswersMustBeAnOptionThere) {
    EXPECT_EQ(forms_problem(item_of({"x", "y"}, 'b')), "");
    EXPECT_EQ(forms_problem(item_of({"x", "y"}, 'B')), "");
    EXPECT_NE(forms_problem(item_of({"x", "y"}, 'c')), "");
    EXPECT_NE(forms_problem(item_of({"x", "y"}, 'f')), "");
    EXPECT_NE(forms_problem(item_of({"x", "y"}, '1')), "");
    EXPECT_NE(forms_problem(item_of({"x", "y"}, 0)), "");
    EXPECT_NE(forms_problem(item_of({"x", "", "z"}, 'b')), "");
}

TEST(FormItems, OptionsCloseUpAndTheAnswerFollowsItsOption) {
    // Closing the gaps moves b), d) and e) to a), b) and c). The answer D, "two", thus starts as
    // b), and the pinned last option stays at c).
    const Item source = item_of({"", "one", "", "two", "All of the above"}, 'D');
    std::mt19937_64 engine(3);
    std::map<std::string, int> firsts;
    for (int run = 0; run < 200; ++run) {
        Item form;
        arrange_options(source, pinned_places(source), true, engine, form);
        EXPECT_EQ(form.options[2], "All of the above");
        EXPECT_EQ(form.options[3], "");
        EXPECT_EQ(form.options[4], "");
        // Guards the index below: an answer left as 'D' would give a negative number, which
        // becomes a huge one as size_t.
        ASSERT_TRUE(form.answer == 'a' || form.answer == 'b');
        EXPECT_EQ(form.options[static_cast<std::size_t>(form.answer - 'a')], "two");
        ++firsts[form.options[0]];
    }
    EXPECT_EQ(firsts.size(), 2u);  // both free options come first sometimes

    Item kept;
    // With the shuffle off, gaps still close and the answer is still rewritten, from 'D' to 'b'.
    arrange_options(source, pinned_places(source), false, engine, kept);
    EXPECT_EQ(kept.options[0], "one");
    EXPECT_EQ(kept.options[1], "two");
    EXPECT_EQ(kept.answer, 'b');
}

}  // namespace
