// The block cipher of password-protected tables: a byte permutation within
// each 256-byte chunk combined with XOR masks. Only the low 16 bits of the
// header's checksum drive it; the full 32 bits check a password.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace diduriza::px {

// Data blocks: block_number is the 1-based physical number of the block.
void DecryptBlock(uint32_t key, uint32_t block_number, std::string* block);
void DecryptBlock(uint32_t key, uint32_t block_number, char* block, size_t size);
void EncryptBlock(uint32_t key, uint32_t block_number, std::string* block);

// .MB files: the aligned 256-byte chunks of the whole file. `offset` is the
// file offset of data[0] and must be a multiple of 256; a short tail is left as is.
void DecryptBlobBytes(uint32_t key, uint64_t offset, std::string* data);
void EncryptBlobBytes(uint32_t key, uint64_t offset, std::string* data);

// The checksum a password leaves in the header ("123" -> 0x0A25E09A).
uint32_t PasswordChecksum(std::string_view password);

}  // namespace diduriza::px
