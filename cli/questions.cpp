#include "cli/questions.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/code_page.h"
#include "model/item_reader.h"
#include "walk/walk.h"

namespace {

constexpr const char* kPartNames[] = {"stem", "a", "b", "c", "d", "e", "mark", "answer"};
constexpr int kParts = question_fields::kAnswer;
// Wider than this, a field is no mark or answer letter but a text: a table
// whose fields lie in another order.
constexpr int kWidestMark = 10;

std::string field_label(const DbfTable& table, int n) {
    return "field " + std::to_string(n) + " (" + std::string(dbf_field_name(table, n)) + ")";
}

std::string field_names(const DbfTable& table) {
    std::string names;
    for (int n = 1; n <= dbf_field_count(table); ++n) {
        if (n > 1) names += ",";
        names += dbf_field_name(table, n);
    }
    return names;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool is_memo_type(char type) {
    return type == 'M' || type == 'G' || type == 'P' || type == 'B';
}

}  // namespace

bool map_question_fields(const DbfTable& table, const Options& options, QuestionMap& map,
                         std::string& error) {
    map = QuestionMap{};
    if (options.fields.empty()) return true;
    std::vector<std::string_view> entries;
    std::string_view rest = options.fields;
    for (;;) {
        const std::size_t comma = rest.find(',');
        entries.push_back(trimmed(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    const std::string shown = "Option --fields=" + options.fields + ": ";
    if (entries.size() != kParts) {
        error = shown + "eight entries are needed, in the order stem,a,b,c,d,e,mark,answer (" +
                std::to_string(entries.size()) + " given).\n";
        return false;
    }
    for (int part = 0; part < kParts; ++part) {
        const std::string_view entry = entries[static_cast<std::size_t>(part)];
        int field = 0;
        if (entry.empty()) {
            const bool needed = part == 0 || (part == 6 && !options.select_all);
            if (needed) {
                error = shown + "the " + kPartNames[part] + " needs a field" +
                        (part == 6 ? " (or --select=all)" : "") + ".\n";
                return false;
            }
        } else if (entry.front() >= '0' && entry.front() <= '9') {
            const auto [end, ec] =
                std::from_chars(entry.data(), entry.data() + entry.size(), field);
            if (ec != std::errc() || end != entry.data() + entry.size() || field < 1 ||
                field > dbf_field_count(table)) {
                error = shown + "the table has no field number " + std::string(entry) +
                        " (it has " + std::to_string(dbf_field_count(table)) + ").\n";
                return false;
            }
        } else {
            field = dbf_field_index(table, entry);
            if (field == 0) {
                error = shown + "the table has no field " + std::string(entry) +
                        " (its fields: " + field_names(table) + ").\n";
                return false;
            }
        }
        for (int earlier = 0; earlier < part && field != 0; ++earlier)
            if (map.field[static_cast<std::size_t>(earlier)] == field) {
                error = shown + field_label(table, field) + " is named for both the " +
                        kPartNames[earlier] + " and the " + kPartNames[part] + ".\n";
                return false;
            }
        map.field[static_cast<std::size_t>(part)] = static_cast<std::int16_t>(field);
    }
    return true;
}

std::string question_shape_problem(const DbfTable& table, const QuestionMap& map) {
    const int count = dbf_field_count(table);
    const std::string how =
        " Name the fields that hold them with --fields=STEM,A,B,C,D,E,MARK,ANSWER"
        " (an empty entry for an option the table lacks); --info lists them.";
    for (int part = 0; part < kParts; ++part) {
        const int field = map.of(part);
        if (field > count)
            return "The table " + dbf_path(table) + " has " + std::to_string(count) + " field" +
                   (count == 1 ? "" : "s") + " (" + field_names(table) +
                   "): a question needs eight, the stem, options a to e, the mark and the answer." +
                   how;
    }
    for (const int part : {6, 7}) {
        const int field = map.of(part);
        if (field == 0) continue;
        const int width = dbf_field_width(table, field);
        if (width > kWidestMark || is_memo_type(dbf_field_type(table, field)))
            return "The " + std::string(kPartNames[part]) + " is taken from " +
                   field_label(table, field) + ", which holds " +
                   (is_memo_type(dbf_field_type(table, field))
                        ? std::string("memo texts")
                        : "texts of " + std::to_string(width) + " characters") +
                   ": a mark or an answer letter is one character." + how;
    }
    return {};
}

std::string no_selection_problem(DbfTable& table, const QuestionMap& map,
                                 const Selection& selection) {
    // Stops at the first record taken: most tables answer at once.
    struct Scan {
        ItemReader reader;
        std::uint32_t deleted = 0;
        bool blank_marks = true;
        Visit visit(std::uint32_t) {
            const ItemReader::Pick pick = reader.pick();
            if (pick == ItemReader::selected) return {Visit::stop};
            if (pick == ItemReader::deleted) ++deleted;
            if (!reader.mark_text().empty()) blank_marks = false;
            return {};
        }
    } scan{ItemReader(table, std::nullopt, map, selection)};
    const WalkEnd end = walk_table_records(table, scan);
    if (end.reason != WalkEnd::done) return {};
    const std::uint32_t records = dbf_record_count(table);
    std::string message = "No record of " + std::to_string(records) + " is selected: ";
    if (records == 0) return "The table " + dbf_path(table) + " holds no records.";
    const std::string mark =
        map.of(6) == 0 ? "the mark" : "the mark " + field_label(table, map.of(6));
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

int print_table_info(DbfTable& table, const Options& options, const QuestionMap& map,
                     const Selection& selection) {
    struct Count {
        ItemReader reader;
        std::uint32_t deleted = 0;
        std::uint32_t taken = 0;
        Visit visit(std::uint32_t) {
            if (reader.is_deleted()) ++deleted;
            if (reader.pick() == ItemReader::selected) ++taken;
            return {};
        }
    } count{ItemReader(table, std::nullopt, map, selection)};
    const WalkEnd end = walk_table_records(table, count);
    const std::uint32_t records = dbf_record_count(table);
    const std::uint8_t version = dbf_version(table);
    int year = 0;
    int month = 0;
    int day = 0;
    dbf_last_update(table, year, month, day);
    std::printf("\nTable:        %s\n", dbf_path(table).c_str());
    std::printf("Version:      0x%02X, %s\n", static_cast<unsigned>(version),
                version_name(version, dbf_memo_kind(table)));
    std::printf("Records:      %lu, %lu of them marked deleted\n",
                static_cast<unsigned long>(records), static_cast<unsigned long>(count.deleted));
    std::printf("Last update:  %04d-%02d-%02d\n", year, month, day);
    std::printf("Header:       %u bytes; records of %u bytes\n",
                static_cast<unsigned>(dbf_header_length(table)),
                static_cast<unsigned>(dbf_record_length(table)));
    Options auto_options = options;
    if (auto_options.encoding.empty()) auto_options.encoding = "auto";
    auto_options.format = OutputFormat::csv;
    const CodePageChoice page = choose_code_page(auto_options, table, true, map, selection);
    std::printf("Code page:    %s, %s (language driver byte 0x%02X)\n",
                std::string(code_page_name(*page.page)).c_str(), page.why.c_str(),
                static_cast<unsigned>(dbf_language_driver(table)));
    if (dbf_memo_kind(table) == DBF_MEMO_NONE) {
        std::fputs("Memo file:    none (no memo fields)\n", stdout);
    } else {
        std::FILE* memo = std::fopen(dbf_memo_path(table).c_str(), "rb");
        std::printf("Memo file:    %s, %s, %s\n", dbf_memo_path(table).c_str(),
                    memo_kind_name(dbf_memo_kind(table)), memo != nullptr ? "found" : "missing");
        if (memo != nullptr) std::fclose(memo);
    }
    std::printf("\nFields:       %d\n", dbf_field_count(table));
    std::fputs("    #  name        type  width  decimals\n", stdout);
    for (int n = 1; n <= dbf_field_count(table); ++n)
        std::printf("  %3d  %-10s  %c     %5d  %8d\n", n,
                    std::string(dbf_field_name(table, n)).c_str(), dbf_field_type(table, n),
                    dbf_field_width(table, n), dbf_field_decimals(table, n));
    std::printf("\nQuestions (%s):\n", options.fields.empty() ? "fields by position" : "--fields");
    for (int part = 0; part < kParts; ++part) {
        const int field = map.of(part);
        if (field == 0)
            std::printf("  %-7s none\n", kPartNames[part]);
        else if (field > dbf_field_count(table))
            std::printf("  %-7s field %d, which the table does not have\n", kPartNames[part],
                        field);
        else
            std::printf("  %-7s %s, %c(%d)\n", kPartNames[part], field_label(table, field).c_str(),
                        dbf_field_type(table, field), dbf_field_width(table, field));
    }
    std::string marks;
    if (selection.all) {
        marks = "every record";
    } else if (selection.marks.empty()) {
        marks = "marks Y, y, T, t";
    } else {
        marks = "marks";
        for (std::size_t i = 0; i < selection.marks.size(); ++i)
            marks += (i == 0 ? " " : ", ") + selection.marks[i];
    }
    std::printf("Selected:     %lu of %lu records (%s%s)\n",
                static_cast<unsigned long>(count.taken), static_cast<unsigned long>(records),
                marks.c_str(), selection.deleted ? "" : "; deleted records left out");
    if (const std::string shape = question_shape_problem(table, map); !shape.empty())
        std::printf("\n%s\n", shape.c_str());
    if (end.reason == WalkEnd::read_failed) {
        std::printf("\nThe table ends before record %lu, of %lu it names.\n",
                    static_cast<unsigned long>(end.record), static_cast<unsigned long>(records));
    }
    return 0;
}
