// Numbered handles for objects the Windows-like calls hand out. Numbers come
// from one counter for every table and start above 32, so a handle of one kind
// is never mistaken for another and never looks like a Windows error value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "system/win/win_types.h"

namespace diduriza::win {

int64_t NextHandleNumber();

template <typename T>
class HandleTable {
  public:
    int64_t Add(std::shared_ptr<T> object) {
        const int64_t number = NextHandleNumber();
        std::lock_guard<std::mutex> lock(mutex_);
        objects_.emplace(number, std::move(object));
        return number;
    }
    // nullptr for a number this table did not give out or already took back.
    std::shared_ptr<T> Find(int64_t number) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(number);
        return it == objects_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> Take(int64_t number) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(number);
        if (it == objects_.end()) return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        objects_.erase(it);
        return object;
    }
    // The number of a live object matching pred, or 0.
    template <typename Pred>
    int64_t FindNumber(Pred pred) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [number, object] : objects_) {
            if (pred(*object)) return number;
        }
        return 0;
    }

  private:
    mutable std::mutex mutex_;
    std::map<int64_t, std::shared_ptr<T>> objects_;
};

inline HANDLE ToHandle(int64_t number) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(number));
}
inline int64_t FromHandle(HANDLE handle) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(handle));
}

}  // namespace diduriza::win
