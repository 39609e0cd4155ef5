#include "paradox/integrity.h"

#include <unordered_set>

#include "paradox/blob_file.h"
#include "paradox/block_cache.h"
#include "paradox/field_codec.h"
#include "paradox/format/db_format.h"
#include "paradox/key_compare.h"
#include "paradox/secondary_index.h"
#include "paradox/table_impl.h"

namespace diduriza::px {
namespace {

// Decodes every field of every record of the chain, blobs included.
void CheckRecords(const Table::Impl& t, Findings* findings, IntegrityReport* report) {
    const FileHeader& h = t.db->header();
    BlockCache cache(t.db.get());
    const bool keyed = t.info.keyed;
    const collation::SortOrder& sort = SortOrderOf(h);
    KeyComparer primary(std::vector<FieldDesc>(h.fields.begin(), h.fields.begin() + h.key_fields),
                        {}, &sort, false);
    std::string previous_key;
    // Every blob in the .MB belongs to one record; a second reference to it
    // is a record pointed at another's blob (its leader may be too short to tell).
    std::unordered_set<uint64_t> blobs_seen;
    for (const ChainBlock& b : t.chain.blocks()) {
        const std::string& block = cache.Get(b.number);
        for (uint32_t s = 0; s < b.records; ++s) {
            const std::string_view rec = std::string_view(block).substr(
                db_format::kBlockHeadSize + s * h.record_size, h.record_size);
            ++report->records_checked;
            if (keyed) {
                const std::string_view key =
                    rec.substr(0, static_cast<size_t>(primary.key_bytes()));
                if (!previous_key.empty() && primary.exact() &&
                    primary.Compare(previous_key, key) >= 0) {
                    findings->Add(DBIERR_FILECORRUPT, t.db->path(), b.number, s,
                                  "key not above the previous record's");
                }
                previous_key = std::string(key);
            }
            for (size_t i = 0; i < h.fields.size(); ++i) {
                const FieldDesc& f = h.fields[i];
                const std::string_view bytes =
                    rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes));
                const std::string what = CheckFieldBytes(f, bytes);
                const std::string& name = t.info.fields[i].name;
                if (!what.empty())
                    findings->Add(DBIERR_FILECORRUPT, t.db->path(), b.number, s,
                                  name + ": " + what);
                if (!IsBlobType(f.type)) continue;
                try {
                    const Value v = DecodeField(f, bytes, t.decode);
                    if (v.is_null()) continue;
                    ++report->blobs_checked;
                    (void)v.blob_bytes();
                    const BlobRef ref = ParseBlobRef(bytes);
                    if (ref.InLeader()) continue;
                    if (!blobs_seen.insert(static_cast<uint64_t>(ref.offset) | ref.index).second) {
                        findings->Add(DBIERR_MEMOCORRUPT, t.db->path(), b.number, s,
                                      name + ": the blob at offset " + std::to_string(ref.offset) +
                                          " index " + std::to_string(ref.index) +
                                          " is an earlier record's");
                    }
                } catch (const EngineError& e) {
                    const std::string detail =
                        e.context().size() > 1 ? e.context().back() : ErrorText(e.code());
                    findings->Add(e.code(), t.db->path(), b.number, s, name + ": " + detail);
                }
            }
        }
    }
}

// A family file that could not be read says nothing about the table: the
// check cannot run, and must not send anyone to repair a sound table.
void ThrowIfUnreadable(const Findings& findings) {
    for (const Problem& p : findings.problems()) {
        if (p.code == DBIERR_OSEACCES || p.code == DBIERR_OSSHAREVIOL || p.code == DBIERR_READERR)
            throw EngineError(p.code, {"File: " + p.file, p.what});
    }
}

}  // namespace

IntegrityReport CheckIntegrity(const std::string& db_path, const OpenOptions& options) {
    IntegrityReport report;
    Findings findings;
    std::unique_ptr<Table::Impl> table;
    try {
        table = std::make_unique<Table::Impl>(db_path, options, &findings);
    } catch (const EngineError& e) {
        // A header that cannot be read is a finding; a table that cannot be
        // reached at all (missing, unreadable, no password) stops the check.
        if (e.code() != DBIERR_HEADERCORRUPT) throw;
        const std::string what = e.context().size() > 1 ? e.context()[1] : ErrorText(e.code());
        const std::string prefix = "File: ";
        const bool named = !e.context().empty() && e.context()[0].rfind(prefix, 0) == 0;
        findings.Add(e.code(), named ? e.context()[0].substr(prefix.size()) : db_path, what);
        report.problems = findings.problems();
        return report;
    }
    const FileHeader& h = table->db->header();
    if (h.modified2 != 0) {
        // The second "rebuild required" mark (the first, a write under way,
        // already stops the open): the table reads, but its files are not
        // known to agree.
        findings.Add(DBIERR_NEEDRESTRUCTURE, table->db->path(),
                     "the header marks the table for a rebuild");
    }
    for (uint16_t b : table->chain.orphans()) {
        findings.Add(DBIERR_FILECORRUPT, table->db->path(), b, -1,
                     "block is on neither the used chain nor the free list");
    }
    if (table->blobs) table->blobs->Check(&findings);
    CheckRecords(*table, &findings, &report);
    report.index_entries_checked = table->primary_entries;
    for (const IndexInfo& index : table->indexes) {
        if (index.primary) continue;
        (void)LoadSecondaryOrder(table->env, index, *table->db, table->chain, table->PrimaryStamp(),
                                 &findings, &report.index_entries_checked);
    }
    ThrowIfUnreadable(findings);
    report.problems = findings.problems();
    return report;
}

}  // namespace diduriza::px
