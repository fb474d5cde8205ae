// Placeholder: replaced by the CSV reader at merge.
#include "model/csv_bank.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {
struct Data {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};
Data& data(const CsvBank* b) {
    static std::vector<std::pair<const CsvBank*, Data>> all;
    for (auto& [k, v] : all)
        if (k == b) return v;
    all.push_back({b, {}});
    return all.back().second;
}
}  // namespace

bool CsvBank::parse(std::string_view bytes, CsvProblem& problem) {
    Data& d = data(this);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    std::uint64_t line = 1;
    auto end_row = [&] {
        row.push_back(field);
        field.clear();
        if (!(row.size() == 1 && row[0].empty())) {
            if (d.names.empty()) d.names = row;
            else d.rows.push_back(row);
        }
        row.clear();
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        any = true;
        if (quoted) {
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') { field += '"'; ++i; }
            else if (c == '"') quoted = false;
            else { if (c == '\n') ++line; field += c; }
        } else if (c == '"') quoted = true;
        else if (c == ',') { row.push_back(field); field.clear(); }
        else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {}
        else if (c == '\n') { end_row(); any = false; ++line; }
        else field += c;
    }
    if (quoted) { problem = {line, "a quoted field is not closed"}; return false; }
    if (any) end_row();
    if (d.names.empty()) { problem = {1, "the file has no header row"}; return false; }
    return true;
}
int CsvBank::column_count() const { return static_cast<int>(data(this).names.size()); }
std::string_view CsvBank::column_name(int c) const {
    const Data& d = data(this);
    return c >= 1 && c <= column_count() ? std::string_view(d.names[c - 1]) : std::string_view();
}
std::uint32_t CsvBank::row_count() const { return static_cast<std::uint32_t>(data(this).rows.size()); }
std::string_view CsvBank::field(std::uint32_t r, int c) const {
    const Data& d = data(this);
    if (r < 1 || r > d.rows.size() || c < 1 || c > static_cast<int>(d.rows[r - 1].size())) return {};
    return d.rows[r - 1][c - 1];
}
std::uint64_t CsvBank::line_of(std::uint32_t r) const { return r + 1; }
std::size_t CsvBank::column_width(int c) const {
    std::size_t w = 0;
    for (std::uint32_t r = 1; r <= row_count(); ++r) w = std::max(w, field(r, c).size());
    return w;
}
CsvStatus csv_open(CsvBank& bank, const std::string& path, CsvProblem& problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) { problem.what = "cannot open"; return CsvStatus::cant_open; }
    std::stringstream s;
    s << in.rdbuf();
    return bank.parse(s.str(), problem) ? CsvStatus::ok : CsvStatus::malformed;
}
