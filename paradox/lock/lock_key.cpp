/*
 * Turns table names and record identities into fixed byte offsets, so that processes sharing
 * nothing but the lock file arrive at the same bytes.
 */
#include "paradox/lock/lock_key.h"

#include "paradox/family_name.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

constexpr uint64_t kBelow62 = (uint64_t{1} << 62) - 1;

// FNV-1a, 64 bits, continued from `hash`.
uint64_t Fnv(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ULL) {
    for (const char c : bytes) {
        // Without the cast, bytes above 0x7F would be sign-extended where char is signed, and
        // builds would disagree on offsets.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

bool IsLockFileName(std::string_view file_name) {
    if (sys::EqualsIgnoreCase(file_name, kLockFileName)) return true;
    for (const char* name : kForeignDirectoryLockNames) {
        if (sys::EqualsIgnoreCase(file_name, name)) return true;
    }
    return false;
}

std::string TableLockKey(std::string_view table) {
    std::string key = TableBaseName(table);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

uint64_t LockOffset(std::string_view key) {
    // Clearing the low two bits keeps four-byte ranges from partly overlapping: a hash ending in 7
    // gives 4, covering bytes 4 to 7.
    return Fnv(key) & kBelow62 & ~(kTableBytes - 1);
}

uint64_t RecordLockOffset(std::string_view table_key, std::string_view identity) {
    // The separator keeps ("AB", "C") and ("A", "BC") apart.
    const uint64_t hash = Fnv(identity, Fnv(std::string_view("\0", 1), Fnv(table_key)));
    return (uint64_t{1} << 62) | (hash & kBelow62);
}

}  // namespace diduriza::px
