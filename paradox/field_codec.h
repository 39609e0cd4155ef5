// One field's bytes and its Value, both ways: decoding, the checks the
// integrity check makes on the bytes, and encoding, the inverse of decoding
// over the same layouts (paradox/bytes.h, the BCD and logical constants of
// format/record_format.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/header.h"
#include "paradox/value.h"

namespace diduriza::px {

class BlobFile;

struct DecodeContext {
    int text_code_page = 0;                 // for UTF-8 text (0 = default)
    int canonical_code_page = 0;            // for the dump form (0 = raw bytes as \xHH)
    std::shared_ptr<const BlobFile> blobs;  // may be null
};

Value DecodeField(const FieldDesc& field, std::string_view bytes, const DecodeContext& context);

// What is wrong with the stored bytes of a field (empty when nothing): a
// logical byte, a BCD head, or a NaN or infinite number, that no writer
// produces. Odd dates, times and bytes after an Alpha value's end occur in
// tables the vendor shipped, so they are values, not damage.
std::string CheckFieldBytes(const FieldDesc& field, std::string_view bytes);
// False for a type whose every byte pattern CheckFieldBytes accepts.
bool HasByteCheck(FieldType type);
// True when a field of the record fails CheckFieldBytes.
bool HoldsInvalidValue(const std::vector<FieldDesc>& fields, std::string_view record);

// The BCD digits as decimal text, "[-]I[.F]" with exactly `decimals` digits
// after the point. A digit nibble above 9 (left by conversions from floating
// point) ends the significant digits: it and the nibbles after it count as 0.
std::string DecodeBcd(std::string_view bytes, int decimals);
void AppendBcd(std::string_view bytes, int decimals, std::string* out);

// Encoding. NULL is all-zero bytes for every type. A value that does not fit
// its field (too long, out of range, a character the code page cannot hold, a
// kind the type cannot take) is an EngineError, never a silent cut.
// The bytes of a non-blob field (field.bytes of them). Text is converted from
// UTF-8 to code_page; a Text value whose raw bytes are that same text in
// code_page keeps its raw bytes, so that a copy between tables of one code
// page is exact. `name` names the field in errors.
std::string EncodeField(const FieldDesc& field, const Value& value, int code_page,
                        std::string_view name);

// The bytes a blob value stands for: Text converted to the code page (memo
// and formatted memo), Bytes and Blob values as they are.
std::string BlobValueBytes(const FieldDesc& field, const Value& value, int code_page,
                           std::string_view name);

// "[-]I[.F]" as the 17 BCD bytes of a field with `decimals` digits after the
// point; throws OUTOFRANGE when it needs more digits than the field has.
std::string EncodeBcd(std::string_view decimal_text, int decimals, std::string_view name);

}  // namespace diduriza::px
