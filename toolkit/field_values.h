// Engine values for a field, made from the toolkit's types: what the field
// writers store and what a batch move converts a source value with. A value
// the field's type cannot take raises EDatabaseError; "" stands for null.
#pragma once

#include <cstdint>
#include <string>

#include "paradox/table.h"
#include "paradox/value.h"
#include "toolkit/field.h"

diduriza::px::Value ValueFromString(const diduriza::px::FieldInfo& field, const std::string& text);
diduriza::px::Value ValueFromInteger(const diduriza::px::FieldInfo& field, int64_t number);
diduriza::px::Value ValueFromFloat(const diduriza::px::FieldInfo& field, double number);
diduriza::px::Value ValueFromBoolean(const diduriza::px::FieldInfo& field, bool flag);
diduriza::px::Value ValueFromDateTime(const diduriza::px::FieldInfo& field, TDateTime moment);
// Blob fields only: the bytes as stored (memo text in the table's code page).
diduriza::px::Value ValueFromBlob(const diduriza::px::FieldInfo& field, std::string bytes);

// A value read from another field (another table's, in a batch move) as one
// of this field; blobs are read now, so the result outlives the source table.
diduriza::px::Value ConvertValue(const diduriza::px::FieldInfo& field,
                                 const diduriza::px::Value& value);

// The text forms TField reads and writes numbers in.
std::string FormatFloat(double value);
bool ParseInteger(const std::string& text, int64_t* value);
bool ParseDouble(const std::string& text, double* value);

// The date arithmetic of TField: engine days and ms against TDateTime.
TDateTime DateTimeOfValue(const diduriza::px::Value& value);
