// Every field of a row decoded through the views and folded into a sum, so
// that the compiler keeps the decoding; shared by the benchmark programs.
#pragma once

#include <cstdint>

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

}  // namespace diduriza::bench
