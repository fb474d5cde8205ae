#include "model/item_reader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "text/ascii.h"
#include "text/utf8.h"

namespace {

// A memo text is written as one line: each line break (CR LF, LF, CR, and
// the soft return 0x8D 0x0A that dBASE's editor leaves) becomes a blank.
void flatten_line_breaks(std::string& text) {
    std::size_t out = 0;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if ((c == '\r' || c == '\x8D') && i + 1 < size && text[i + 1] == '\n') {
            text[out++] = ' ';
            ++i;
        } else if (c == '\r' || c == '\n') {
            text[out++] = ' ';
        } else {
            text[out++] = c;
        }
    }
    text.resize(out);
}

// The length of bytes up to its first NUL, without trailing blanks. The trim
// goes first: a NUL is not a blank, so it lies inside what is left, and the
// search for it covers only the text, not a field's padding.
std::size_t text_length(std::string_view bytes) {
    std::size_t length = trimmed_length(bytes.data(), bytes.size());
    // An empty view may have no data at all (a CSV column the bank does not map): memchr must
    // not be given its null pointer.
    if (length == 0) return 0;
    if (const void* nul = std::memchr(bytes.data(), '\0', length))
        length = trimmed_length(
            bytes.data(), static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
    return length;
}

// The flag byte of a live record: what a CSV row reads as.
constexpr std::uint8_t kLiveRecord[1] = {' '};

}  // namespace

ItemReader::ItemReader(DbfTable& table, std::optional<CodePage> page, const QuestionMap& map,
                       const Selection& selection)
    : ItemReader(&table, nullptr, page, map, selection) {}

ItemReader::ItemReader(Bank& bank, std::optional<CodePage> page, const QuestionMap& map,
                       const Selection& selection)
    : ItemReader(bank.table(), bank.table() != nullptr ? nullptr : &bank, page, map, selection) {}

ItemReader::ItemReader(DbfTable* table, const Bank* csv, std::optional<CodePage> page,
                       const QuestionMap& map, const Selection& selection)
    : table_(table),
      csv_(csv),
      record_(table != nullptr ? dbf_record_data(*table) : kLiveRecord),
      map_(map),
      selection_(selection),
      page_(page) {
    if (page_) converter_.emplace(*page_);
    if (table == nullptr) return;  // a CSV row: no spans, no memo fields
    const char* base = reinterpret_cast<const char*>(dbf_record_data(*table));
    for (std::int16_t n = 1; n <= question_fields::kAnswer; ++n) {
        const std::string_view v = dbf_field_view(*table, map_.of(n - 1));
        if (!v.empty())
            spans_[static_cast<std::size_t>(n - 1)] = {static_cast<std::size_t>(v.data() - base),
                                                       v.size()};
    }
    for (int part = 0; part <= question_fields::kOptionCount; ++part)
        memo_[static_cast<std::size_t>(part)] = dbf_is_memo_field(*table, map_.of(part));
}

std::string_view ItemReader::mark_text() const {
    std::string_view text = view(question_fields::kMark);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

bool ItemReader::mark_listed() const {
    const std::string_view text = mark_text();
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (const std::string& value : selection_.marks) {
        if (value.size() != text.size()) continue;
        std::size_t i = 0;
        while (i < text.size() && lower(text[i]) == lower(value[i])) ++i;
        if (i == text.size()) return true;
    }
    return false;
}

char ItemReader::first_character(std::int16_t n) const {
    const std::string_view bytes = view(n);
    return bytes.empty() ? '\0' : bytes[0];
}

TableStatus ItemReader::take(std::int16_t n, std::string& text) {
    std::string_view bytes;
    if (memo_[static_cast<std::size_t>(n - question_fields::kStem)]) {
        const TableStatus s = dbf_get_memo(*table_, map_.of(n - 1), raw_);
        // A field typed M that holds no block number holds its own text.
        if (s == DBF_NOT_BLOCK_NUMBER) {
            bytes = view(n);
        } else if (s != DBF_OK) {
            text.clear();
            return s;
        } else {
            flatten_line_breaks(raw_);
            bytes = raw_;
        }
    } else {
        bytes = view(n);
    }
    // A CSV bank holds no NUL (its reader refuses one): only blanks end it.
    bytes = bytes.substr(
        0, csv_ != nullptr ? trimmed_length(bytes.data(), bytes.size()) : text_length(bytes));
    if (page_ == CodePage::utf8 && is_valid_utf8(bytes)) {
        text.assign(bytes.data(), bytes.size());
    } else if (page_) {
        if (page_ == CodePage::utf8 && watch_) not_utf8_ = true;
        text.clear();
        replaced_ += converter_->append(bytes, text);
    } else {
        text.assign(bytes.data(), bytes.size());
    }
    return DBF_OK;
}

TableStatus ItemReader::texts(Item& item) {
    TableStatus status = take(question_fields::kStem, item.stem);
    for (int option = 1; option <= question_fields::kOptionCount; ++option) {
        const TableStatus s = take(question_fields::option_field(option),
                                   item.options[static_cast<std::size_t>(option - 1)]);
        if (status == DBF_OK) status = s;
    }
    item.answer = first_character(question_fields::kAnswer);
    return status;
}

bool ItemReader::texts_are_utf8() {
    for (std::int16_t n = question_fields::kStem;
         n <= question_fields::option_field(question_fields::kOptionCount); ++n) {
        std::string_view bytes;
        if (memo_[static_cast<std::size_t>(n - question_fields::kStem)]) {
            const TableStatus s = dbf_get_memo(*table_, map_.of(n - 1), raw_);
            if (s != DBF_OK && s != DBF_NOT_BLOCK_NUMBER) return false;
            bytes = s == DBF_OK ? std::string_view(raw_) : view(n);
        } else {
            bytes = view(n);
        }
        // The whole field first: its padding is valid, and a text is cut at
        // a NUL only in the rare field that fails as a whole.
        if (!is_valid_utf8(bytes) && !is_valid_utf8(bytes.substr(0, text_length(bytes))))
            return false;
    }
    return true;
}

bool question_texts_in_memo(const DbfTable& table, const QuestionMap& map) {
    for (int part = 0; part <= question_fields::kOptionCount; ++part)
        if (dbf_is_memo_field(table, map.of(part))) return true;
    return false;
}

bool question_texts_in_memo(const Bank& bank, const QuestionMap& map) {
    return bank.table() != nullptr && question_texts_in_memo(*bank.table(), map);
}

bool is_input_file(const Bank& bank, const std::string& path) {
    if (bank.table() != nullptr) return is_input_file(*bank.table(), path);
    std::error_code ec;
    return std::filesystem::equivalent(bank.path(), path, ec) && !ec;
}

bool is_input_file(const DbfTable& table, const std::string& path) {
    if (dbf_is_table_file(table, path)) return true;
    const CpgLookup cpg = find_cpg(dbf_path(table));
    std::error_code ec;
    // Only a regular file is read as the .cpg, as only one is a memo file.
    return cpg.status != CpgLookup::none && std::filesystem::is_regular_file(cpg.path, ec) &&
           std::filesystem::equivalent(cpg.path, path, ec) && !ec;
}
