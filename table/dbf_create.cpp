// New tables from a list of fields, the deletion mark, and status texts.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "dbf_internal.h"
#include "dbf_table.h"

namespace {

// Tests the ASCII ranges directly, so the answer does not depend on the C locale and a negative
// char is simply not a letter.
bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Field names match without regard to ASCII case: "Name" and "NAME" are one name. The sizes are
// compared first because this form of std::equal reads as many characters of b as a has.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

// What is wrong with field i of the list, or nullptr. The rules are those
// of dBASE III's own CREATE: its types, its widths, its names.
const char* field_problem(const DbfFieldSpec* fields, std::size_t i) {
    const DbfFieldSpec& f = fields[i];
    const std::string_view name = f.name;
    // This check comes before the one on the first letter, which reads name[0].
    if (name.empty()) return "the name is empty";
    // The type stands at byte 11 of the descriptor, so ten characters leave byte 10 as a zero
    // after the longest name.
    if (name.size() > 10) return "the name is longer than 10 characters";
    if (!is_ascii_letter(name[0])) return "the name does not start with a letter";
    for (char c : name)
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '_')
            return "the name holds a character other than a letter, digit or underscore";
    // Only the fields before i are compared, so of two equal names the later one is reported.
    for (std::size_t j = 0; j < i; ++j)
        if (same_name(fields[j].name, name)) return "an earlier field has the same name";
    const int width = f.width, decimals = f.decimals;
    switch (f.type) {
        case 'C':
            if (width < 1 || width > 254) return "a C field is 1 to 254 bytes wide";
            break;
        case 'N':
        case 'F':
            if (width < 1 || width > 20) return "an N or F field is 1 to 20 bytes wide";
            // An N field of width 5 can have 0 to 4 decimals; 5 is refused.
            if (decimals >= width) return "the decimals are not below the width";
            // Returns here to pass by the test after the switch, which refuses decimals for the
            // other types.
            return nullptr;
        case 'L':
            if (width != 1) return "an L field is 1 byte wide";
            break;
        case 'D':
            if (width != 8) return "a D field is 8 bytes wide";
            break;
        case 'M':
            if (width != 10) return "an M field is 10 bytes wide";
            break;
        default:
            return "the type is not C, N, F, L, D or M";
    }
    // A C field's decimal byte would be read as the high byte of a wide
    // field's width, misplacing every field after it.
    if (decimals != 0) return "only N and F fields have decimals";
    return nullptr;
}

}  // namespace

// For callers that need only the status: the field number and reason are dropped.
TableStatus dbf_create(DbfTable& target, const DbfFieldSpec* fields, std::size_t count) {
    DbfFieldProblem problem;
    return dbf_create(target, fields, count, problem);
}

// Checks the whole list before it looks at the target, so a bad list gives DBF_BAD_FIELD even when
// the target is open. The problem is cleared first and filled in only for DBF_BAD_FIELD; with any
// other status it carries no reason.
TableStatus dbf_create(DbfTable& target, const DbfFieldSpec* fields, std::size_t count,
                       DbfFieldProblem& problem) {
    problem = {};
    if (fields == nullptr || count == 0) {
        problem.reason = "no fields";
        return DBF_BAD_FIELD;
    }
    // The table keeps its field count in 8 bits, where 256 would become 0.
    if (count > 255) {
        problem.reason = "more than 255 fields";
        return DBF_BAD_FIELD;
    }
    bool memo = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (const char* why = field_problem(fields, i)) {
            // Fields are counted from 1 here, as in field_at. A refusal of the list as a whole
            // leaves this number at its default.
            problem.field = static_cast<int>(i + 1);
            problem.reason = why;
            return DBF_BAD_FIELD;
        }
        memo = memo || fields[i].type == 'M';
    }
    // A target that already has a stream is refused, so its open file is not lost. One without its
    // own TableData reads as closed_table, which has no stream, and passes.
    if (dbf_detail::data(target).stream != nullptr) return DBF_CANT_OPEN;

    // The structure is laid out in memory as an open table with no file, and
    // dbf_create_like writes it: one place makes every new file.
    dbf_detail::TableData like;
    like.state = TABLE_OPEN;
    // dBASE III marks a table with a memo file 0x83.
    like.header.version = memo ? 0x83 : 0x03;
    const std::time_t now = std::time(nullptr);
    if (const std::tm* today = std::localtime(&now)) {
        // tm_year already counts from 1900, as the header does, but tm_mon counts from 0: March is
        // 2 there and is stored as 3.
        like.header.year = static_cast<std::uint8_t>(today->tm_year);
        like.header.month = static_cast<std::uint8_t>(today->tm_mon + 1);
        like.header.day = static_cast<std::uint8_t>(today->tm_mday);
    } else {
        // Without a local time the year stays 0, while month and day get 1, since 0 is neither a
        // month nor a day.
        like.header.month = 1;
        like.header.day = 1;
    }
    // At most 1 + 255 * 254 bytes: it fits the 16-bit record length.
    std::size_t record_length = 1;
    try {
        // The new descriptors are all zeros, so a short name is already padded and the bytes not
        // set below stay 0. When memory runs out here, the target has not been touched.
        like.fields.resize(count);
    } catch (const std::bad_alloc&) {
        return DBF_NO_MEMORY;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const DbfFieldSpec& given = fields[i];
        DbfField& field = like.fields[i];
        // The name goes in as spelled by the caller; case is ignored only when names are compared.
        std::copy(given.name.begin(), given.name.end(), field.raw.begin());
        field.raw[11] = static_cast<std::uint8_t>(given.type);
        field.raw[16] = given.width;
        // For a C field this byte is the high byte of its width. field_problem let only 0 through,
        // so DbfField::length gives the width just stored.
        field.raw[17] = given.decimals;
        record_length += given.width;
    }
    like.field_count = static_cast<std::uint8_t>(count);
    like.header.record_length = static_cast<std::uint16_t>(record_length);
    // A 32-byte header, 32 bytes for each descriptor and one byte that ends the list: two fields
    // give 97, and 255 give 8193, which fits 16 bits. With widths 8 and 10 those two fields make a
    // record of 19 bytes.
    like.header.header_length = static_cast<std::uint16_t>(33 + 32 * count);
    return dbf_create_like(like, target);
}

// Changes only the flag in the record buffer, its first byte; nothing is written to the file here.
TableStatus dbf_set_deleted(DbfTable& handle, bool deleted) {
    auto& table = dbf_detail::data(handle);
    // A closed table has an empty record, so this also keeps the shared closed_table from being
    // changed.
    if (table.record.empty()) return DBF_WRITE_FAULT;
    table.record[0] = deleted ? '*' : ' ';
    return DBF_OK;
}

// Gives a string literal, which the caller must not free. The switch has no default: a value
// outside the listed ones falls through to the last return.
const char* dbf_strerror(TableStatus status) {
    switch (status) {
        case DBF_OK:
            return "no error";
        case DBF_CANT_OPEN:
            return "the file can not be opened";
        case DBF_NO_MEMORY:
            return "not enough memory";
        case DBF_NOT_DBASE:
            return "the file is not a dBASE table of a version read here";
        case DBF_WRITE_FAULT:
            return "the table could not be written";
        case DBF_READ_FAULT:
            return "the table could not be read: it ends early, or is not open";
        case DBF_BAD_RECORD:
            return "no such record";
        case DBF_BAD_FIELD:
            return "no such field, a field of another type, or a field list that can not be made";
        case DBF_NO_MEMO_FILE:
            return "the memo file is missing or can not be opened";
        case DBF_BAD_MEMO:
            return "the memo field points outside the memo file";
        case DBF_NOT_MEMO:
            return "the field is not a memo field";
        case DBF_FORM_NOT_WRITTEN:
            return "tables of this version are read but not written";
        case DBF_NOT_BLOCK_NUMBER:
            return "the memo field holds no block number";
        case DBF_MEMO_TOO_LONG:
            return "the memo text is longer than 1 MiB";
        case DBF_TEXT_CUT:
            return "the text is longer than the field and was cut";
        case DBF_BAD_VALUE:
            return "the value can not stand in the field";
        case DBF_USE_PUT_MEMO:
            return "the field is a memo field: its text goes in with dbf_put_memo";
    }
    return "unknown table status";
}
