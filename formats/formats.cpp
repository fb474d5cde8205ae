/*
 * Holds the constant table that ties each OutputFormat to its writer functions, its problem check
 * and its flags, and answers lookups on it. A caller finds a row by enum value or by name, then
 * calls through the row's pointers, where nullptr marks a step the format does not have. The table
 * is constant and lives for the whole run, so the references and pointers handed out stay valid.
 */
#include "formats/export_writers.h"
#include "formats/format.h"
#include "formats/text_writer.h"

namespace {

// In the order of OutputFormat.
constexpr Format kFormats[] = {
    {OutputFormat::text, "text", nullptr, write_text_item, nullptr, false, nullptr, true, nullptr},
    {OutputFormat::gift, "gift", write_gift_head, write_gift_item, nullptr, true, gift_problem,
     false, nullptr},
    {OutputFormat::moodle_xml, "moodle-xml", write_moodle_xml_head, write_moodle_xml_item,
     write_moodle_xml_tail, true, nullptr, false, nullptr},
    {OutputFormat::aiken, "aiken", nullptr, write_aiken_item, nullptr, true, aiken_problem, false,
     nullptr},
    {OutputFormat::csv, "csv", write_csv_head, write_csv_item, nullptr, true, nullptr, true,
     nullptr},
    {OutputFormat::html, "html", write_html_head, write_html_item, write_html_tail, true, nullptr,
     true, &kHtmlFormsKey},
    // The items go whole to write_dbf_items, not one by one to a writer.
    {OutputFormat::dbf, "dbf", nullptr, nullptr, nullptr, true, nullptr, false, nullptr},
};

// Evaluated at compile time by the static_assert below: a row out of place stops the build,
// because format_of indexes the table without comparing ids.
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
        if (static_cast<std::size_t>(kFormats[i].id) != i) return false;
    return true;
}
static_assert(rows_in_order(), "the table of formats follows OutputFormat");

}  // namespace

const Format& format_of(OutputFormat format) {
    // The enum value is the index: csv is 4 and gives the fifth row.
    return kFormats[static_cast<std::size_t>(format)];
}

std::span<const Format> all_formats() {
    return kFormats;
}

const Format* format_by_name(std::string_view name) {
    for (const Format& f : kFormats)
        if (f.name == name) return &f;
    return nullptr;
}

bool holds_categories(OutputFormat format) {
    return format == OutputFormat::gift || format == OutputFormat::moodle_xml;
}

bool writes_table(OutputFormat format) {
    // Only the dbf row has a null item writer.
    return format_of(format).item == nullptr;
}
