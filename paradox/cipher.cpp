/*
 * Ciphers data in independent 256-byte chunks, permuting the bytes of each and XORing them with
 * table masks chosen by four parameter bytes. ForEachChunk walks the buffer and TransformChunk
 * does the work in either direction. Block parameters change with the block number and chunk
 * index, while blob parameters come from the key alone. PasswordChecksum runs the same encryption
 * twice, so a change to the transform also changes which passwords match.
 */
#include "paradox/cipher.h"

#include <algorithm>

#include "paradox/format/cipher_tables.h"

namespace diduriza::px {
namespace {

using cipher_tables::kA;
using cipher_tables::kB;
using cipher_tables::kC;

constexpr size_t kChunk = 256;

struct ChunkParams {
    uint8_t a, b, c, d;
};

// y = C[x] - d is where plain byte x is stored; the masks are the same both ways.
void TransformChunk(const ChunkParams& p, uint8_t* chunk, bool encrypt) {
    // The result needs its own buffer: the permutation moves bytes, so writing in place would
    // overwrite input not yet read.
    uint8_t out[kChunk];
    for (size_t x = 0; x < kChunk; ++x) {
        // The subtraction wraps modulo 256: a table value of 5 with d = 10 gives y = 251.
        const uint8_t y = static_cast<uint8_t>(kC[x] - p.d);
        const uint8_t mask = kA[static_cast<uint8_t>(x + p.a)] ^ kB[static_cast<uint8_t>(y + p.b)] ^
                             kC[static_cast<uint8_t>(y + p.c)];
        if (encrypt) {
            out[y] = chunk[x] ^ mask;
        } else {
            out[x] = chunk[y] ^ mask;
        }
    }
    std::copy(out, out + kChunk, chunk);
}

void DecryptChunk(const ChunkParams& p, uint8_t* chunk) {
    TransformChunk(p, chunk, false);
}
void EncryptChunk(const ChunkParams& p, uint8_t* chunk) {
    TransformChunk(p, chunk, true);
}

template <typename Op>
void ForEachChunk(char* data, size_t size, Op op) {
    auto* bytes = reinterpret_cast<uint8_t*>(data);
    // Only whole chunks are visited: 600 bytes give chunks 0 and 1, and the last 88 bytes stay
    // unchanged.
    for (size_t off = 0, c = 0; off + kChunk <= size; off += kChunk, ++c) op(c, bytes + off);
}

template <typename Op>
void ForEachChunk(std::string* data, Op op) {
    ForEachChunk(data->data(), data->size(), op);
}

ChunkParams BlockParams(uint32_t key, uint32_t block_number, size_t chunk) {
    // Both counters are cut to their low byte, so block 257 gets the same parameters as block 1.
    return {static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>((key >> 8) & 0xFF),
            static_cast<uint8_t>(chunk), static_cast<uint8_t>(block_number)};
}

ChunkParams BlobParams(uint32_t key) {
    const auto a = static_cast<uint8_t>(key & 0xFF);
    const auto b = static_cast<uint8_t>((key >> 8) & 0xFF);
    return {a, b, static_cast<uint8_t>(a + 1), static_cast<uint8_t>(b + 1)};
}

}  // namespace

void DecryptBlock(uint32_t key, uint32_t block_number, std::string* block) {
    DecryptBlock(key, block_number, block->data(), block->size());
}

void DecryptBlock(uint32_t key, uint32_t block_number, char* block, size_t size) {
    ForEachChunk(block, size,
                 [&](size_t c, uint8_t* p) { DecryptChunk(BlockParams(key, block_number, c), p); });
}

void EncryptBlock(uint32_t key, uint32_t block_number, std::string* block) {
    ForEachChunk(block,
                 [&](size_t c, uint8_t* p) { EncryptChunk(BlockParams(key, block_number, c), p); });
}

void DecryptBlobBytes(uint32_t key, uint64_t /*offset*/, std::string* data) {
    const ChunkParams p = BlobParams(key);
    ForEachChunk(data, [&](size_t, uint8_t* chunk) { DecryptChunk(p, chunk); });
}

void EncryptBlobBytes(uint32_t key, uint64_t /*offset*/, std::string* data) {
    const ChunkParams p = BlobParams(key);
    ForEachChunk(data, [&](size_t, uint8_t* chunk) { EncryptChunk(p, chunk); });
}

uint32_t PasswordChecksum(std::string_view password) {
    // Besides giving the empty password its value, this keeps the modulo below from dividing by
    // zero.
    if (password.empty()) return 0;
    uint8_t buf[kChunk];
    for (size_t i = 0; i < kChunk; ++i)
        buf[i] = static_cast<uint8_t>(password[i % password.size()]);
    EncryptChunk({buf[0], buf[1], buf[2], buf[3]}, buf);
    // Taken now, because the second round refills buf.
    const uint32_t low = static_cast<uint32_t>(buf[0]) | (static_cast<uint32_t>(buf[1]) << 8);

    const size_t len = std::min(password.size(), kChunk);
    for (size_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(password[i]);
    // Each filler byte derives from one len places back, so the fill must ascend: with three
    // characters, buf[3] comes from buf[0] and buf[6] from buf[3].
    for (size_t i = len; i < kChunk; ++i) buf[i] = kA[buf[i - len]] ^ static_cast<uint8_t>(i);
    EncryptChunk({buf[0], buf[20], buf[40], buf[255]}, buf);
    uint8_t y = 0, z = 0;
    for (size_t i = 0; i < kChunk; i += 2) {
        y ^= buf[i];
        z ^= buf[i + 1];
    }
    uint32_t high = (static_cast<uint32_t>(z) << 8) | y;
    // Keeps the checksum of a non-empty password from ever being 0, the empty password's result.
    if (high == 0) high = 1;
    return (high << 16) | low;
}

}  // namespace diduriza::px
