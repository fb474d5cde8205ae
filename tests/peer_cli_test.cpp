// The program on the real tables of other software (QUENDAL_PEER_TABLES),
// read where they are: what --info says of each field is what shapelib's
// dbfdump and python3-dbfread say, and --fields takes a Visual FoxPro
// table's memo and character fields as dbfread reads them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/item_layout.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using e2e::run_shell;

namespace {

// Debian's python3, which has dbfread; a python3 earlier on PATH may not.
const char* const kPython = "/usr/bin/python3";

bool have_dbfread() {
    return run_shell(std::string(kPython) + " -c 'import dbfread' >/dev/null 2>&1").status == 0;
}

bool have_dbfdump() {
    return run_shell("command -v dbfdump >/dev/null 2>&1").status == 0;
}

const char* peer_folder() {
    const char* folder = std::getenv("QUENDAL_PEER_TABLES");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

struct Field {
    std::string name;
    char type = 0;
    int width = 0;
    int decimals = 0;
    bool operator==(const Field&) const = default;
};

void PrintTo(const Field& f, std::ostream* os) {
    *os << f.name << " " << f.type << " " << f.width << "." << f.decimals;
}

// The fields --info lists: "  %3d  %-10s  %c     %5d  %8d" under the
// line that names the columns.
std::vector<Field> info_fields(const std::string& out) {
    std::vector<Field> fields;
    const std::string head = "    #  name        type  width  decimals\n";
    const std::size_t at = out.find(head);
    if (at == std::string::npos) return fields;
    std::istringstream lines(out.substr(at + head.size()));
    for (std::string line; std::getline(lines, line) && line.size() > 6;) {
        std::istringstream words(line);
        int number = 0;
        Field f;
        if (!(words >> number >> f.name >> f.type >> f.width >> f.decimals)) break;
        fields.push_back(f);
    }
    return fields;
}

// dbfdump -h: "Field N: Type=T/Kind, Title=`NAME', Width=W, Decimals=D".
std::vector<Field> dbfdump_fields(const std::string& out) {
    std::vector<Field> fields;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("Field ")) continue;
        const std::size_t type = line.find("Type=");
        const std::size_t title = line.find("Title=`");
        const std::size_t title_end = line.find("', Width=");
        const std::size_t decimals = line.find(", Decimals=");
        if (type == std::string::npos || title == std::string::npos ||
            title_end == std::string::npos || decimals == std::string::npos)
            continue;
        Field f;
        f.type = line[type + 5];
        f.name = line.substr(title + 7, title_end - title - 7);
        f.width = std::stoi(line.substr(title_end + 9));
        f.decimals = std::stoi(line.substr(decimals + 11));
        fields.push_back(f);
    }
    return fields;
}

// dbfread's DBF(path).fields, a line each: the name's bytes, type, width,
// decimals.
std::vector<Field> dbfread_fields(const std::string& path, int& status) {
    const char* script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='latin1', ignore_missing_memofile=True, "
        "load=False)\n"
        "for f in t.fields:\n"
        "    sys.stdout.buffer.write(b'%s %s %d %d\\n' % (f.name.encode('latin1'), "
        "f.type.encode('latin1'), f.length, f.decimal_count))\n";
    const e2e::RunResult r = run_shell(std::string(kPython) + " -c " + e2e::quoted(script) + " " +
                                       e2e::quoted(path) + " 2>/dev/null");
    status = r.status;
    std::vector<Field> fields;
    std::istringstream lines(r.out);
    for (Field f; lines >> f.name >> f.type >> f.width >> f.decimals;) fields.push_back(f);
    return fields;
}

TEST(PeerTables, InfoListsEachFieldAsDbfdumpAndDbfreadDo) {
    const char* folder = peer_folder();
    if (folder == nullptr) GTEST_SKIP() << "QUENDAL_PEER_TABLES is not set";
    const bool dbfdump = have_dbfdump();
    const bool dbfread = have_dbfread();
    if (!dbfdump && !dbfread) GTEST_SKIP() << "neither dbfdump nor python3-dbfread is installed";
    // Tables a peer cannot read, left out for that peer. dbfdump: a record
    // length the fields do not add up to (stations_with_deleted), dBASE II
    // and dBASE 7, which shapelib does not read, and a table of no fields,
    // which it refuses. dbfread: dBASE II (its field type S) and dBASE 7,
    // descriptors without their 0x0D terminator, and the Excel table whose
    // C field's decimal byte it takes for the high byte of the width (520
    // for 8).
    const std::set<std::string> not_dbfdump = {"dbase-rs__stations_with_deleted.dbf",
                                               "infused__dbase_02.dbf", "infused__dbase_8c.dbf",
                                               "infused__polygon.dbf"};
    const std::set<std::string> not_dbfread = {
        "infused__dbase_02.dbf", "infused__dbase_8c.dbf", "javadbf__continents_no_terminator.dbf",
        "javadbf__continents_nul_terminator.dbf", "javadbf__excel_generated.dbf"};
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".dbf") continue;
        SCOPED_TRACE(name);
        ++tables;
        const std::string path = entry.path().string();
        const e2e::RunResult info = e2e::run_quendal(fs::current_path(), {"--info", path});
        ASSERT_EQ(info.status, 0) << info.out;
        const std::vector<Field> ours = info_fields(info.out);
        if (dbfdump && !not_dbfdump.contains(name)) {
            const e2e::RunResult r = run_shell("dbfdump -h " + e2e::quoted(path));
            EXPECT_EQ(r.status, 0) << r.out;
            std::vector<Field> theirs = dbfdump_fields(r.out);
            ASSERT_EQ(theirs.size(), ours.size()) << r.out;
            for (std::size_t i = 0; i < ours.size(); ++i) {
                // shapelib keeps decimals for N and F fields only (a
                // currency field's 4 is 0 to it).
                if (ours[i].type != 'N' && ours[i].type != 'F')
                    theirs[i].decimals = ours[i].decimals;
                EXPECT_EQ(ours[i], theirs[i]) << "field " << i + 1 << ", dbfdump";
            }
        }
        if (dbfread && !not_dbfread.contains(name)) {
            int status = 0;
            const std::vector<Field> theirs = dbfread_fields(path, status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(ours, theirs) << "dbfread";
        }
    }
    EXPECT_GE(tables, 20);
}

// A memo text as the program lays it out: each line break a blank.
std::string one_line(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((text[i] == '\r' || text[i] == '\x8D') && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
        }
    }
    return out;
}

std::string unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST(PeerTables, FieldsTakeAVisualFoxProTablesMemoStemAsDbfreadReadsIt) {
    const char* folder = peer_folder();
    if (folder == nullptr) GTEST_SKIP() << "QUENDAL_PEER_TABLES is not set";
    if (!have_dbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
    // A museum's catalogue (Visual FoxPro, its memo file beside it): the
    // description, a memo field, as the stem; five character fields as the
    // options; SGFLAG (mostly blank) as the mark, which --select=all
    // overrides; CAT (one letter) as the answer.
    const std::string path = (fs::path(folder) / "infused__dbase_30.dbf").string();
    const std::vector<std::string> fields = {"DESCRIP",    "CAPTION", "OBJNAME", "PLACE",
                                             "COLLECTION", "MEDIUM",  "SGFLAG",  "CAT"};
    std::string list;
    for (const std::string& f : fields) list += (list.empty() ? "" : ",") + f;

    // dbfread's values of those fields, the table's bytes in hex, a record a
    // line; first the count of deleted records.
    std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='latin1', load=True)\n"
        "print(len(t.deleted))\n"
        "for r in t.records:\n"
        "    print(' '.join('-' + ('' if r[f] is None else r[f]).encode('latin1').hex() "
        "for f in sys.argv[2].split(',')))\n";
    const e2e::RunResult theirs = run_shell(std::string(kPython) + " -c " + e2e::quoted(script) +
                                            " " + e2e::quoted(path) + " " + list);
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    std::istringstream lines(theirs.out);
    std::size_t deleted = 1;
    lines >> deleted;
    // Every record is live: record numbers are line numbers.
    ASSERT_EQ(deleted, 0u);
    std::string expected;
    std::int32_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        std::istringstream words(line);
        std::vector<std::string> values;
        for (std::string w; words >> w;) values.push_back(unhex(w.substr(1)));
        ASSERT_EQ(values.size(), fields.size()) << line;
        ++number;
        expected += "   \n";
        write_stem(one_line(values[0]), number, expected);
        for (int option = 1; option <= 5; ++option)
            write_option(values[static_cast<std::size_t>(option)], option, expected);
        const std::string& answer = values[7];
        expected += "\n   The answer to question " + std::to_string(number) +
                    " is:  " + (answer.empty() ? ' ' : answer[0]) + "  \n   Record # " +
                    std::to_string(number) + " from file " + path + " \n";
    }
    ASSERT_EQ(number, 34);

    test_support::TempDir dir;
    const e2e::RunResult r =
        e2e::run_quendal(dir.path(), {"--fields=" + list, "--select=all", path, "out.txt", "k"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, e2e::banner() + e2e::closing("out.txt"));
    EXPECT_EQ(test_support::read_file(dir / "out.txt"), expected);
}

}  // namespace
