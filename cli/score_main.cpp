/*
 * Runs the scoring of answer sheets from the command line: checks the options, hands the work to
 * score_answer_sheets and reports the ScoreRun that comes back. Both option checks come before
 * that call, so a command line that does not fit starts no scoring. A failure recorded in the run
 * ends it with one message; otherwise the notes, the summary, the doubtful items and the list of
 * output files follow in that order on standard output.
 */
#include "cli/score_main.h"

#include <cstdio>
#include <string>

#include "score/scoring.h"

namespace {

// The option of the others given with --score, or nullptr.
const char* other_option(const Options& options) {
    // An option counts as given when it differs from its default, such as forms above 0 or workers
    // of 0 and up. With several given, the first in this order is the one named.
    if (options.check) return "--check";
    if (options.forms > 0) return "--forms";
    if (options.seed) return "--seed";
    if (options.shuffle) return "--shuffle";
    if (!options.encoding.empty()) return "--encoding";
    if (options.format != OutputFormat::text) return "--format";
    if (options.shuffle_answers) return "--shuffle-answers";
    if (options.workers >= 0) return "--workers";
    return nullptr;
}

// Gives six decimals, so 2.5 becomes "2.500000". A text longer than the buffer is cut, not written
// past its end.
std::string figure(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

const char* plural(std::uint64_t n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

}  // namespace

int run_score(const Options& options) {
    if (const char* other = other_option(options)) {
        std::printf(
            "\nOption %s does not go with --score: a run scores answer sheets or writes "
            "items.\n",
            other);
        return 1;
    }
    if (options.arguments.size() != 2) {
        std::fputs(
            "\nOption --score=RESPONSES takes the key and the output after it: quendal "
            "--score=RESPONSES KEY OUTPUT.\n",
            stdout);
        return 1;
    }
    // The size test above guarantees that both elements exist.
    const std::string& key = options.arguments[0];
    const std::string& output = options.arguments[1];
    const ScoreRun run = score_answer_sheets(options.score, key, output);
    // A failure added to ScoreRun needs a case here, as there is no default: without one the run
    // would go on to print its summary and closing message.
    switch (run.failure) {
        case ScoreRun::none:
            break;
        case ScoreRun::bad_key:
            std::printf("\nError reading the key %s: %s.\n", run.file.c_str(), run.problem.c_str());
            return 1;
        case ScoreRun::bad_responses:
            std::printf("\nError reading file %s: %s.\n", run.file.c_str(), run.problem.c_str());
            return 1;
        case ScoreRun::output_is_input:
            std::printf("\nError opening file: Output file %s is an input file.\n",
                        run.file.c_str());
            return 1;
        case ScoreRun::cannot_open:
            std::printf("\nError opening file: Can not open file %s.\n", run.file.c_str());
            return 1;
        case ScoreRun::same_file:
            std::printf("\nError opening file: Output files %s and %s are the same file.\n",
                        run.file.c_str(), run.other_file.c_str());
            return 1;
        case ScoreRun::cannot_write:
            std::printf("\nError writing file: Can not write file %s.\n", run.file.c_str());
            return 1;
    }
    if (!run.notes.empty()) std::printf("\n%s", run.notes.c_str());
    const ScoreSummary& s = run.summary;
    std::printf(
        "\n%llu %s scored, %llu %s not; %zu %s, %zu %s.\n",
        static_cast<unsigned long long>(s.students), plural(s.students, "student", "students"),
        static_cast<unsigned long long>(run.refused), plural(run.refused, "row", "rows"), s.items,
        plural(s.items, "item", "items"), s.forms, plural(s.forms, "form", "forms"));
    if (s.students > 0) {
        std::printf("Scores in points of %zu: mean %s, standard deviation %s, median %s.\n",
                    s.items, figure(s.mean).c_str(), s.sd ? figure(*s.sd).c_str() : "none",
                    figure(s.median).c_str());
        // The reliability and the standard error are tested separately, so the first can be shown
        // with "none" for the second.
        if (s.kr20)
            std::printf(
                "KR-20 reliability %s over %zu items, standard error of measurement %s "
                "points.\n",
                figure(*s.kr20).c_str(), s.kr20_items, s.sem ? figure(*s.sem).c_str() : "none");
        else
            std::fputs(
                "KR-20 reliability: none (it needs two items that some but not all "
                "students got right, and scores that differ).\n",
                stdout);
        if (s.group > 0)
            std::printf("Upper and lower groups: the %llu highest and the %llu lowest scores.\n",
                        static_cast<unsigned long long>(s.group),
                        static_cast<unsigned long long>(s.group));
    }
    // Serves only to put one blank line ahead of the first flagged item.
    std::size_t flagged = 0;
    for (std::size_t i = 0; i < s.figures.size(); ++i) {
        const ItemFigures& f = s.figures[i];
        if (f.flag == 0) continue;
        if (flagged++ == 0) std::fputs("\n", stdout);
        std::printf("Item %zu", i + 1);
        if (f.record != 0) std::printf(" (record %lu)", static_cast<unsigned long>(f.record));
        // Letters index upper_chose from 'a', so 'c' reads entry 2; flag and answer both have to
        // be lower-case letters for this to hold.
        std::printf(
            ": the upper group chose %c more often than the key %c (%llu against %llu): "
            "is the key right?\n",
            f.flag, f.answer,
            static_cast<unsigned long long>(f.upper_chose[static_cast<std::size_t>(f.flag - 'a')]),
            static_cast<unsigned long long>(
                f.upper_chose[static_cast<std::size_t>(f.answer - 'a')]));
    }
    if (s.students == 0) std::fputs("\nNo row could be scored.\n", stdout);
    // Reached even when no student was scored, so the exit status, not this text, tells whether
    // the run succeeded.
    std::fputs("\n\n       ===>   Program is ended.  If successful, output is on", stdout);
    for (const std::string& file : run.files)
        std::printf("  \n              file %s", file.c_str());
    std::fputs("  \n\n", stdout);
    // A refused row makes the status 1 even though the others were scored: 30 students scored and
    // 1 row refused still gives 1.
    return run.refused > 0 || s.students == 0 ? 1 : 0;
}
