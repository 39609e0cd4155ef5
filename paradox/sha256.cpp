/*
 * Hashes a byte string with libsodium and spells the digest as 64 lower-case hex digits.
 */
#include "paradox/sha256.h"

#include <sodium.h>

namespace diduriza::px {

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        // High half first: byte 0x0A becomes "0a", keeping its leading zero.
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0xF]);
    }
    return hex;
}

}  // namespace diduriza::px
