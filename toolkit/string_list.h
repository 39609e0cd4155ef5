// The toolkit's list of texts: what the session fills with alias, table and
// parameter names, and what TDatabase keeps its name=value parameters in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TStrings {
  public:
    TStrings() = default;
    TStrings(std::initializer_list<std::string> items) : items_(items) {}
    virtual ~TStrings() = default;
    TStrings(const TStrings&) = default;
    TStrings& operator=(const TStrings&) = default;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EListError for an index out of range.
    const std::string& Strings(int index) const;
    void SetString(int index, std::string value);
    const std::string& operator[](int index) const { return Strings(index); }

    void Add(std::string item) { items_.push_back(std::move(item)); }
    void Insert(int index, std::string item);
    void Delete(int index);
    void Clear() { items_.clear(); }
    void Assign(const TStrings& other) { items_ = other.items_; }
    void AddStrings(const TStrings& other);
    // The first item equal to text without regard to ASCII case, or -1.
    int IndexOf(std::string_view text) const;

    // Items as name=value lines: the name of an item (all of it when it has
    // no '='), and the value of the first item with that name ("" if none).
    std::string Names(int index) const;
    std::string Values(std::string_view name) const;
    void SetValue(std::string_view name, const std::string& value);
    int IndexOfName(std::string_view name) const;

    // Every item followed by '\n'; setting splits at LF (a CR before it goes).
    std::string Text() const;
    void SetText(std::string_view text);

    std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::string>::const_iterator end() const { return items_.end(); }

  protected:
    std::vector<std::string>& items() { return items_; }

  private:
    std::vector<std::string> items_;
};

class TStringList : public TStrings {
  public:
    using TStrings::TStrings;
    // Orders the items without regard to ASCII case, as the toolkit's sorted lists do.
    void Sort();
};
