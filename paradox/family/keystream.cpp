/*
 * XORs data with a ChaCha20 keystream under a random key held by the object and wiped with it. The
 * byte offset alone selects the part of the stream, so pieces can be handled in any order, and
 * applying the same offset twice restores the data. ChaChaBlock yields a single block for a given
 * key, counter and nonce.
 */
#include "paradox/family/keystream.h"

#include <sodium.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "paradox/errors.h"

namespace diduriza::px {

namespace {

// Picks libsodium's fastest ChaCha20 for this processor; safe to call again.
void InitSodium() {
    // Runs once per process, and its outcome is kept: after a failure each later call throws too.
    // A result of 1 means already initialised, hence >= 0.
    static const bool ready = ::sodium_init() >= 0;
    if (!ready) throw EngineError(DBIERR_WRITEERR, {"the cipher library did not start"});
}

}  // namespace

Keystream Keystream::Random() {
    Key key;
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until the key is full.
    while (got < key.size()) {
        const ssize_t n = ::getrandom(key.data() + got, key.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EngineError(DBIERR_WRITEERR, {"no random key for a temporary file: " +
                                                std::string(std::strerror(errno))});
        }
        got += static_cast<size_t>(n);
    }
    Keystream stream(key);
    ::explicit_bzero(key.data(), key.size());
    return stream;
}

Keystream::Keystream(const Key& key) : key_(key) {}

Keystream::~Keystream() {
    ::explicit_bzero(key_.data(), key_.size());
}

Keystream::Block Keystream::ChaChaBlock(const Key& key,
                                        const std::array<uint32_t, 4>& counter_and_nonce) {
    InitSodium();
    // The 96-bit nonce form takes word 12 as the counter, words 13..15 as the nonce.
    uint8_t nonce[crypto_stream_chacha20_ietf_NONCEBYTES];
    // Each word goes in lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b)
            nonce[4 * i + b] = static_cast<uint8_t>(counter_and_nonce[1 + i] >> (8 * b));
    }
    // XOR over zeros leaves the bare keystream.
    Block out{};
    ::crypto_stream_chacha20_ietf_xor_ic(out.data(), out.data(), out.size(), nonce,
                                         counter_and_nonce[0], key.data());
    return out;
}

void Keystream::Apply(uint64_t offset, char* data, size_t n) const {
    InitSodium();
    // The 64-bit nonce form: words 12..13 a 64-bit block counter, the nonce zero.
    static constexpr uint8_t kNonce[crypto_stream_chacha20_NONCEBYTES] = {};
    auto* bytes = reinterpret_cast<uint8_t*>(data);
    uint64_t block = offset / kBlockBytes;
    const size_t skip = static_cast<size_t>(offset % kBlockBytes);
    // The cipher call starts only at a block boundary, so a start inside a block is done by hand.
    // With 64-byte blocks, offset 100 and n 50: block 1, skip 36, take 28, and the other 22 bytes
    // come from block 2 below.
    if (skip != 0 && n > 0) {
        uint8_t head[kBlockBytes] = {};
        ::crypto_stream_chacha20_xor_ic(head, head, sizeof head, kNonce, block, key_.data());
        const size_t take = std::min(n, kBlockBytes - skip);
        for (size_t i = 0; i < take; ++i) bytes[i] ^= head[skip + i];
        ::explicit_bzero(head, sizeof head);
        bytes += take;
        n -= take;
        ++block;
    }
    if (n > 0) ::crypto_stream_chacha20_xor_ic(bytes, bytes, n, kNonce, block, key_.data());
}

}  // namespace diduriza::px
