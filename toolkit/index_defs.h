// A table's index definitions as the engine reports them: the primary index
// (empty name) first on a keyed table, then the secondary indexes.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

enum TIndexOption {
    ixPrimary,
    ixUnique,
    ixDescending,
    ixCaseInsensitive,
    ixExpression,
    ixNonMaintained,
};

class TIndexOptions {
  public:
    TIndexOptions() = default;
    TIndexOptions(std::initializer_list<TIndexOption> options) {
        for (TIndexOption option : options) Include(option);
    }
    bool Contains(TIndexOption option) const { return (bits_ & Bit(option)) != 0; }
    void Include(TIndexOption option) { bits_ |= Bit(option); }
    void Exclude(TIndexOption option) { bits_ &= ~Bit(option); }
    bool operator==(const TIndexOptions& other) const = default;

  private:
    static unsigned Bit(TIndexOption option) { return 1u << static_cast<unsigned>(option); }
    unsigned bits_ = 0;
};

class TIndexDef {
  public:
    TIndexDef(std::string name, std::string fields, TIndexOptions options)
        : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}

    // "" for the primary index.
    const std::string& Name() const { return name_; }
    // The key's field names joined with ';'.
    const std::string& Fields() const { return fields_; }
    TIndexOptions Options() const { return options_; }

  private:
    std::string name_;
    std::string fields_;
    TIndexOptions options_;
};

class TTable;

class TIndexDefs {
  public:
    explicit TIndexDefs(TTable* table) : table_(table) {}

    // Reads the definitions from the engine (opening the table for the
    // moment when it is closed); engine failures raise EDBEngineError.
    void Update();
    int Count() const { return static_cast<int>(defs_.size()); }
    // Raises EListError for an index out of range.
    const TIndexDef& Items(int index) const;
    // The definition of that name (case-insensitive), or null.
    const TIndexDef* Find(const std::string& name) const;

    void Clear() { defs_.clear(); }
    void Add(const std::string& name, const std::string& fields, TIndexOptions options) {
        defs_.emplace_back(name, fields, options);
    }

  private:
    TTable* table_;
    std::vector<TIndexDef> defs_;
};
