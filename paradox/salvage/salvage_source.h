// The data file of a damaged table read by position. Its geometry (header
// size, block size, cipher key, first block of the chain) comes from its
// own header where that still reads and fits the structure the caller
// gives, else from the raw header bytes that still make sense, else from
// the structure; nothing of it trusts the header's counts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "paradox/header.h"

namespace diduriza::sys {
class Env;
class File;
}  // namespace diduriza::sys

namespace diduriza::px {

struct SalvageGeometry {
    uint32_t header_size = 0;
    uint32_t block_size = 0;
    uint32_t record_size = 0;
    uint32_t key = 0;          // 0 = not encrypted
    uint16_t first_block = 0;  // head of the used chain, as stored
    // The header's record count, when the header parsed and fits.
    std::optional<uint32_t> header_records;
    // The record count the header bytes hold, whatever state they are in.
    uint32_t stored_records = 0;
    // The last autoincrement value handed out, when the header parsed: the
    // rebuilt table goes on from there even when that record is lost.
    int32_t auto_increment = 0;
    bool header_read = false;
};

// Where the structure the caller gives comes from: the damaged table's own
// header, or a structure backup, whose block geometry then wins over what a
// damaged header says whenever the blocks' own heads fit both.
enum class StructureFrom { kTable, kBackup };

// Records a block head says its block holds: 0 when empty, -1 when the
// head is one no writer leaves (a count the block cannot hold).
int HeadRecords(int16_t last_offset, int record_size, int per_block);

class SalvageSource {
  public:
    // structure: the .DB header a table of the wanted structure has (the
    // fields and their offsets, the record size). Throws NOSUCHTABLE when
    // the file is missing, READERR when it cannot be read, and
    // NOTSUFFTABLERIGHTS when the table is encrypted and password is not its own.
    SalvageSource(sys::Env* env, const std::string& db_path, const FileHeader& structure,
                  const std::string& password, StructureFrom from = StructureFrom::kTable);
    ~SalvageSource();
    SalvageSource(const SalvageSource&) = delete;
    SalvageSource& operator=(const SalvageSource&) = delete;

    const std::string& path() const { return path_; }
    const SalvageGeometry& geometry() const { return geometry_; }
    uint64_t size() const { return size_; }
    // Blocks that start inside the file (a short last block counts), at
    // most as many as block numbers reach.
    uint32_t Blocks() const;
    int RecordsPerBlock() const;

    // Block n (1-based) into *block: block_size bytes, decrypted (unless
    // decrypt is false), zeros past the end of the file. Returns how many
    // of them the file holds.
    size_t ReadBlock(uint32_t n, std::string* block, bool decrypt = true) const;

  private:
    void Measure(const std::string& head, const FileHeader& structure,
                 const std::string& password, StructureFrom from);
    // Of the header and block sizes the raw header and the structure give,
    // takes those at which the first blocks have heads a writer leaves; on
    // a tie, the structure's when it is a backup's.
    void ChooseLayout(uint32_t header_size, uint32_t block_size, uint32_t stored_blocks,
                      const FileHeader& structure, StructureFrom from);
    int PlausibleHeads() const;

    std::string path_;
    std::unique_ptr<sys::File> file_;
    uint64_t size_ = 0;
    SalvageGeometry geometry_;
};

}  // namespace diduriza::px
