// New tables from a list of fields, the deletion mark, and status texts.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "dbf_internal.h"
#include "dbf_table.h"

TableStatus dbf_create(DbfTable& target, const DbfFieldSpec* fields, std::size_t count) {
    if (count == 0 || count > 255 || fields == nullptr) return DBF_BAD_FIELD;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view name = fields[i].name;
        if (name.empty() || name.size() > 10 || name.find('\0') != std::string_view::npos)
            return DBF_BAD_FIELD;
        // A character field has no decimals; readers that take that byte as
        // the high byte of a wide field's width would misplace every field.
        if (fields[i].type == 'C' && fields[i].decimals != 0) return DBF_BAD_FIELD;
    }
    if (dbf_detail::data(target).stream != nullptr) return DBF_CANT_OPEN;

    // The structure is laid out in memory as an open table with no file, and
    // dbf_create_like writes it: one place makes every new file.
    dbf_detail::TableData like;
    like.state = TABLE_OPEN;
    like.header.version = 0x03;
    const std::time_t now = std::time(nullptr);
    if (const std::tm* today = std::localtime(&now)) {
        like.header.year = static_cast<std::uint8_t>(today->tm_year);
        like.header.month = static_cast<std::uint8_t>(today->tm_mon + 1);
        like.header.day = static_cast<std::uint8_t>(today->tm_mday);
    } else {
        like.header.month = 1;
        like.header.day = 1;
    }
    // At most 1 + 255 * 255 bytes: it fits the 16-bit record length.
    std::size_t record_length = 1;
    try {
        like.fields.resize(count);
    } catch (const std::bad_alloc&) {
        return DBF_NO_MEMORY;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const DbfFieldSpec& given = fields[i];
        DbfField& field = like.fields[i];
        std::copy(given.name.begin(), given.name.end(), field.raw.begin());
        field.raw[11] = static_cast<std::uint8_t>(given.type);
        field.raw[16] = given.width;
        field.raw[17] = given.decimals;
        record_length += given.width;
    }
    like.field_count = static_cast<std::uint8_t>(count);
    like.header.record_length = static_cast<std::uint16_t>(record_length);
    like.header.header_length = static_cast<std::uint16_t>(33 + 32 * count);
    return dbf_create_like(like, target);
}

TableStatus dbf_set_deleted(DbfTable& handle, bool deleted) {
    auto& table = dbf_detail::data(handle);
    if (table.record.empty()) return DBF_WRITE_FAULT;
    table.record[0] = deleted ? '*' : ' ';
    return DBF_OK;
}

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
            return "a field can not be made: bad name, or no fields or too many";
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
    }
    return "unknown table status";
}
