// What the damage tests of the repair know of rows: the rows a table may
// hold after a repair (every record slot of the undamaged and the damaged
// .DB), the rows of a table by their non-blob values, and the rows the
// damage left intact, found from the byte ranges it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "component/DIduriza.h"
#include "paradox/cipher.h"
#include "paradox/field_codec.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "paradox/write/table_description.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/missing_primary_index.h"
#include "tests/paradox/truth/damage.h"
#include "toolkit/session.h"

namespace diduriza::testing {

inline constexpr char kDamagePassword[] = "123";

// The session of a repair's damage test: the tables' password known, and at
// its end the folder that was current and no library handle left.
class RepairDamageSession {
  public:
    RepairDamageSession() : previous_directory_(std::filesystem::current_path()) {
        Session.AddPassword(kDamagePassword);
    }
    ~RepairDamageSession() {
        Session.RemoveAllPasswords();
        std::filesystem::current_path(previous_directory_);
        TUtilDLL_handle = 0;
    }
    RepairDamageSession(const RepairDamageSession&) = delete;
    RepairDamageSession& operator=(const RepairDamageSession&) = delete;
    // The library's rebuild makes the table's folder current: each repair puts it back.
    void RestoreDirectory() const { std::filesystem::current_path(previous_directory_); }

  private:
    std::filesystem::path previous_directory_;
};

// A sample family the damage tests take.
struct Family {
    std::string name;
    std::string table;  // in the sample folder
};

// The rows a table may hold after a repair, by their non-blob values: every
// record-sized slot of every block of the undamaged and the damaged .DB, read
// with the undamaged table's layout.
class AllowedRows {
  public:
    AllowedRows(const px::Table& original, const px::TableDescription& description)
        : info_(original.Info()),
          fields_(px::LayoutFamily(description, "T").db.fields),
          context_{info_.effective_code_page, info_.effective_code_page, nullptr},
          key_(info_.encrypted ? px::PasswordChecksum(kDamagePassword) : 0) {}

    void AddDataFile(const std::string& bytes) {
        const size_t header = static_cast<size_t>(info_.header_size);
        const size_t block_size = static_cast<size_t>(info_.block_size);
        const size_t record = static_cast<size_t>(info_.record_size);
        for (uint32_t n = 1;; ++n) {
            const size_t at = header + (n - 1) * block_size;
            if (at >= bytes.size()) break;
            std::string block = bytes.substr(at, block_size);
            block.resize(block_size, '\0');
            if (key_ != 0) px::DecryptBlock(key_, n, &block);
            for (size_t slot = 6; slot + record <= block_size; slot += record) {
                if (auto row = Decode(std::string_view(block).substr(slot, record)))
                    rows_.insert(*row);
            }
        }
    }

    bool Holds(const std::string& row) const { return rows_.count(row) > 0; }
    const std::set<std::string>& All() const { return rows_; }

    // The non-blob values of a record's bytes; none when one does not decode.
    std::optional<std::string> Decode(std::string_view record) const {
        std::string row;
        for (const px::FieldDesc& f : fields_) {
            row += '\t';
            if (px::IsBlobType(f.type)) continue;
            try {
                row += px::DecodeField(f,
                                       record.substr(static_cast<size_t>(f.offset),
                                                     static_cast<size_t>(f.bytes)),
                                       context_)
                           .CanonicalText();
            } catch (const px::EngineError&) {
                return std::nullopt;
            }
        }
        return row;
    }

  private:
    px::TableInfo info_;
    std::vector<px::FieldDesc> fields_;
    px::DecodeContext context_;
    uint32_t key_;
    std::set<std::string> rows_;
};

// The non-blob values of each row of a table, in the form AllowedRows keeps.
inline std::vector<std::string> NonBlobRows(const std::string& db) {
    px::OpenOptions options;
    options.passwords = {kDamagePassword};
    const auto table = px::Table::Open(db, options);
    const std::vector<px::FieldInfo>& fields = table->Info().fields;
    std::vector<std::string> rows;
    auto cursor = table->OpenCursor();
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
        std::string row;
        for (size_t i = 0; i < fields.size(); ++i) {
            row += '\t';
            if (!px::IsBlobType(fields[i].type))
                row += cursor->Field(static_cast<int>(i)).CanonicalText();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows of the undamaged table with where they lie, each in the form
// NonBlobRows gives, and whether it has a blob.
struct PlacedRow {
    uint32_t block;
    uint32_t slot;
    std::string row;
    bool blobs;
};

inline std::vector<PlacedRow> PlacedRows(const px::Table& table) {
    const std::vector<px::FieldInfo>& fields = table.Info().fields;
    std::vector<PlacedRow> rows;
    auto cursor = const_cast<px::Table&>(table).OpenCursor();
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
        PlacedRow r{cursor->Address().block, cursor->Address().slot, {}, false};
        for (size_t i = 0; i < fields.size(); ++i) {
            r.row += '\t';
            if (!px::IsBlobType(fields[i].type)) {
                r.row += cursor->Field(static_cast<int>(i)).CanonicalText();
            } else {
                r.blobs = r.blobs || !cursor->Field(static_cast<int>(i)).is_null();
            }
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// The rows the damage left intact: neither their record's bytes nor their
// block's head touched (touched: the ranges the damage wrote in the .DB),
// nor, for a row with a blob, the blob file. In an encrypted table a stored
// byte touched stands for its whole 256-byte chunk of the block (the cipher
// moves each byte within its chunk).
inline std::multiset<std::string> IntactRows(const std::vector<PlacedRow>& rows, const px::TableInfo& info,
                                      const std::vector<truth::ByteRange>& touched,
                                      bool blob_file_damaged) {
    const size_t header = static_cast<size_t>(info.header_size);
    const size_t block = static_cast<size_t>(info.block_size);
    const size_t record = static_cast<size_t>(info.record_size);
    constexpr size_t kChunk = 256;
    std::multiset<std::string> intact;
    for (const PlacedRow& r : rows) {
        const size_t at = header + (r.block - 1) * block;
        auto untouched = [&](size_t from, size_t length) {
            if (info.encrypted) {
                const size_t first = from / kChunk * kChunk;
                length = (from + length + kChunk - 1) / kChunk * kChunk - first;
                from = first;
            }
            return !truth::AnyOverlaps(touched, at + from, length);
        };
        if (untouched(0, 6) && untouched(6 + r.slot * record, record) &&
            !(r.blobs && blob_file_damaged))
            intact.insert(r.row);
    }
    return intact;
}

// has_px false: the sample came without its primary index, and a copy of it
// is as clean as the sample when the missing index is all the check finds.
inline bool ChecksClean(const std::string& db, bool has_px = true) {
    px::OpenOptions options;
    options.passwords = {kDamagePassword};
    try {
        for (const px::Problem& p : px::CheckIntegrity(db, options).problems) {
            if (has_px || !IsMissingPrimaryIndex(p)) return false;
        }
        return true;
    } catch (const px::EngineError&) {
        return false;
    }
}

inline void WriteFamily(const truth::FamilyCopy& family, const std::string& folder,
                 const std::map<std::string, std::string>& damaged) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const std::string& extension : family.Extensions()) {
        const auto it = damaged.find(extension);
        truth::WriteFileBytes(folder + "/" + family.FileName(extension),
                              it != damaged.end() ? it->second : family.Original(extension));
    }
}

}  // namespace diduriza::testing
