// Reader of the ClientDataSet XML exports (DATAPACKET 2.0) shipped with the
// radstudio samples, turning each row into canonical value text. Only what
// those files use: FIELD and ROW elements with attributes; an absent
// attribute is NULL.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/paradox/truth/canonical_form.h"

namespace diduriza::testing::truth {

struct XmlField {
    std::string attrname;   // the mangled name the row attributes use
    std::string name;       // the table's field name (fieldname=, else attrname)
    std::string fieldtype;  // string, r8, i4, date, time, dateTime, boolean, bin.hex
    std::string subtype;    // Money, Autoinc, Text, Graphics or empty
};

struct XmlExport {
    std::vector<XmlField> fields;
    std::vector<std::map<std::string, std::string>> rows;  // attrname -> decoded value
};

namespace xml_detail {

inline void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

inline std::string DecodeEntities(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        size_t end = raw.find(';', i);
        if (end == std::string_view::npos) throw std::runtime_error("XML: unterminated entity");
        std::string_view entity = raw.substr(i + 1, end - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            bool hex = entity[1] == 'x' || entity[1] == 'X';
            std::string digits(entity.substr(hex ? 2 : 1));
            AppendUtf8(out,
                       static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10)));
        } else {
            throw std::runtime_error("XML: unknown entity &" + std::string(entity) + ";");
        }
        i = end;
    }
    return out;
}

// The attributes of the element whose text starts at tag (after '<name').
inline std::map<std::string, std::string> Attributes(std::string_view tag) {
    std::map<std::string, std::string> attributes;
    size_t i = 0;
    while (true) {
        size_t eq = tag.find('=', i);
        if (eq == std::string_view::npos) break;
        size_t name_start = tag.find_last_of(" \t\r\n", eq);
        std::string name(tag.substr(name_start + 1, eq - name_start - 1));
        char quote = tag[eq + 1];
        size_t value_end = tag.find(quote, eq + 2);
        if (value_end == std::string_view::npos) throw std::runtime_error("XML: open attribute");
        attributes[name] = DecodeEntities(tag.substr(eq + 2, value_end - eq - 2));
        i = value_end + 1;
    }
    return attributes;
}

// Each element <name ...> of the text, as its attribute text.
inline std::vector<std::string_view> Elements(std::string_view text, std::string_view name) {
    std::vector<std::string_view> found;
    std::string open = "<" + std::string(name) + " ";
    for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at)) {
        size_t end = text.find('>', at);
        if (end == std::string_view::npos) throw std::runtime_error("XML: open element");
        found.push_back(text.substr(at + open.size() - 1, end - at - open.size() + 1));
        at = end;
    }
    return found;
}

inline std::string Base64Decode(std::string_view text) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;  // padding and line breaks
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// "YYYYMMDD" -> "YYYY-MM-DD"; "HH:MM:SSmmm" -> "HH:MM:SS.mmm".
inline std::string Date(std::string_view v) {
    if (v.size() < 8) throw std::runtime_error("XML: bad date " + std::string(v));
    return std::string(v.substr(0, 4)) + "-" + std::string(v.substr(4, 2)) + "-" +
           std::string(v.substr(6, 2));
}
inline std::string Time(std::string_view v) {
    if (v.size() != 11) throw std::runtime_error("XML: bad time " + std::string(v));
    return std::string(v.substr(0, 8)) + "." + std::string(v.substr(8, 3));
}

}  // namespace xml_detail

inline XmlExport ReadXmlExport(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XmlExport result;
    for (std::string_view tag : xml_detail::Elements(text, "FIELD")) {
        auto a = xml_detail::Attributes(tag);
        XmlField field{a["attrname"], a.count("fieldname") ? a["fieldname"] : a["attrname"],
                       a["fieldtype"], a["SUBTYPE"]};
        result.fields.push_back(field);
    }
    for (std::string_view tag : xml_detail::Elements(text, "ROW")) {
        result.rows.push_back(xml_detail::Attributes(tag));
    }
    return result;
}

// The canonical text of one exported value. Memo text is re-encoded in the
// table's code page before it is hashed; graphics are the exported bytes
// (the 8-byte prefix and the picture).
inline std::string CanonicalXmlValue(const XmlField& field, const std::string* value,
                                     int codepage) {
    if (value == nullptr) return std::string(kNullText);
    const std::string& v = *value;
    const std::string& type = field.fieldtype;
    if (type == "string") return CanonicalText(v);
    // The exporter prints doubles with 15 significant digits.
    if (type == "r8") return Approximate(std::strtod(v.c_str(), nullptr));
    if (type == "i4") return std::to_string(std::strtoll(v.c_str(), nullptr, 10));
    if (type == "boolean") return v == "TRUE" ? "true" : "false";
    if (type == "date") return xml_detail::Date(v);
    if (type == "time") return xml_detail::Time(v);
    if (type == "dateTime") {
        std::string time = v.size() > 9 ? xml_detail::Time(v.substr(9)) : "00:00:00.000";
        return xml_detail::Date(v) + " " + time;
    }
    if (type == "bin.hex" && field.subtype == "Text") return CanonicalBlob(ToCodePage(v, codepage));
    if (type == "bin.hex") return CanonicalBlob(xml_detail::Base64Decode(v));
    throw std::runtime_error("XML: field type not handled: " + type);
}

// The whole export as canonical rows, columns named by the table's field names.
inline TruthTable XmlTruth(const std::string& path, int codepage) {
    XmlExport xml = ReadXmlExport(path);
    TruthTable table;
    for (const XmlField& field : xml.fields) table.columns.push_back(field.name);
    for (const auto& row : xml.rows) {
        std::vector<std::string> cells;
        for (const XmlField& field : xml.fields) {
            auto it = row.find(field.attrname);
            cells.push_back(
                CanonicalXmlValue(field, it == row.end() ? nullptr : &it->second, codepage));
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

}  // namespace diduriza::testing::truth
