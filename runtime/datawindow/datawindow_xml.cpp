/*
 * Saves the primary buffer of a DataWindow as XML. Every element name is checked before anything
 * is built; then the whole document is put together in memory and written with one WriteWholeFile
 * call, so a refused name leaves no file behind.
 */
#include "runtime/datawindow/datawindow_xml.h"

#include <cstdint>

#include "runtime/datawindow/datawindow.h"
#include "runtime/platform/files.h"
#include "runtime/text/text.h"

namespace rt {

namespace {

bool NameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// ASCII only: a name with a non-ASCII letter is refused.
bool ValidName(std::string_view name) {
    if (name.empty() || !NameStart(name.front())) return false;
    for (char c : name)
        if (!NameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    // Names beginning with "xml" in any case are reserved.
    return !(name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' &&
             (name[2] | 0x20) == 'l');
}

}  // namespace

// The loop advances by each decoded length; characters that are kept are copied as their source
// bytes, not re-encoded.
std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeUtf8(text, i, cp);
        // An undecodable byte becomes U+FFFD and only that one byte is skipped, so decoding picks
        // up again at the next byte.
        if (len == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no character
            ++i;
            continue;
        }
        switch (cp) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\t':
            case '\n':
                out += static_cast<char>(cp);
                break;
            default:
                // Control characters below 0x20 other than tab and line feed, and U+FFFE and
                // U+FFFF, are dropped without any replacement.
                if (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF) out.append(text.substr(i, len));
                break;
        }
        i += len;
    }
    return out;
}

// The reason is thrown away; only the result code reaches the caller.
int SaveAsXml(const DataWindow& dw, const std::string& path, std::string_view rootName,
              std::string_view rowName) {
    std::string why;
    return SaveAsXml(dw, path, rootName, rowName, why);
}

int SaveAsXml(const DataWindow& dw, const std::string& path, std::string_view rootName,
              std::string_view rowName, std::string& why) {
    // Cleared first, so a -1 for an invalid name does not carry an old reason.
    why.clear();
    const DataWindowDef* def = dw.Definition();
    if (def == nullptr) return -1;
    const std::string root = rootName.empty() ? dw.DataObject() : std::string(rootName);
    // Root "d_orders" gives rows named "d_orders_row".
    const std::string row = rowName.empty() ? root + "_row" : std::string(rowName);
    // An empty object name with no rootName given fails here with -1.
    if (!ValidName(root) || !ValidName(row)) return -1;
    for (const ColumnDef& c : def->columns)
        if (!ValidName(c.name)) return -1;

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n";
    const long rows = dw.RowCount();
    // Rows are numbered from 1 to RowCount.
    for (long r = 1; r <= rows; ++r) {
        xml += "<" + row + ">";
        for (const ColumnDef& c : def->columns) {
            const Value v = dw.GetItem(r, c.name);
            if (v.IsNull()) {
                // A null keeps its place as an empty element, so positional readers still line up.
                xml += "<" + c.name + "/>";
            } else {
                xml += "<" + c.name + ">" + XmlEscape(v.ToText()) + "</" + c.name + ">";
            }
        }
        xml += "</" + row + ">\n";
    }
    xml += "</" + root + ">\n";

    // The write's own result is returned, with why filled in by WriteWholeFile on failure.
    return WriteWholeFile(path, xml, why);
}

}  // namespace rt
