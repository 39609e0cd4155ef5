// Helpers of the writer tests: rows of every field type made up from a row
// number, value comparison after a round trip, our reader's and pxdump's
// rows of a table, and the pxlib tools of the build.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "paradox/field_type.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "paradox/value.h"
#include "paradox/write/table_description.h"
#include "tests/paradox/truth/table_reading.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing::writing {

using ToolOutput = truth::CommandOutput;
using truth::SplitTabs;

// HaveTool and RunTool both build the path here, so the program looked for is the one that is run.
inline std::string Tool(const std::string& name) {
    return BinDir() + "/" + name;
}
// Lets a test find out whether a tool was built before it calls RunTool.
inline bool HaveTool(const std::string& name) {
    return truth::ProgramExists(Tool(name));
}
inline ToolOutput RunTool(const std::string& name, const std::vector<std::string>& args) {
    return truth::RunProgram(Tool(name), args);
}

// CanonicalRow of every record, in the table's primary (block) order.
inline std::vector<std::string> OurRows(const std::string& db,
                                        const px::OpenOptions& options = {}) {
    auto table = px::Table::Open(db, options);
    std::vector<std::string> rows;
    auto cursor = table->OpenCursor();
    // First() returns false for an empty table, which gives an empty list.
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) rows.push_back(cursor->CanonicalRow());
    return rows;
}

// An empty string means that the check found nothing. Tests compare with "", so that a failure
// prints each problem on its own line.
inline std::string Problems(const std::string& db, const px::OpenOptions& options = {}) {
    const px::IntegrityReport report = px::CheckIntegrity(db, options);
    std::string out;
    for (const px::Problem& p : report.problems) {
        out += p.ToString() + "\n";
    }
    return out;
}

// Blob bytes of `size` bytes, different per row.
inline std::string BlobOfSize(size_t size, int row) {
    std::string s(size, '\0');
    // The row sets the first letter and each byte moves on by 7 letters, so row 1 begins b, i, p.
    // The pattern repeats after 26 bytes, and rows 26 apart share it.
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(row)) % 26);
    return s;
}

// The blob sizes the rows cycle through: blank, in the leader, suballocated,
// at the threshold, just over it, several units.
inline const std::vector<size_t>& BlobSizes() {
    // MakeValue picks by row % 10, so the order decides which row gets which size: rows 0, 10 and
    // 20 get size 0, which it turns into a blank.
    static const std::vector<size_t> sizes = {0, 5, 100, 700, 2048, 2049, 5000, 20000, 16, 17};
    return sizes;
}

// A value for field f of row `row`; key fields are unique and rise with the
// row; other fields are blank in every seventh row.
inline px::Value MakeValue(const px::FieldSpec& f, int row, bool in_key) {
    using px::FieldType;
    using px::Value;
    // Rows 3, 10, 17 and so on are blank. Key fields are left out because blanks would repeat
    // there.
    if (!in_key && row % 7 == 3 && f.type != FieldType::kAutoInc) return Value::Null(f.type);
    // Alternating signs put both positive and negative numbers through the encoders.
    const int sign = row % 2 == 0 ? 1 : -1;
    switch (f.type) {
        case FieldType::kAlpha: {
            char buf[32];
            // The zero padding makes text order agree with row order up to row 99999.
            std::snprintf(buf, sizeof buf, "K%05d", row);
            // Outside the key the text gets accented letters, written as UTF-8 bytes, so that the
            // conversion to the table's code page is exercised too.
            std::string s = in_key ? buf : std::string(buf) + " \xc3\xa9t\xc3\xa9 \xc3\xbc";
            // The size is compared with the length in UTF-8 bytes. An alpha key needs a size of at
            // least 6, or the digits that tell rows apart are cut off.
            if (s.size() > static_cast<size_t>(f.size))
                s = s.substr(0, static_cast<size_t>(f.size));
            return Value::Text(s, "", 0);
        }
        case FieldType::kShort:
            // Key values start below zero and pass it at row 500, so the order across the sign is
            // covered. The remainder keeps other values inside a short.
            return Value::Integer(f.type, in_key ? row - 500 : sign * (row % 30000));
        case FieldType::kLong:
            // The product for non-key fields is worked out in int, which holds it up to row 21474.
            return Value::Integer(f.type, in_key ? row * 7 - 1000 : sign * row * 100003);
        case FieldType::kAutoInc:
            return Value::Integer(f.type, row + 1);
        case FieldType::kDate:
            return Value::Date(in_key ? 700000 + row : 730000 + sign * row);
        case FieldType::kTime:
            // The remainder keeps the time within one day of 86400000 milliseconds.
            return Value::Time((row * 1001) % 86400000);
        case FieldType::kTimestamp:
            return Value::Timestamp(63000000000000.0 + row * 1000.5);
        case FieldType::kMoney:
        case FieldType::kNumber:
            return Value::Double(f.type, in_key ? row * 1.5 - 20 : sign * row * 3.25e-3);
        case FieldType::kLogical:
            return Value::Bool(row % 3 == 0);
        case FieldType::kBcd: {
            std::string digits = std::to_string(in_key ? row + 100 : row * 37 + 1);
            std::string text;
            const int d = f.size;
            // Zeros are added until there is at least one digit before the point. Row 1 outside
            // the key gives 38; with four decimals that becomes 00038, then 0.0038, and -0.0038
            // with the sign.
            if (d > 0) {
                while (digits.size() <= static_cast<size_t>(d)) digits = "0" + digits;
                text = digits.substr(0, digits.size() - static_cast<size_t>(d)) + "." +
                       digits.substr(digits.size() - static_cast<size_t>(d));
            } else {
                text = digits;
            }
            return Value::Bcd((!in_key && sign < 0 ? "-" : "") + text);
        }
        case FieldType::kBytes: {
            // Lengths run from 1 to the field's size, so many values are shorter than the field.
            // Row 5 in a field of 3 gets 1 + 2 = 3 bytes.
            std::string b =
                BlobOfSize(static_cast<size_t>(std::min(f.size, 1 + row % f.size)), row);
            // The first byte stays between 1 and 250, so the value is never all zeros.
            b[0] = static_cast<char>(row % 250 + 1);
            return Value::Bytes(b);
        }
        default: {
            const std::string bytes =
                BlobOfSize(BlobSizes()[static_cast<size_t>(row) % BlobSizes().size()], row);
            // Size 0 is passed as a blank, not as an empty blob.
            if (bytes.empty()) return Value::Null(f.type);
            if (px::IsTextBlobType(f.type)) return Value::Text(bytes, "", 0);
            return Value::Bytes(bytes);
        }
    }
}

inline std::vector<px::Value> MakeRow(const px::TableDescription& d, int row) {
    std::vector<px::Value> values;
    for (size_t i = 0; i < d.fields.size(); ++i) {
        // The key is made up of the first key_fields fields, so the position alone decides.
        values.push_back(MakeValue(d.fields[i], row, static_cast<int>(i) < d.key_fields));
    }
    return values;
}

// "" when the value read back is the one written, else what differs.
inline std::string Mismatch(const px::FieldSpec& f, const px::Value& want, const px::Value& got) {
    using K = px::Value::Kind;
    const std::string where = f.name + ": ";
    // Two blanks match whatever their types; past this point both sides hold a value.
    if (want.is_null() || got.is_null()) {
        return want.is_null() == got.is_null()
                   ? ""
                   : where + "blank on one side only, read " + got.CanonicalText();
    }
    bool same = false;
    // The kind of the written value chooses the comparison, as it is the side known to be right.
    switch (want.kind()) {
        case K::kText:
            same = px::IsBlobType(f.type) ? got.blob_bytes() == want.text()
                                          : got.text() == want.text();
            break;
        case K::kBytes:
            if (px::IsBlobType(f.type)) {
                same = got.blob_bytes() == want.text();
            } else {
                std::string padded = want.text();
                // A bytes field reads back at its full size, filled up with zeros: 3 bytes written
                // to a field of 5 are expected back with two zeros after them.
                padded.resize(static_cast<size_t>(f.size), '\0');
                same = got.text() == padded;
            }
            break;
        case K::kInteger:
        case K::kDate:
        case K::kTime:
            same = got.integer() == want.integer();
            break;
        case K::kDouble:
        case K::kTimestamp:
            // Doubles have to come back exactly, with no tolerance. NaN is not equal to itself, so
            // it needs a test of its own.
            same = got.number() == want.number() ||
                   (std::isnan(got.number()) && std::isnan(want.number()));
            break;
        case K::kBool:
            same = got.logical_value() == want.logical_value();
            break;
        case K::kBcd:
            same = got.text() == want.text();
            break;
        // A kind without a comparison leaves same false and is reported as a difference, not
        // passed over.
        default:
            break;
    }
    return same ? "" : where + "wrote " + want.CanonicalText() + ", read " + got.CanonicalText();
}

}  // namespace diduriza::testing::writing
