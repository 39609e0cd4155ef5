// What a check found wrong, and the sink checks report into. Opening a table
// turns the first problem into an EngineError; the integrity check keeps them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paradox/errors.h"

namespace diduriza::px {

struct Problem {
    DBIResult code = DBIERR_NONE;  // the code a refusal of this kind carries
    std::string file;              // the family file
    uint32_t block = 0;            // 0 = not tied to a block
    int64_t record = -1;           // slot in the block, -1 = none
    std::string what;
    // "<file>[ block <b>][ record <r>]: <what>"
    std::string ToString() const;
};

class Findings {
  public:
    // Keeps at most this many problems, so that a wrecked file cannot use
    // memory without bound; the count goes on.
    static constexpr size_t kMaxKept = 10000;

    void Add(DBIResult code, const std::string& file, uint32_t block, int64_t record,
             std::string what);
    void Add(DBIResult code, const std::string& file, std::string what) {
        Add(code, file, 0, -1, std::move(what));
    }

    bool empty() const { return total_ == 0; }
    size_t total() const { return total_; }
    const std::vector<Problem>& problems() const { return problems_; }

    // Throws an EngineError with the first problem's code and every problem
    // as a line of context, when there is any.
    void ThrowIfAny() const;

  private:
    std::vector<Problem> problems_;
    size_t total_ = 0;
};

}  // namespace diduriza::px
