/*
 * Appends one item in the text layout, and after it the answer and record lines when settings.key
 * is set.
 */
#include "formats/text_writer.h"

#include "formats/item_layout.h"

void write_text_item(const Item& item, const WriteSettings& settings, WriteStats&,
                     std::string& out) {
    out.append("   \n");
    const WrapCount count = settings.utf8 ? WrapCount::characters : WrapCount::bytes;
    write_stem(std::string_view(item.stem), item.number, out, count);
    // The label follows the position: with b empty, the letters run a, c, d, e.
    for (int option = 1; option <= 5; ++option)
        write_option(std::string_view(item.options[static_cast<std::size_t>(option - 1)]), option,
                     out, count);
    if (!settings.key) return;
    out.append("\n   The answer to question ");
    append_number(out, item.number);
    out.append(" is:  ");
    // An answer of 0 would put a NUL byte into the text.
    if (item.answer != 0) out.push_back(item.answer);
    out.append("  \n   Record # ");
    append_number(out, item.record);
    out.append(" from file ");
    out.append(settings.table_path);
    out.append(" \n");
}
