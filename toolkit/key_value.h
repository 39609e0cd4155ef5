// Values given to the table's searches (FindKey, SetRange, Locate) and its
// bookmarks. A key value is text, a whole number, a real number, a flag or
// null, turned into the field's type as the field's setters would turn it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "paradox/table.h"
#include "paradox/value.h"

class TKeyValue {
  public:
    TKeyValue() = default;  // null
    TKeyValue(const char* text) : value_(std::string(text)) {}
    TKeyValue(std::string text) : value_(std::move(text)) {}
    TKeyValue(int number) : value_(int64_t{number}) {}
    TKeyValue(int64_t number) : value_(number) {}
    TKeyValue(double number) : value_(number) {}
    TKeyValue(bool flag) : value_(flag) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
    // As a value of the field; raises EDatabaseError when the field's type
    // cannot take it.
    diduriza::px::Value ToValue(const diduriza::px::FieldInfo& field) const;

  private:
    std::variant<std::monostate, std::string, int64_t, double, bool> value_;
};

// Where a record is, as GetBookmark gave it; a default one is null.
class TBookmark {
  public:
    TBookmark() = default;
    bool IsNull() const { return mark_.empty(); }
    bool operator==(const TBookmark&) const = default;

  private:
    friend class TTable;
    explicit TBookmark(std::string mark) : mark_(std::move(mark)) {}
    std::string mark_;
};
