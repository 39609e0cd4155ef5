/*
 * Makes a ChaCha20 keystream and XORs it onto data at any byte offset. Random draws a key from the
 * system, Apply turns an offset into a block number and has ChaChaBlocks make four blocks at a
 * time, and ChaChaBlock runs the same template with one lane for a given counter and nonce. The
 * position comes with each Apply call, which changes nothing in the object, so pieces can be
 * processed in any order, and applying the same range twice restores the data.
 */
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
// Blocks made side by side: the rounds run on vectors of this many lanes.
constexpr int kLanes = 4;

template <int lanes>
struct Lanes {
    typedef uint32_t Vector __attribute__((vector_size(4 * lanes)));
};

// n must lie in 1 to 31: at 0 the right shift would be by the full 32 bits, which is undefined. On
// a vector each lane rotates by itself.
template <typename V>
V Rotl(V x, int n) {
    return (x << n) | (x >> (32 - n));
}

template <typename V>
void QuarterRound(V& a, V& b, V& c, V& d) {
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

// `lanes` blocks into out (64 bytes each), block l of input words 12..15
// tail[0..3][l].
template <int lanes>
void ChaChaBlocks(const Keystream::Key& key, const uint32_t (&tail)[4][lanes], uint8_t* out) {
    using V = typename Lanes<lanes>::Vector;
    V input[16];
    // Adding a scalar to a zero vector copies it into each lane. Constants and key are the same
    // for all blocks made together; just words 12 to 15 can differ.
    for (int i = 0; i < 4; ++i) input[i] = V{} + kSigma[i];
    for (int i = 0; i < 8; ++i) input[4 + i] = V{} + LoadLE(key.data() + 4 * i);
    static_assert(sizeof(V) == sizeof tail[0]);
    for (int i = 0; i < 4; ++i) std::memcpy(&input[12 + i], tail[i], sizeof(V));
    V s[16];
    for (int i = 0; i < 16; ++i) s[i] = input[i];
    for (int round = 0; round < kDoubleRounds; ++round) {
        QuarterRound(s[0], s[4], s[8], s[12]);
        QuarterRound(s[1], s[5], s[9], s[13]);
        QuarterRound(s[2], s[6], s[10], s[14]);
        QuarterRound(s[3], s[7], s[11], s[15]);
        // The four calls above mix the columns of the 4 by 4 state, these four its diagonals;
        // together they are one double round.
        QuarterRound(s[0], s[5], s[10], s[15]);
        QuarterRound(s[1], s[6], s[11], s[12]);
        QuarterRound(s[2], s[7], s[8], s[13]);
        QuarterRound(s[3], s[4], s[9], s[14]);
    }
    // Without adding the input back, the rounds could be run backwards from the output to the key.
    for (int i = 0; i < 16; ++i) s[i] += input[i];
    for (int l = 0; l < lanes; ++l) {
        for (int i = 0; i < 16; ++i) {
            const uint32_t w = s[i][l];
            for (int b = 0; b < 4; ++b)
                out[64 * l + 4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
        }
    }
}

}  // namespace

Keystream Keystream::Random() {
    Key key;
    size_t got = 0;
    while (got < key.size()) {
        // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what it has.
        const ssize_t n = ::getrandom(key.data() + got, key.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EngineError(DBIERR_WRITEERR, {"no random key for a temporary file: " +
                                                std::string(std::strerror(errno))});
        }
        got += static_cast<size_t>(n);
    }
    // The local key is then wiped with explicit_bzero, since the compiler may drop a plain memset
    // of memory that is not read again.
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
    const uint32_t tail[4][1] = {{counter_and_nonce[0]},
                                 {counter_and_nonce[1]},
                                 {counter_and_nonce[2]},
                                 {counter_and_nonce[3]}};
    Block out;
    ChaChaBlocks<1>(key, tail, out.data());
    return out;
}

void Keystream::Apply(uint64_t offset, char* data, size_t n) const {
    // Offset 130 gives block 2 and skip 2: the first pass uses up to 254 of its 256 stream bytes,
    // and the next one starts at block 6 with skip 0.
    uint64_t block = offset / kBlockBytes;
    size_t skip = static_cast<size_t>(offset % kBlockBytes);
    uint8_t stream[kLanes * kBlockBytes];
    while (n > 0) {
        uint32_t tail[4][kLanes] = {};
        for (int l = 0; l < kLanes; ++l) {
            // Adding l in 64 bits before the split carries into word 13 when the low half wraps;
            // words 14 and 15 stay zero.
            tail[0][l] = static_cast<uint32_t>(block + static_cast<uint64_t>(l));
            tail[1][l] = static_cast<uint32_t>((block + static_cast<uint64_t>(l)) >> 32);
        }
        ChaChaBlocks<kLanes>(key_, tail, stream);
        const size_t take = std::min(n, sizeof stream - skip);
        for (size_t i = 0; i < take; ++i) data[i] = static_cast<char>(data[i] ^ stream[skip + i]);
        data += take;
        n -= take;
        skip = 0;
        block += kLanes;
    }
}

}  // namespace diduriza::px
