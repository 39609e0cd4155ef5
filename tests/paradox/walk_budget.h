// The walk budget made small for a scope, so that a small table takes the
// path of one larger than the budget (an index-order walk in windows).
#pragma once

#include <cstddef>

#include "paradox/block_reader.h"

namespace diduriza::testing {

struct WalkBudget {
    explicit WalkBudget(size_t budget) : was_(px::BlockReader::WalkBudget()) {
        px::BlockReader::SetWalkBudget(budget);
    }
    ~WalkBudget() { px::BlockReader::SetWalkBudget(was_); }
    WalkBudget(const WalkBudget&) = delete;
    WalkBudget& operator=(const WalkBudget&) = delete;

  private:
    size_t was_;
};

}  // namespace diduriza::testing
