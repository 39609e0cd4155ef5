// The keystream that keeps a temporary file's bytes unreadable on disk:
// ChaCha20 blocks (as RFC 8439 defines the block function) of a 256-bit key
// with a 64-bit block counter and a zero nonce, block n covering bytes
// 64n .. 64n + 63 of the file. A key serves one file only, so the nonce
// needs no value of its own. The keystream at an offset is computed from
// the key and the offset alone, so reads and writes may come at any offset
// and in any order.
//
// ChaCha20 rather than SHA-256 over key || counter: it is built for exactly
// this (a keyed, seekable stream) and libsodium's vector code gives it fast
// enough for the external sort's runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace diduriza::px {

class Keystream {
  public:
    static constexpr size_t kKeyBytes = 32;
    static constexpr size_t kBlockBytes = 64;
    using Key = std::array<uint8_t, kKeyBytes>;
    using Block = std::array<uint8_t, kBlockBytes>;

    // A key from the system's random source (getrandom). Throws EngineError
    // when the system gives none.
    static Keystream Random();
    explicit Keystream(const Key& key);
    ~Keystream();  // wipes the key
    Keystream(const Keystream& other) = default;
    Keystream& operator=(const Keystream& other) = default;

    // XORs the n bytes at data, which stand at offset of the file, with the
    // keystream there: the same call seals and unseals.
    void Apply(uint64_t offset, char* data, size_t n) const;

    // The block function itself: the 16 input words are the constants, the
    // key and words 12..15 as given (counter and nonce).
    static Block ChaChaBlock(const Key& key, const std::array<uint32_t, 4>& counter_and_nonce);

  private:
    Key key_;
};

}  // namespace diduriza::px
