#include "text/codepage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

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

std::optional<CodePage> code_page_by_name(std::string_view name) {
    for (const Name& n : kNames)
        if (equal_ignoring_case(name, n.text)) return n.page;
    return std::nullopt;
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
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '-' || c == '_') continue;
        if (key.size() == 32) return std::nullopt;  // no code page name is that long
        key.push_back(ascii_upper(c));
    }
    if (key == "UTF8") return CodePage::utf8;
    if (key == "OEM") return CodePage::cp437;
    if (key == "ANSI") return CodePage::cp1252;
    if (key == "LATIN1") return CodePage::iso8859_1;
    if (key == "LATIN2") return CodePage::iso8859_2;
    if (key == "LATIN9") return CodePage::iso8859_15;

    std::string_view number = key;
    for (std::string_view prefix : {"WINDOWS", "ANSI", "IBM", "OEM", "ISO", "CP", "WIN"}) {
        if (number.starts_with(prefix)) {
            number.remove_prefix(prefix.size());
            break;
        }
    }
    static constexpr struct {
        std::string_view number;
        CodePage page;
    } kNumbers[] = {
        {"437", CodePage::cp437},         {"850", CodePage::cp850},
        {"852", CodePage::cp852},         {"865", CodePage::cp865},
        {"866", CodePage::cp866},         {"1250", CodePage::cp1250},
        {"1251", CodePage::cp1251},       {"1252", CodePage::cp1252},
        {"88591", CodePage::iso8859_1},   {"88592", CodePage::iso8859_2},
        {"885915", CodePage::iso8859_15}, {"28591", CodePage::iso8859_1},
        {"28592", CodePage::iso8859_2},   {"28605", CodePage::iso8859_15},
        {"65001", CodePage::utf8},
    };
    for (const auto& n : kNumbers)
        if (number == n.number) return n.page;
    return std::nullopt;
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
