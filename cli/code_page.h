// The code page a run reads its texts in, and why: --encoding, or what
// auto finds.
#pragma once

#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/options.h"
#include "model/bank.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"
#include "text/codepage.h"

// The code page the texts are converted from, and why: nothing when the
// texts are to keep the table's bytes (the text format with no --encoding).
struct CodePageChoice {
    std::optional<CodePage> page;
    std::string why;
    // UTF-8 only because nothing else was named: the first text that is not
    // UTF-8 makes it cp437.
    bool guessed = false;
    // A warning to show after the code page line: records whose texts the
    // page guessed from them does not read as running text.
    std::string warning;
};

// For a table that names no code page and whose texts are not UTF-8: the
// one-byte page its questions' texts read best in, and how sure that is.
void guess_from_texts(Bank& bank, const QuestionMap& map, const Selection& selection,
                      CodePageChoice& choice);

// --encoding=auto: a .cpg file beside the table, then the table's language
// driver byte, then UTF-8 when every text is valid UTF-8, else the page
// guessed from the texts. A CSV file is read so with or without an export
// format, as it names no page and is most often UTF-8. What
// was found but could not be used is said on the way.
// With scan, the table is read once to settle UTF-8 or cp437 now; without,
// the choice is UTF-8, guessed.
// The scan reads the questions that map and selection take.
CodePageChoice choose_code_page(const Options& options, Bank& bank, bool scan,
                                const QuestionMap& map = {}, const Selection& selection = {});

// "Code page: NAME, why." on the console.
void print_code_page(const Console& console, const CodePageChoice& choice);

// For a double-byte page the C library cannot convert: the error on the
// console, and true (the run then ends with status 1).
bool report_unconvertible(const Console& console, const Bank& bank, const CodePageChoice& choice);
