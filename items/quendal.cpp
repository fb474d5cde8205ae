#include "quendal.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "item_layout.h"
#include "table/dbf_table.h"

namespace {

// The output is handed to the stream in blocks of about this size.
constexpr std::size_t kOutputBlock = 1 << 20;

constexpr const char* kBanner[] = {
    "   \n       --------------------------------------------------------- ",
    "   \n       |               QUENDAL                                 | ",
    "   \n       |                   version 1.01                        | ",
    "   \n       --------------------------------------------------------- \n",
    "   \n       quendal turns a dBASE III question bank into test items.",
    "   \n       It is free software, released under the MIT licence:",
    "   \n       you may use, copy, change and share it freely.",
    "   \n       It comes with no warranty of any kind.\n",
    "   \n       ---------------------------------------------------------  ",
    "   \n       |                                                       |  ",
    "   \n       |       This program reads a DBASE3 or DBASE3+ file.    |  ",
    "   \n       |       Output is a file of formatted multiple choice   | ",
    "   \n       |       items which can be edited on a word processor.  |  ",
    "   \n       |       To run the program type the program name        |  ",
    "   \n       |       the input dbase file and the output file        |  ",
    "   \n       |       as in this example:                             |  ",
    "   \n       |                                                       |  ",
    "   \n       |                quendal myitems.dbf b:out1             |   ",
    "   \n       |                                                       |  ",
    "   \n       --------------------------------------------------------- \n",
};

// The working copy of one record.
struct ItemRecord {
    char text[6][260];    // stem, then options a) to e)
    char mark = 0;        // first character of field 7
    char answer[2] = {};  // first character of field 8
};

// The output file: items are gathered in memory and written in blocks; any
// failed write is remembered so the run can report it at the end.
struct Output {
    std::FILE* stream = nullptr;
    std::string buffer;
    bool failed = false;

    void drain() {
        if (!buffer.empty() &&
            std::fwrite(buffer.data(), 1, buffer.size(), stream) != buffer.size())
            failed = true;
        buffer.clear();
    }
    // Drains and closes; false when anything written was lost.
    bool finish() {
        drain();
        if (std::fflush(stream) != 0) failed = true;
        if (std::fclose(stream) != 0) failed = true;
        stream = nullptr;
        return !failed;
    }
};

template <typename Int>
void append_number(std::string& out, Int value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void print_usage() {
    std::fputs("\nYou made an error in calling the program.\n", stdout);
    std::fputs("Should be QUENDAL myinput.dbf myoutput.\n", stdout);
    std::fputs("Incorrect or non-existent file could also cause this.\n", stdout);
}

bool is_selected(char mark) {
    return mark == 'Y' || mark == 'y' || mark == 'T' || mark == 't';
}

}  // namespace

void report_table_error(int code, const char* name) {
    std::fputs("\nError opening file: ", stdout);
    switch (code) {
        case DBF_CANT_OPEN:
            std::printf("Can not open file %s.\n", name);
            break;
        case DBF_NO_MEMORY:
            std::fputs("Not enough memory.\n", stdout);
            break;
        case DBF_NOT_DBASE:
            std::printf("File %s is not a dBASE III file.\n", name);
            break;
        default:
            break;
    }
}

int quendal_main(int argc, char** argv) {
    for (const char* line : kBanner) std::fputs(line, stdout);
    if (argc < 3) {
        print_usage();
        return 1;
    }

    DbfTable table;
    table.path = argv[1];
    if (table.path.find('.') == std::string::npos) table.path += ".DBF";
    const TableStatus opened = dbf_open(table);
    if (opened != DBF_OK) {
        report_table_error(opened, table.path.c_str());
        return 1;
    }

    const std::string output_name = argv[2];
    if (dbf_is_table_file(table, output_name)) {
        std::fputs("\nError opening file: ", stdout);
        std::printf("Output file %s is the input file.\n", output_name.c_str());
        dbf_close(table);
        return 1;
    }
    Output out;
    out.stream = std::fopen(output_name.c_str(), "w");
    if (out.stream == nullptr) {
        report_table_error(DBF_CANT_OPEN, output_name.c_str());
        dbf_close(table);
        return 1;
    }
    const bool key = argc > 3 && (argv[3][0] == 'k' || argv[3][0] == 'K');

    ItemRecord item;
    std::int32_t item_number = 0;
    const std::uint32_t record_count = table.header.record_count;
    out.buffer.reserve(kOutputBlock + 4096);
    for (std::uint64_t record = 1; record <= record_count; ++record) {
        const auto n = static_cast<std::uint32_t>(record);
        if (dbf_goto(table, n) != DBF_OK) {
            out.finish();
            dbf_close(table);
            std::printf("\nError reading file: File %s ends before record %lu.\n",
                        table.path.c_str(), static_cast<unsigned long>(n));
            return 1;
        }
        // Kept from the original 16-bit program: stop cleanly while there is
        // still memory for the rest of the run.
        std::unique_ptr<char[]> reserve(new (std::nothrow) char[4000]);
        if (reserve == nullptr) {
            out.finish();
            dbf_close(table);
            report_table_error(DBF_NO_MEMORY, table.path.c_str());
            return 1;
        }
        // The mark first: the texts of a record that is left out are not
        // copied at all.
        char field[DBF_TEXT_SIZE];
        dbf_get_field(table, 7, field);
        item.mark = field[0];
        if (!is_selected(item.mark)) continue;
        for (std::int16_t f = 0; f < 6; ++f) dbf_get_field(table, f + 1, item.text[f]);

        ++item_number;
        out.buffer.append("   \n");
        write_stem(item.text[0], item_number, out.buffer);
        for (int option = 1; option <= 5; ++option)
            write_option(item.text[option], option, out.buffer);
        if (key) {
            dbf_get_field(table, 8, field);
            item.answer[0] = field[0];
            out.buffer.append("\n   The answer to question ");
            append_number(out.buffer, item_number);
            out.buffer.append(" is:  ");
            out.buffer.append(item.answer);
            out.buffer.append("  \n   Record # ");
            append_number(out.buffer, n);
            out.buffer.append(" from file ");
            out.buffer.append(table.path);
            out.buffer.append(" \n");
        }
        if (out.buffer.size() >= kOutputBlock) out.drain();
    }
    dbf_close(table);
    if (!out.finish()) {
        std::printf("\nError writing file: Can not write file %s.\n", output_name.c_str());
        return 1;
    }
    std::fputs("\n\n       ===>   Program is ended.  If successful, output is on", stdout);
    std::printf("  \n              file %s  \n\n", output_name.c_str());
    return 0;
}
