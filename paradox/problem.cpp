/*
 * Formats single findings, collects them up to a cap, and turns the collection into one exception
 * that carries the first problem's code.
 */
#include "paradox/problem.h"

namespace diduriza::px {

std::string Problem::ToString() const {
    std::string s = file;
    if (block != 0) s += " block " + std::to_string(block);
    if (record >= 0) s += " record " + std::to_string(record);
    return s + ": " + what;
}

void Findings::Add(DBIResult code, const std::string& file, uint32_t block, int64_t record,
                   std::string what) {
    ++total_;
    if (problems_.size() < kMaxKept)
        problems_.push_back({code, file, block, record, std::move(what)});
}

void Findings::ThrowIfAny() const {
    // The first Add is kept whatever follows, so an empty list means nothing was reported.
    if (problems_.empty()) return;
    std::vector<std::string> lines;
    constexpr size_t kMaxLines = 20;
    for (size_t i = 0; i < problems_.size() && i < kMaxLines; ++i)
        lines.push_back(problems_[i].ToString());
    // total_ includes problems dropped at the cap: 25 found give 20 lines and "... and 5 more".
    if (total_ > lines.size())
        lines.push_back("... and " + std::to_string(total_ - lines.size()) + " more");
    throw EngineError(problems_.front().code, std::move(lines));
}

}  // namespace diduriza::px
