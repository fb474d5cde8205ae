// The one rule for a table's file name, its extension and the files beside it.
#include "dbf_names.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace {

// Plain ASCII ranges, independent of the locale: a byte outside A to Z and a to z, such as part of
// a UTF-8 character, is neither case and passes through the conversions unchanged.
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

char to_upper(char c) {
    return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
char to_lower(char c) {
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

bool has_letters(std::string_view text) {
    for (char c : text)
        if (is_lower(c) || is_upper(c)) return true;
    return false;
}

// With the error_code overload a missing or unreachable file gives false, not an exception.
bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string_view dbf_file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The result is a view into path. A name ending in its dot, "items.", has the extension ".", which
// is not empty.
std::string_view dbf_extension(std::string_view path) {
    const std::string_view name = dbf_file_name(path);
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot);
}

// Cutting by length works because the extension, when there is one, is always the tail of path.
std::string_view dbf_stem(std::string_view path) {
    return path.substr(0, path.size() - dbf_extension(path).size());
}

bool dbf_is_upper_case(std::string_view text) {
    bool letters = false;
    for (char c : text) {
        if (is_lower(c)) return false;
        letters = letters || is_upper(c);
    }
    return letters;
}

// The extension decides alone when it has letters: "items.DBF" counts as upper case, so its memo
// file is "items.DBT".
bool dbf_is_upper_case_name(std::string_view path) {
    const std::string_view extension = dbf_extension(path);
    return dbf_is_upper_case(has_letters(extension) ? extension : dbf_file_name(path));
}

namespace {

// Only the extension changes case; directory and stem stay as the table spells them.
std::string name_in_case(std::string_view table_path, std::string_view extension, bool capitals) {
    std::string name(dbf_stem(table_path));
    for (char c : extension) name += capitals ? to_upper(c) : to_lower(c);
    return name;
}

}  // namespace

TableStatus dbf_sibling_name(std::string_view table_path, std::string_view extension,
                             std::string& name) {
    // Cleared before table_path is read, so table_path must not be a view of name.
    name.clear();
    try {
        name = name_in_case(table_path, extension, dbf_is_upper_case_name(table_path));
    } catch (const std::bad_alloc&) {
        name.clear();
        return DBF_NO_MEMORY;
    }
    return DBF_OK;
}

TableStatus dbf_find_sibling(std::string_view table_path, std::string_view extension,
                             std::string& found) {
    found.clear();
    try {
        const bool upper = dbf_is_upper_case_name(table_path);
        for (int pass = 0; pass < 2; ++pass) {
            std::string candidate = name_in_case(table_path, extension, pass == 0 ? upper : !upper);
            if (is_regular_file(candidate)) {
                found = std::move(candidate);
                return DBF_OK;
            }
            // Kept from the first pass only, so that a search that fails still returns the name in
            // the table's case.
            if (pass == 0) found = std::move(candidate);
        }
    } catch (const std::bad_alloc&) {
        found.clear();
        return DBF_NO_MEMORY;
    }
    return DBF_CANT_OPEN;
}

TableStatus dbf_complete_name(std::string_view name, std::string& path) {
    path.clear();
    try {
        path.assign(name);
        if (!dbf_extension(name).empty()) return DBF_OK;
        // ".DBF" and ".dbf" first, then the six mixed spellings, in a fixed
        // order: on a file system that tells case apart only one may be there.
        static constexpr unsigned kOrder[] = {7, 0, 1, 2, 3, 4, 5, 6};
        const std::size_t stem = path.size();
        for (const unsigned capitals : kOrder) {
            path.resize(stem);
            path += '.';
            for (unsigned i = 0; i < 3; ++i) {
                const char letter = "dbf"[i];
                // Bit 2 of capitals stands for the d, bit 1 for the b, bit 0 for the f: 7 gives
                // "DBF", 0 "dbf", 4 "Dbf" and 1 "dbF".
                path += (capitals >> (2 - i) & 1u) != 0 ? to_upper(letter) : letter;
            }
            if (is_regular_file(path)) return DBF_OK;
        }
        // The loop leaves its last try, "DBf", in path; it is cut back to the stem first.
        path.resize(stem);
        path += ".DBF";
    } catch (const std::bad_alloc&) {
        path.clear();
        return DBF_NO_MEMORY;
    }
    return DBF_OK;
}
