// Every field of a row decoded through the views and folded into a sum, so
// that the compiler keeps the decoding; shared by the benchmark programs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "paradox/row_view.h"

namespace diduriza::bench {

inline int64_t SumRow(const px::RowView& row) {
    int64_t sum = 0;
    for (int i = 0; i < row.size(); ++i) {
        const px::FieldView f = row.Field(i);
        switch (f.kind()) {
            case px::Value::Kind::kDouble:
            case px::Value::Kind::kTimestamp:
                sum += static_cast<int64_t>(f.number());
                break;
            case px::Value::Kind::kText:
            case px::Value::Kind::kBytes:
                sum += static_cast<int64_t>(f.text().size());
                break;
            case px::Value::Kind::kNull:
                break;
            default:
                sum += f.integer();
        }
    }
    return sum;
}

// A checksum over the value of every field of every row that another engine
// holding the same rows gives too: integers (dates as days) as themselves,
// doubles by their bits, text by its bytes, null apart. Rows fold in by sum,
// so that every order of the same rows gives the same checksum.
class RowChecksum {
  public:
    void Integer(int64_t v) { Field(1, static_cast<uint64_t>(v)); }
    void Double(double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        Field(2, bits);
    }
    // Eight bytes at a time, so that the check costs little beside the read it checks.
    void Text(std::string_view text) {
        uint64_t h = text.size();
        size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            h = (h ^ word) * kOdd;
        }
        if (at < text.size()) {
            uint64_t word = 0;
            for (int shift = 0; at < text.size(); ++at, shift += 8)
                word |= uint64_t{static_cast<unsigned char>(text[at])} << shift;
            h = (h ^ word) * kOdd;
        }
        Field(3, h);
    }
    void Null() { Field(4, 0); }
    void EndRow() {
        total_ += Mix(row_);
        row_ = 0;
        ++rows_;
    }
    uint64_t total() const { return total_; }
    uint64_t rows() const { return rows_; }

  private:
    static constexpr uint64_t kOdd = 0x9e3779b97f4a7c15ULL;
    static uint64_t Mix(uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        return x ^ (x >> 33);
    }
    // Each field moves the row's state by its kind, value and place.
    void Field(uint64_t kind, uint64_t value) { row_ = ((row_ << 7 | row_ >> 57) ^ (value + kind)) * kOdd; }

    uint64_t row_ = 0, total_ = 0, rows_ = 0;
};

inline void AddRow(const px::RowView& row, RowChecksum* sum) {
    for (int i = 0; i < row.size(); ++i) {
        const px::FieldView f = row.Field(i);
        switch (f.kind()) {
            case px::Value::Kind::kDouble:
            case px::Value::Kind::kTimestamp:
                sum->Double(f.number());
                break;
            case px::Value::Kind::kText:
            case px::Value::Kind::kBytes:
                sum->Text(f.text());
                break;
            case px::Value::Kind::kNull:
                sum->Null();
                break;
            default:
                sum->Integer(f.integer());
        }
    }
    sum->EndRow();
}

}  // namespace diduriza::bench
