/*
 * Selects a secondary index and, when the ordinary selection throws, builds the index afresh in
 * memory and selects that. The index that failed supplies only its description, from which
 * LayoutOf derives a layout; the records come from the table's own blocks. The X and Y files are
 * written into a MemEnv, and LoadSecondaryOrder reads them back from there to give the order set
 * on the table.
 */
#include "paradox/write/index_rebuild.h"

#include <memory>

#include "paradox/block_reader.h"
#include "paradox/errors.h"
#include "paradox/family/temporary_file.h"
#include "paradox/format/db_format.h"
#include "paradox/secondary_index.h"
#include "paradox/table_impl.h"
#include "paradox/write/index_files.h"
#include "paradox/write/table_writer.h"
#include "system/env.h"
#include "system/mem_env.h"
#include "system/path.h"

namespace diduriza::px {
namespace df = db_format;

namespace {

// The index's layout as our writer makes it, from the table's description.
bool LayoutOf(const Table& table, const IndexInfo& index, IndexLayout* out) {
    TableDescription d = DescribeTable(table);
    for (const IndexSpec& spec : d.indexes) {
        if (!sys::EqualsIgnoreCase(spec.name, index.name)) continue;
        // The layout is made for this index alone, so the table's other indexes cannot make
        // LayoutFamily throw.
        IndexSpec only = spec;
        only.maintained = false;
        d.indexes = {only};
        const FamilyLayout layout = LayoutFamily(d, "REBUILT", table.Info().record_count,
                                                 BlockSizeRule::kAtLeast);
        if (layout.indexes.size() != 1) return false;
        *out = layout.indexes.front();
        return true;
    }
    // Also reached for an index whose fields are not known, since DescribeTable leaves those out.
    return false;
}

}  // namespace

bool SelectIndexUpToDate(Table& table, const std::string& name) {
    try {
        table.SelectIndex(name);
        return false;
    } catch (const EngineError&) {
        Table::Impl* t = ImplOf(table);
        const IndexInfo* index = t->FindIndex(name);
        // The bare throw passes on the error SelectIndex raised, so the caller sees the same
        // refusal as without a rebuild.
        if (index == nullptr || !RebuildableFromTable(t->env, *index, *t->db)) throw;
        IndexLayout layout;
        // The size is worked out before any record is read, in 64 bits so that it does not wrap at
        // 32: 10,000,000 records of 30 bytes make 300,000,000, above the limit of 268,435,456.
        if (!LayoutOf(table, *index, &layout) ||
            static_cast<uint64_t>(t->chain.total_records()) * layout.x.record_size >
                kIndexRebuildLimit)
            throw;

        const FileHeader& db = t->db->header();
        const collation::SortOrder& sort = SortOrderOf(db);
        sys::MemEnv memory;
        std::string directory, x_name, y_name;
        // The directory part is not used; the in-memory files keep their bare names under the
        // root.
        sys::SplitPath(index->x_file, &directory, &x_name);
        sys::SplitPath(index->y_file, &directory, &y_name);
        const std::string x_path = "/" + x_name, y_path = "/" + y_name;
        const uint32_t key = t->db->key();
        std::unique_ptr<RecordSorter> sorter =
            IndexSorter(layout, &sort, &memory, "/", kIndexRebuildLimit, TempSealFor(key));
        // The records in chain order, each at its place in the table.
        BlockReader blocks(t->db.get());
        std::string x;
        uint32_t tuple = 0;
        // tuple counts from 1 through the whole chain, while slot starts at 0 in each block: after
        // a first block of 40 records, the next block begins with tuple 41, slot 0.
        for (const ChainBlock& b : t->chain.blocks()) {
            const std::string_view block = blocks.Get(b.number);
            for (uint16_t slot = 0; slot < b.records; ++slot) {
                const std::string_view record = block.substr(
                    df::kBlockHeadSize + static_cast<size_t>(slot) * db.record_size, db.record_size);
                MakeXRecord(db, layout, sort, record, b.number, slot, ++tuple, &x);
                sorter->Add(x);
            }
        }
        // The stamps an up-to-date index carries: the table's counts, the
        // primary index's stamp.
        layout.x.change_count1 = db.change_count1;
        layout.x.change_count2 = db.change_count2;
        layout.x.primary_stamp_copy = t->PrimaryStamp().value_or(db.change_count1);
        WriteIndexFiles(&memory, x_path, y_path, &layout, sorter.get(), &sort, key,
                        t->env->NowSeconds());

        IndexInfo rebuilt = *index;
        rebuilt.x_file = x_path;
        rebuilt.y_file = y_path;
        Findings findings;
        std::shared_ptr<const SecondaryOrder> order =
            LoadSecondaryOrder(&memory, rebuilt, *t->db, t->chain, t->PrimaryStamp(), &findings);
        // Findings throw before selected and order are assigned, so a rebuilt index that does not
        // load is not made the selection.
        findings.ThrowIfAny();
        t->selected = index->name;
        t->order = std::move(order);
        return true;
    }
}

}  // namespace diduriza::px
