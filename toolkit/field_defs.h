// The field definitions a table is created from: name, type, size and
// whether a record must give the field a value.
#pragma once

#include <string>
#include <vector>

#include "toolkit/field.h"

class TFieldDef {
  public:
    TFieldDef(std::string name, TFieldType type, int size, bool required)
        : name_(std::move(name)), type_(type), size_(size), required_(required) {}

    const std::string& Name() const { return name_; }
    TFieldType DataType() const { return type_; }
    // As TField::Size: characters (Alpha), bytes (Bytes, a blob's part in the
    // record), decimals (BCD); 0 for the other types.
    int Size() const { return size_; }
    bool Required() const { return required_; }

  private:
    std::string name_;
    TFieldType type_;
    int size_;
    bool required_;
};

class TFieldDefs {
  public:
    void Clear() { defs_.clear(); }
    void Add(const std::string& name, TFieldType type, int size = 0, bool required = false) {
        defs_.emplace_back(name, type, size, required);
    }
    int Count() const { return static_cast<int>(defs_.size()); }
    // Raises EListError for an index out of range.
    const TFieldDef& Items(int index) const;
    // The definition of that name (case-insensitive), or null.
    const TFieldDef* Find(const std::string& name) const;

  private:
    std::vector<TFieldDef> defs_;
};
