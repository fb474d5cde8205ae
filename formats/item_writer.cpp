/*
 * Sends the head, each item and the tail of an export to the writer of the chosen format, with
 * every call appending to the caller's string.
 */
#include "formats/item_writer.h"

#include "formats/export_writers.h"
#include "formats/text_writer.h"

void write_head(OutputFormat format, const WriteSettings&, std::string& out) {
    switch (format) {
        case OutputFormat::moodle_xml:
            write_moodle_xml_head(out);
            break;
        case OutputFormat::csv:
            write_csv_head(out);
            break;
        default:
            break;
    }
}

// Only the GIFT, Moodle XML and Aiken writers are handed stats, so the CSV and text branches leave
// the counts untouched.
void write_item(OutputFormat format, const Item& item, const WriteSettings& settings,
                WriteStats& stats, std::string& out) {
    switch (format) {
        case OutputFormat::gift:
            write_gift_item(item, stats, out);
            break;
        case OutputFormat::moodle_xml:
            write_moodle_xml_item(item, settings, stats, out);
            break;
        case OutputFormat::aiken:
            write_aiken_item(item, stats, out);
            break;
        case OutputFormat::csv:
            write_csv_item(item, out);
            break;
        case OutputFormat::text:
        // Text shares its branch with default, so a value without a case is still written, as
        // text.
        default:
            write_text_item(item, settings, out);
            break;
    }
}

void write_tail(OutputFormat format, const WriteSettings&, std::string& out) {
    if (format == OutputFormat::moodle_xml) write_moodle_xml_tail(out);
}
