// --score held against R: simulated answer sheets from a model whose item
// difficulties are known, on 1 to 26 forms, 5 to 500 items and 10 to 5,000
// students, with every kind of bad row mixed in. R (psych's alpha() for
// KR-20 and the corrected item-total correlations up to 100 items, R's
// covariances beyond, where alpha() is too slow; base R for the rest)
// reads the same answers as form A's letters, straight from the generator,
// so the mapping through the forms is under test too. The figures are
// compared twice: at full precision, from the scoring called in this
// process, to 1e-9; and as quendal writes them, 6 decimals, to 5e-7.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "score/scoring.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Case {
    int forms;
    int items;
    int students;
    unsigned seed;
    bool form_column;  // with one form it may be left out
    bool constant_items;
};

constexpr Case kCases[] = {
    {1, 5, 10, 1, false, false},   {2, 12, 57, 2, true, true},     {4, 40, 800, 3, true, false},
    {26, 100, 260, 4, true, true}, {7, 250, 2000, 5, true, false}, {3, 500, 5000, 6, true, true},
    {1, 60, 1500, 7, true, false},
};

constexpr char kBlankCode = '-';
constexpr char kMultipleCode = '*';

// A test made by the generator: the key of every form, the answer sheets as
// quendal reads them, and the good rows' answers in form A's letters.
struct Simulated {
    std::string key_csv;
    std::string responses;
    std::vector<std::string> choices_in_a;  // per good row: a letter, '-' or '*' per item
    std::string key_in_a;                   // per item
    int bad_rows = 0;
};

Simulated simulate(const Case& c) {
    std::mt19937_64 random(c.seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> normal(0, 1);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::size_t k = static_cast<std::size_t>(c.items);

    // The items: 2 to 5 options, a key, a difficulty; one item whose key is
    // wrong (those who know choose another option), and when asked one item
    // everyone gets right and one no one does.
    std::vector<std::size_t> options(k);
    std::vector<std::size_t> key(k);
    std::vector<std::size_t> known(k);  // what a student who knows chooses
    std::vector<double> difficulty(k);
    for (std::size_t i = 0; i < k; ++i) {
        options[i] = 2 + below(4);
        key[i] = below(options[i]);
        known[i] = key[i];
        difficulty[i] = -2 + 4 * unit(random);
    }
    const std::size_t wrong_key = k / 2;
    known[wrong_key] = (key[wrong_key] + 1) % options[wrong_key];
    difficulty[wrong_key] = -1.5;
    const std::size_t all_right = c.constant_items ? 0 : k;
    const std::size_t none_right = c.constant_items ? k - 1 : k;

    // The forms: A as it is; the others with their own item order and their
    // own letters for each item's options.
    std::vector<std::vector<std::size_t>> order(static_cast<std::size_t>(c.forms));
    // letters[f][i][q]: form A's letter of item i's letter q on form f.
    std::vector<std::vector<std::vector<std::size_t>>> letters(order.size());
    Simulated sim;
    sim.key_csv = "form,item,answer,record,form_a_item,letters\r\n";
    for (std::size_t f = 0; f < order.size(); ++f) {
        order[f].resize(k);
        for (std::size_t i = 0; i < k; ++i) order[f][i] = i;
        letters[f].resize(k);
        for (std::size_t i = 0; i < k; ++i) {
            letters[f][i].resize(options[i]);
            for (std::size_t q = 0; q < options[i]; ++q) letters[f][i][q] = q;
            if (f > 0) std::shuffle(letters[f][i].begin(), letters[f][i].end(), random);
        }
        if (f > 0) std::shuffle(order[f].begin(), order[f].end(), random);
        for (std::size_t p = 0; p < k; ++p) {
            const std::size_t i = order[f][p];
            std::string shown;
            char answer = 0;
            for (std::size_t q = 0; q < options[i]; ++q) {
                shown.push_back(static_cast<char>('a' + letters[f][i][q]));
                if (letters[f][i][q] == key[i]) answer = static_cast<char>('a' + q);
            }
            sim.key_csv += std::string(1, static_cast<char>('A' + f)) + "," +
                           std::to_string(p + 1) + "," + answer + "," + std::to_string(100 + i) +
                           "," + std::to_string(i + 1) + "," + shown + "\r\n";
        }
    }
    for (std::size_t i = 0; i < k; ++i) sim.key_in_a.push_back(static_cast<char>('a' + key[i]));

    std::string& out = sim.responses;
    out = c.form_column ? "id,form" : "id";
    // The items' columns in an order of their own, and a column quendal
    // passes over.
    std::vector<std::size_t> columns(k);
    for (std::size_t p = 0; p < k; ++p) columns[p] = p;
    std::shuffle(columns.begin(), columns.end(), random);
    for (std::size_t p : columns) out += "," + std::to_string(p + 1);
    out += ",comment\r\n";
    std::vector<std::string> ids;
    int kind = 0;
    for (int s = 0; s < c.students; ++s) {
        const double ability = normal(random);
        const std::size_t f = below(order.size());
        std::string in_a(k, kBlankCode);
        std::vector<std::string> cells(k);  // by the form's numbering
        for (std::size_t p = 0; p < k; ++p) {
            const std::size_t i = order[f][p];
            const double u = unit(random);
            std::size_t chosen = options[i];  // none
            std::string cell;
            if (i == all_right) {
                chosen = key[i];
            } else if (i == none_right) {
                chosen = (key[i] + 1 + below(options[i] - 1)) % options[i];
            } else if (u < 0.04) {
                in_a[i] = kBlankCode;
                cell = below(2) == 0 ? "" : " ";
            } else if (u < 0.07) {
                in_a[i] = kMultipleCode;
                const std::size_t a = below(options[i]);
                const std::size_t b = (a + 1 + below(options[i] - 1)) % options[i];
                // "aB", or "a,B" in quotes
                cell = std::string(1, static_cast<char>('a' + a)) + static_cast<char>('A' + b);
                if (below(2) == 0) cell = "\"" + cell.substr(0, 1) + "," + cell.substr(1) + "\"";
            } else {
                const double p_know = 1 / (1 + std::exp(-1.7 * (ability - difficulty[i])));
                chosen = unit(random) < p_know ? known[i] : below(options[i]);
            }
            if (chosen < options[i]) {
                in_a[i] = static_cast<char>('a' + chosen);
                std::size_t q = 0;
                while (letters[f][i][q] != chosen) ++q;
                cell = std::string(1, static_cast<char>((below(4) == 0 ? 'A' : 'a') + q));
            }
            cells[p] = cell;
        }
        const auto row = [&](const std::string& id, const std::string& form,
                             const std::vector<std::string>& answers, const std::string& tail) {
            std::string r = id;
            if (c.form_column) r += "," + form;
            for (std::size_t p : columns) r += "," + answers[p];
            return r + tail + "\r\n";
        };
        const std::string id = "s" + std::to_string(s);
        const std::string form(1, static_cast<char>('A' + f));
        out += row(id, form, cells, ",");
        sim.choices_in_a.push_back(in_a);
        ids.push_back(id);
        // Now and then a row that is not scored, one of each kind in turn.
        if (s % 7 == 3) {
            std::vector<std::string> bad = cells;
            std::string bad_form = form;
            std::string tail = ",";
            std::string bad_id = "x" + std::to_string(s);
            switch (kind++ % 5) {
                case 0:  // a form the key does not have
                    if (!c.form_column) continue;
                    bad_form =
                        c.forms < 26 ? std::string(1, static_cast<char>('A' + c.forms)) : "AA";
                    break;
                case 1:  // an answer too many
                    tail = ",a,";
                    break;
                case 2:  // an answer too few
                    tail = "";
                    break;
                case 3: {  // a letter beyond the item's options
                    std::size_t p = 0;
                    while (p + 1 < k && options[order[f][p]] == 5) ++p;
                    if (options[order[f][p]] == 5) continue;
                    bad[p] = std::string(1, static_cast<char>('a' + options[order[f][p]]));
                    break;
                }
                case 4:  // an id already seen
                    bad_id = ids[below(ids.size())];
                    break;
            }
            out += row(bad_id, bad_form, bad, tail);
            ++sim.bad_rows;
        }
    }
    return sim;
}

// R's figures of one case, by name, in full precision.
using RFigures = std::map<std::string, std::vector<double>>;

constexpr const char* kRScript = R"(
suppressPackageStartupMessages(library(psych))
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
for (k in seq_len(as.integer(args[2]))) {
  lines <- readLines(file.path(dir, sprintf("case%d-choices.txt", k)))
  ch <- do.call(rbind, strsplit(lines, ""))
  key <- strsplit(readLines(file.path(dir, sprintf("case%d-key.txt", k))), "")[[1]]
  x <- (ch == matrix(key, nrow(ch), ncol(ch), byrow = TRUE)) * 1
  n <- nrow(x)
  total <- rowSums(x)
  put <- function(name, v) cat(k, name, sprintf("%.17g", v), "\n")
  put("students", n)
  put("mean", mean(total))
  put("sd", sd(total))
  put("median", median(total))
  p <- colMeans(x)
  put("difficulty", p)
  vary <- which(p > 0 & p < 1)
  # KR-20 and the corrected item-total correlations from the covariances;
  # psych's alpha() gives them too, and does up to 100 items (it takes a
  # minute and a half for 500, whatever the students), where both must agree.
  C <- cov(x[, vary])
  kv <- length(vary)
  kr20 <- kv / (kv - 1) * (1 - sum(diag(C)) / sum(C))
  r <- rep(-9, ncol(x))
  # The item against the rest: cov(x, T - x) and var(T - x) from C.
  with_total <- rowSums(C)
  r[vary] <- (with_total - diag(C)) / sqrt(diag(C) * (sum(C) - 2 * with_total + diag(C)))
  if (ncol(x) <= 100) {
    a <- suppressWarnings(alpha(x[, vary], check.keys = FALSE, warnings = FALSE))
    stopifnot(abs(a$total$raw_alpha - kr20) < 1e-12)
    stopifnot(max(abs(a$item.stats$r.drop - r[vary])) < 1e-12)
    kr20 <- a$total$raw_alpha
    r[vary] <- a$item.stats$r.drop
    put("psych", 1)
  }
  put("kr20", kr20)
  put("sem", sd(total) * sqrt(1 - kr20))
  put("item_rest", r)
  g <- floor((27 * n + 50) / 100)
  upper <- order(-total, seq_len(n))[seq_len(g)]
  lower <- order(total, seq_len(n))[seq_len(g)]
  put("discrimination", (colSums(x[upper, , drop = FALSE]) - colSums(x[lower, , drop = FALSE])) / g)
  flag <- sapply(seq_len(ncol(x)), function(j) {
    counts <- sapply(letters[1:5], function(l) sum(ch[upper, j] == l))
    key_count <- counts[key[j]]
    others <- counts
    others[key[j]] <- -1
    if (max(others) > key_count) which.max(others) else 0
  })
  put("flag", flag)
  for (l in letters[1:5]) put(paste0("chose_", l), colSums(ch == l))
  put("blank", colSums(ch == "-"))
  put("multiple", colSums(ch == "*"))
}
)";

bool have_r_psych() {
    return e2e::on_path("Rscript") &&
           e2e::run_shell(
               "Rscript -e 'quit(status = !requireNamespace(\"psych\", quietly = TRUE))' "
               ">/dev/null 2>&1")
                   .status == 0;
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    // quendal's files: CRLF rows, no field in quotes among the figures.
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> row;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            row.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

// A figure quendal printed ("mean 12.345678,") after a word on the console.
double console_figure(const std::string& console, const std::string& before) {
    const std::size_t at = console.find(before);
    EXPECT_NE(at, std::string::npos) << before << " in\n" << console;
    if (at == std::string::npos) return NAN;
    return std::stod(console.substr(at + before.size()));
}

TEST(ScoreAgainstR, FiguresAgreeWithPsychAndBaseR) {
    if (!have_r_psych()) GTEST_SKIP() << "Rscript or R's psych package is not installed";
    test_support::TempDir dir;
    const std::size_t cases = std::size(kCases);
    std::vector<Simulated> sims;
    for (std::size_t n = 0; n < cases; ++n) {
        sims.push_back(simulate(kCases[n]));
        const Simulated& sim = sims.back();
        const std::string stem = "case" + std::to_string(n + 1);
        test_support::write_file(dir / (stem + "-key.csv"), sim.key_csv);
        test_support::write_file(dir / (stem + "-answers.csv"), sim.responses);
        std::string choices;
        for (const std::string& row : sim.choices_in_a) choices += row + "\n";
        test_support::write_file(dir / (stem + "-choices.txt"), choices);
        test_support::write_file(dir / (stem + "-key.txt"), sim.key_in_a + "\n");
    }
    test_support::write_file(dir / "figures.R", kRScript);
    // One R for every case: its start costs more than most cases.
    const e2e::RunResult r =
        e2e::run_shell("Rscript figures.R . " + std::to_string(cases), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<RFigures> from_r(cases);
    {
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::size_t number = 0;
            std::string name;
            words >> number >> name;
            ASSERT_GE(number, 1u);
            ASSERT_LE(number, cases);
            std::vector<double>& values = from_r[number - 1][name];
            std::string v;
            while (words >> v) values.push_back(std::stod(v));
        }
    }

    for (std::size_t n = 0; n < cases; ++n) {
        const Case& c = kCases[n];
        SCOPED_TRACE(std::to_string(c.forms) + " forms, " + std::to_string(c.items) + " items, " +
                     std::to_string(c.students) + " students");
        const Simulated& sim = sims[n];
        const RFigures& rf = from_r[n];
        const std::string stem = "case" + std::to_string(n + 1);
        const auto k = static_cast<std::size_t>(c.items);
        ASSERT_EQ(rf.at("difficulty").size(), k);
        ASSERT_EQ(rf.at("students").at(0), static_cast<double>(sim.choices_in_a.size()));
        EXPECT_EQ(rf.count("psych"), c.items <= 100 ? 1u : 0u);

        // Full precision, from the scoring itself.
        const ScoreRun run = score_answer_sheets((dir / (stem + "-answers.csv")).string(),
                                                 (dir / (stem + "-key.csv")).string(),
                                                 (dir / (stem + "-inproc")).string());
        ASSERT_EQ(run.failure, ScoreRun::none) << run.problem;
        const ScoreSummary& s = run.summary;
        EXPECT_EQ(run.refused, static_cast<std::uint64_t>(sim.bad_rows)) << run.notes;
        EXPECT_EQ(s.students, sim.choices_in_a.size());
        const auto near = [](double got, double want, double tolerance, const std::string& what) {
            EXPECT_NEAR(got, want, tolerance * std::max(1.0, std::fabs(want))) << what;
        };
        near(s.mean, rf.at("mean")[0], 1e-9, "mean");
        ASSERT_TRUE(s.sd.has_value());
        near(*s.sd, rf.at("sd")[0], 1e-9, "sd");
        near(s.median, rf.at("median")[0], 1e-9, "median");
        ASSERT_TRUE(s.kr20.has_value());
        near(*s.kr20, rf.at("kr20")[0], 1e-9, "KR-20");
        ASSERT_TRUE(s.sem.has_value());
        near(*s.sem, rf.at("sem")[0], 1e-9, "SEM");
        ASSERT_EQ(s.figures.size(), k);
        for (std::size_t i = 0; i < k; ++i) {
            const ItemFigures& f = s.figures[i];
            const std::string item = "item " + std::to_string(i + 1);
            near(f.difficulty, rf.at("difficulty")[i], 1e-9, item + " difficulty");
            if (rf.at("item_rest")[i] == -9) {
                EXPECT_FALSE(f.item_rest.has_value()) << item;
            } else {
                ASSERT_TRUE(f.item_rest.has_value()) << item;
                near(*f.item_rest, rf.at("item_rest")[i], 1e-9, item + " item-rest r");
            }
            ASSERT_TRUE(f.discrimination.has_value()) << item;
            near(*f.discrimination, rf.at("discrimination")[i], 1e-9, item + " discrimination");
            const auto flag = static_cast<int>(rf.at("flag")[i]);
            EXPECT_EQ(f.flag, flag == 0 ? 0 : static_cast<char>('a' + flag - 1)) << item;
        }
        // The wrong key is caught, given students enough.
        if (c.students >= 200) {
            EXPECT_NE(s.figures[k / 2].flag, 0);
        }

        // As the program writes them: the console and the two files.
        const e2e::RunResult p = e2e::run_quendal(
            dir.path(), {"--score=" + stem + "-answers.csv", stem + "-key.csv", stem});
        EXPECT_EQ(p.status, sim.bad_rows > 0 ? 1 : 0) << p.out;
        EXPECT_EQ(p.err, "");
        EXPECT_NEAR(console_figure(p.out, "mean "), rf.at("mean")[0], 5e-7);
        EXPECT_NEAR(console_figure(p.out, "standard deviation "), rf.at("sd")[0], 5e-7);
        EXPECT_NEAR(console_figure(p.out, "median "), rf.at("median")[0], 5e-7);
        EXPECT_NEAR(console_figure(p.out, "KR-20 reliability "), rf.at("kr20")[0], 5e-7);
        EXPECT_NEAR(console_figure(p.out, "standard error of measurement "), rf.at("sem")[0], 5e-7);
        EXPECT_EQ(test_support::read_file(dir / (stem + "-items.csv")),
                  test_support::read_file(dir / (stem + "-inproc-items.csv")));
        EXPECT_EQ(test_support::read_file(dir / (stem + "-scores.csv")),
                  test_support::read_file(dir / (stem + "-inproc-scores.csv")));
        const auto items = csv_rows(test_support::read_file(dir / (stem + "-items.csv")));
        ASSERT_EQ(items.size(), k + 1);
        for (std::size_t i = 0; i < k; ++i) {
            const std::vector<std::string>& row = items[i + 1];
            ASSERT_EQ(row.size(), 16u);
            const std::string item = "item " + std::to_string(i + 1);
            EXPECT_EQ(row[0], std::to_string(i + 1));
            EXPECT_EQ(row[1], std::to_string(100 + i));
            EXPECT_EQ(row[2], std::string(1, sim.key_in_a[i]));
            EXPECT_EQ(row[4], std::to_string(static_cast<long>(rf.at("blank")[i]))) << item;
            EXPECT_EQ(row[5], std::to_string(static_cast<long>(rf.at("multiple")[i]))) << item;
            EXPECT_NEAR(std::stod(row[7]), rf.at("difficulty")[i], 5e-7) << item;
            if (rf.at("item_rest")[i] == -9) {
                EXPECT_EQ(row[8], "") << item;
            } else {
                EXPECT_NEAR(std::stod(row[8]), rf.at("item_rest")[i], 5e-7) << item;
            }
            EXPECT_NEAR(std::stod(row[9]), rf.at("discrimination")[i], 5e-7) << item;
            long answered = 0;
            for (int l = 0; l < 5; ++l) {
                const long chose =
                    static_cast<long>(rf.at(std::string("chose_") + static_cast<char>('a' + l))[i]);
                EXPECT_EQ(row[10 + static_cast<std::size_t>(l)], std::to_string(chose)) << item;
                answered += chose;
            }
            EXPECT_EQ(row[3], std::to_string(answered)) << item;
        }
        // Each student's row: the four counts add up to the items, and the
        // items right are the good rows' answers read as form A's.
        const auto scores = csv_rows(test_support::read_file(dir / (stem + "-scores.csv")));
        ASSERT_EQ(scores.size(), sim.choices_in_a.size() + 1);
        for (std::size_t row = 0; row < sim.choices_in_a.size(); ++row) {
            const std::vector<std::string>& got = scores[row + 1];
            ASSERT_EQ(got.size(), 8 + k);
            const std::string& in_a = sim.choices_in_a[row];
            long right = 0;
            for (std::size_t i = 0; i < k; ++i) {
                const bool is_right = in_a[i] == sim.key_in_a[i];
                right += is_right;
                ASSERT_EQ(got[8 + i], is_right ? "1" : "0") << "row " << row << " item " << i;
            }
            EXPECT_EQ(got[2], std::to_string(right));
            EXPECT_EQ(std::stol(got[2]) + std::stol(got[3]) + std::stol(got[4]) + std::stol(got[5]),
                      static_cast<long>(k));
        }
    }
}

}  // namespace
