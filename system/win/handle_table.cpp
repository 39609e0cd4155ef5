#include "system/win/handle_table.h"

#include <atomic>

namespace diduriza::win {

int64_t NextHandleNumber() {
    static std::atomic<int64_t> next{0x100};
    return next.fetch_add(4);  // multiples of four, as Windows hands them out
}

}  // namespace diduriza::win
