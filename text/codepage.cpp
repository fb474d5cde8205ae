#include "text/codepage.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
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
    {"cp932", CodePage::cp932},
    {"cp936", CodePage::cp936},
    {"cp949", CodePage::cp949},
    {"cp950", CodePage::cp950},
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
        {"MAC", CodePage::mac_roman},      {"SHIFTJIS", CodePage::cp932},
        {"SJIS", CodePage::cp932},         {"WINDOWS31J", CodePage::cp932},
        {"GBK", CodePage::cp936},          {"GB2312", CodePage::cp936},
        {"EUCCN", CodePage::cp936},        {"UHC", CodePage::cp949},
        {"EUCKR", CodePage::cp949},        {"BIG5", CodePage::cp950},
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
        {"65001", CodePage::utf8},        {"932", CodePage::cp932},
        {"936", CodePage::cp936},         {"949", CodePage::cp949},
        {"950", CodePage::cp950},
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
    if (!is_one_byte_page(page)) return 0xFFFD;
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
        case 0x13:  // Japanese Shift-JIS
        case 0x7B:  // Japanese Windows
            return CodePage::cp932;
        case 0x4D:  // Chinese GBK (PRC)
        case 0x7A:  // PRC GBK Windows
            return CodePage::cp936;
        case 0x4E:  // Korean (ANSI/OEM)
        case 0x79:  // Korean Windows
            return CodePage::cp949;
        case 0x4F:  // Chinese Big5 (Taiwan)
        case 0x78:  // Taiwan Big5 Windows
            return CodePage::cp950;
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

namespace {

// The names iconv may know each double-byte page by: glibc's first, then
// those another C library may have instead.
struct IconvNames {
    CodePage page;
    const char* names[3];
};
constexpr IconvNames kIconvNames[] = {
    {CodePage::cp932, {"CP932", "WINDOWS-31J", "MS932"}},
    {CodePage::cp936, {"CP936", "GBK", nullptr}},
    {CodePage::cp949, {"CP949", "UHC", nullptr}},
    {CodePage::cp950, {"CP950", "BIG5", nullptr}},
};

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

// A descriptor from the page to UTF-8, or (to_page) from UTF-8 to the page.
iconv_t open_descriptor(CodePage page, bool to_page = false) {
    for (const IconvNames& n : kIconvNames) {
        if (n.page != page) continue;
        for (const char* name : n.names) {
            if (name == nullptr) break;
            const iconv_t cd = to_page ? iconv_open(name, "UTF-8") : iconv_open("UTF-8", name);
            if (cd != kNoDescriptor) return cd;
        }
    }
    return kNoDescriptor;
}

// Each thread's descriptors from UTF-8 to the double-byte pages, opened on
// first use and closed with the thread.
class PageEncoders {
  public:
    ~PageEncoders() {
        for (iconv_t& cd : descriptors_)
            if (cd != kNoDescriptor && cd != nullptr) iconv_close(cd);
    }
    iconv_t of(CodePage page) {
        iconv_t& cd = descriptors_[static_cast<std::size_t>(page) - kFirstDoubleByte];
        if (cd == nullptr) cd = open_descriptor(page, true);
        return cd;
    }

  private:
    static constexpr std::size_t kFirstDoubleByte = static_cast<std::size_t>(CodePage::cp932);
    std::array<iconv_t, static_cast<std::size_t>(CodePage::cp950) - kFirstDoubleByte + 1>
        descriptors_{};
};

// UTF-8 into a double-byte page, a character at a time where the whole
// text does not go: what the page lacks (or a broken sequence) becomes '?'.
std::size_t append_in_double_byte_page(CodePage page, std::string_view text, std::string& out) {
    thread_local PageEncoders encoders;
    const iconv_t cd = encoders.of(page);
    std::size_t missing = 0;
    char buffer[16];
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence s = decode_utf8(text, at);
        const std::string_view one = text.substr(at, s.length);
        at += s.length;
        if (s.valid && s.character < 0x80) {
            out.push_back(one[0]);
            continue;
        }
        char* in = const_cast<char*>(one.data());
        std::size_t in_left = one.size();
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        if (!s.valid || cd == kNoDescriptor ||
            iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) ||
            in_left != 0) {
            if (cd != kNoDescriptor) iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
            ++missing;
            continue;
        }
        out.append(buffer, sizeof buffer - to_left);
    }
    return missing;
}

// The bytes of text that stand for no character in a one-byte page or
// UTF-8, and so become U+FFFD: undefined bytes of a one-byte page, the
// bytes of ill-formed sequences in UTF-8.
std::size_t replaced_bytes(CodePage page, std::string_view text) {
    std::size_t count = 0;
    if (page == CodePage::utf8) {
        for (std::size_t at = 0; at < text.size();) {
            const Utf8Sequence s = decode_utf8(text, at);
            if (!s.valid) count += s.length;
            at += s.length;
        }
        return count;
    }
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && code_page_char(page, b) == 0xFFFD) ++count;
    }
    return count;
}

// Converts all of text through cd onto out; false, with out's size as it
// was, at the first byte that stands for no character.
bool convert_whole(iconv_t cd, std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    // A byte gives at most 3 bytes of UTF-8 (a half-width katakana), a pair
    // at most 4: room for that, grown if iconv asks for more.
    out.resize(start + 3 * text.size() + 4);
    std::size_t at = start;
    char* in = const_cast<char*>(text.data());  // iconv only reads it
    std::size_t in_left = text.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (true) {
        char* o = out.data() + at;
        std::size_t o_left = out.size() - at;
        const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        const int error = errno;
        at = static_cast<std::size_t>(o - out.data());
        if (r != static_cast<std::size_t>(-1)) break;
        if (error != E2BIG) {
            out.resize(start);
            return false;
        }
        out.resize(out.size() + 4 * in_left + 16);
    }
    out.resize(at);
    return true;
}

// Converts the bytes [p, p + size) through cd, all or nothing.
bool convert_one(iconv_t cd, const char* p, std::size_t size, std::string& out) {
    char buffer[16];
    char* in = const_cast<char*>(p);
    std::size_t in_left = size;
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_left, &o, &o_left) == static_cast<std::size_t>(-1) || in_left != 0)
        return false;
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    return true;
}

// Converts text through cd (or, without one, reads every byte from 0x80 up
// as U+FFFD); returns the number of bytes replaced.
std::size_t append_through(iconv_t cd, std::string_view text, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    // No lead byte is ASCII, so the ASCII run a text begins with is read
    // alike in every page: it goes out as is.
    const std::size_t ascii = ascii_prefix(s, text.size());
    out.append(text.data(), ascii);
    if (ascii == text.size()) return 0;
    const std::string_view rest = text.substr(ascii);
    if (cd != kNoDescriptor && convert_whole(cd, rest, out)) return 0;
    // A text with a bad byte is read again a character at a time: where
    // iconv stops is not always where the bad bytes begin (glibc's CP949
    // stops past an undefined pair), so each byte from 0x80 up is tried
    // alone, then, when iconv finds it incomplete, as the lead of a pair.
    std::size_t replaced = 0;
    const std::size_t n = rest.size();
    for (std::size_t i = 0; i < n;) {
        if (static_cast<unsigned char>(rest[i]) < 0x80) {
            out.push_back(rest[i++]);
            continue;
        }
        if (cd != kNoDescriptor) {
            if (convert_one(cd, rest.data() + i, 1, out)) {
                i += 1;
                continue;
            }
            if (i + 1 < n && convert_one(cd, rest.data() + i, 2, out)) {
                i += 2;
                continue;
            }
        }
        out.append(kReplacement.bytes, 3);
        ++replaced;
        ++i;
    }
    return replaced;
}

// One converter per double-byte page for each thread, for append_utf8.
Utf8Converter& thread_converter(CodePage page) {
    thread_local Utf8Converter converters[] = {
        Utf8Converter(CodePage::cp932), Utf8Converter(CodePage::cp936),
        Utf8Converter(CodePage::cp949), Utf8Converter(CodePage::cp950)};
    static_assert(std::size(converters) == kCodePageCount - kOneBytePageCount - 1);
    return converters[static_cast<std::size_t>(page) - kOneBytePageCount - 1];
}

}  // namespace

void append_utf8(CodePage page, std::string_view text, std::string& out) {
    if (page == CodePage::utf8) {
        append_from_utf8(text, out);
        return;
    }
    if (is_double_byte_page(page)) {
        thread_converter(page).append(text, out);
        return;
    }
    append_one_byte(kTables[static_cast<std::size_t>(page)], text, out);
}

Utf8Converter::Utf8Converter(CodePage page)
    : page_(page), descriptor_(is_double_byte_page(page) ? open_descriptor(page) : kNoDescriptor) {}

Utf8Converter::Utf8Converter(const Utf8Converter& other) : Utf8Converter(other.page_) {}

Utf8Converter::Utf8Converter(Utf8Converter&& other) noexcept
    : page_(other.page_), descriptor_(std::exchange(other.descriptor_, kNoDescriptor)) {}

Utf8Converter::~Utf8Converter() {
    if (descriptor_ != kNoDescriptor) iconv_close(static_cast<iconv_t>(descriptor_));
}

bool Utf8Converter::ready() const {
    return !is_double_byte_page(page_) || descriptor_ != kNoDescriptor;
}

std::size_t Utf8Converter::append(std::string_view text, std::string& out) {
    if (is_double_byte_page(page_))
        return append_through(static_cast<iconv_t>(descriptor_), text, out);
    append_utf8(page_, text, out);
    return replaced_bytes(page_, text);
}

bool code_page_converts(CodePage page) {
    return !is_double_byte_page(page) || thread_converter(page).ready();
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
        // The Windows forms of the double-byte pages, as FoxPro writes them.
        case CodePage::cp932:
            return 0x7B;
        case CodePage::cp936:
            return 0x7A;
        case CodePage::cp949:
            return 0x79;
        case CodePage::cp950:
            return 0x78;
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
    if (is_double_byte_page(page)) return append_in_double_byte_page(page, text, out);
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
