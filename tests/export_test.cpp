// The export writers and the item checks. Every file is read back by an
// independent reader (see export_support.h); the checks are a table of cases.
#include <gtest/gtest.h>

#include "formats/export_text.h"
#include "formats/export_writers.h"
#include "formats/item_check.h"
#include "tests/export_support.h"

namespace {

using exports::name_of;

using exports::make_item;
using test_support::TempDir;

const OutputFormat kExports[] = {OutputFormat::gift, OutputFormat::moodle_xml, OutputFormat::aiken,
                                 OutputFormat::csv, OutputFormat::html};

Item good() {
    return make_item(1, 7, "What is two and two?", {"three", "four", "", "", ""}, 'b');
}

TEST(ItemCheck, TellsWhyAnItemCannotBeAQuestion) {
    struct Case {
        Item item;
        std::string problem;  // in every export format
    };
    const Case cases[] = {
        {make_item(1, 1, "", {"x", "y", "", "", ""}, 'a'), "the stem is empty"},
        {make_item(1, 1, "\t \r", {"x", "y", "", "", ""}, 'a'), "the stem is empty"},
        {make_item(1, 1, "Q?", {"", "", "x", "", ""}, 'c'),
         "one option only: a question needs two at least"},
        {make_item(1, 1, "Q?", {"", "", "", "", ""}, 'a'),
         "no options: a question needs two at least"},
        {make_item(1, 1, "Q?", {"x", "\t", "", "", ""}, 'a'),
         "option b) holds only blanks and control characters"},
        {make_item(1, 1, "Q?", {"x", "y", "", "", ""}, 0), "no answer letter"},
        {make_item(1, 1, "Q?", {"x", "y", "", "", ""}, 'f'),
         "the answer letter \"f\" is not one of a to e"},
        {make_item(1, 1, "Q?", {"x", "y", "", "", ""}, ' '), "the answer letter is blank"},
        {make_item(1, 1, "Q?", {"x", "y", "", "", ""}, '\xC3'),
         "the answer letter 0xC3 is not one of a to e"},
        {make_item(1, 1, "Q?", {"x", "y", "", "", ""}, 'C'),
         "the answer letter \"C\" names an empty option"},
    };
    for (const Case& c : cases) {
        for (const OutputFormat f : kExports)
            EXPECT_EQ(item_problem(c.item, f), c.problem) << name_of(f) << ": " << c.item.stem;
        EXPECT_EQ(item_problem(c.item, OutputFormat::text), "");
    }
    for (const OutputFormat f : kExports) EXPECT_EQ(item_problem(good(), f), "") << name_of(f);
    // Both cases of the letter, and the letters of the table's positions.
    EXPECT_EQ(item_problem(make_item(1, 1, "Q?", {"x", "", "", "", "y"}, 'E'), OutputFormat::aiken),
              "");
}

TEST(ItemCheck, FormatRulesOfItsOwn) {
    const std::string kDot =
        "the stem begins with a capital and \".\", which Moodle's Aiken reader takes for an "
        "option";
    struct Case {
        OutputFormat format;
        Item item;
        std::string problem;
    };
    const Case cases[] = {
        {OutputFormat::aiken, make_item(1, 1, "A. Which?", {"x", "y", "", "", ""}, 'a'), kDot},
        {OutputFormat::aiken, make_item(1, 1, " \vB) Which?", {"x", "y", "", "", ""}, 'a'),
         "the stem begins with a capital and \")\", which Moodle's Aiken reader takes for an "
         "option"},
        // The blank after the label is optional to Moodle.
        {OutputFormat::aiken, make_item(1, 1, "U.S. capital?", {"x", "y", "", "", ""}, 'a'), kDot},
        {OutputFormat::aiken, make_item(1, 1, "A.", {"x", "y", "", "", ""}, 'a'), kDot},
        {OutputFormat::aiken, make_item(1, 1, "B)x", {"x", "y", "", "", ""}, 'a'),
         "the stem begins with a capital and \")\", which Moodle's Aiken reader takes for an "
         "option"},
        {OutputFormat::aiken, make_item(1, 1, "ANSWER: A", {"x", "y", "", "", ""}, 'a'),
         "the stem begins with \"ANSWER:\", which Moodle's Aiken reader takes for the answer "
         "line"},
        {OutputFormat::aiken, make_item(1, 1, "?", {"x", "y", "", "", ""}, 'a'),
         "the stem is shorter than the two characters Aiken needs"},
        {OutputFormat::gift, make_item(1, 1, "a &&058; b", {"x", "y", "", "", ""}, 'a'),
         "the stem holds a text GIFT cannot carry (&&0..)"},
        {OutputFormat::gift, make_item(1, 1, "Q?", {"x", "", "y&&010", "", ""}, 'a'),
         "option c) holds a text GIFT cannot carry (&&0..)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(item_problem(c.item, c.format), c.problem) << c.item.stem;
        // The other formats hold these.
        for (const OutputFormat f : kExports)
            if (f != c.format) {
                EXPECT_EQ(item_problem(c.item, f), "") << name_of(f);
            }
    }
    // Lines that only look alike are stems.
    for (const char* stem : {"a. lower case", "AB. two letters", "Answer: A", "ANSWER A", "1. one"})
        EXPECT_EQ(
            item_problem(make_item(1, 1, stem, {"x", "y", "", "", ""}, 'a'), OutputFormat::aiken),
            "")
            << stem;
}

TEST(LetteredOptions, LettersWithoutGapsAndMovesTheAnswer) {
    const Item item = make_item(1, 1, "Q?", {"", "x", "", "y", "z"}, 'D');
    const LetteredOptions l = lettered_options(item);
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.text[0], "x");
    EXPECT_EQ(l.text[2], "z");
    EXPECT_EQ(l.position[1], 3);
    EXPECT_EQ(l.right, 1);
    EXPECT_EQ(lettered_options(make_item(1, 1, "Q?", {"x", "y", "", "", ""}, 'c')).right, -1);
}

// The small item of every format, byte for byte: the samples in the README.
// The scan the writers copy plain runs by: a filter that takes in more bytes
// than the classes treat (tab and the bytes below a bound) must still give
// the first treated byte, wherever it lies against the 16- and 8-byte steps
// and the byte tail.
constexpr export_text::Specials kMarkupAndHigh = export_text::make_specials(
    [] {
        export_text::ByteClasses classes = export_text::byte_classes("&<>\r", 0x80);
        classes[0] = classes[0x1F] = 1;
        return classes;
    }(),
    {.below = 0x20, .high = true, .equal = "&<>"});
constexpr export_text::Specials kBracesAndLineEnds = export_text::make_specials(
    export_text::byte_classes("{}\\\n\r"), {.below = '\r' + 1, .high = false, .equal = "{}\\"});

template <const export_text::Specials& specials>
void expect_first_special_as_a_plain_loop() {
    const auto plain_loop = [](std::string_view text, std::size_t from) {
        while (from < text.size() && specials.classes[static_cast<unsigned char>(text[from])] == 0)
            ++from;
        return from;
    };
    for (int b = 0; b < 256; ++b)
        for (std::size_t size = 1; size <= 40; ++size)
            for (std::size_t at = 0; at < size; ++at) {
                // A tab the filters take in but no class treats, then the byte.
                std::string text(size, 'x');
                if (at > 0) text[at - 1] = '\t';
                text[at] = static_cast<char>(b);
                for (const std::size_t from : {std::size_t{0}, at / 2, at})
                    ASSERT_EQ(export_text::first_special<specials>(text, from),
                              plain_loop(text, from))
                        << "byte " << b << ", size " << size << ", at " << at << ", from " << from;
            }
}

TEST(ExportText, FirstSpecialIsThePlainLoopsAnswer) {
    expect_first_special_as_a_plain_loop<kMarkupAndHigh>();
    expect_first_special_as_a_plain_loop<kBracesAndLineEnds>();
}

TEST(Exports, WriteTheSampleItemExactly) {
    const Item item = make_item(3, 12, "Which gas do plants take in?",
                                {"oxygen", "", "carbon dioxide", "nitrogen", ""}, 'c');
    WriteSettings settings;
    WriteStats stats;
    EXPECT_EQ(exports::write_all(OutputFormat::gift, {item}, settings, stats),
              "::Record 12::[plain]Which gas do plants take in?{\n~oxygen\n=carbon dioxide\n"
              "~nitrogen\n}\n\n");
    EXPECT_EQ(exports::write_all(OutputFormat::aiken, {item}, settings, stats),
              "Which gas do plants take in?\nA. oxygen\nB. carbon dioxide\nC. nitrogen\n"
              "ANSWER: B\n\n");
    // The option's own leading blanks and line ends give way to the one
    // blank after its label.
    const Item padded = make_item(1, 2, "Q?", {"  \t x", "\r\ny", "", "", ""}, 'a');
    EXPECT_EQ(exports::write_all(OutputFormat::aiken, {padded}, settings, stats),
              "Q?\nA. x\nB. y\nANSWER: A\n\n");
    EXPECT_EQ(exports::write_all(OutputFormat::csv, {item}, settings, stats),
              "number,record,stem,a,b,c,d,e,answer\r\n"
              "3,12,Which gas do plants take in?,oxygen,,carbon dioxide,nitrogen,,c\r\n");
    settings.shuffle_answers = true;
    EXPECT_EQ(
        exports::write_all(OutputFormat::moodle_xml, {item}, settings, stats),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n"
        "  <question type=\"multichoice\">\n"
        "    <name><text><![CDATA[Record 12]]></text></name>\n"
        "    <questiontext format=\"plain_text\"><text><![CDATA[Which gas do plants take in?]]>"
        "</text></questiontext>\n"
        "    <answer fraction=\"0\" format=\"plain_text\"><text><![CDATA[oxygen]]></text>"
        "</answer>\n"
        "    <answer fraction=\"100\" format=\"plain_text\"><text><![CDATA[carbon dioxide]]>"
        "</text></answer>\n"
        "    <answer fraction=\"0\" format=\"plain_text\"><text><![CDATA[nitrogen]]></text>"
        "</answer>\n"
        "    <single>true</single>\n    <shuffleanswers>true</shuffleanswers>\n"
        "    <answernumbering>abc</answernumbering>\n  </question>\n</quiz>\n");
    EXPECT_EQ(stats.replaced_controls, 0u);
    EXPECT_EQ(stats.line_breaks, 0u);
}

// The HTML of an item, its answer sheet row and its key row; the page around
// them is proven in a browser (html_browser_test.cpp).
TEST(Exports, HtmlItemSheetRowAndKeyRowExactly) {
    const Item item = make_item(3, 12, "Quel gaz <b>&</b> les plantes prennent-elles ?",
                                {"oxygen", "", "carbon dioxide", "nitrogen:  \x01", ""}, 'C');
    WriteSettings settings;
    settings.key = true;
    WriteStats stats;
    std::string out;
    write_item(OutputFormat::html, item, settings, stats, out);
    EXPECT_EQ(
        out,
        "<div class=\"item\"><p class=\"stem\"><span class=\"n\">3.</span>Quel gaz "
        "&lt;b&gt;&amp;&lt;/b&gt; les plantes prennent-elles<span class=\"nb\"> ?</span></p>\n"
        "<ul class=\"options\">\n"
        "<li><span class=\"l\">a)</span>oxygen</li>\n"
        "<li><span class=\"l\">c)</span>carbon dioxide</li>\n"
        "<li><span class=\"l\">d)</span>nitrogen:  \xEF\xBF\xBD</li>\n"
        "</ul></div>\n");
    EXPECT_EQ(stats.replaced_controls, 1u);
    out.clear();
    write_tail(OutputFormat::html, settings, stats, out);
    EXPECT_NE(out.find("<li><span class=\"q\">3</span><span class=\"o\">a</span>"
                       "<span class=\"o\">c</span><span class=\"o\">d</span></li>\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<tr><td>3</td><td>c</td><td>12</td></tr>\n"), std::string::npos) << out;
    // Without the key switch, no key page.
    settings.key = false;
    out.clear();
    write_tail(OutputFormat::html, settings, stats, out);
    EXPECT_EQ(out.find("<table>"), std::string::npos);
}

// Hostile texts through every writer, each file read back by the readers.
TEST(Exports, HostileTextsReadBackWhole) {
    const std::vector<Item> items = exports::hostile_items();
    for (const Item& item : items)
        for (const OutputFormat f : kExports)
            ASSERT_EQ(item_problem(item, f), "") << name_of(f) << " record " << item.record;
    const TempDir dir;
    for (const bool shuffle : {false, true}) {
        for (const OutputFormat f : kExports) {
            WriteSettings settings;
            settings.shuffle_answers = shuffle;
            settings.key = shuffle;  // html: the key page too
            WriteStats stats;
            const std::filesystem::path file = dir / (std::string("hostile.") + name_of(f));
            test_support::write_file(file, exports::write_all(f, items, settings, stats));
            EXPECT_EQ(exports::check_export(f, file, items, settings, dir.path()), "")
                << name_of(f);
            // The C0 controls but tab and line ends (28), in three texts of record 3;
            // for HTML form feed is allowed, DEL and the C1 controls are not: 60 in
            // the two texts of U+0001..U+00FF, 27 + 1 + 32 in the three others.
            const std::size_t replaced = f == OutputFormat::moodle_xml ? 3u * 28u
                                         : f == OutputFormat::html     ? 2u * 60u + 60u
                                                                       : 0u;
            EXPECT_EQ(stats.replaced_controls, replaced) << name_of(f);
            // CR and LF of record 3's three such texts, and 6000 / 90 pairs in record 12's stem.
            if (f == OutputFormat::gift || f == OutputFormat::aiken)
                EXPECT_GT(stats.line_breaks, 6u);
            else
                EXPECT_EQ(stats.line_breaks, 0u);
        }
    }
}

// Where gift-pegjs and Moodle part: a right answer that holds "->". Moodle
// sees a "~" in the answers and reads a multiple-choice question; gift-pegjs
// takes "=a -> b" for a matching pair and rejects the file. Moodle decides.
TEST(Exports, GiftRightAnswerWithArrowIsMoodlesReading) {
    const std::vector<Item> items = {
        make_item(1, 5, "Which arrow?", {"a -> b", "x", "", "", ""}, 'a')};
    WriteStats stats;
    const std::string gift = exports::write_all(OutputFormat::gift, items, {}, stats);
    EXPECT_EQ(gift, "::Record 5::[plain]Which arrow?{\n=a -> b\n~x\n}\n\n");
    EXPECT_EQ(exports::check_gift_moodle(gift, exports::expected(items, exports::moodle_line)), "");
    const char* dir = std::getenv("QUENDAL_GIFT_PEGJS");
    if (dir == nullptr) GTEST_SKIP() << "QUENDAL_GIFT_PEGJS unset";
    const TempDir tmp;
    test_support::write_file(tmp / "arrow.gift", gift);
    test_support::write_file(
        tmp / "want.json", exports::expected_json(exports::expected(items, exports::moodle_line)));
    EXPECT_NE(
        exports::run_checked("node " + exports::reader("check_gift_pegjs.js") + " " +
                             e2e::quoted(dir) + " " + e2e::quoted((tmp / "arrow.gift").string()) +
                             " " + e2e::quoted((tmp / "want.json").string())),
        "")
        << "gift-pegjs reads this now: pegjs_misreads() can go";
    // The check still runs gift-pegjs on the rest of such a file.
    std::vector<Item> mixed = exports::hostile_items();
    mixed.push_back(items[0]);
    test_support::write_file(tmp / "mixed.gift",
                             exports::write_all(OutputFormat::gift, mixed, {}, stats));
    EXPECT_EQ(exports::check_export(OutputFormat::gift, tmp / "mixed.gift", mixed, {}, tmp.path()),
              "");
}

// The Aiken reader takes a capital and ")" or "." for a choice, blank or no
// blank after it: a stem so begun is a choice before any question.
TEST(MoodleReaders, AikenTakesALabelWithoutItsBlankForAChoice) {
    for (const char* stem : {"U.S. capital?", "B)x", "A.", "C) c"}) {
        std::string problems;
        const auto got =
            exports::moodle_aiken_import(std::string(stem) + "\nA. x\nB. y\nANSWER: A\n", problems);
        EXPECT_TRUE(got.empty()) << stem;
        EXPECT_NE(problems.find("line 1: question not started"), std::string::npos) << stem;
    }
    std::string problems;
    const auto got = exports::moodle_aiken_import("Q?\nA.x\nB)   y\nANSWER: B\n", problems);
    EXPECT_EQ(problems, "");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].answers, (std::vector<std::string>{"x", "y"}));
}

// The reader follows Moodle 5.1's parser: character data of blanks alone
// between two references or before a non-ASCII character is dropped, a
// CDATA section is kept whole, and the text is trimmed. Escaped texts lose
// their blanks there; the same texts as CDATA do not.
TEST(MoodleReaders, XmlReadsTextsAsMoodle51) {
    const struct {
        std::string written;  // inside <text>
        std::string read;
    } cases[] = {
        {"&lt;b&gt; &lt;i&gt;", "<b><i>"},
        {"Sucre &amp; \xC3\xA9pices", "Sucre &\xC3\xA9pices"},
        {"x &#13;&#10; y", "x  y"},
        {"\xC3\xA9 \xC3\xA9", "\xC3\xA9 \xC3\xA9"},
        {"a &amp; b", "a & b"},
        {"<![CDATA[<b> <i>]]>", "<b> <i>"},
        {"<![CDATA[Sucre & \xC3\xA9pices]]>", "Sucre & \xC3\xA9pices"},
        {"<![CDATA[a ]]]]><![CDATA[> b]]>", "a ]]> b"},
        {" <![CDATA[  both ends \t]]>\n", "both ends"},
        {"<![CDATA[ ]]>", ""},
        {"<![CDATA[0]]>", "0"},
    };
    for (const auto& c : cases) {
        const std::string file =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n"
            "<question type=\"multichoice\"><name><text>Record 1</text></name>\n"
            "<questiontext format=\"plain_text\"><text>" +
            c.written + "</text></questiontext></question>\n</quiz>\n";
        std::string errors;
        const auto got = exports::moodle_xml_import(file, errors);
        EXPECT_EQ(errors, "") << c.written;
        ASSERT_EQ(got.size(), 1u) << c.written;
        EXPECT_EQ(got[0].text, c.read) << c.written;
    }
    std::string errors;
    EXPECT_TRUE(exports::moodle_xml_import("<quiz><text>a]]>b</text></quiz>", errors).empty());
    EXPECT_NE(errors, "");
}

// What the old escaped texts lost, and a text of every kind of blank,
// through the writer: Moodle 5.1 reads each as Moodle's own export gives it
// back (its texts in CDATA, trimmed on import, line ends as LF).
TEST(Exports, MoodleXmlTextsComeBackAsMoodlesOwnExport) {
    const std::vector<Item> items = {
        make_item(1, 4, "<b> <i> tags?",
                  {"Sucre & \xC3\xA9pices", "a ]]> b", "]]>", "  both ends \t", "0"}, 'b'),
        make_item(2, 9, "Two\r\nlines\rand \xE2\x82\xAC &amp; \xE2\x82\xAC", {"]]]>>", "x\r\n"},
                  'a'),
    };
    const std::vector<exports::Expected> want = {
        {4, "<b> <i> tags?", {"Sucre & \xC3\xA9pices", "a ]]> b", "]]>", "both ends", "0"}, 1},
        {9, "Two\nlines\nand \xE2\x82\xAC &amp; \xE2\x82\xAC", {"]]]>>", "x"}, 0},
    };
    for (const bool shuffle : {false, true}) {
        WriteSettings settings;
        settings.shuffle_answers = shuffle;
        WriteStats stats;
        const std::string xml =
            exports::write_all(OutputFormat::moodle_xml, items, settings, stats);
        EXPECT_EQ(exports::check_xml_moodle(xml, want, shuffle), "") << xml;
        // Split as Moodle's exporter splits it.
        EXPECT_NE(xml.find("<text><![CDATA[a ]]]]><![CDATA[> b]]></text>"), std::string::npos);
        EXPECT_EQ(xml.find('\r'), std::string::npos);
        EXPECT_EQ(stats.replaced_controls, 0u);
    }
    // The same texts escaped, as before: Moodle 5.1 loses the blanks.
    const std::string escaped =
        "<quiz><question type=\"multichoice\"><name><text>Record 4</text></name>"
        "<questiontext format=\"plain_text\"><text>&lt;b&gt; &lt;i&gt; tags?</text>"
        "</questiontext></question></quiz>";
    std::string errors;
    EXPECT_EQ(exports::moodle_xml_import(escaped, errors).at(0).text, "<b><i> tags?");
}

// --category: the category question (XML) or line (GIFT) first, and both
// Moodle readers find the path to a category of exactly that name under the
// course's top category.
TEST(Exports, CategoryGoesFirstAndNamesTheCategory) {
    const std::vector<Item> items = {good()};
    WriteSettings settings;
    WriteStats stats;
    settings.category = "Biology";
    EXPECT_EQ(exports::write_all(OutputFormat::gift, items, settings, stats),
              "$CATEGORY: $course$/top/Biology\n\n"
              "::Record 7::[plain]What is two and two?{\n~three\n=four\n}\n\n");
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n"
        "  <question type=\"category\">\n"
        "    <category><text><![CDATA[$course$/top/Biology]]></text></category>\n"
        "  </question>\n  <question type=\"multichoice\">\n";
    EXPECT_EQ(
        exports::write_all(OutputFormat::moodle_xml, items, settings, stats).substr(0, head.size()),
        head);
    const TempDir dir;
    for (const char* name : {"Biology", "Cells/Tissues", "/leading", "trailing/", "a//b",
                             "Sucre & \xC3\xA9pices", "x ]]> y", "Chapter 1: {x} ~y =z #w", "0"}) {
        settings.category = name;
        for (const OutputFormat f : {OutputFormat::gift, OutputFormat::moodle_xml}) {
            const std::filesystem::path file = dir / (std::string("category.") + name_of(f));
            test_support::write_file(file, exports::write_all(f, items, settings, stats));
            EXPECT_EQ(exports::check_export(f, file, items, settings, dir.path()), "")
                << name_of(f) << " " << name;
        }
    }
    // The readers tell a category that is not the one asked for.
    settings.category = "Biology";
    const std::string xml = exports::write_all(OutputFormat::moodle_xml, items, settings, stats);
    const std::vector<exports::Expected> want = exports::expected(items, exports::moodle_xml_line);
    EXPECT_NE(exports::check_xml_moodle(xml, want, false, "Chemistry"), "");
    EXPECT_NE(exports::check_xml_moodle(xml, want), "");
    EXPECT_NE(exports::check_gift_moodle("$CATEGORY: $course$/top/a/b\n\n", {}, "a/b"), "");
}

TEST(Exports, GiftPegjsIsRun) {
    if (std::getenv("QUENDAL_GIFT_PEGJS") == nullptr) GTEST_SKIP() << "QUENDAL_GIFT_PEGJS unset";
    // A file it must reject, so that a reader that never ran cannot pass.
    const TempDir dir;
    test_support::write_file(dir / "bad.gift", "::Record 1::[plain]Q{\n=a\n~b\n\n");
    EXPECT_NE(
        exports::check_export(OutputFormat::gift, dir / "bad.gift",
                              {make_item(1, 1, "Q", {"a", "b", "", "", ""}, 'a')}, {}, dir.path()),
        "");
}

}  // namespace

namespace {

// The built program on a table of hostile texts: each export holds exactly
// the valid questions, renumbered, and names the one it leaves out.
TEST(ExportsEndToEnd, EveryFormatOnAHostileTable) {
    // Bytes 0x01..0x7F but the line ends, as a table holds them.
    std::string ascii;
    for (int b = 1; b < 0x80; ++b)
        if (b != '\n' && b != '\r') ascii.push_back(static_cast<char>(b));
    const std::string specials = "{}~=#:\\ \"q\", ]]> </text> -> // %50%";
    const std::vector<e2e::Question> questions = {
        {ascii.substr(0, 120), ascii.substr(0, 60), ascii.substr(60), "", "", "x", "T", "b"},
        {specials, "%50%half", "[html]<b>", "a -> b", "", "", "Y", "C"},
        {"Left out?", "x", "y", "", "", "", "t", "c"},
        {"Not selected", "x", "y", "", "", "", "N", "a"},
        {"A. reads as an Aiken option", "x", "", "y", "", "", "y", "c"},
        {"U.S. capital?", "Washington", "Boston", "", "", "", "T", "a"},
        {"B)x", "x", "y", "", "", "", "T", "b"},
    };
    const TempDir dir;
    test_support::write_file(dir / "q.dbf", e2e::question_table(questions).bytes());
    const auto item_of = [&](std::int32_t number, std::uint32_t record) {
        const e2e::Question& q = questions[record - 1];
        return make_item(number, record, q.stem, {q.a, q.b, q.c, q.d, q.e}, q.answer[0]);
    };
    for (const OutputFormat f : kExports) {
        const std::string out = std::string("out.") + name_of(f);
        const e2e::RunResult r =
            e2e::run_quendal(dir.path(), {std::string("--format=") + name_of(f), "q.dbf", out});
        EXPECT_EQ(r.status, 1) << name_of(f) << r.out;
        EXPECT_NE(r.out.find("Record # 3: the answer letter \"c\" names an empty option\n"),
                  std::string::npos)
            << r.out;
        std::vector<Item> items = {item_of(1, 1), item_of(2, 2)};
        if (f == OutputFormat::aiken) {
            EXPECT_NE(r.out.find("Record # 5: the stem begins with a capital and \".\", which "
                                 "Moodle's Aiken reader takes for an option\n"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("2 items written, 4 left out."), std::string::npos) << r.out;
        } else {
            for (const std::uint32_t record : {5u, 6u, 7u})
                items.push_back(item_of(static_cast<std::int32_t>(items.size() + 1), record));
            EXPECT_NE(r.out.find("5 items written, 1 left out."), std::string::npos) << r.out;
        }
        EXPECT_EQ(exports::check_export(f, dir / out, items, {}, dir.path()), "") << name_of(f);
    }
}

}  // namespace
