#include "paradox/write/family_build.h"

#include "paradox/family/family_files.h"
#include "paradox/family/staged_family.h"
#include "paradox/family/table_family.h"
#include "paradox/family_name.h"
#include "paradox/format/db_format.h"
#include "paradox/format/val_format.h"
#include "paradox/status_error.h"
#include "paradox/val_file.h"
#include "system/env.h"
#include "system/path.h"
#include "system/scope_guard.h"

namespace diduriza::px {

namespace {

// Puts a validity file beside the staged family, its stamp set to the staged
// table's, so that the new table keeps its checks and lookups.
void StageValFile(sys::Env* env, const std::string& val_source, const std::string& staged_db,
                  const std::string& staged_val) {
    namespace vf = val_format;
    std::string bytes, header;
    sys::Status s = sys::ReadFileToString(env, val_source, &bytes);
    if (s.ok()) s = sys::ReadFileToString(env, staged_db, &header);
    if (s.ok() && header.size() <= db_format::kChangeCount2) {
        s = sys::Status::Error(sys::StatusCode::kIoError, staged_db + ": short header");
    }
    // A cut file is not passed on as the new table's checks.
    if (const std::string why = s.ok() ? ValStructureProblem(bytes) : ""; !why.empty())
        throw EngineError(DBIERR_VALFILECORRUPT, {"File: " + val_source, why});
    if (s.ok()) {
        if (bytes.size() >= vf::kMinSize &&
            static_cast<uint8_t>(bytes[vf::kVersion]) >= vf::kFirstStampedVersion) {
            bytes[vf::kStamp] = header[db_format::kChangeCount2];
        }
        // Straight to the staged name: it is a temporary of its own, gone
        // with the next open if this process dies, where a hidden temporary
        // of a whole-file write would be left behind.
        s = WriteNewFile(env, staged_val, bytes);
    }
    if (!s.ok()) {
        throw EngineError(
            s.code() == sys::StatusCode::kDiskFull ? DBIERR_NODISKSPACE : DBIERR_WRITEERR,
            {"File: " + val_source, s.ToString()});
    }
}

// Copies the kept files beside the staged family; adds each to *files.
void StageKeptFiles(sys::Env* env, const TableLocation& staged,
                    const std::vector<std::string>& kept, std::vector<std::string>* files) {
    for (const std::string& from : kept) {
        const std::string extension = FileExtension(from);
        const std::string to = staged.File(MemberFileName(staged.base, extension));
        files->push_back(to);
        if (ParseMemberExtension(extension) == MemberName{MemberKind::kValidity}) {
            StageValFile(env, from, staged.MainFile(), to);
        } else if (const sys::Status s = CopyToNewFile(env, from, to); !s.ok()) {
            ThrowForStatus(s, DBIERR_WRITEERR, from);
        }
    }
}

}  // namespace

WriteResult BuildFamily(const std::string& directory, const std::string& name, FamilyBuild build,
                        const std::function<void(BulkWriter*)>& fill) {
    const CreateOptions& options = build.options;
    sys::Env* env = sys::EnvOrInstalled(options.env);
    const TableLocation table = TableLocation::In(directory, name);
    const std::string& base = table.base;
    if (base.empty()) throw EngineError(DBIERR_INVALIDTABLENAME, {"Table: " + name});
    TableFamily family(env);
    if (!options.replace && FindMainFile(family.List(directory, base)) != nullptr) {
        throw EngineError(DBIERR_TABLEEXISTS, {"Table: " + table.MainFile()});
    }
    // A reserved name: the files of a writer killed while writing them go
    // with the next open of the table.
    const StagedFamily reservation(env, directory, base);
    const TableLocation staged{directory, reservation.base()};
    BulkOptions bulk;
    bulk.env = env;
    bulk.memory_budget = options.memory_budget;
    bulk.keys_in_order = build.keys_in_order;
    WriteResult result;
    std::vector<std::string> files;
    for (bool said = build.keys_said_in_order;; said = false) {
        bulk.keys_said_in_order = said;
        try {
            BulkWriter writer(staged, said ? build.layout : std::move(build.layout), bulk);
            files = writer.Files();
            fill(&writer);
            writer.Finish();
            result.records = writer.records_written();
            result.key_violations = writer.key_violations();
            break;
        } catch (const KeysOutOfOrder&) {
            // The writer took its files with it; the sort starts over.
            if (!said) throw;
        }
    }
    // Those the install did not take.
    const sys::OnFailure remove([&] { DeleteQuietly(env, files); });
    try {
        StageKeptFiles(env, staged, build.kept_files, &files);
        // The old family moves aside and the staged one in, its .DB last,
        // under the family's journal: a failure or a crash leaves the old
        // table (or none, until the next open settles it).
        family.Install(directory, staged.base, base, options.replace);
    } catch (EngineError& e) {
        e.AddContext("Table: " + table.MainFile());
        throw;
    }
    return result;
}

std::vector<std::string> RecordBlobs(const Cursor& cursor, const TableInfo& info) {
    std::vector<std::string> blobs;
    for (size_t i = 0; i < info.fields.size(); ++i) {
        if (!IsBlobType(info.fields[i].type)) continue;
        const Value v = cursor.Field(static_cast<int>(i));
        blobs.push_back(v.is_null() ? std::string() : v.blob_bytes());
    }
    return blobs;
}

}  // namespace diduriza::px
