/*
 * Writes a list of items as a new dBASE table, with a memo file and a .cpg file where they are
 * needed. It goes over the items twice: first to convert the texts and find the longest of each
 * field, which settles the field types, then to append the records. The .cpg file is written last,
 * after the table has closed. Each file made is noted in a MadeFiles object, which removes them on
 * any return before the end.
 */
#include "formats/dbf_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "table/dbf_names.h"

namespace {

constexpr std::size_t kCharacterLimit = 254;  // a C field dBASE III makes
constexpr std::size_t kOptionWidth = 100;
// Field numbers for the table module, counted from 1; the arrays below count from 0, so kMark, 7,
// is fields[6].
constexpr int kStem = 1, kFirstOption = 2, kMark = 7, kAnswer = 8;

std::string sibling(const std::string& path, const char* extension) {
    std::string name;
    dbf_sibling_name(path, extension, name);
    return name;
}

// The files made so far, taken away unless the table is finished. Only
// regular files: OUTPUT may be a device (/dev/full, say), which stays.
class MadeFiles {
  public:
    void add(const std::string& path) { paths_.push_back(path); }
    void keep() { paths_.clear(); }
    // symlink_status does not follow a link, so an OUTPUT that is a symbolic link stays as well.
    // The error_code forms keep a failed removal from throwing out of the destructor.
    ~MadeFiles() {
        std::error_code ec;
        for (const std::string& p : paths_)
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec)))
                std::filesystem::remove(p, ec);
    }

  private:
    std::vector<std::string> paths_;
};

DbfExport failed(DbfExport::Failure failure, const std::string& file, TableStatus status, int error,
                 std::uint64_t unmapped) {
    DbfExport e;
    e.failure = failure;
    e.file = file;
    e.status = status;
    e.error = error;
    e.unmapped = unmapped;
    return e;
}

}  // namespace

DbfOutputFiles dbf_output_files(const std::string& path) {
    return {path, sibling(path, ".dbt"), sibling(path, ".cpg")};
}

// The items are changed even when the export fails, so a caller must not convert the same list
// again.
DbfExport write_dbf_items(std::vector<Item>& items, std::optional<CodePage> page,
                          const std::string& path) {
    // The texts in the table's bytes first: the widths are counted in them.
    std::uint64_t unmapped = 0;
    // Index 0 is the stem, 1 to 5 the options; memo and the loops over part count the same way.
    std::size_t longest[6] = {};
    std::string converted;
    for (Item& item : items) {
        for (int part = 0; part < 6; ++part) {
            std::string& text =
                part == 0 ? item.stem : item.options[static_cast<std::size_t>(part - 1)];
            if (page && *page != CodePage::utf8) {
                converted.clear();
                // The call appends, so converted is cleared first; the swap then leaves it the old
                // text's buffer to use again.
                unmapped += append_in_code_page(*page, text, converted);
                text.swap(converted);
            }
            longest[part] = std::max(longest[part], text.size());
        }
    }
    static const char* const kNames[] = {"STEM",  "OPT_A", "OPT_B", "OPT_C",
                                         "OPT_D", "OPT_E", "MARK",  "ANSWER"};
    DbfFieldSpec fields[8];
    bool memo[6] = {};
    for (int part = 0; part < 6; ++part) {
        const std::size_t least = part == 0 ? kCharacterLimit : kOptionWidth;
        // A longest text of 254 bytes still gives a C field, one of 255 an M field. An option
        // whose longest text is 40 bytes gets width 100, one of 130 gets 130. A C width is thus at
        // most 254 and fits the uint8_t.
        memo[part] = longest[part] > kCharacterLimit;
        fields[part] =
            memo[part] ? DbfFieldSpec{kNames[part], 'M', 10, 0}
                       : DbfFieldSpec{kNames[part], 'C',
                                      static_cast<std::uint8_t>(std::max(least, longest[part])), 0};
    }
    fields[6] = {kNames[6], 'L', 1, 0};
    fields[7] = {kNames[7], 'C', 1, 0};

    const DbfOutputFiles files = dbf_output_files(path);
    // Declared before table, so it is destroyed after it: the files are removed once the table
    // object is gone.
    MadeFiles made;
    DbfTable table;
    if (const TableStatus s = dbf_set_path(table, path); s != DBF_OK)
        return failed(DbfExport::cannot_create, path, s, 0, unmapped);
    errno = 0;
    DbfFieldProblem problem;
    if (const TableStatus s = dbf_create(table, fields, 8, problem); s != DBF_OK) {
        // Copied at once, as later calls may change errno.
        const int error = errno;
        // A file made in part is taken away; nothing is made before a
        // refusal, or when the table could not be opened.
        if (s == DBF_WRITE_FAULT) {
            made.add(path);
            if (std::find(std::begin(memo), std::end(memo), true) != std::end(memo))
                made.add(files.memo);
        }
        // The table module names the memo file when that is what failed.
        const std::string& file = dbf_memo_path(table).empty() ? path : dbf_memo_path(table);
        return failed(s == DBF_WRITE_FAULT ? DbfExport::cannot_write : DbfExport::cannot_create,
                      file, s, error, unmapped);
    }
    made.add(path);
    const bool any_memo = !dbf_memo_path(table).empty();
    if (any_memo) made.add(dbf_memo_path(table));
    // The file's name is copied before the close forgets it.
    const auto write_failed = [&](std::string file, TableStatus s) {
        // errno is saved before dbf_close can change it.
        const int error = errno;
        dbf_close(table);
        return failed(DbfExport::cannot_write, file, s, error, unmapped);
    };
    if (page)
        if (const TableStatus s = dbf_set_language_driver(table, language_driver_of(*page));
            s != DBF_OK)
            return write_failed(path, s);
    // Many records at once: the close reports a failed write all the same.
    dbf_buffer_writes(table, true);

    for (const Item& item : items) {
        dbf_blank(table);
        for (int part = 0; part < 6; ++part) {
            const std::string& text =
                part == 0 ? item.stem : item.options[static_cast<std::size_t>(part - 1)];
            // Part 0 is field 1, and parts 1 to 5 are fields 2 to 6.
            const int field = part == 0 ? kStem : kFirstOption + part - 1;
            if (!memo[part]) {
                dbf_put_text(table, field, text);  // the width holds it: never cut
                continue;
            }
            errno = 0;
            if (const TableStatus s = dbf_put_memo(table, field, text); s != DBF_OK) {
                // The table is closed and the failure set to cannot_write; for the two statuses
                // below only the kind is replaced and the item number added, while file and status
                // stay.
                DbfExport e = write_failed(dbf_memo_path(table), s);
                // A text the memo cannot hold is the item's, not the disk's.
                if (s == DBF_BAD_VALUE || s == DBF_MEMO_TOO_LONG) {
                    e.failure =
                        s == DBF_BAD_VALUE ? DbfExport::memo_end_mark : DbfExport::memo_too_long;
                    e.item = item.number;
                }
                return e;
            }
        }
        dbf_put_logical(table, kMark, true);
        // An answer of 0 is passed as an empty text, so no NUL byte goes into the field.
        dbf_put_text(table, kAnswer, std::string_view(&item.answer, item.answer != 0 ? 1 : 0));
        errno = 0;
        if (const TableStatus s = dbf_append(table); s != DBF_OK) return write_failed(path, s);
    }
    // With writes buffered, a full disk may show only at this close, so errno is cleared again for
    // it.
    errno = 0;
    if (const TableStatus s = dbf_close(table); s != DBF_OK)
        return failed(DbfExport::cannot_write, path, s, errno, unmapped);

    if (page) {
        errno = 0;
        std::FILE* cpg = std::fopen(files.cpg.c_str(), "wb");
        if (cpg == nullptr)
            return failed(DbfExport::cannot_create, files.cpg, DBF_CANT_OPEN, errno, unmapped);
        made.add(files.cpg);
        const std::string_view name = cpg_name(*page);
        const bool written = std::fwrite(name.data(), 1, name.size(), cpg) == name.size();
        const int error = errno;
        // fclose stands first so that the file is closed even after a short write, and because
        // buffered bytes may fail only there. The errno kept from fwrite goes before the one from
        // fclose.
        if (std::fclose(cpg) != 0 || !written)
            return failed(DbfExport::cannot_write, files.cpg, DBF_WRITE_FAULT,
                          error != 0 ? error : errno, unmapped);
    }
    // From here the files stay; a return above this line removes those made so far.
    made.keep();
    DbfExport done;
    done.unmapped = unmapped;
    return done;
}
