#include "text/codepage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "table/dbf_names.h"
#include "text/utf8.h"

namespace {

// Characters 0x80 to 0xFF of each one-byte code page, in the order of
// CodePage; 0x00 to 0x7F are ASCII in all of them. 0xFFFD marks a byte that
// stands for no character. Made by make_codepage_tables.py from python3's
// codecs; codepage_test converts every byte and compares with python3 again.
#include "text/codepage_tables.inc"
static_assert(static_cast<std::size_t>(CodePage::utf8) == kOneBytePages);

// One character's UTF-8 form: up to 3 bytes (every character of these code
// pages is in the Basic Multilingual Plane), copied as one 4-byte store
// whatever its size; the bytes past its size are written over next.
struct Utf8Char {
    char bytes[3];
    std::uint8_t size;
};
static_assert(sizeof(Utf8Char) == 4);
using Utf8Table = std::array<Utf8Char, 256>;

constexpr Utf8Char encode(std::uint32_t c) {
    if (c < 0x80) return {{static_cast<char>(c), 0, 0}, 1};
    if (c < 0x800)
        return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}, 2};
    return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F))},
            3};
}

constexpr std::array<Utf8Table, kOneBytePages> make_tables() {
    std::array<Utf8Table, kOneBytePages> tables{};
    for (std::size_t page = 0; page < kOneBytePages; ++page)
        for (std::size_t b = 0; b < 256; ++b)
            tables[page][b] =
                encode(b < 0x80 ? static_cast<std::uint32_t>(b) : kUpperHalves[page][b - 0x80]);
    return tables;
}
constexpr std::array<Utf8Table, kOneBytePages> kTables = make_tables();

constexpr Utf8Char kReplacement = encode(0xFFFD);
constexpr std::uint64_t kHighBits = 0x8080808080808080;

struct Name {
    std::string_view text;
    CodePage page;
};
constexpr Name kNames[] = {
    {"cp437", CodePage::cp437},
    {"cp850", CodePage::cp850},
    {"cp852", CodePage::cp852},
    {"cp865", CodePage::cp865},
    {"cp866", CodePage::cp866},
    {"cp1250", CodePage::cp1250},
    {"cp1251", CodePage::cp1251},
    {"cp1252", CodePage::cp1252},
    {"iso-8859-1", CodePage::iso8859_1},
    {"iso-8859-2", CodePage::iso8859_2},
    {"iso-8859-15", CodePage::iso8859_15},
    {"cp737", CodePage::cp737},
    {"cp775", CodePage::cp775},
    {"cp855", CodePage::cp855},
    {"cp857", CodePage::cp857},
    {"cp860", CodePage::cp860},
    {"cp861", CodePage::cp861},
    {"cp862", CodePage::cp862},
    {"cp863", CodePage::cp863},
    {"cp864", CodePage::cp864},
    {"cp869", CodePage::cp869},
    {"cp874", CodePage::cp874},
    {"cp1253", CodePage::cp1253},
    {"cp1254", CodePage::cp1254},
    {"cp1255", CodePage::cp1255},
    {"cp1256", CodePage::cp1256},
    {"cp1257", CodePage::cp1257},
    {"cp1258", CodePage::cp1258},
    {"koi8-r", CodePage::koi8_r},
    {"koi8-u", CodePage::koi8_u},
    {"mac-roman", CodePage::mac_roman},
    {"iso-8859-5", CodePage::iso8859_5},
    {"iso-8859-7", CodePage::iso8859_7},
    {"iso-8859-9", CodePage::iso8859_9},
    {"iso-8859-13", CodePage::iso8859_13},
    {"utf-8", CodePage::utf8},
};

constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// The length of the ASCII run that text begins with, eight bytes at a time.
std::size_t ascii_prefix(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        if ((word & kHighBits) != 0) break;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

void append_one_byte(const Utf8Table& table, std::string_view text, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Most texts are ASCII, or begin with a run of it: that goes out as is.
    const std::size_t ascii = ascii_prefix(s, n);
    out.append(text.data(), ascii);
    if (ascii == n) return;
    const std::size_t start = out.size();
    // Each byte gives at most 3, and the last store writes 4: room for the
    // longest result, then cut.
    out.resize(start + 3 * (n - ascii) + 1);
    char* p = out.data() + start;
    std::size_t i = ascii;
    while (i < n) {
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & kHighBits) == 0) {
                std::memcpy(p, s + i, 8);
                p += 8;
                i += 8;
                continue;
            }
            // Eight at once, without a test for the end between them.
            for (const std::size_t stop = i + 8; i < stop; ++i) {
                const Utf8Char& c = table[s[i]];
                std::memcpy(p, &c, 4);
                p += c.size;
            }
            continue;
        }
        const Utf8Char& c = table[s[i++]];
        std::memcpy(p, &c, 4);
        p += c.size;
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void append_from_utf8(std::string_view text, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Well-formed text, the usual case, goes out in one copy.
    if (is_valid_utf8(text)) {
        out.append(text);
        return;
    }
    const std::size_t start = out.size();
    // A well-formed sequence is copied, an ill-formed byte becomes 3 bytes.
    out.resize(start + 3 * n);
    char* p = out.data() + start;
    std::size_t i = 0;
    while (i < n) {
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & kHighBits) == 0) {
                std::memcpy(p, s + i, 8);
                p += 8;
                i += 8;
                continue;
            }
        }
        const Utf8Sequence sequence = decode_utf8(text, i);
        if (sequence.valid) {
            std::memcpy(p, s + i, sequence.length);
            p += sequence.length;
        } else {
            std::memcpy(p, kReplacement.bytes, 3);
            p += 3;
        }
        i += sequence.length;
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// Reads the file at path whole if it is a regular file of at most
// kCpgFileLimit bytes. ENOENT (or ENOTDIR) in errno_out when it is not there.
bool read_small_file(const std::string& path, std::string& contents, int& errno_out) {
    errno_out = 0;
    // Non-blocking, so that a FIFO by that name cannot stall the run.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        errno_out = errno;
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) <= kCpgFileLimit;
    if (ok) {
        char buffer[kCpgFileLimit + 1];
        std::size_t got = 0;
        // One byte more than the limit tells a file that grew past it.
        while (got < sizeof buffer) {
            const ssize_t r = read(fd, buffer + got, sizeof buffer - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                ok = false;
                break;
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        if (got > kCpgFileLimit) ok = false;
        if (ok) contents.assign(buffer, got);
    }
    close(fd);
    return ok;
}

}  // namespace

namespace {

// A code page from a name as people write it, upper-cased and without the
// hyphens and underscores (and, in a .cpg file, blanks) that spellings
// differ in: "ISO88591" for "iso-8859-1", "WINDOWS1252", "IBM850".
std::optional<CodePage> page_of_key(std::string_view key) {
    static constexpr struct {
        std::string_view name;
        CodePage page;
    } kWords[] = {
        {"UTF8", CodePage::utf8},          {"LATIN1", CodePage::iso8859_1},
        {"LATIN2", CodePage::iso8859_2},   {"LATIN5", CodePage::iso8859_9},
        {"LATIN7", CodePage::iso8859_13},  {"LATIN9", CodePage::iso8859_15},
        {"KOI8R", CodePage::koi8_r},       {"KOI8U", CodePage::koi8_u},
        {"MACROMAN", CodePage::mac_roman}, {"MACINTOSH", CodePage::mac_roman},
        {"MAC", CodePage::mac_roman},
    };
    for (const auto& w : kWords)
        if (key == w.name) return w.page;
    std::string_view number = key;
    for (std::string_view prefix :
         {"WINDOWS", "ANSI", "IBM", "OEM", "DOS", "ISO", "CP", "WIN", "MS"}) {
        if (number.starts_with(prefix)) {
            number.remove_prefix(prefix.size());
            break;
        }
    }
    static constexpr struct {
        std::string_view number;
        CodePage page;
    } kNumbers[] = {
        {"437", CodePage::cp437},         {"737", CodePage::cp737},
        {"775", CodePage::cp775},         {"850", CodePage::cp850},
        {"852", CodePage::cp852},         {"855", CodePage::cp855},
        {"857", CodePage::cp857},         {"860", CodePage::cp860},
        {"861", CodePage::cp861},         {"862", CodePage::cp862},
        {"863", CodePage::cp863},         {"864", CodePage::cp864},
        {"865", CodePage::cp865},         {"866", CodePage::cp866},
        {"869", CodePage::cp869},         {"874", CodePage::cp874},
        {"1250", CodePage::cp1250},       {"1251", CodePage::cp1251},
        {"1252", CodePage::cp1252},       {"1253", CodePage::cp1253},
        {"1254", CodePage::cp1254},       {"1255", CodePage::cp1255},
        {"1256", CodePage::cp1256},       {"1257", CodePage::cp1257},
        {"1258", CodePage::cp1258},       {"88591", CodePage::iso8859_1},
        {"88592", CodePage::iso8859_2},   {"88595", CodePage::iso8859_5},
        {"88597", CodePage::iso8859_7},   {"88599", CodePage::iso8859_9},
        {"885913", CodePage::iso8859_13}, {"885915", CodePage::iso8859_15},
        {"28591", CodePage::iso8859_1},   {"28592", CodePage::iso8859_2},
        {"28595", CodePage::iso8859_5},   {"28597", CodePage::iso8859_7},
        {"28599", CodePage::iso8859_9},   {"28603", CodePage::iso8859_13},
        {"28605", CodePage::iso8859_15},  {"20866", CodePage::koi8_r},
        {"21866", CodePage::koi8_u},      {"10000", CodePage::mac_roman},
        {"65001", CodePage::utf8},
    };
    for (const auto& n : kNumbers)
        if (number == n.number) return n.page;
    return std::nullopt;
}

// A name upper-cased without the characters in skipped; false for one too
// long to be a code page's name.
bool key_of(std::string_view name, std::string_view skipped, std::string& key) {
    for (char c : name) {
        if (skipped.find(c) != std::string_view::npos) continue;
        if (key.size() == 32) return false;
        key.push_back(ascii_upper(c));
    }
    return true;
}

}  // namespace

char32_t code_page_char(CodePage page, unsigned char byte) {
    if (byte < 0x80) return byte;
    if (page == CodePage::utf8) return 0xFFFD;
    return kUpperHalves[static_cast<std::size_t>(page)][byte - 0x80];
}

std::optional<CodePage> code_page_by_name(std::string_view name) {
    for (const Name& n : kNames)
        if (equal_ignoring_case(name, n.text)) return n.page;
    std::string key;
    if (!key_of(name, "-_", key)) return std::nullopt;
    return page_of_key(key);
}

std::string_view code_page_name(CodePage page) {
    for (const Name& n : kNames)
        if (n.page == page) return n.text;
    return "";
}

std::optional<CodePage> code_page_from_cpg(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    const std::size_t line_end = text.find_first_of("\r\n", 0);
    if (line_end != std::string_view::npos) text = text.substr(0, line_end);

    // Upper case, without the blanks, hyphens and underscores that spellings
    // differ in: "ANSI 1251", "iso-8859-1" and "ISO_8859_1" come out alike.
    std::string key;
    if (!key_of(text, " \t-_", key)) return std::nullopt;
    // Alone, these name the system's code page: a Western machine's here.
    if (key == "OEM") return CodePage::cp437;
    if (key == "ANSI") return CodePage::cp1252;
    return page_of_key(key);
}

std::optional<CodePage> code_page_from_language_driver(std::uint8_t id) {
    switch (id) {
        case 0x01:  // U.S. MS-DOS
        case 0x09:  // Dutch OEM
        case 0x0B:  // Finnish OEM
        case 0x0D:  // French OEM
        case 0x0F:  // German OEM
        case 0x11:  // Italian OEM
        case 0x15:  // Swedish OEM
        case 0x18:  // Spanish OEM
        case 0x19:  // English OEM (Britain)
        case 0x1B:  // English OEM (U.S.)
            return CodePage::cp437;
        case 0x02:  // International MS-DOS
        case 0x0A:  // Dutch OEM, secondary
        case 0x0E:  // French OEM, secondary
        case 0x10:  // German OEM, secondary
        case 0x12:  // Italian OEM, secondary
        case 0x14:  // Spanish OEM, secondary
        case 0x16:  // Swedish OEM, secondary
        case 0x1A:  // English OEM (Britain), secondary
        case 0x1D:  // French OEM, secondary
        case 0x25:  // Portuguese OEM, secondary
        case 0x37:  // English OEM (U.S.), secondary
            return CodePage::cp850;
        case 0x1F:  // Czech OEM
        case 0x22:  // Hungarian OEM
        case 0x23:  // Polish OEM
        case 0x40:  // Romanian OEM
        case 0x64:  // Eastern European MS-DOS
        case 0x87:  // Slovenian OEM
            return CodePage::cp852;
        case 0x08:  // Danish OEM
        case 0x17:  // Norwegian OEM
        case 0x66:  // Nordic MS-DOS
            return CodePage::cp865;
        case 0x26:  // Russian OEM
        case 0x65:  // Russian MS-DOS
            return CodePage::cp866;
        case 0xC8:  // Eastern European Windows
            return CodePage::cp1250;
        case 0xC9:  // Russian Windows
            return CodePage::cp1251;
        case 0x04:  // Standard Macintosh
            return CodePage::mac_roman;
        case 0x1C:  // French Canadian OEM
            return CodePage::cp863;
        case 0x24:  // Portuguese OEM
            return CodePage::cp860;
        case 0x50:  // Thai OEM
        case 0x7C:  // Thai Windows
            return CodePage::cp874;
        case 0x67:  // Icelandic MS-DOS
            return CodePage::cp861;
        case 0x6A:  // Greek MS-DOS (437G)
            return CodePage::cp737;
        case 0x6B:  // Turkish MS-DOS
            return CodePage::cp857;
        case 0x7D:  // Hebrew Windows
            return CodePage::cp1255;
        case 0x7E:  // Arabic Windows
            return CodePage::cp1256;
        case 0xCA:  // Turkish Windows
            return CodePage::cp1254;
        case 0xCB:  // Greek Windows
            return CodePage::cp1253;
        case 0x03:  // Windows ANSI
        case 0x57:  // "current ANSI": what GDAL and shapelib write by default
        case 0x58:  // Western European ANSI
        case 0x59:  // Spanish ANSI
            return CodePage::cp1252;
        default:
            return std::nullopt;
    }
}

CpgLookup find_cpg(std::string_view table_path) {
    // Beside the table, in the case of its own extension first: ITEMS.DBF
    // beside ITEMS.CPG; only a regular file is read as one.
    CpgLookup result;
    std::string path;
    if (dbf_find_sibling(table_path, ".cpg", path) != DBF_OK) return result;
    result.path = path;
    std::string contents;
    int error = 0;
    if (!read_small_file(path, contents, error)) {
        result.status = CpgLookup::unreadable;
        return result;
    }
    result.code_page = code_page_from_cpg(contents);
    result.status = result.code_page ? CpgLookup::named : CpgLookup::unknown_name;
    return result;
}

void append_utf8(CodePage page, std::string_view text, std::string& out) {
    if (page == CodePage::utf8) {
        append_from_utf8(text, out);
        return;
    }
    append_one_byte(kTables[static_cast<std::size_t>(page)], text, out);
}

std::uint8_t language_driver_of(CodePage page) {
    switch (page) {
        case CodePage::cp437:
            return 0x01;
        case CodePage::cp850:
            return 0x02;
        case CodePage::cp1252:
            return 0x03;
        case CodePage::mac_roman:
            return 0x04;
        case CodePage::cp863:
            return 0x1C;
        case CodePage::cp860:
            return 0x24;
        case CodePage::cp852:
            return 0x64;
        case CodePage::cp866:
            return 0x65;
        case CodePage::cp865:
            return 0x66;
        case CodePage::cp861:
            return 0x67;
        case CodePage::cp737:
            return 0x6A;
        case CodePage::cp857:
            return 0x6B;
        case CodePage::cp874:
            return 0x7C;
        case CodePage::cp1255:
            return 0x7D;
        case CodePage::cp1256:
            return 0x7E;
        case CodePage::cp1250:
            return 0xC8;
        case CodePage::cp1251:
            return 0xC9;
        case CodePage::cp1254:
            return 0xCA;
        case CodePage::cp1253:
            return 0xCB;
        default:
            return 0;
    }
}

std::string_view cpg_name(CodePage page) {
    switch (page) {
        case CodePage::iso8859_1:
            return "88591";
        case CodePage::iso8859_2:
            return "88592";
        case CodePage::iso8859_5:
            return "88595";
        case CodePage::iso8859_7:
            return "88597";
        case CodePage::iso8859_9:
            return "88599";
        case CodePage::iso8859_13:
            return "885913";
        case CodePage::iso8859_15:
            return "885915";
        case CodePage::koi8_r:
            return "KOI8-R";
        case CodePage::koi8_u:
            return "KOI8-U";
        case CodePage::mac_roman:
            return "10000";
        case CodePage::utf8:
            return "UTF-8";
        default: {
            // "cp1252" and the like: the number.
            const std::string_view name = code_page_name(page);
            return name.substr(2);
        }
    }
}

namespace {

// A one-byte page read backwards: its characters from 0x80 up, sorted, each
// with its byte (the first of two bytes that stand for one character).
struct ReverseTable {
    std::vector<std::pair<char32_t, unsigned char>> upper;
    std::array<bool, 128> ascii_kept{};  // byte b < 0x80 stands for U+00b
};

const ReverseTable& reverse_table(CodePage page) {
    static const std::vector<ReverseTable> tables = [] {
        std::vector<ReverseTable> all(kOneBytePageCount);
        for (std::size_t p = 0; p < kOneBytePageCount; ++p) {
            const auto one = static_cast<CodePage>(p);
            ReverseTable& t = all[p];
            for (unsigned b = 0; b < 256; ++b) {
                const char32_t c = code_page_char(one, static_cast<unsigned char>(b));
                if (c == 0xFFFD) continue;
                if (b < 0x80 && c == b) {
                    t.ascii_kept[b] = true;
                    continue;
                }
                t.upper.emplace_back(c, static_cast<unsigned char>(b));
            }
            std::stable_sort(t.upper.begin(), t.upper.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        return all;
    }();
    return tables[static_cast<std::size_t>(page)];
}

}  // namespace

std::size_t append_in_code_page(CodePage page, std::string_view text, std::string& out) {
    if (page == CodePage::utf8) {
        out.append(text);
        return 0;
    }
    const ReverseTable& table = reverse_table(page);
    std::size_t missing = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence s = decode_utf8(text, at);
        at += s.length;
        if (s.valid && s.character < 0x80 && table.ascii_kept[s.character]) {
            out.push_back(static_cast<char>(s.character));
            continue;
        }
        const auto found =
            std::lower_bound(table.upper.begin(), table.upper.end(), s.character,
                             [](const auto& entry, char32_t c) { return entry.first < c; });
        if (s.valid && found != table.upper.end() && found->first == s.character) {
            out.push_back(static_cast<char>(found->second));
        } else {
            out.push_back('?');
            ++missing;
        }
    }
    return missing;
}
