// Code pages of the tables people keep: their names, how a table or the
// .cpg file beside it names one, and conversion of field texts to UTF-8.
//
// Nothing here is used unless a code page is asked for: a run without one
// copies the table's bytes as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The UTF-8 calls were declared here once; callers that still take them from
// here keep compiling.
#include "text/utf8.h"

enum class CodePage {
    cp437,   // DOS, United States
    cp850,   // DOS, Western Europe
    cp852,   // DOS, Central Europe
    cp865,   // DOS, Nordic
    cp866,   // DOS, Cyrillic
    cp1250,  // Windows, Central Europe
    cp1251,  // Windows, Cyrillic
    cp1252,  // Windows, Western Europe
    iso8859_1,
    iso8859_2,
    iso8859_15,
    cp737,       // DOS, Greek
    cp775,       // DOS, Baltic
    cp855,       // DOS, Cyrillic (IBM)
    cp857,       // DOS, Turkish
    cp860,       // DOS, Portuguese
    cp861,       // DOS, Icelandic
    cp862,       // DOS, Hebrew
    cp863,       // DOS, French Canadian
    cp864,       // DOS, Arabic
    cp869,       // DOS, Greek (IBM)
    cp874,       // Windows and DOS, Thai
    cp1253,      // Windows, Greek
    cp1254,      // Windows, Turkish
    cp1255,      // Windows, Hebrew
    cp1256,      // Windows, Arabic
    cp1257,      // Windows, Baltic
    cp1258,      // Windows, Vietnamese
    koi8_r,      // KOI8-R, Russian
    koi8_u,      // KOI8-U, Ukrainian
    mac_roman,   // Macintosh, Western Europe
    iso8859_5,   // ISO Cyrillic
    iso8859_7,   // ISO Greek
    iso8859_9,   // ISO Turkish (Latin-5)
    iso8859_13,  // ISO Baltic (Latin-7)
    utf8,
    // The double-byte pages of East Asia, as Windows has them, converted by
    // the C library's iconv: a byte from 0x81 up mostly leads a pair.
    cp932,  // Japanese (Shift-JIS)
    cp936,  // Simplified Chinese (GBK)
    cp949,  // Korean (Unified Hangul Code, EUC-KR and more)
    cp950,  // Traditional Chinese (Big5)
};

// The one-byte code pages are every CodePage before utf8; the double-byte
// ones come after it.
inline constexpr std::size_t kOneBytePageCount = static_cast<std::size_t>(CodePage::utf8);
inline constexpr std::size_t kCodePageCount = static_cast<std::size_t>(CodePage::cp950) + 1;

constexpr bool is_one_byte_page(CodePage page) {
    return static_cast<std::size_t>(page) < kOneBytePageCount;
}
constexpr bool is_double_byte_page(CodePage page) {
    return static_cast<std::size_t>(page) > kOneBytePageCount;
}

// The character byte stands for in a one-byte page (U+FFFD for none). In
// UTF-8 and the double-byte pages a byte from 0x80 up alone is no character:
// U+FFFD too.
char32_t code_page_char(CodePage page, unsigned char byte);

// The option's value for a code page ("cp437", ..., "iso-8859-1", "utf-8"),
// ASCII case ignored, or one of the usual other spellings: "latin1",
// "latin-1", "iso8859-1", "windows-1252", "win1252", "1252", "ibm850",
// "dos-850", "utf8", "koi8r", "macroman"...; nothing for any other name
// ("auto" included). The double-byte pages: "cp932", "shift_jis", "sjis",
// "windows-31j", "932"; "cp936", "gbk", "gb2312", "936"; "cp949", "uhc",
// "euc-kr", "949"; "cp950", "big5", "950" (cp949 reads every EUC-KR text
// as EUC-KR does, cp936 every GB2312 one).
std::optional<CodePage> code_page_by_name(std::string_view name);

// The name printed on the console, the same as the option's value.
std::string_view code_page_name(CodePage page);

// The code page a .cpg file's contents name: a Windows code page number
// ("1252", "65001", "28591"), with or without "CP", "ANSI", "WINDOWS-",
// "IBM" or "OEM" before it; "UTF-8"/"UTF8"; "ISO-8859-1", "ISO88591",
// "88591", "8859-1" and the like; "LATIN1"; "OEM" alone (cp437) and "ANSI"
// alone (cp1252), which name the system's code page and are read as a
// Western machine's. Case, blanks, hyphens and underscores do not matter; a
// byte-order mark and everything after the first line are ignored. Nothing
// for a code page not listed above.
std::optional<CodePage> code_page_from_cpg(std::string_view file_contents);

// The code page a table's language-driver byte (header byte 29) names, by the
// IDs dBASE, FoxPro and GDAL use. Nothing for 0 (the table names no code
// page), for IDs of code pages not listed above (Mazovia 0x69, Kamenicky
// 0x68 ...) and for IDs no one assigned (0xF0, which one Python
// writer puts on UTF-8 tables, included): the caller decides what then.
std::optional<CodePage> code_page_from_language_driver(std::uint8_t id);

// The language-driver byte a table in this page gets: the one ID dBASE,
// FoxPro and GDAL usually write for it (0x03 for cp1252, 0x01 for cp437,
// 0xC9 for cp1251, ...), which code_page_from_language_driver reads back as
// the page; 0 for a page no ID names (UTF-8, the ISO pages, KOI8).
std::uint8_t language_driver_of(CodePage page);

// What a .cpg file beside a table in this page holds, as GDAL and ESRI
// write one: the code page number for the DOS and Windows pages ("1252",
// "437"), "88591" and the like for the ISO pages, "UTF-8", "KOI8-R" ...;
// code_page_from_cpg reads each back as the page.
std::string_view cpg_name(CodePage page);

// Appends text, UTF-8, in page's bytes: each character the page holds as
// its byte, each other one (and each ill-formed sequence) as '?'. Returns
// how many became '?'. For utf8 the text is appended as it is (and 0). A
// double-byte page goes through iconv (a C library without its converter
// writes '?' for every character from 0x80 up).
std::size_t append_in_code_page(CodePage page, std::string_view text, std::string& out);

// What looking for the .cpg file beside a table found.
struct CpgLookup {
    enum Status {
        none,          // no .cpg file beside the table
        named,         // the file names code_page
        unknown_name,  // the file names no code page known here
        unreadable,    // the file is there but is not a regular file of at
                       // most kCpgFileLimit bytes, or reading it failed
    };
    Status status = none;
    std::string path;  // the file looked at, when status is not none
    std::optional<CodePage> code_page;
};

// A .cpg file holds a few bytes; a larger one is not a .cpg file.
inline constexpr std::size_t kCpgFileLimit = 1024;

// Looks for the table's base name (its path up to the extension, if it has
// one) with ".cpg", then ".CPG", and reads what it names.
CpgLookup find_cpg(std::string_view table_path);

// Appends the UTF-8 form of text, read in page. A byte that stands for no
// character in page (0x81 in cp1252, for one) and, for utf8, every maximal
// part of an ill-formed sequence becomes U+FFFD, as Unicode recommends and
// Python's "replace" does; every other byte keeps its character, controls
// and NUL included. A double-byte page goes through a converter of this
// thread's (see Utf8Converter).
void append_utf8(CodePage page, std::string_view text, std::string& out);

// Converts texts from one code page to UTF-8 and counts the bytes that stand
// for no character. A double-byte page is read by an iconv descriptor of the
// converter's own, opened once: a descriptor keeps state between calls and
// must not be shared by threads, so each reader (each thread) has its own
// converter. A copy opens a descriptor of its own.
class Utf8Converter {
  public:
    explicit Utf8Converter(CodePage page);
    Utf8Converter(const Utf8Converter& other);
    Utf8Converter(Utf8Converter&& other) noexcept;
    Utf8Converter& operator=(const Utf8Converter&) = delete;
    Utf8Converter& operator=(Utf8Converter&&) = delete;
    ~Utf8Converter();

    CodePage page() const { return page_; }
    // False when the C library has no converter for a double-byte page (one
    // built without those of glibc's gconv modules): the caller refuses the
    // page. Then append() reads every byte from 0x80 up as U+FFFD.
    bool ready() const;

    // Appends the UTF-8 form of text as append_utf8 does and returns the
    // number of its bytes that became U+FFFD. In a double-byte page each
    // byte that begins no character (a lead byte whose pair the page does
    // not define, one cut off by the end of the text, a byte that is neither
    // a character nor a lead) becomes one U+FFFD, and reading goes on at the
    // next byte, so that an ASCII byte after a bad lead byte is kept.
    std::size_t append(std::string_view text, std::string& out);

  private:
    CodePage page_;
    void* descriptor_;  // iconv_t, (iconv_t)-1 when none
};

// True when the C library converts page (always, for the pages of tables
// here; for a double-byte page, when iconv opens a converter for it).
bool code_page_converts(CodePage page);
