// A small module for dBASE tables: dBASE III, IV and 7, FoxBASE, FoxPro 2
// and Visual FoxPro, with their memo files (see dbf_open for the versions).
//
// Reading a table:
//
//     DbfTable t;
//     if (dbf_open(t, "ITEMS.DBF") != DBF_OK) { ... }
//     char text[DBF_TEXT_SIZE];
//     for (std::uint32_t r = 1; r <= dbf_record_count(t); ++r) {
//         if (dbf_goto(t, r) != DBF_OK) break;
//         dbf_get_field(t, 1, text);
//     }
//     dbf_close(t);
//
// Writing a new table, from a list of fields or with the structure of an
// open one, src:
//
//     const DbfFieldSpec fields[] = {{"NAME", 'C', 20, 0}, {"PRICE", 'N', 8, 2},
//                                    {"NOTE", 'M', 10, 0}};
//     DbfTable out;
//     dbf_set_path(out, "NEW.DBF");
//     DbfFieldProblem problem;
//     if (dbf_create(out, fields, 3, problem) != DBF_OK) { ... }  // or dbf_create_like(src, out)
//     dbf_blank(out);
//     dbf_put_text(out, 1, "pear");     // cut to the field's width, padded with blanks
//     dbf_put_number(out, 2, 1.25);     // right-aligned, 2 decimals
//     dbf_put_memo(out, 3, long_text);  // into NEW.DBT, its block number into the field
//     if (dbf_append(out) != DBF_OK) { ... }
//     if (dbf_close(out) != DBF_OK) { ... }
//
// Changing a record in place: dbf_open, dbf_goto, dbf_put_field, dbf_write,
// dbf_close. Reads and writes may alternate: each operation seeks first.
//
// Every operation takes the table first and returns a status (or a count or
// type letter where noted); nothing here throws. A DbfTable is the table's
// small C++ owner: it keeps its insides to the module, it is moved, never
// copied, and one that goes out of scope open is closed as dbf_close closes
// it, its files let go (its status is lost: call dbf_close to hear it).
// Field numbers and counts are int, so a loop over the fields
// (for (int i = 1; i <= dbf_field_count(t); ++i)) needs no cast.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf_export.h"

enum TableStatus : int {
    DBF_OK = 0,
    // The file is missing, unreadable, a directory; or, to dbf_create_like,
    // a source that is not open, a target that is the source's own file (by
    // any name or link), a target named as its own memo file would be
    // (NOTES.DBT with memo fields) or a target table that is still open.
    DBF_CANT_OPEN = 2,
    // The field array or the record buffer could not be obtained.
    DBF_NO_MEMORY = 8,
    // A version byte this module does not read (see dbf_open), month byte 0,
    // fewer header bytes than the version's header form needs, header
    // length below 33, record length 0, or a field descriptor the file
    // cuts short.
    DBF_NOT_DBASE = 11,
    // A write, seek, flush or close failed (a full disk, say), or a write
    // was asked of a table that has no open file or was opened read-only.
    DBF_WRITE_FAULT = 29,
    // The file ends before the record asked for is complete, or a read was
    // asked of a table that has no open file.
    DBF_READ_FAULT = 30,
    // To dbf_create: a field list it does not make (see there). To the
    // dbf_put_ calls of a value: no field n, or one of another type.
    DBF_BAD_FIELD = 31,
    // Record number 0, or above the record count.
    DBF_BAD_RECORD = 105,
    // dbf_get_memo: the table's memo file (dbf_memo_path) is missing
    // or cannot be opened.
    DBF_NO_MEMO_FILE = 120,
    // dbf_get_memo: the block number, or the length stored in the block,
    // points outside the memo file.
    DBF_BAD_MEMO = 121,
    // dbf_get_memo: field n is not a memo field of this table.
    DBF_NOT_MEMO = 122,
    // dbf_create_like: the source's header form is one this module reads but
    // does not write (dBASE II/FoxBASE, dBASE 7); nothing is created.
    DBF_FORM_NOT_WRITTEN = 123,
    // dbf_get_memo: the memo field's bytes are not a block number; some
    // writers type a long character field M, and its text is then the
    // field's own bytes (dbf_get_text).
    DBF_NOT_BLOCK_NUMBER = 124,
    // dbf_get_memo: the memo text is longer than DBF_MEMO_TEXT_LIMIT;
    // dbf_put_memo: a text that long, which dbf_get_memo would not give back.
    DBF_MEMO_TOO_LONG = 125,
    // dbf_put_text: the text was longer than the field; its first bytes, as
    // many as the field holds, were written.
    DBF_TEXT_CUT = 126,
    // dbf_put_number, dbf_put_logical, dbf_put_date: the value cannot stand
    // in the field (a number too wide for it or not finite, which leaves the
    // field filled with '*' as dBASE shows such a number; a date that is no
    // date). dbf_put_memo: a text this memo file cannot hold (a NUL, which
    // ends every memo text read back, or in a dBASE III memo 0x1A, which
    // ends its texts); nothing is written.
    DBF_BAD_VALUE = 127,
    // dbf_put_text: field n is a memo field, whose bytes are a block number
    // in the memo file: its text goes there with dbf_put_memo.
    DBF_USE_PUT_MEMO = 128,
};

enum TableState : std::int16_t {
    TABLE_CLOSED = 0,
    TABLE_OPEN = 1,     // opened and not changed
    TABLE_CHANGED = 2,  // written to: the header is rewritten at close
};

// The buffer dbf_get_field fills: 255 bytes of a field and a NUL. Fields of
// FoxPro and Clipper tables can be wider; dbf_get_text gives those whole.
inline constexpr std::size_t DBF_TEXT_SIZE = 256;

// The longest memo text dbf_get_memo gives: 1 MiB, far more than any
// question, and what bounds the memory a damaged memo file can cost.
inline constexpr std::size_t DBF_MEMO_TEXT_LIMIT = std::size_t{1} << 20;

// The layout of a memo file, from the table's version and the memo file's
// name.
enum DbfMemoKind : std::uint8_t {
    DBF_MEMO_NONE = 0,  // no memo field
    DBF_MEMO_DBT3 = 1,  // dBASE III .dbt: 512-byte blocks, text up to 0x1A
    DBF_MEMO_DBT4 = 2,  // dBASE IV/7 .dbt: block size in the header, blocks
                        // FF FF 08 00 and a length that counts those 8 bytes
    DBF_MEMO_FPT = 3,   // FoxPro .fpt: big-endian block size, type, length
};

namespace dbf_detail {
struct TableData;
struct Access;
}  // namespace dbf_detail

// An open table, or one to open or create: its file, header, fields, record
// buffer and memo file, reached only through the calls below. A table never
// opened, closed or moved from is TABLE_CLOSED with no fields.
class QUENDAL_TABLE_API DbfTable {
  public:
    DbfTable() noexcept;
    ~DbfTable();
    DbfTable(DbfTable&& other) noexcept;
    DbfTable& operator=(DbfTable&& other) noexcept;
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

  private:
    friend struct dbf_detail::Access;
    std::unique_ptr<dbf_detail::TableData> data_;
};

// Facts of an open table. Field numbers count from 1; a number outside
// 1..field count gives 0, an empty name or type 0.
QUENDAL_TABLE_API std::uint32_t dbf_record_count(const DbfTable& table);
QUENDAL_TABLE_API std::uint16_t dbf_record_length(const DbfTable& table);  // deletion flag included
QUENDAL_TABLE_API std::uint16_t dbf_header_length(const DbfTable& table);
QUENDAL_TABLE_API std::uint8_t dbf_version(const DbfTable& table);          // the file's first byte
QUENDAL_TABLE_API std::uint8_t dbf_language_driver(const DbfTable& table);  // header byte 29
// The date of the last update in the header: year (1900 + its byte), month,
// day, as the file holds them (not checked to be a date).
QUENDAL_TABLE_API void dbf_last_update(const DbfTable& table, int& year, int& month, int& day);
QUENDAL_TABLE_API std::uint8_t dbf_table_flags(const DbfTable& table);  // header byte 28
QUENDAL_TABLE_API TableState dbf_state(const DbfTable& table);
// 0 before the first dbf_goto.
QUENDAL_TABLE_API std::uint32_t dbf_current_record(const DbfTable& table);
QUENDAL_TABLE_API bool dbf_is_read_only(const DbfTable& table);
QUENDAL_TABLE_API const std::string& dbf_path(const DbfTable& table);
// The memo file found beside the table, or the name it would have; empty for
// a table without memo fields.
QUENDAL_TABLE_API const std::string& dbf_memo_path(const DbfTable& table);
QUENDAL_TABLE_API DbfMemoKind dbf_memo_kind(const DbfTable& table);
// The current record, deletion flag first: dbf_record_length bytes, valid
// until the table is closed; what dbf_goto reads into and dbf_append writes.
QUENDAL_TABLE_API const std::uint8_t* dbf_record_data(const DbfTable& table);

// The fields of an open table, counted from 1. A number outside 1..field
// count gives 0, an empty name or type 0.
QUENDAL_TABLE_API int dbf_field_count(const DbfTable& table);
// The name as the descriptor holds it, without the NULs that pad it.
QUENDAL_TABLE_API std::string_view dbf_field_name(const DbfTable& table, int n);
QUENDAL_TABLE_API char dbf_field_type(const DbfTable& table, int n);
// Width in bytes; a FoxPro or Clipper C field may be wider than 255.
QUENDAL_TABLE_API int dbf_field_width(const DbfTable& table, int n);
// Decimal places; 0 for a C field, whose decimal byte is not one.
QUENDAL_TABLE_API int dbf_field_decimals(const DbfTable& table, int n);
// The number of the first field of this name, in either case, blanks at
// the end of either name aside; 0 when none has it.
QUENDAL_TABLE_API int dbf_field_index(const DbfTable& table, std::string_view name);

// Gives the path of the file dbf_open opens, or dbf_create and
// dbf_create_like make. DBF_CANT_OPEN, with the path as it was, for a table
// that has a file open; DBF_NO_MEMORY.
QUENDAL_TABLE_API TableStatus dbf_set_path(DbfTable& table, std::string_view path);

// Reading

// Opens the file named by dbf_set_path for update and loads header, field
// descriptors and record buffer. The table is TABLE_OPEN on DBF_OK. A file
// the user may read but not write (or one on a read-only file system) is
// opened for reading, and dbf_is_read_only tells so. A table that still has a
// file open gives DBF_CANT_OPEN and stays as it was.
//
// Versions read: 0x03 (dBASE III/IV without memo), 0x83 (dBASE III with
// memo), 0x8B, 0x7B, 0xCB (dBASE IV with memo), 0x04 and 0x8C (dBASE 7),
// 0x02 (dBASE II/FoxBASE), 0xF5, 0xFB (FoxPro 2 with memo) and 0x30, 0x31,
// 0x32 (Visual FoxPro). The descriptors run to their 0x0D terminator, or to
// the header length when none comes before it; whatever the header holds
// after them (Visual FoxPro's 263-byte backlink, dBASE 7's field
// properties) is skipped, the records start at the header length.
QUENDAL_TABLE_API TableStatus dbf_open(DbfTable& table);
// The same, with the path given here instead of by dbf_set_path.
QUENDAL_TABLE_API TableStatus dbf_open(DbfTable& table, std::string_view path);

// Reads record n (counted from 1) into the record buffer: DBF_BAD_RECORD for
// n = 0 or n above the record count, DBF_READ_FAULT when the file holds less
// or the table has no open file (closed, or its dbf_open failed).
QUENDAL_TABLE_API TableStatus dbf_goto(DbfTable& table, std::uint32_t n);

// Reads records first to first + count - 1 (counted from 1), whole, straight
// from the file into out, which holds count * record_length bytes; got is
// set to how many of them the file holds whole, from first on. DBF_OK when
// all of them; DBF_READ_FAULT when fewer (the file ends before record
// first + got) or the table has no open file; DBF_BAD_RECORD, with got 0,
// when first is 0 or the run goes past the record count. Nothing in the
// table changes, not even its record buffer: several threads may read runs
// of one open table at once, while nothing writes to it.
QUENDAL_TABLE_API TableStatus dbf_read_records(const DbfTable& table, std::uint32_t first,
                                               std::uint32_t count, std::uint8_t* out,
                                               std::uint32_t& got);

// The bytes of field n (counted from 1) of a record held in a caller's
// buffer of record_length bytes (as dbf_read_records fills it), with no
// copy: what dbf_field_view gives for the record buffer. Empty for n
// outside 1..field count.
QUENDAL_TABLE_API std::string_view dbf_record_field(const DbfTable& table,
                                                    const std::uint8_t* record, int n);

// True when the buffered record carries the deletion mark '*'.
QUENDAL_TABLE_API bool dbf_is_deleted(const DbfTable& table);

// Copies field n (counted from 1) of the buffered record into out, which
// holds at least DBF_TEXT_SIZE bytes, and NUL-terminates it. Returns the
// field's type letter, or 0 with out empty for n outside 1..field count.
// A field that runs past the end of the record gives only its bytes inside;
// a field wider than 255 bytes gives its first 255.
QUENDAL_TABLE_API char dbf_get_field(const DbfTable& table, int n, char* out);

// The bytes of field n (counted from 1) of the buffered record, as they stand
// in the record buffer: no copy, valid until the next call that reads or
// changes the record. Empty for n outside 1..field count.
QUENDAL_TABLE_API std::string_view dbf_field_view(const DbfTable& table, int n);

// As dbf_get_field, for a field of any width: out gets its bytes (cut at
// the record's end, no NUL added). Returns the type letter, or 0 with out
// empty for n outside 1..field count.
QUENDAL_TABLE_API char dbf_get_text(const DbfTable& table, int n, std::string& out);

// True for the field types whose value is a block number in the memo file:
// M, G, P, and B outside Visual FoxPro (where B is a binary double).
QUENDAL_TABLE_API bool dbf_is_memo_field(const DbfTable& table, int n);

// Puts the memo text of field n of the buffered record into out, its bytes
// as the memo file holds them (line breaks included); a blank or zero block
// number gives an empty text. The block number is decimal digits with
// blanks or NULs around them (dBASE writes 10), or 4 bytes little-endian in
// a Visual FoxPro field of width 4; a field holding anything else gives
// DBF_NOT_BLOCK_NUMBER, whether or not a memo file is there. A text ends at
// its first NUL, in a dBASE III block also at 0x1A, else at the length its
// block gives or the file's end. It is read in pieces, so that it costs
// the memory of the text, not of the length stored; one longer than
// DBF_MEMO_TEXT_LIMIT gives DBF_MEMO_TOO_LONG. The memo file is opened on
// the first call (or dbf_put_memo), for update when the table was opened
// so and the memo file allows it, else read-only, and stays open until
// dbf_close. Any status but DBF_OK leaves out empty; no read goes outside
// the memo file and no length it gives is trusted beyond its size.
QUENDAL_TABLE_API TableStatus dbf_get_memo(DbfTable& table, int n, std::string& out);

// True when path names the table's own file or its memo file (same device
// and inode, by any name or link); a path that names no file gives false.
QUENDAL_TABLE_API bool dbf_is_table_file(const DbfTable& table, const std::string& path);

// Finishes the table. A TABLE_CHANGED table first gets today's date, its
// record count and an end-of-file mark 0x1A; a table only read is left as it
// was. Returns DBF_WRITE_FAULT when any of that could not be written, and
// also when an earlier write to this table failed: the file then does not
// hold everything that was written to it. The table is TABLE_CLOSED after.
QUENDAL_TABLE_API TableStatus dbf_close(DbfTable& table);

// A short English text for any status, for a caller's messages; never null.
QUENDAL_TABLE_API const char* dbf_strerror(TableStatus status);

// Writing
//
// dbf_create_like, dbf_write and dbf_append hand what they wrote to the
// system before they return, so a failure is reported by the call that
// caused it (unless dbf_buffer_writes asks otherwise). A change reaches the header on disk (date,
// record count) and gets its end-of-file mark only at dbf_close.

// Creates the target's file (its path given by dbf_set_path), emptying any
// file of that name, with the source's version byte, date, language driver byte, record length
// and fields and no records: a 12-byte header, 16 zero bytes, the table
// flags byte (Visual FoxPro's memo flag kept, index flags dropped), the
// language driver byte, 2 zero bytes, the descriptors, 0x0D, and for
// Visual FoxPro 263 zero bytes of backlink. A source with memo fields also
// gets an empty memo file of its kind beside the target (dbf_memo_path); a
// source of a form not written here gives DBF_FORM_NOT_WRITTEN. The
// source must be TABLE_OPEN or TABLE_CHANGED; only its header, field count
// and descriptors are read, never its file. On DBF_OK the target is
// TABLE_CHANGED with its own field array and record buffer. A target path
// that names the source's own file or its own memo file, or a target still
// open, gives DBF_CANT_OPEN with nothing created or changed. DBF_WRITE_FAULT
// with dbf_memo_path set says the memo file could not be made, with it empty
// the table's own file. On any other failure the target is TABLE_CLOSED
// with no file open (a file already created stays, as far as it was
// written; DBF_NO_MEMORY comes before the file is made).
QUENDAL_TABLE_API TableStatus dbf_create_like(const DbfTable& source, DbfTable& target);

// One field of a new table. The name is stored as given (dBASE shows it in
// upper case); see dbf_create for what a field may be.
struct DbfFieldSpec {
    std::string_view name;
    char type = 'C';
    std::uint8_t width = 0;
    std::uint8_t decimals = 0;
};

// Why dbf_create refused a field list: the field (counted from 1; 0 for the
// list itself: empty, over 255 fields, or null) and a short English text,
// static, never null. Both are set on every call (0 and "" on DBF_OK).
struct DbfFieldProblem {
    int field = 0;
    const char* reason = "";
};

// Creates the target's file (its path given by dbf_set_path), emptying any
// file of that name, with these count fields, in this order, and no records:
// a dBASE III table, version 0x03, or 0x83 with an empty dBASE III memo file
// beside it (dbf_memo_path; a 512-byte header whose first 4 bytes give the
// next free block, 1) when a field is M. On DBF_OK the target is
// TABLE_CHANGED, as after dbf_create_like.
//
// The fields dBASE III itself makes, and nothing else: type C (width 1 to
// 254), N or F (width 1 to 20, decimals below the width), L (width 1), D
// (width 8) or M (width 10), decimals 0 but for N and F; a name of 1 to 10
// ASCII letters, digits and underscores that starts with a letter, no two
// alike in either case (dBASE matches names so). A list that breaks any of
// that, is empty or holds over 255 fields gives DBF_BAD_FIELD with nothing
// created, and problem says which field and why. A target still open, or
// one named as its own memo file would be, gives DBF_CANT_OPEN; other
// failures are those of dbf_create_like.
QUENDAL_TABLE_API TableStatus dbf_create(DbfTable& target, const DbfFieldSpec* fields,
                                         std::size_t count, DbfFieldProblem& problem);
// The same, without saying which field was refused.
QUENDAL_TABLE_API TableStatus dbf_create(DbfTable& target, const DbfFieldSpec* fields,
                                         std::size_t count);

// Sets the language driver byte (header byte 29: the code page of the
// texts, 0x03 for Windows ANSI 1252, say) of a table open for writing, in
// the file at once. DBF_WRITE_FAULT for a table with no open file, one
// opened read-only, or a failed write.
QUENDAL_TABLE_API TableStatus dbf_set_language_driver(DbfTable& table, std::uint8_t driver);

// Fills the whole record buffer, deletion flag included, with blanks: a
// live record with empty fields. Returns DBF_OK.
QUENDAL_TABLE_API TableStatus dbf_blank(DbfTable& table);

// Copies exactly the field's width in bytes from data into field n
// (counted from 1) of the record buffer, whatever they are: data must hold
// that many bytes (no NUL is looked for; dbf_put_text pads and cuts a text).
// Returns the field's length, or 0 for n outside 1..field count. Only bytes
// inside the record buffer are written.
QUENDAL_TABLE_API int dbf_put_field(DbfTable& table, int n, const char* data);

// Puts text into field n (counted from 1) of the record buffer, left-aligned
// and padded with blanks to the field's width. DBF_OK; DBF_TEXT_CUT when the
// text was longer than the field (its first bytes, the field's width, are
// written); DBF_BAD_FIELD for n outside 1..field count; DBF_USE_PUT_MEMO,
// with nothing written, for a memo field (dbf_is_memo_field).
QUENDAL_TABLE_API TableStatus dbf_put_text(DbfTable& table, int n, std::string_view text);

// Puts a number into N or F field n of the record buffer as dBASE writes
// one: right-aligned in the field's width, with its decimals (rounded to
// them, halves away from zero; "-0" never appears). One that does not fit,
// or is not finite, fills the field with '*', as dBASE shows a number too
// wide for its field, and gives DBF_BAD_VALUE. DBF_BAD_FIELD for n outside 1..field count or a
// field of another type, with nothing written. Whole numbers are exact up to 2^53.
QUENDAL_TABLE_API TableStatus dbf_put_number(DbfTable& table, int n, double value);

// Puts T or F into L field n of the record buffer. DBF_BAD_FIELD for n
// outside 1..field count or a field of another type.
QUENDAL_TABLE_API TableStatus dbf_put_logical(DbfTable& table, int n, bool value);

// Puts a date as YYYYMMDD into D field n of the record buffer. DBF_BAD_VALUE,
// with nothing written, for a year outside 1..9999 or a day not in the
// month (29 February only in leap years); DBF_BAD_FIELD for n outside
// 1..field count or a field of another type.
QUENDAL_TABLE_API TableStatus dbf_put_date(DbfTable& table, int n, int year, int month, int day);

// Appends text to the table's memo file as new blocks at its end and puts
// their first block number into memo field n of the record buffer: 10
// digits (the field's width) right-aligned with blanks, as dBASE writes it,
// or 4 bytes little-endian in a Visual FoxPro field of width 4. The memo
// file's next free block is brought up to date in its header. Each kind as
// its writers lay it out: dBASE III, the text and 0x1A 0x1A in 512-byte
// blocks; dBASE IV, FF FF 08 00 and a length counting those 8 bytes, then
// the text, in the header's block size; FoxPro, big-endian type 1 and
// length, then the text, in the header's block size. The last block is
// padded with NULs. An empty text writes no block and leaves the field
// blank (binary 0 in Visual FoxPro's 4 bytes).
//
// DBF_NOT_MEMO for a field that is not a memo field; DBF_WRITE_FAULT for a
// table with no open file or one opened read-only, a memo file that cannot
// be opened for writing, or a failed write; DBF_NO_MEMO_FILE when the memo
// file is missing; DBF_BAD_MEMO for a memo header with no block size or a
// block number past what the field holds; DBF_BAD_VALUE for a text holding
// a NUL, or in a dBASE III memo 0x1A (either would end the text read back);
// DBF_MEMO_TOO_LONG for one longer than DBF_MEMO_TEXT_LIMIT. On any failure
// the record buffer is as it was. The text reaches the disk (fflush) before
// the call returns; the record, as ever, with dbf_append or dbf_write.
QUENDAL_TABLE_API TableStatus dbf_put_memo(DbfTable& table, int n, std::string_view text);

// For a caller writing many records at once (buffered true): dbf_write,
// dbf_append and dbf_put_memo then leave what they write in the streams'
// buffers, handed to the system as they fill, so that a failed write may be
// reported by a later call rather than the one that wrote it; dbf_close
// reports it in any case (DBF_WRITE_FAULT), so nothing is lost unsaid.
// buffered false hands what is held to the system now, and reports a
// failed write there. DBF_WRITE_FAULT for a table with no open file or one
// opened read-only.
QUENDAL_TABLE_API TableStatus dbf_buffer_writes(DbfTable& table, bool buffered);

// Marks the buffered record deleted ('*' in its flag byte), or live again
// (a blank); dbf_write or dbf_append then store it. DBF_WRITE_FAULT when the
// table has no record buffer (it is not open).
QUENDAL_TABLE_API TableStatus dbf_set_deleted(DbfTable& table, bool deleted);

// Writes the record buffer over record n (counted from 1) and makes it the
// current record. n = 0 writes nothing; n above the record count gives
// DBF_BAD_RECORD and writes nothing; a table with no open file, or one
// opened read-only, gives DBF_WRITE_FAULT.
QUENDAL_TABLE_API TableStatus dbf_write(DbfTable& table, std::uint32_t n);

// Writes the record buffer as a new last record (over the end-of-file mark
// of a well-formed file) and makes it the current record. DBF_BAD_RECORD
// when the record count cannot grow (it is already 4294967295);
// DBF_WRITE_FAULT, with nothing written, for a table with no open file or
// one opened read-only.
QUENDAL_TABLE_API TableStatus dbf_append(DbfTable& table);
