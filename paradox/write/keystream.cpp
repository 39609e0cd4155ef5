#include "paradox/write/keystream.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "paradox/errors.h"

namespace diduriza::px {

namespace {

constexpr std::array<uint32_t, 4> kSigma = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
constexpr int kDoubleRounds = 10;

uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline void QuarterRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
    a += b;
    d = Rotl(d ^ a, 16);
    c += d;
    b = Rotl(b ^ c, 12);
    a += b;
    d = Rotl(d ^ a, 8);
    c += d;
    b = Rotl(b ^ c, 7);
}

uint32_t LoadLE(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

Keystream Keystream::Random() {
    Key key;
    size_t got = 0;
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
    uint32_t input[16];
    for (int i = 0; i < 4; ++i) input[i] = kSigma[i];
    for (int i = 0; i < 8; ++i) input[4 + i] = LoadLE(key.data() + 4 * i);
    for (int i = 0; i < 4; ++i) input[12 + i] = counter_and_nonce[i];
    uint32_t s[16];
    std::memcpy(s, input, sizeof s);
    for (int round = 0; round < kDoubleRounds; ++round) {
        QuarterRound(s[0], s[4], s[8], s[12]);
        QuarterRound(s[1], s[5], s[9], s[13]);
        QuarterRound(s[2], s[6], s[10], s[14]);
        QuarterRound(s[3], s[7], s[11], s[15]);
        QuarterRound(s[0], s[5], s[10], s[15]);
        QuarterRound(s[1], s[6], s[11], s[12]);
        QuarterRound(s[2], s[7], s[8], s[13]);
        QuarterRound(s[3], s[4], s[9], s[14]);
    }
    Block out;
    for (int i = 0; i < 16; ++i) {
        const uint32_t w = s[i] + input[i];
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
    }
    return out;
}

void Keystream::Apply(uint64_t offset, char* data, size_t n) const {
    uint64_t block = offset / kBlockBytes;
    size_t skip = static_cast<size_t>(offset % kBlockBytes);
    while (n > 0) {
        const Block stream = ChaChaBlock(
            key_, {static_cast<uint32_t>(block), static_cast<uint32_t>(block >> 32), 0, 0});
        const size_t take = std::min(n, kBlockBytes - skip);
        for (size_t i = 0; i < take; ++i) data[i] = static_cast<char>(data[i] ^ stream[skip + i]);
        data += take;
        n -= take;
        skip = 0;
        ++block;
    }
}

}  // namespace diduriza::px
