#include "paradox/write/table_writer.h"

#include "paradox/collation/sort_order.h"
#include "paradox/family/family_files.h"
#include "paradox/family/table_family.h"
#include "paradox/family/table_name.h"
#include "paradox/format/db_format.h"
#include "paradox/format/val_format.h"
#include "paradox/key_compare.h"
#include "paradox/table_impl.h"
#include "platform/system/env.h"
#include "platform/system/path.h"

namespace diduriza::px {

namespace {

sys::Env* EnvOf(const CreateOptions& options) {
    return options.env != nullptr ? options.env : sys::Env::Default();
}

// Puts the source's validity file beside the staged family, its stamp set to
// the staged table's, so that a copy keeps its checks and lookups.
void StageValFile(sys::Env* env, const std::string& val_source, const std::string& staged_db,
                  const std::string& staged_val) {
    namespace vf = val_format;
    std::string bytes, header;
    sys::Status s = sys::ReadFileToString(env, val_source, &bytes);
    if (s.ok()) s = sys::ReadFileToString(env, staged_db, &header);
    if (s.ok() && header.size() <= db_format::kChangeCount2) {
        s = sys::Status::Error(sys::StatusCode::kIoError, staged_db + ": short header");
    }
    if (s.ok()) {
        if (bytes.size() >= vf::kMinSize &&
            static_cast<uint8_t>(bytes[vf::kVersion]) >= vf::kFirstStampedVersion) {
            bytes[vf::kStamp] = header[db_format::kChangeCount2];
        }
        s = sys::WriteStringToFile(env, staged_val, bytes);
    }
    if (!s.ok()) {
        throw EngineError(s.code() == sys::StatusCode::kDiskFull ? DBIERR_NODISKSPACE
                                                                  : DBIERR_WRITEERR,
                          {"File: " + val_source, s.ToString()});
    }
}

// Builds the family under a temporary base name, fills it, and installs it
// (with the .VAL at val_source, when one is given).
WriteResult Build(const std::string& directory, const std::string& name, FamilyLayout layout,
                  const CreateOptions& options, const std::function<void(BulkWriter*)>& fill,
                  const std::string& val_source = std::string()) {
    sys::Env* env = EnvOf(options);
    const std::string base = TableBaseName(name);
    if (base.empty()) throw EngineError(DBIERR_INVALIDTABLENAME, {"Table: " + name});
    TableFamily family(env);
    if (!options.replace && FindMainFile(family.List(directory, base)) != nullptr) {
        throw EngineError(DBIERR_TABLEEXISTS,
                          {"Table: " + sys::JoinPath(directory, MainFileName(base))});
    }
    const std::string staged = UnusedBaseName(env, directory, "~DDZ");
    BulkOptions bulk;
    bulk.env = env;
    bulk.memory_budget = options.memory_budget;
    WriteResult result;
    std::vector<std::string> files;
    {
        BulkWriter writer(directory, staged, std::move(layout), bulk);
        files = writer.Files();
        fill(&writer);
        writer.Finish();
        result.records = writer.records_written();
        result.key_violations = writer.key_violations();
    }
    if (!val_source.empty()) {
        const std::string staged_val = sys::JoinPath(directory, staged + ".VAL");
        files.push_back(staged_val);
        try {
            StageValFile(env, val_source, sys::JoinPath(directory, MainFileName(staged)),
                         staged_val);
        } catch (...) {
            DeleteQuietly(env, files);
            throw;
        }
    }
    try {
        // The staged copy moves the old family aside and the new one in,
        // its .DB last; a failure leaves the old table or none.
        family.Copy(directory, staged, directory, base, options.replace);
    } catch (EngineError& e) {
        DeleteQuietly(env, files);
        e.AddContext("Table: " + sys::JoinPath(directory, MainFileName(base)));
        throw;
    }
    DeleteQuietly(env, files);
    return result;
}

}  // namespace

void CreateTable(const std::string& directory, const std::string& name,
                 const TableDescription& description, const CreateOptions& options) {
    Build(directory, name, LayoutFamily(description, TableBaseName(name)), options,
          [](BulkWriter*) {});
}

WriteResult WriteTable(const std::string& directory, const std::string& name,
                       const TableDescription& description, const RowSource& rows,
                       const CreateOptions& options) {
    return Build(directory, name, LayoutFamily(description, TableBaseName(name)), options,
                 [&](BulkWriter* w) {
                     std::vector<Value> row;
                     while (rows(&row)) w->AddRow(row);
                 });
}

TableDescription DescribeTable(const Table& table, std::vector<std::string>* skipped) {
    const TableInfo& info = table.Info();
    const FileHeader& h = table.impl()->db->header();
    TableDescription d;
    for (const FieldInfo& f : info.fields) {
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

WriteResult BatchCopy(Table& source, const std::string& directory, const std::string& name,
                      const CreateOptions& options) {
    std::vector<std::string> skipped;
    const TableDescription d = DescribeTable(source, &skipped);
    const std::string selected = source.SelectedIndex();
    source.SelectIndex("");
    CreateOptions replace = options;
    replace.replace = true;
    const TableInfo& info = source.Info();
    std::string val_source;
    if (!source.impl()->env->Resolve(source.impl()->Sibling("VAL"), &val_source).ok())
        val_source.clear();
    WriteResult result;
    try {
        result = Build(directory, name, LayoutFamily(d, TableBaseName(name)), replace,
                       [&](BulkWriter* w) {
                           auto cursor = source.OpenCursor();
                           std::vector<std::string> blobs;
                           for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
                               blobs.clear();
                               for (size_t i = 0; i < info.fields.size(); ++i) {
                                   if (!IsBlobType(info.fields[i].type)) continue;
                                   const Value v = cursor->Field(static_cast<int>(i));
                                   blobs.push_back(v.is_null() ? std::string() : v.blob_bytes());
                               }
                               w->AddRecord(cursor->RecordBytes(), blobs);
                           }
                       },
                       val_source);
    } catch (...) {
        source.SelectIndex(selected);
        throw;
    }
    source.SelectIndex(selected);
    result.skipped_indexes = std::move(skipped);
    return result;
}

}  // namespace diduriza::px
