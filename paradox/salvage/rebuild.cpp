/*
 * Rebuilds a damaged table through nested family builds. The problem table's build is the
 * outermost, and inside its callback the new table is filled from the salvaged slots and the
 * key-violation table is then written, so both can report rows through the shared problems_
 * writer. The damaged file is opened and measured first, and its family is copied to the backup
 * place before a build replaces anything. The integrity check comes last, once the builds have
 * returned, and report_ gathers the counts of all steps.
 */
#include "paradox/salvage/rebuild.h"

#include <algorithm>

#include "paradox/blob_file.h"
#include "paradox/family/table_family.h"
#include "paradox/family_name.h"
#include "paradox/format/val_format.h"
#include "paradox/salvage/salvage_source.h"
#include "paradox/salvage/work_tables.h"
#include "paradox/secondary_index.h"
#include "paradox/val_file.h"
#include "paradox/write/family_build.h"
#include "system/env.h"
#include "system/path.h"

namespace diduriza::px {

namespace {

// A path that yields no base name is refused here, before a copy or a build could be pointed at a
// nameless family.
TableLocation PlaceOf(const std::string& path) {
    TableLocation p = TableLocation::FromPath(path);
    if (p.base.empty()) throw EngineError(DBIERR_INVALIDTABLENAME, {"Table: " + path});
    return p;
}

// The settings shared by the new table, the problem table and the key-violation table. With
// replace set, a second rebuild can write over the tables the first one left.
FamilyBuild Replacing(FamilyLayout layout, sys::Env* env, size_t budget) {
    FamilyBuild build;
    build.layout = std::move(layout);
    build.options.env = env;
    build.options.replace = true;
    build.options.memory_budget = budget;
    return build;
}

// Serves one run: report_ adds up and is not reset, and the paths, description and options are
// held by reference, so they must outlive the object.
class Rebuild {
  public:
    Rebuild(const RebuildPaths& paths, const TableDescription& description,
            const RebuildOptions& options)
        : paths_(paths),
          description_(description),
          options_(options),
          env_(sys::EnvOrInstalled(options.env)) {}

    RebuildReport Run() {
        std::string db;
        if (!env_->Resolve(paths_.table, &db).ok())
            throw EngineError(DBIERR_NOSUCHTABLE, {"Table: " + paths_.table});
        table_ = PlaceOf(db);
        layout_ = LayoutFamily(description_, table_.base);
        // A structure taken from the damaged table itself counts as kTable, so its block size gets
        // no precedence over the one in the raw header.
        const bool from_backup = !options_.structure_from.empty() && options_.structure_from != db;
        // Opened before the copy and the builds: a wrong password or records of another size throw
        // here, while nothing has been written yet.
        const SalvageSource source(env_, db, layout_.db, description_.password,
                                   from_backup ? StructureFrom::kBackup : StructureFrom::kTable);
        // The higher value wins, so numbers already handed out are not given again: 120 in the
        // layout and 150 in the old header give 150. A header that did not parse leaves 0 in the
        // geometry, and the layout's value stands. This must precede Fill, which copies layout_
        // into its build.
        layout_.db.auto_increment =
            std::max(layout_.db.auto_increment, source.geometry().auto_increment);
        const TableLocation backup = PlaceOf(paths_.backup);
        // Must come before Fill, whose build replaces the family at this very place.
        TableFamily(env_).Copy(table_.directory, table_.base, backup.directory, backup.base, true);
        const TableLocation problems = PlaceOf(paths_.problems);
        BuildFamily(problems.directory, problems.base,
                    Replacing(LayoutFamily(ProblemTableDescription(description_.password),
                                           problems.base),
                              env_, options_.memory_budget),
                    [&](BulkWriter* w) {
                        // The writer belongs to the build and is set only here, so Problem may be
                        // called only from within this callback. Fill therefore runs entirely
                        // inside it.
                        problems_ = w;
                        Fill(source);
                    });
        OpenOptions open;
        open.env = env_;
        if (!description_.password.empty()) open.passwords = {description_.password};
        report_.check = CheckIntegrity(db, open);
        return report_;
    }

  private:
    // Counts notes and emptied blobs as well as refused rows, so problem_rows can exceed
    // rows_refused: one refused row and one kept row with two emptied blobs make three problem
    // rows.
    void Problem(const SalvagedSlot& slot, const SalvageProblem& p) {
        problems_->AddRow(ProblemRow(slot, p, layout_.field_names_utf8));
        ++report_.problem_rows;
    }

    // The validity file whose parts lie within it: the structure backup's
    // first (its checks belong to the structure the table is rebuilt to),
    // else the table's own. A damaged one would fail the new table's check:
    // it is left behind (with the backup), and said so.
    void KeepValidityFile(FamilyBuild* build) {
        std::vector<std::string> candidates;
        if (!options_.structure_from.empty())
            candidates.push_back(
                TableLocation::FromPath(options_.structure_from).Member(MemberKind::kValidity));
        // Here the first candidate would be the table's own validity file, which is added next
        // anyway.
        if (options_.structure_from == table_.MainFile()) candidates.clear();
        candidates.push_back(table_.Member(MemberKind::kValidity));
        bool damaged = false;
        for (const std::string& candidate : candidates) {
            std::string val, bytes;
            // A missing validity file is no damage; it is passed over without a note.
            if (!env_->Resolve(candidate, &val).ok()) continue;
            // The size test stands before the structure tests, so that they are not run on a file
            // below the minimum size.
            if (sys::ReadFileToString(env_, val, &bytes).ok() && bytes.size() >= val_format::kMinSize &&
                ValStructureProblem(bytes).empty() && ValFieldsProblem(bytes, layout_.db).empty()) {
                build->kept_files.push_back(val);
                return;
            }
            damaged = true;
        }
        // Reached only when no candidate was kept. Block 0 marks a note that belongs to no record,
        // as real blocks count from 1.
        if (damaged) {
            Problem({0, 0, {}}, {DBIERR_VALFILECORRUPT, -1,
                                 "the validity file is damaged: its checks are not kept", false});
        }
    }

    // Secondary indexes of the damaged family that could not be read and
    // that the description does not define again: their definition is lost
    // with their headers, which the problem table and the report say.
    void NoteLostIndexes() {
        const std::vector<IndexInfo> found = FindSecondaryIndexes(env_, table_, layout_.db);
        // Only a surplus over the description counts as loss. With three indexes found and three
        // described, an unreadable one is taken as defined again; with two described, it is
        // reported.
        if (found.size() <= description_.indexes.size()) return;
        for (const IndexInfo& index : found) {
            if (!index.fields.empty()) continue;
            // The message gives the bare file name; without a slash, rfind gives npos, and adding
            // 1 wraps to 0, which takes the whole string.
            Problem({0, 0, {}},
                    {DBIERR_INDEXCORRUPT, -1,
                     "the secondary index " + index.x_file.substr(index.x_file.rfind('/') + 1) +
                         " cannot be read and is not rebuilt: its definition is lost",
                     false});
            ++report_.indexes_lost;
        }
    }

    void Fill(const SalvageSource& source) {
        FamilyBuild build = Replacing(layout_, env_, options_.memory_budget);
        // This and NoteLostIndexes look at the old family's files, so both must run before
        // BuildFamily puts the new family in their place.
        KeepValidityFile(&build);
        NoteLostIndexes();
        const std::string mb = table_.Member(MemberKind::kBlobs);
        const WriteResult written =
            BuildFamily(table_.directory, table_.base, std::move(build), [&](BulkWriter* w) {
                SalvageHandlers on;
                on.keep = [&](const SalvagedSlot& s, const std::vector<std::string>& blobs) {
                    w->AddRecord(s.record, blobs);
                };
                on.problem = [&](const SalvagedSlot& s, const SalvageProblem& p) { Problem(s, p); };
                on.progress = options_.progress;
                report_.salvage = SalvageRecords(env_, source, layout_.db, mb, on);
            });
        // Records the header counts but no block holds (a file cut short)
        // leave a note, so that their loss is not silent either.
        const uint32_t counted = source.geometry().stored_records;
        // Separates a plausible count from a damaged one. Ten blocks of 20 records can hold 200: a
        // count of 150 with 130 slots found gives 20 rows missing, while a count of 5000 leaves
        // rows_missing at 0. The note below is written in both cases. The product is taken in 64
        // bits so that it cannot overflow.
        const uint64_t capacity =
            static_cast<uint64_t>(source.Blocks()) * static_cast<uint64_t>(source.RecordsPerBlock());
        if (counted > report_.salvage.slots_found && counted <= capacity)
            report_.rows_missing = counted - report_.salvage.slots_found;
        if (counted > report_.salvage.slots_found) {
            Problem({0, 0, {}}, {DBIERR_FILECORRUPT, -1,
                                 "the header counts " + std::to_string(counted) +
                                     " records, the blocks hold " +
                                     std::to_string(report_.salvage.slots_found),
                                 false});
        }
        // Waits until the new table's build has returned, because the blobs are read from the .MB
        // then in place.
        WriteKeyViolations(written.key_violations);
    }

    // The refused records' blobs went into the new table's .MB with them:
    // they are read back from there.
    void WriteKeyViolations(const std::vector<std::string>& records) {
        const TableLocation place = PlaceOf(paths_.key_violations);
        std::shared_ptr<BlobFile> blobs;
        // Stays null when no blob can be asked for. The dereference in the loop is reached only
        // with a record at hand and a blob field in it, so has_blobs must agree with IsBlobType.
        if (layout_.has_blobs && !records.empty())
            blobs = BlobFile::Open(env_, table_.Member(MemberKind::kBlobs), layout_.key);
        // Built even when there are no violations, so that rows of an earlier rebuild do not
        // remain.
        BuildFamily(place.directory, place.base,
                    Replacing(LayoutFamily(KeyViolationDescription(description_), place.base),
                              env_, options_.memory_budget),
                    [&](BulkWriter* w) {
                        std::vector<std::string> bytes;
                        for (const std::string& record : records) {
                            bytes.clear();
                            for (size_t i = 0; i < layout_.db.fields.size(); ++i) {
                                const FieldDesc& f = layout_.db.fields[i];
                                if (!IsBlobType(f.type)) continue;
                                // One entry per blob field, in field order, the same shape salvage
                                // hands to keep.
                                bytes.push_back(ReadBack(*blobs, record, f, static_cast<int>(i)));
                            }
                            w->AddRecord(record, bytes);
                            ++report_.key_violations;
                        }
                    });
    }

    // A blob held whole in its record is cut from the leader to its length; otherwise it is read
    // from the file. Damage costs only that blob: the row still goes to the key-violation table,
    // with an empty value and a problem row naming the field.
    std::string ReadBack(const BlobFile& blobs, const std::string& record, const FieldDesc& f,
                         int field) {
        const BlobRef ref = ParseBlobRef(
            std::string_view(record).substr(static_cast<size_t>(f.offset),
                                            static_cast<size_t>(f.bytes)),
            f.type);
        try {
            return ref.InLeader() ? std::string(ref.leader.substr(0, ref.length))
                                  : blobs.Read(ref);
        } catch (const EngineError& e) {
            if (!IsBlobDamage(e.code())) throw;  // unread is not damaged
            Problem({0, 0, record}, {e.code(), field, "key violation; blob left empty", true});
            return {};
        }
    }

    const RebuildPaths& paths_;
    const TableDescription& description_;
    const RebuildOptions& options_;
    sys::Env* env_;
    TableLocation table_;
    FamilyLayout layout_;
    // Not owned; null until the problem table's build calls back.
    BulkWriter* problems_ = nullptr;
    RebuildReport report_;
};

}  // namespace

RebuildReport RebuildTable(const RebuildPaths& paths, const TableDescription& description,
                           const RebuildOptions& options) {
    return Rebuild(paths, description, options).Run();
}

}  // namespace diduriza::px
