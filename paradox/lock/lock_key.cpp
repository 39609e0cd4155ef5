/*
 * Turns a table name into a key that ignores case, and that key into the offset of its lock byte.
 */
#include "paradox/lock/lock_key.h"

#include "paradox/family_name.h"
#include "system/path.h"

namespace diduriza::px {

bool IsLockFileName(std::string_view file_name) {
    return sys::EqualsIgnoreCase(file_name, kLockFileName) ||
           sys::EqualsIgnoreCase(file_name, kOldLockFileName);
}

std::string TableLockKey(std::string_view table) {
    std::string key = TableBaseName(table);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

uint64_t LockOffset(std::string_view key) {
    // FNV-1a, 64 bits.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : key) {
        // Without the cast, bytes above 127 would be sign-extended where char is signed and give
        // another offset.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash & ((uint64_t{1} << 62) - 1);
}

}  // namespace diduriza::px
