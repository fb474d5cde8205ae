/*
 * Settles which field of a table, or column of a CSV file, holds each part of a question, and
 * words the messages shown when that goes wrong. The QuestionMap that map_question_fields fills
 * comes first: question_shape_problem tests it against the fields, and no_selection_problem and
 * print_table_info read records through it. These last two each hand walk_bank_records a small
 * struct whose visit method sees the records in turn, and read their tallies from it after the
 * walk. Field numbers start at 1, and 0 stands for a part the file lacks.
 */
#include "cli/questions.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/code_page.h"
#include "model/item_reader.h"
#include "walk/walk.h"

namespace {

// Indexed by part number, the same index QuestionMap uses, so the order is fixed: 0 is the stem, 1
// to 5 the options, 6 the mark and 7 the answer. The strings also serve as the column names looked
// up in a CSV file.
constexpr const char* kPartNames[] = {"stem", "a", "b", "c", "d", "e", "mark", "answer"};
// The answer comes last, so its one-based position is also the number of parts. The message that
// asks for eight entries and the literal indexes 6 and 7 further down depend on this.
constexpr int kParts = question_fields::kAnswer;
// Wider than this, a field is no mark or answer letter but a text: a table
// whose fields lie in another order.
constexpr int kWidestMark = 10;

// A CSV file has columns where a table has fields.
const char* field_word(const Bank& bank) {
    return bank.csv() != nullptr ? "column" : "field";
}
const char* bank_word(const Bank& bank) {
    return bank.csv() != nullptr ? "file" : "table";
}

std::string field_label(const Bank& bank, int n) {
    return std::string(field_word(bank)) + " " + std::to_string(n) + " (" +
           std::string(bank.field_name(n)) + ")";
}

std::string field_names(const Bank& bank) {
    std::string names;
    for (int n = 1; n <= bank.field_count(); ++n) {
        if (n > 1) names += ",";
        names += bank.field_name(n);
    }
    return names;
}

// Strips spaces only, and returns a view into the caller's text rather than a copy. An entry of
// nothing but spaces comes back empty and so counts as a part left out.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Tested apart from the width, because a dBASE record keeps only a block reference of 10
// characters for a memo, which would pass kWidestMark.
bool is_memo_type(char type) {
    return type == 'M' || type == 'G' || type == 'P' || type == 'B';
}

}  // namespace

// Takes one of three ways: a CSV file without --fields is mapped by column name, a table without
// --fields keeps the default map, and otherwise the list is split and its entries resolved in
// turn. After a false return the map may be partly filled, so callers must not use it.
bool map_question_fields(const Bank& bank, const Options& options, QuestionMap& map,
                         std::string& error) {
    map = QuestionMap{};
    if (options.fields.empty() && bank.csv() != nullptr) {
        // The columns the CSV this program writes names; a part without
        // one is empty, a file without a mark column has every row taken.
        for (int part = 0; part < kParts; ++part) {
            // The lookup gives 0 for a name not found, which is stored as it is and marks the part
            // as absent. kAmbiguous has to be caught before the cast, as it is no column number.
            const int column = bank.field_index(kPartNames[part]);
            if (column == Bank::kAmbiguous) {
                error = "The CSV file " + bank.path() + " has more than one column named " +
                        kPartNames[part] + " (its columns: " + field_names(bank) +
                        "). Name the columns to take with --fields=STEM,A,B,C,D,E,MARK,ANSWER"
                        " (names or numbers).\n";
                return false;
            }
            map.field[static_cast<std::size_t>(part)] = static_cast<std::int16_t>(column);
        }
        // Only the stem is indispensable here. A file with just the columns stem, a and b, in that
        // order, maps to 1, 2 and 3, with 0 for the other five parts.
        if (map.of(0) != 0) return true;
        error = "The CSV file " + bank.path() +
                " has no column named stem (its columns: " + field_names(bank) +
                "). Name the columns of the stem, options a to e, the mark and the answer with"
                " --fields=STEM,A,B,C,D,E,MARK,ANSWER (an empty entry for one the file lacks).\n";
        return false;
    }
    // The default map is not compared with the table's field count at this point;
    // question_shape_problem does that.
    if (options.fields.empty()) return true;
    std::vector<std::string_view> entries;
    std::string_view rest = options.fields;
    for (;;) {
        // Without a further comma, substr(0, npos) takes the whole remainder, so the last entry is
        // pushed before the loop ends. Empty entries survive: "1,2,3,4,5,,6,7" gives eight, the
        // sixth empty, which leaves option e out.
        const std::size_t comma = rest.find(',');
        entries.push_back(trimmed(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    const std::string shown = "Option --fields=" + options.fields + ": ";
    // The count has to be right before the loop below indexes entries by part.
    if (entries.size() != kParts) {
        error = shown + "eight entries are needed, in the order stem,a,b,c,d,e,mark,answer (" +
                std::to_string(entries.size()) + " given).\n";
        return false;
    }
    for (int part = 0; part < kParts; ++part) {
        const std::string_view entry = entries[static_cast<std::size_t>(part)];
        int field = 0;
        if (entry.empty()) {
            // A CSV file without a mark column has every row taken.
            const bool needed =
                part == 0 || (part == 6 && !options.select_all && bank.csv() == nullptr);
            // The stem is required whatever the options. The mark is required only for a table
            // whose records are to be picked by it; options a to e and the answer may stay at
            // field 0.
            if (needed) {
                error = shown + "the " + kPartNames[part] + " needs a field" +
                        (part == 6 ? " (or --select=all)" : "") + ".\n";
                return false;
            }
        } else if (entry.front() >= '0' && entry.front() <= '9') {
            const auto [end, ec] =
                std::from_chars(entry.data(), entry.data() + entry.size(), field);
            // The whole entry has to be a number within the field count: "3x" stops short of the
            // end, "0" lies below the first field, and a number too large for int sets ec. A name
            // that starts with a digit is refused here too, so such a field can be given only by
            // its number.
            if (ec != std::errc() || end != entry.data() + entry.size() || field < 1 ||
                field > bank.field_count()) {
                error = shown + "the " + bank_word(bank) + " has no " + field_word(bank) +
                        " number " + std::string(entry) + " (it has " +
                        std::to_string(bank.field_count()) + ").\n";
                return false;
            }
        } else {
            field = bank.field_index(entry);
            if (field == Bank::kAmbiguous) {
                error = shown + "the file has more than one column " + std::string(entry) +
                        " (its columns: " + field_names(bank) + "): name it by its number.\n";
                return false;
            }
            if (field == 0) {
                error = shown + "the " + bank_word(bank) + " has no " + field_word(bank) + " " +
                        std::string(entry) + " (its " + field_word(bank) +
                        "s: " + field_names(bank) + ").\n";
                return false;
            }
        }
        // Compares with the parts already stored, so it comes before this part's own store. Fields
        // of 0 are passed over, as several parts may be absent at once. A list that starts "1,2,2"
        // fails at b, since a already holds field 2.
        for (int earlier = 0; earlier < part && field != 0; ++earlier)
            if (map.field[static_cast<std::size_t>(earlier)] == field) {
                error = shown + field_label(bank, field) + " is named for both the " +
                        kPartNames[earlier] + " and the " + kPartNames[part] + ".\n";
                return false;
            }
        map.field[static_cast<std::size_t>(part)] = static_cast<std::int16_t>(field);
    }
    return true;
}

// Returns the first obstacle found. Field numbers are checked ahead of width and type, because
// those can be asked only of fields that exist.
std::string question_shape_problem(const Bank& bank, const QuestionMap& map) {
    const int count = bank.field_count();
    const std::string how =
        " Name the fields that hold them with --fields=STEM,A,B,C,D,E,MARK,ANSWER"
        " (an empty entry for an option the table lacks); --info lists them.";
    // An absent part, with field 0, passes this test. Under the map by position, a table of five
    // fields passes for the stem and a to d and fails at e, which wants field 6.
    for (int part = 0; part < kParts; ++part) {
        const int field = map.of(part);
        if (field > count)
            return "The table " + bank.path() + " has " + std::to_string(count) + " field" +
                   (count == 1 ? "" : "s") + " (" + field_names(bank) +
                   "): a question needs eight, the stem, options a to e, the mark and the answer." +
                   how;
    }
    // The stem and the options may be long texts or memos, so just the mark and the answer are
    // held to a width. A text field of 10 characters still passes and one of 11 does not; a memo
    // field is refused at any width.
    for (const int part : {6, 7}) {
        const int field = map.of(part);
        if (field == 0) continue;
        const int width = bank.field_width(field);
        if (width > kWidestMark || is_memo_type(bank.field_type(field)))
            return "The " + std::string(kPartNames[part]) + " is taken from " +
                   field_label(bank, field) + ", which holds " +
                   (is_memo_type(bank.field_type(field))
                        ? std::string("memo texts")
                        : "texts of " + std::to_string(width) + " characters") +
                   ": a mark or an answer letter is one character." + how;
    }
    return {};
}

std::string no_selection_problem(Bank& bank, const QuestionMap& map, const Selection& selection) {
    // Stops at the first record taken: most tables answer at once.
    struct Scan {
        // Has to stay the first member: the braces that create scan initialise it alone and leave
        // the tallies to their defaults.
        ItemReader reader;
        std::uint32_t deleted = 0;
        // Starts true and is cleared by the first mark with text in it, on deleted records as
        // well. With no records it stays true, which is why that case is tested on its own below.
        bool blank_marks = true;
        Visit visit(std::uint32_t) {
            const ItemReader::Pick pick = reader.pick();
            if (pick == ItemReader::selected) return {Visit::stop};
            if (pick == ItemReader::deleted) ++deleted;
            if (!reader.mark_text().empty()) blank_marks = false;
            return {};
        }
    } scan{ItemReader(bank, std::nullopt, map, selection)};
    const WalkEnd end = walk_bank_records(bank, scan);
    // The reason done means the walk reached the end without meeting a selected record. A stop by
    // visit and a read failure both give another reason, and neither is explained here.
    if (end.reason != WalkEnd::done) return {};
    const std::uint32_t records = bank.record_count();
    std::string message = "No record of " + std::to_string(records) + " is selected: ";
    // An empty file gets its own sentence and drops the message begun above; otherwise it would be
    // told that its marks are blank.
    if (records == 0)
        return bank.csv() != nullptr ? "The CSV file " + bank.path() + " holds no questions."
                                     : "The table " + bank.path() + " holds no records.";
    const std::string mark =
        map.of(6) == 0 ? "the mark" : "the mark " + field_label(bank, map.of(6));
    // The order decides which cause is named when several hold. Records lost only to deletion come
    // first, since one option brings them in: with 3 of them among 16, the text starts "No record
    // of 16 is selected: 3 of them are selected by the mark".
    if (scan.deleted > 0)
        message += std::to_string(scan.deleted) + " of them " + (scan.deleted == 1 ? "is" : "are") +
                   " selected by " + mark + " but marked deleted (--include-deleted takes them).";
    else if (scan.blank_marks)
        message += mark + " holds blanks in all of them.";
    else if (selection.marks.empty())
        message += mark +
                   " holds none of Y, y, T, t in any of them (--select=VALUES names the marks"
                   " that select, --select=all takes every record).";
    else
        message += mark + " holds none of the marks of --select in any of them.";
    return message;
}

namespace {

// The listed bytes are named without looking at memo. The default goes by memo alone, so an
// unlisted version still tells whether the table has memos.
const char* version_name(std::uint8_t version, DbfMemoKind memo) {
    switch (version) {
        case 0x02:
            return "dBASE II or FoxBASE";
        case 0x03:
            return "dBASE III, dBASE IV or FoxBASE+ without memo";
        case 0x04:
            return "dBASE 7 without memo";
        case 0x83:
            return "dBASE III with memo";
        case 0x7B:
        case 0x8B:
            return "dBASE IV with memo";
        case 0xCB:
            return "dBASE IV with memo (SQL table)";
        case 0x8C:
            return "dBASE 7 with memo";
        case 0xF5:
            return "FoxPro 2 with memo";
        case 0xFB:
            return "FoxBASE with memo";
        case 0x30:
            return "Visual FoxPro";
        case 0x31:
            return "Visual FoxPro with autoincrement fields";
        case 0x32:
            return "Visual FoxPro with varchar or varbinary fields";
        default:
            return memo == DBF_MEMO_NONE ? "dBASE" : "dBASE with memo";
    }
}

const char* memo_kind_name(DbfMemoKind kind) {
    switch (kind) {
        case DBF_MEMO_DBT3:
            return "dBASE III .dbt";
        case DBF_MEMO_DBT4:
            return "dBASE IV .dbt";
        case DBF_MEMO_FPT:
            return "FoxPro .fpt";
        default:
            return "none";
    }
}

}  // namespace

namespace {

// --info's lines on the file itself: a table's header, a CSV file's rows.
void print_file_facts(Bank& bank, const Options& options, const QuestionMap& map,
                      const Selection& selection, std::uint32_t deleted) {
    // Works on a copy, so the caller's options keep their encoding and format. An encoding given
    // by the user stands; without one, the choice is asked for as "auto", and in both cases as if
    // for CSV output.
    Options auto_options = options;
    if (auto_options.encoding.empty()) auto_options.encoding = "auto";
    auto_options.format = OutputFormat::csv;
    const CodePageChoice page = choose_code_page(auto_options, bank, true, map, selection);
    const std::string page_name(code_page_name(*page.page));
    const std::uint32_t records = bank.record_count();
    // The return in this branch matters: the code after it dereferences bank.table(), which is for
    // a dBASE table alone.
    if (const CsvBank* csv = bank.csv(); csv != nullptr) {
        std::printf("\nFile:         %s\n", bank.path().c_str());
        std::fputs("Kind:         CSV, a header row naming the columns\n", stdout);
        std::printf("Rows:         %lu question%s\n", static_cast<unsigned long>(records),
                    records == 1 ? "" : "s");
        std::printf("Code page:    %s, %s\n", page_name.c_str(), page.why.c_str());
        return;
    }
    DbfTable& table = *bank.table();
    const std::uint8_t version = dbf_version(table);
    int year = 0;
    int month = 0;
    int day = 0;
    dbf_last_update(table, year, month, day);
    std::printf("\nTable:        %s\n", dbf_path(table).c_str());
    std::printf("Version:      0x%02X, %s\n", static_cast<unsigned>(version),
                version_name(version, dbf_memo_kind(table)));
    std::printf("Records:      %lu, %lu of them marked deleted\n",
                static_cast<unsigned long>(records), static_cast<unsigned long>(deleted));
    std::printf("Last update:  %04d-%02d-%02d\n", year, month, day);
    std::printf("Header:       %u bytes; records of %u bytes\n",
                static_cast<unsigned>(dbf_header_length(table)),
                static_cast<unsigned>(dbf_record_length(table)));
    std::printf("Code page:    %s, %s (language driver byte 0x%02X)\n", page_name.c_str(),
                page.why.c_str(), static_cast<unsigned>(dbf_language_driver(table)));
    if (dbf_memo_kind(table) == DBF_MEMO_NONE) {
        std::fputs("Memo file:    none (no memo fields)\n", stdout);
    } else {
        // Opened just to learn whether it can be read, and closed again at once. A file that
        // exists but cannot be opened is reported as missing too.
        std::FILE* memo = std::fopen(dbf_memo_path(table).c_str(), "rb");
        std::printf("Memo file:    %s, %s, %s\n", dbf_memo_path(table).c_str(),
                    memo_kind_name(dbf_memo_kind(table)), memo != nullptr ? "found" : "missing");
        if (memo != nullptr) std::fclose(memo);
    }
}

}  // namespace

// Counts first and prints afterwards, because the facts on the file already show the number of
// deleted records. A table that is cut short or has the wrong shape is still described, with a
// note at the end, and the status is 0 all the same.
int print_table_info(Bank& bank, const Options& options, const QuestionMap& map,
                     const Selection& selection) {
    struct Count {
        ItemReader reader;
        std::uint32_t deleted = 0;
        std::uint32_t taken = 0;
        Visit visit(std::uint32_t) {
            // Counts deleted records whatever their mark, while the tally in no_selection_problem
            // takes only those that pick reports as deleted.
            if (reader.is_deleted()) ++deleted;
            if (reader.pick() == ItemReader::selected) ++taken;
            return {};
        }
    } count{ItemReader(bank, std::nullopt, map, selection)};
    // After a read failure the counts cover just the records reached, while record_count gives the
    // number the file names; the last message accounts for the difference.
    const WalkEnd end = walk_bank_records(bank, count);
    const std::uint32_t records = bank.record_count();
    print_file_facts(bank, options, map, selection, count.deleted);
    const bool csv = bank.csv() != nullptr;
    std::printf(csv ? "\nColumns:      %d\n" : "\nFields:       %d\n", bank.field_count());
    std::fputs("    #  name        type  width  decimals\n", stdout);
    // Decimals are a property of dBASE fields, so a CSV file shows 0 and bank.table() is left
    // alone.
    for (int n = 1; n <= bank.field_count(); ++n)
        std::printf("  %3d  %-10s  %c     %5d  %8d\n", n, std::string(bank.field_name(n)).c_str(),
                    bank.field_type(n), bank.field_width(n),
                    csv ? 0 : dbf_field_decimals(*bank.table(), n));
    std::printf("\nQuestions (%s):\n", !options.fields.empty() ? "--fields"
                                       : csv                   ? "columns by name"
                                                               : "fields by position");
    // The field number is compared with the count before a label, type or width is asked for, so a
    // map that points past the last field can still be listed.
    for (int part = 0; part < kParts; ++part) {
        const int field = map.of(part);
        if (field == 0)
            std::printf("  %-7s none\n", kPartNames[part]);
        else if (field > bank.field_count())
            std::printf("  %-7s field %d, which the table does not have\n", kPartNames[part],
                        field);
        else
            std::printf("  %-7s %s, %c(%d)\n", kPartNames[part], field_label(bank, field).c_str(),
                        bank.field_type(field), bank.field_width(field));
    }
    // Puts the selection into words for the line below: marks 1 and 2 given with --select come out
    // as "marks 1, 2".
    std::string marks;
    if (selection.all) {
        marks = csv && map.of(6) == 0 ? "every row, as there is no mark column" : "every record";
    } else if (selection.marks.empty()) {
        marks = "marks Y, y, T, t";
    } else {
        marks = "marks";
        for (std::size_t i = 0; i < selection.marks.size(); ++i)
            marks += (i == 0 ? " " : ", ") + selection.marks[i];
    }
    std::printf("Selected:     %lu of %lu %s (%s%s)\n", static_cast<unsigned long>(count.taken),
                static_cast<unsigned long>(records), csv ? "rows" : "records", marks.c_str(),
                selection.deleted || csv ? "" : "; deleted records left out");
    if (const std::string shape = question_shape_problem(bank, map); !shape.empty())
        std::printf("\n%s\n", shape.c_str());
    if (end.reason == WalkEnd::read_failed) {
        std::printf("\nThe table ends before record %lu, of %lu it names.\n",
                    static_cast<unsigned long>(end.record), static_cast<unsigned long>(records));
    }
    return 0;
}
