// One field of an open table, reading the value of the table's current
// record (or of the record being edited) and writing the edited one.
// Conversions that make no sense for the field's type raise EDatabaseError; engine failures while
// reading raise EDBEngineError.
#pragma once

#include <cstdint>
#include <string>

#include "paradox/table.h"
#include "paradox/value.h"

enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
};

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

class TTable;

class TField {
  public:
    TField(TTable* table, int index, const diduriza::px::FieldInfo& info);

    const std::string& FieldName() const { return info_.name; }
    // 1-based position in the table.
    int FieldNo() const { return index_ + 1; }
    TFieldType DataType() const;
    // Characters of an Alpha field, bytes of a Bytes field or of a blob
    // field's part in the record, decimals of a BCD field; 0 otherwise.
    int Size() const;
    bool IsBlob() const;

    // Null also when the table has no current record.
    bool IsNull() const;
    // Display text: "" for null, numbers in decimal, "True"/"False", dates
    // and times as YYYY-MM-DD and HH:MM:SS.mmm, text and memos in UTF-8,
    // other blobs and bytes as they are stored.
    std::string AsString() const;
    int32_t AsInteger() const;
    double AsFloat() const;
    double AsCurrency() const { return AsFloat(); }
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    // Blob fields: the length and the bytes (read from the .MB now).
    uint32_t BlobSize() const;
    std::string AsBlob() const;
    // Writers: only while the table is in dsEdit or dsInsert state
    // (EDatabaseError otherwise); a value the field cannot hold raises
    // EDatabaseError. "" stands for null. SetAsBlob takes the bytes as stored.
    void SetAsString(const std::string& text);
    void SetAsInteger(int32_t number);
    void SetAsFloat(double number);
    void SetAsCurrency(double number) { SetAsFloat(number); }
    void SetAsBoolean(bool flag);
    void SetAsDateTime(TDateTime moment);
    void SetAsBlob(const std::string& bytes);
    // Makes the field null.
    void Clear();

    // The engine's value, for callers that want its canonical form.
    diduriza::px::Value Value() const;

  private:
    [[noreturn]] void RaiseAccessError(const char* type_name) const;

    TTable* table_;
    int index_;
    diduriza::px::FieldInfo info_;
};

TFieldType FieldTypeOf(diduriza::px::FieldType type);
