// The block cipher and the password checksum.
#include <gtest/gtest.h>

#include <random>

#include "paradox/cipher.h"

namespace diduriza::px {
namespace {

TEST(EngineCipher, PasswordChecksumTestVector) {
    EXPECT_EQ(PasswordChecksum("123"), 0x0A25E09Au);
    EXPECT_NE(PasswordChecksum("test"), PasswordChecksum("Test"));  // case matters
    EXPECT_EQ(PasswordChecksum(""), 0u);
    EXPECT_NE(PasswordChecksum(std::string(300, 'x')), 0u);  // longer than a chunk
}

// The fixed seed gives the same bytes on each run.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Both copies start from the same bytes and the same key, so they can differ only through the
// block number. Each is decrypted with the number it was encrypted with.
TEST(EngineCipher, BlocksRoundTripAndDependOnTheBlockNumber) {
    const std::string plain = RandomBytes(2048, 1);
    std::string a = plain, b = plain;
    EncryptBlock(0x0A25E09A, 1, &a);
    EncryptBlock(0x0A25E09A, 2, &b);
    EXPECT_NE(a, plain);
    EXPECT_NE(a, b);
    DecryptBlock(0x0A25E09A, 1, &a);
    DecryptBlock(0x0A25E09A, 2, &b);
    EXPECT_EQ(a, plain);
    EXPECT_EQ(b, plain);
}

TEST(EngineCipher, BlobBytesRoundTripWithTheirOwnParameters) {
    const std::string plain = RandomBytes(4096, 2);
    std::string data = plain;
    EncryptBlobBytes(0x1234, 0, &data);
    EXPECT_NE(data, plain);
    std::string block = plain;
    // Key and plain text are the same as for the blob bytes above, so a difference shows that
    // blobs are not enciphered the way block 1 is.
    EncryptBlock(0x1234, 1, &block);
    EXPECT_NE(data, block);
    DecryptBlobBytes(0x1234, 0, &data);
    EXPECT_EQ(data, plain);
}

}  // namespace
}  // namespace diduriza::px
