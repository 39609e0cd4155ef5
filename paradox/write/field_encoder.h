// Encoding of one value into a field's bytes: the inverse of DecodeField,
// over the same layouts (paradox/bytes.h, the BCD and logical constants of
// field_codec). NULL is all-zero bytes for every type. A value that does not
// fit its field (too long, out of range, a character the code page cannot
// hold, a kind the type cannot take) is an EngineError, never a silent cut.
#pragma once

#include <string>
#include <string_view>

#include "paradox/header.h"
#include "paradox/value.h"

namespace diduriza::px {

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
