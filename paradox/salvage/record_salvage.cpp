/*
 * Sorts the record slots of a damaged file into kept and refused, block by block in the census's
 * order. A block whose head passes both the census and the proof has its counted slots checked
 * field by field, their blobs gathered, and the sound ones handed to keep. In other blocks every
 * possible slot is looked at, and what is not blank goes to problem. Records are views into one
 * block buffer that the next block overwrites, so handlers must be done with them when they
 * return.
 */
#include "paradox/salvage/record_salvage.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "paradox/blob_file.h"
#include "paradox/field_codec.h"
#include "paradox/salvage/block_census.h"
#include "paradox/salvage/block_proof.h"
#include "system/env.h"

namespace diduriza::px {

namespace {

// An empty view is blank too, which is why Live tests for a cut-off record first.
bool IsBlank(std::string_view record) {
    return std::all_of(record.begin(), record.end(), [](char c) { return c == 0; });
}

// The last context entry is used only when there are at least two; otherwise the general text for
// the code stands in.
std::string FirstContext(const EngineError& e) {
    return e.context().size() > 1 ? e.context().back() : ErrorText(e.code());
}

// Keeps references to the structure and the handlers and a pointer to the caller's counts, so all
// three must outlive it.
class RecordSalvager {
  public:
    RecordSalvager(sys::Env* env, const FileHeader& structure, const std::string& mb_path,
                   uint32_t key, const SalvageHandlers& on, SalvageCounts* counts)
        : structure_(structure), on_(on), counts_(counts) {
        bool blobs = false;
        for (const FieldDesc& f : structure.fields) blobs = blobs || IsBlobType(f.type);
        // Without blob fields the .MB is not opened, so its state cannot disturb the salvage.
        if (!blobs) return;
        // A failed open does not end the salvage here, since the rows may hold their blobs in the
        // record. Damage is remembered as the reason for each blob that needs the file; another
        // error is stored to be thrown later.
        try {
            blob_file_ = BlobFile::Open(env, mb_path, key);
        } catch (const EngineError& e) {
            // Rethrown by the first blob that needs the file.
            if (!IsBlobDamage(e.code())) open_failure_ = std::current_exception();
            blob_error_ = e.code();
            blob_reason_ = FirstContext(e);
        }
    }

    // A slot the head says is live.
    void Live(const SalvagedSlot& slot, size_t record_size) {
        ++counts_->slots_found;
        // Must precede the field checks: they cut fields at fixed offsets, which may lie past the
        // end of a short record.
        if (slot.record.size() < record_size) {
            Refuse(slot, {DBIERR_FILECORRUPT, -1, "cut off by the end of the file", false});
            return;
        }
        // No change writes a record of zeros where a row is: a block that
        // reached the disk before the records written into it.
        if (IsBlank(slot.record)) {
            Refuse(slot, {DBIERR_FILECORRUPT, -1,
                          "a blank record where the block's head counts a row", false});
            return;
        }
        for (size_t i = 0; i < structure_.fields.size(); ++i) {
            const FieldDesc& f = structure_.fields[i];
            const std::string what = CheckFieldBytes(f, Bytes(slot, f));
            if (!what.empty()) {
                Refuse(slot, {DBIERR_FILECORRUPT, static_cast<int>(i), what, false});
                return;
            }
        }
        // Comes before the row is counted and handed over, so problems with its blobs are reported
        // ahead of the row itself, and an access error leaves it uncounted.
        ReadBlobs(slot);
        ++counts_->rows_kept;
        on_.keep(slot, blobs_);
    }

    // A slot of a block whose head is damaged, or that did not prove
    // itself: live or a stale copy, which no one can tell; a person can,
    // from the problem table.
    void Doubtful(const SalvagedSlot& slot, const std::string& why) {
        // Unlike in Live, a blank slot is dropped uncounted, since no reliable head says a row was
        // there.
        if (IsBlank(slot.record)) return;
        ++counts_->slots_found;
        Refuse(slot, {DBIERR_FILECORRUPT, -1, why, false});
    }

  private:
    std::string_view Bytes(const SalvagedSlot& slot, const FieldDesc& f) const {
        return slot.record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes));
    }

    void Refuse(const SalvagedSlot& slot, const SalvageProblem& p) {
        ++counts_->rows_refused;
        on_.problem(slot, p);
    }

    // Fills blobs_ with one string per blob field, not per field: with blobs in fields 1 and 3,
    // they land in entries 0 and 1. The strings are reused from slot to slot, so each is cleared
    // first and keep sees them only until the next row.
    void ReadBlobs(const SalvagedSlot& slot) {
        size_t n = 0;
        bool emptied = false;
        for (size_t i = 0; i < structure_.fields.size(); ++i) {
            const FieldDesc& f = structure_.fields[i];
            if (!IsBlobType(f.type)) continue;
            if (blobs_.size() <= n) blobs_.emplace_back();
            std::string& out = blobs_[n++];
            out.clear();
            const BlobRef ref = ParseBlobRef(Bytes(slot, f), f.type);
            // A blank reference is a genuinely empty blob and is no problem to report.
            if (ref.blank()) continue;
            if (ref.InLeader()) {
                out.assign(ref.leader.substr(0, ref.length));
                continue;
            }
            // Thrown only once a blob really lies outside its record, so a table whose blobs all
            // fit in their leaders is salvaged even when the .MB cannot be accessed.
            if (open_failure_ != nullptr) std::rethrow_exception(open_failure_);
            // Starts with the open error, which stands when there is no file to read from; a
            // failed read replaces code and reason.
            SalvageProblem p{blob_error_, static_cast<int>(i), blob_reason_, true};
            if (blob_file_ != nullptr) {
                try {
                    out = blob_file_->Read(ref);
                    continue;
                } catch (const EngineError& e) {
                    // A file that cannot be read says nothing of its blobs:
                    // emptying them would give up sound data as damaged.
                    if (!IsBlobDamage(e.code())) throw;
                    p.code = e.code();
                    p.reason = FirstContext(e);
                }
            }
            out.clear();
            p.reason = "blob left empty: " + p.reason;
            emptied = true;
            on_.problem(slot, p);
        }
        blobs_.resize(n);
        // Counts the row once however many blobs were emptied: two give two problem reports but
        // add 1 here.
        if (emptied) ++counts_->blobs_emptied;
    }

    const FileHeader& structure_;
    const SalvageHandlers& on_;
    SalvageCounts* counts_;
    std::shared_ptr<BlobFile> blob_file_;
    std::exception_ptr open_failure_;
    DBIResult blob_error_ = DBIERR_BLOBFILEMISSING;
    std::string blob_reason_ = "no blob file";
    std::vector<std::string> blobs_;
};

}  // namespace

// A missing .MB counts as damage, so the rows are still kept with their outside blobs empty; codes
// not listed end the salvage.
bool IsBlobDamage(DBIResult code) {
    return code == DBIERR_MEMOCORRUPT || code == DBIERR_BLOBMODIFIED ||
           code == DBIERR_BLOBFILEMISSING;
}

SalvageCounts SalvageRecords(sys::Env* env, const SalvageSource& source,
                             const FileHeader& structure, const std::string& mb_path,
                             const SalvageHandlers& handlers) {
    SalvageCounts counts;
    const BlockCensus census(source);
    BlockProof proof(source, structure);
    counts.blocks_found = census.blocks();
    RecordSalvager salvager(env, structure, mb_path, source.geometry().key, handlers, &counts);
    const size_t record_size = source.geometry().record_size;
    const uint32_t per_block = static_cast<uint32_t>(source.RecordsPerBlock());
    std::string block;
    uint32_t done = 0;
    for (const uint16_t n : census.order()) {
        const CensusBlock& b = census.block(n);
        if (b.state != BlockState::kEmpty) {
            const size_t present = source.ReadBlock(n, &block);
            // ReadBlock pads with zeros past the end of the file. Cutting the view to the bytes
            // present makes a lost record show as short instead of blank.
            const std::string_view bytes(block.data(), std::min(present, block.size()));
            std::string why = "the block's head is damaged: live or stale record";
            bool damaged = b.state == BlockState::kDamaged;
            // Only a head the census accepts is put to the proof; a failed proof then treats the
            // block like one with a damaged head, but with its own reason.
            if (!damaged) {
                const std::string unproven = proof.Judge(n, bytes, b.records);
                if (!unproven.empty()) {
                    damaged = true;
                    why = unproven;
                }
            }
            if (damaged) {
                ++counts.blocks_damaged;
            } else {
                ++counts.blocks_used;
            }
            // A doubtful head's count is not relied on, so every slot that fits is visited: a
            // 2048-byte block with 100-byte records has (2048 - 6) / 100 = 20.
            const uint32_t slots = damaged ? per_block : b.records;
            for (uint32_t s = 0; s < slots; ++s) {
                // Records follow the 6-byte block head: with 100-byte records, slot 3 starts at
                // 306. A start past the bytes present gives an empty view, because substr would
                // throw there.
                const size_t start = 6 + s * record_size;
                const std::string_view record =
                    start < bytes.size() ? bytes.substr(start, record_size) : std::string_view();
                const SalvagedSlot slot{n, s, record};
                // A counted slot is reported even when the file holds none of it; in a damaged
                // block an empty one is skipped, as nothing vouches for it.
                if (!damaged) {
                    salvager.Live(slot, record_size);
                } else if (!record.empty()) {
                    salvager.Doubtful(slot, why);
                }
            }
        }
        // Stands outside the test for empty blocks, so that they advance the progress too.
        if (handlers.progress) handlers.progress(++done, counts.blocks_found);
    }
    return counts;
}

}  // namespace diduriza::px
