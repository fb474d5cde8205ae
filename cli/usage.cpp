/*
 * Prints the two texts quendal writes about itself, to a stream the caller picks. The help is put
 * together from fixed text and the list from print_option_list, all sent to the one stream, so the
 * order of the calls is the order on the page.
 */
#include "cli/usage.h"

#include "cli/options.h"

void print_help(std::FILE* out) {
    std::fputs(
        "Usage: quendal [OPTION]... INPUT OUTPUT [k]\n"
        "       quendal --check [OPTION]... INPUT\n"
        "       quendal --score=RESPONSES KEY OUTPUT\n"
        "Writes each record of the dBASE or FoxPro table INPUT whose mark is Y or T\n"
        "to OUTPUT: as a numbered multiple-choice item (the text format), for an\n"
        "import into Moodle or a spreadsheet, or as a page to print (--format).\n"
        "--check lists what is wrong with the questions and writes nothing. --score\n"
        "scores answer sheets against the key of --forms and tells which items work.\n"
        "\n"
        "  INPUT   the table; .DBF (or .dbf) is added when its name has no extension\n"
        "  OUTPUT  the file to write (created, or emptied), or - for standard output;\n"
        "          --forms names its files after it\n"
        "  k, K    add the answer and the record number after each item\n"
        "\n"
        "Options, before INPUT (after --, every argument is a file name):\n",
        out);
    // The text above ends with the heading of the options and a newline, so the list has to start
    // here, before the options that stand alone.
    print_option_list(out);
    // In the columns of the option list.
    std::fprintf(out, "\nAlone on the command line:\n%-26s%s\n%-26s%s\n", "  -h, --help",
                 "print this help and exit", "  --version", "print the version and exit");
    std::fputs(
        "\n"
        "Examples:\n"
        "  quendal items.dbf items.txt k\n"
        "  quendal --format=moodle-xml items.dbf items.xml\n"
        "  quendal --format=html --forms=2 items.dbf test.html k\n"
        "  quendal --check items.dbf\n"
        "  quendal --score=answers.csv test-key.csv results\n"
        "\n"
        "The manual: man quendal\n",
        out);
}

void print_version(std::FILE* out) {
    // A string_view promises no NUL at its end, so the length goes along as the precision; printf
    // takes that as an int, hence the cast.
    std::fprintf(out, "quendal %.*s\n", static_cast<int>(kQuendalVersion.size()),
                 kQuendalVersion.data());
}
