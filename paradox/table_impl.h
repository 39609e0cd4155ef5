// What an open table keeps: its files, its chain, its indexes and the order
// new cursors walk. Shared by the table, its cursors and the integrity check.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paradox/blob_file.h"
#include "paradox/chain.h"
#include "paradox/family_file.h"
#include "paradox/family_name.h"
#include "paradox/field_codec.h"
#include "paradox/lock/lock_manager.h"
#include "paradox/secondary_index.h"
#include "paradox/table.h"

namespace diduriza::px {

// The insides of an open table, for the engine's own writers, editor and
// checks; the public Table does not hand them out.
inline Table::Impl* ImplOf(const Table& table) {
    return table.impl_.get();
}

class Table::Impl {
  public:
    // Opens the .DB and checks what the open promises; with `findings` set,
    // problems past the header are collected there instead of thrown. With
    // `check` kStructure (and findings set), header counts that do not fit
    // the file are a finding too, and the blocks they would lead to are not
    // walked: the fields and indexes are what such an open is for.
    Impl(const std::string& db_path, const OpenOptions& options, Findings* findings,
         HeaderCheck check = HeaderCheck::kWhole);

    // The shared lock an open table holds, so that no other process takes the
    // table exclusively meanwhile; first member, so it goes last.
    TableLock open_lock;
    // The readers' lock around every read of the .DB's blocks once open,
    // and the check that the table is still the one the open read.
    class ReadersGate : public ReadGate {
      public:
        explicit ReadersGate(const Impl* table) : table_(table) {}
        void Enter() override;
        void Leave() noexcept override;

      private:
        const Impl* table_;
        TableLock held_;
        int depth_ = 0;
    };
    std::unique_ptr<ReadersGate> read_gate;  // before db: it outlives it
    sys::Env* env = nullptr;
    std::unique_ptr<FamilyFile> db;
    // Where the .DB was found, in the case it was found in: its members are
    // looked for beside it.
    TableLocation location;
    Chain chain;
    std::shared_ptr<BlobFile> blobs;
    std::unique_ptr<FamilyFile> px;
    uint64_t primary_entries = 0;  // entries of the .PX the open walked
    TableInfo info;
    std::vector<IndexInfo> indexes;
    DecodeContext decode;

    // Opened for its structure only, past damage: no row may be read.
    bool structure_only = false;
    // The .DB header's ChangeMark as the open read it.
    std::string opened_head;

    std::string selected;
    // The selected secondary order; null means chain (= primary key) order.
    std::shared_ptr<const SecondaryOrder> order;

    // The secondary orders checked so far, by index name.
    std::vector<std::pair<std::string, std::shared_ptr<const SecondaryOrder>>> loaded_orders;

    const IndexInfo* FindIndex(const std::string& name) const;
    // The index's order, checked the first time it is asked for; throws
    // EngineError as SelectIndex does.
    std::shared_ptr<const SecondaryOrder> LoadOrder(const IndexInfo& index);
    // The .PX's change stamp, which up-to-date X files copy.
    std::optional<uint8_t> PrimaryStamp() const;

  private:
    void Authorize(const OpenOptions& options);
    void CheckPrimaryIndex(Findings* findings);
    void OpenBlobFile(Findings* findings);
    void CheckValFile(Findings* findings);
    void Describe();
};

// A cursor in the order of `order` (null: the chain), that of the index
// `index` (null: the selected one).
std::unique_ptr<Cursor> NewTableCursor(const Table::Impl* table,
                                       std::shared_ptr<const SecondaryOrder> order,
                                       const IndexInfo* index = nullptr);

}  // namespace diduriza::px
