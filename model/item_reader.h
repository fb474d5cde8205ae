// Reading a question table's record into an Item.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "model/bank.h"
#include "model/item.h"
#include "model/question_fields.h"
#include "table/dbf_table.h"
#include "text/codepage.h"

// Reads the parts of the buffered record into an Item: the mark alone first,
// so that the texts of a record that is left out are never copied. With a
// code page the texts are converted to UTF-8; without one they keep the
// table's bytes.
class ItemReader {
  public:
    explicit ItemReader(DbfTable& table, std::optional<CodePage> page = std::nullopt,
                        const QuestionMap& map = {}, const Selection& selection = {});
    // Reads the bank's current record: a table's record buffer, or the row
    // a CSV bank is at (Bank::go).
    explicit ItemReader(Bank& bank, std::optional<CodePage> page = std::nullopt,
                        const QuestionMap& map = {}, const Selection& selection = {});

    // Reads from a record held in a caller's buffer (as dbf_read_records
    // fills it) instead of the table's record buffer; one reader per
    // thread, each with its own record, may then read one table at once.
    void use_record(const std::uint8_t* record) { record_ = record; }
    // The same for a CSV bank: reads row n (counted from 1) of its own,
    // not the row the bank is at.
    void use_row(std::uint32_t n) {
        own_row_ = n;
        follow_bank_ = false;
    }

    char mark() const { return first_character(question_fields::kMark); }

    // Whether the run takes the record: its mark selects it and it is not a
    // deleted record left out.
    enum Pick { not_selected, selected, deleted };
    Pick pick() const {
        bool chosen = false;
        if (selection_.all) {
            chosen = true;
        } else if (selection_.marks.empty()) {
            chosen = question_fields::is_selected(mark());
        } else {
            chosen = mark_listed();
        }
        if (!chosen) return not_selected;
        if (!selection_.deleted && is_deleted()) return deleted;
        return selected;
    }
    // The record carries the deletion mark '*' (a CSV row never does).
    bool is_deleted() const { return record_[0] == '*'; }
    // The mark field's text without the blanks at its ends.
    std::string_view mark_text() const;

    // The stem, the options and the answer. A memo field that holds no
    // block number gives its own bytes, as a character field; a memo text
    // that cannot be read gives its status (DBF_NO_MEMO_FILE, DBF_BAD_MEMO,
    // DBF_MEMO_TOO_LONG) and a partly filled item.
    TableStatus texts(Item& item);

    // True when every stem and option text of the buffered record is valid
    // UTF-8; false also when a memo text cannot be read. Looks at the bytes
    // where they stand, copying nothing.
    bool texts_are_utf8();

    // With watch on, a UTF-8 reader notes a text that is not valid UTF-8
    // (it is still converted, its bad bytes as U+FFFD).
    void watch_utf8(bool watch) { watch_ = watch; }
    // Bytes of the texts read since the last call that stood for no
    // character in the code page and became U+FFFD; counts from 0 again.
    std::size_t take_replaced() { return std::exchange(replaced_, 0); }
    bool met_text_not_utf8() const { return not_utf8_; }

  private:
    ItemReader(DbfTable* table, const Bank* csv, std::optional<CodePage> page,
               const QuestionMap& map, const Selection& selection);
    char first_character(std::int16_t n) const;
    bool mark_listed() const;
    TableStatus take(std::int16_t n, std::string& text);

    DbfTable* table_ = nullptr;
    // A CSV bank, whose rows are read in place of a record buffer.
    const Bank* csv_ = nullptr;
    bool follow_bank_ = true;
    std::uint32_t own_row_ = 0;
    const std::uint8_t* record_;
    // The field of each part, by part number from 1 (as question_fields).
    QuestionMap map_;
    Selection selection_;
    std::optional<CodePage> page_;
    // The reader's own: a double-byte page's converter holds an iconv
    // descriptor, which one thread at a time may use.
    std::optional<Utf8Converter> converter_;
    // Which of the stem and option fields are memo fields.
    std::array<bool, 1 + question_fields::kOptionCount> memo_{};
    // Where the parts' fields lie in the record buffer: the same for every
    // record, so they are found once.
    struct Span {
        std::size_t offset = 0, size = 0;
    };
    std::string_view view(std::int16_t n) const {
        if (csv_ != nullptr) {
            const std::string_view field =
                csv_->csv()->field(follow_bank_ ? csv_->row() : own_row_, map_.of(n - 1));
            // A field a row lacks points nowhere; the texts are copied from
            // where it points.
            return field.data() != nullptr ? field : std::string_view("", 0);
        }
        const Span& s = spans_[static_cast<std::size_t>(n - 1)];
        return {reinterpret_cast<const char*>(record_) + s.offset, s.size};
    }
    std::array<Span, question_fields::kAnswer> spans_{};
    std::string raw_;
    bool watch_ = false;
    bool not_utf8_ = false;
    std::size_t replaced_ = 0;
};

// True when some stem or option field is a memo field: its texts are read
// through the table's one memo stream, so by one thread.
bool question_texts_in_memo(const DbfTable& table, const QuestionMap& map = {});
bool question_texts_in_memo(const Bank& bank, const QuestionMap& map = {});

// True when writing to path would change what the run reads: the table, its
// memo file or the .cpg file beside it.
bool is_input_file(const DbfTable& table, const std::string& path);
bool is_input_file(const Bank& bank, const std::string& path);
