/*
 * Creates tables, fills them from a row source and copies one table into another, all through
 * Build, which packs a layout and a fill callback into a FamilyBuild for BuildFamily. The callers
 * differ in what the callback adds: nothing, rows of values, or record bytes from an open table.
 * For a copy, DescribeTable first turns the source back into a description, from which
 * LayoutFamily derives the new files.
 */
#include "paradox/write/table_writer.h"

#include "paradox/collation/sort_order.h"
#include "paradox/family_name.h"
#include "paradox/field_codec.h"
#include "paradox/key_compare.h"
#include "paradox/table_impl.h"
#include "paradox/write/family_build.h"
#include "system/env.h"
#include "system/path.h"
#include "system/scope_guard.h"

namespace diduriza::px {

namespace {

// With keys_said_in_order true, BuildFamily may run fill twice, so only a fill that can start over
// and give the same records may ask for it.
WriteResult Build(const std::string& directory, const std::string& name, FamilyLayout layout,
                  const CreateOptions& options, const std::function<void(BulkWriter*)>& fill,
                  const std::string& val_source = std::string(), bool keys_said_in_order = false) {
    FamilyBuild build;
    build.layout = std::move(layout);
    build.options = options;
    build.keys_said_in_order = keys_said_in_order;
    if (!val_source.empty()) build.kept_files.push_back(val_source);
    return BuildFamily(directory, name, std::move(build), fill);
}

}  // namespace

void CreateTable(const std::string& directory, const std::string& name,
                 const TableDescription& description, const CreateOptions& options) {
    // LayoutFamily runs as an argument, so a description it refuses throws before BuildFamily is
    // entered.
    Build(directory, name, LayoutFamily(description, TableBaseName(name)), options,
          [](BulkWriter*) {});
}

WriteResult WriteTable(const std::string& directory, const std::string& name,
                       const TableDescription& description, const RowSource& rows,
                       const CreateOptions& options) {
    // keys_said_in_order stays false here: rows is read to its end and nothing rewinds it for a
    // second run.
    return Build(directory, name,
                 LayoutFamily(description, TableBaseName(name), options.expected_records), options,
                 [&](BulkWriter* w) {
                     // The same vector goes to rows each time, so the source must replace what the
                     // last row left in it.
                     std::vector<Value> row;
                     while (rows(&row)) w->AddRow(row);
                 });
}

// With skipped null, indexes that cannot be described are dropped without notice. Level 30 becomes
// 0, which leaves the choice to the layout, and so does 35 with a secondary index; 35 without one,
// or 50, is kept.
TableDescription DescribeTable(const Table& table, std::vector<std::string>* skipped) {
    const TableInfo& info = table.Info();
    const FileHeader& h = ImplOf(table)->db->header();
    TableDescription d;
    for (const FieldInfo& f : info.fields) {
        // For BCD, FieldSpec::size means digits after the point, so decimals goes there instead of
        // the field's size.
        d.fields.push_back({f.name, f.type, f.type == FieldType::kBcd ? f.decimals : f.size});
    }
    d.key_fields = info.keyed ? info.key_field_count : 0;
    d.block_size = info.block_size;
    d.code_page = info.code_page;
    d.sort_order = h.sort_order_name.empty() ? std::string(SortOrderOf(h).name) : h.sort_order_name;
    d.sort_order_id = h.sort_order;
    d.password_checksum = h.Key();
    d.auto_increment = info.auto_increment;
    for (const IndexInfo& i : table.Indexes()) {
        if (i.primary) continue;
        if (i.fields.empty()) {
            if (skipped != nullptr) skipped->push_back(i.name);
            continue;
        }
        IndexSpec spec;
        spec.name = i.name;
        spec.fields = i.field_names;
        // An index of a table without a key is described as not maintained, whatever its own flag
        // says.
        spec.maintained = i.maintained && d.key_fields > 0;
        spec.descending = i.descending;
        spec.unique = i.unique;
        spec.case_insensitive = i.case_insensitive;
        d.indexes.push_back(std::move(spec));
    }
    // Level 3.0 cannot be written, and secondary indexes are written from
    // level 4: such a copy gets the lowest level that holds it.
    d.level = info.level < 35 || (info.level == 35 && !d.indexes.empty()) ? 0 : info.level;
    return d;
}

// Copies record bytes rather than values and holds back records with an invalid value: of 100 rows
// with 2 invalid, 98 are added and 2 come back in invalid_rows.
WriteResult BatchCopy(Table& source, const std::string& directory, const std::string& name,
                      const CreateOptions& options) {
    std::vector<std::string> skipped;
    const TableDescription d = DescribeTable(source, &skipped);
    const std::string selected = source.SelectedIndex();
    source.SelectIndex("");
    CreateOptions replace = options;
    // A copy replaces an existing destination even when the caller's options do not ask for it.
    replace.replace = true;
    const TableInfo& info = source.Info();
    std::string val_source;
    // When no validity file resolves, val_source is emptied so that Build lists no file to keep.
    if (!ImplOf(source)->env->Resolve(ImplOf(source)->location.Member(MemberKind::kValidity), &val_source).ok())
        val_source.clear();
    const std::vector<FieldDesc>& fields = ImplOf(source)->db->header().fields;
    std::vector<std::string> invalid;
    WriteResult result;
    {
        // Puts the caller's selection back if Build throws; the SelectIndex after this block does
        // so on success.
        const sys::OnFailure reselect([&] { source.SelectIndex(selected); });
        result = Build(
            directory, name,
            LayoutFamily(d, TableBaseName(name), info.record_count, BlockSizeRule::kAtLeast),
            replace,
            [&](BulkWriter* w) {
                invalid.clear();  // a second run, after the order failed, starts afresh
                // Cursor and counter are made inside fill, so a second run reads from the first
                // record again with a new count.
                auto cursor = source.OpenCursor();
                RowsReadCounter counter(options.on_rows_read, cursor->RecordCount());
                for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
                    counter.Step();
                    const std::string& record = cursor->RecordBytes();
                    if (HoldsInvalidValue(fields, record)) {
                        invalid.push_back(record);
                        continue;
                    }
                    // RecordBlobs reads from the cursor's current record, so this must come before
                    // Next moves on.
                    w->AddRecord(record, RecordBlobs(*cursor, info));
                }
            },
            val_source, options.trust_source_order);
    }
    source.SelectIndex(selected);
    result.skipped_indexes = std::move(skipped);
    result.invalid_rows = std::move(invalid);
    return result;
}

}  // namespace diduriza::px
