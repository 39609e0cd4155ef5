// The last few blocks read from one family file, so that walks that come
// back to the same block do not read it again.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "paradox/family_file.h"

namespace diduriza::px {

class BlockCache {
  public:
    explicit BlockCache(const FamilyFile* file, size_t capacity = 8)
        : file_(file), capacity_(capacity) {}

    const std::string& Get(uint32_t n) {
        for (auto& e : entries_) {
            if (e.first == n) return e.second;
        }
        if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
        entries_.emplace_back(n, file_->ReadBlock(n));
        return entries_.back().second;
    }

  private:
    const FamilyFile* file_;
    size_t capacity_;
    std::vector<std::pair<uint32_t, std::string>> entries_;
};

}  // namespace diduriza::px
