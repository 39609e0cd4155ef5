#include "paradox/write/batch_merge.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "paradox/bytes.h"
#include "paradox/collation/sort_order.h"
#include "paradox/family/family_files.h"
#include "paradox/family_name.h"
#include "paradox/field_codec.h"
#include "paradox/index_tree.h"
#include "paradox/key_compare.h"
#include "paradox/lock/lock_manager.h"
#include "paradox/write/blob_spool.h"
#include "paradox/write/family_build.h"
#include "paradox/family/order_key.h"
#include "paradox/family/record_sorter.h"
#include "system/env.h"
#include "system/path.h"

namespace diduriza::px {

namespace {

using Row = std::vector<Value>;

constexpr size_t kNumberBytes = 8;

[[noreturn]] void Decline(const std::string& why) {
    throw MergeDeclined(why);
}

// Runs a read of a row; its refusal declines the merge, since the row path
// meets the same refusal at the same row and keeps the rows before it. A
// refusal is the engine's EngineError or a row source's own error (the
// toolkit's, say). Exhausted memory, a broken program (std::logic_error) and
// anything that is no std::exception are no reason to fall back quietly:
// they leave the merge as they are.
template <class F>
auto OrDecline(const char* what, F&& read) {
    try {
        return read();
    } catch (const MergeDeclined&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::logic_error&) {
        throw;
    } catch (const std::exception& e) {
        Decline(std::string(what) + ": " + e.what());
    }
}

// The description of a destination the merge can write again whole, else
// declines.
TableDescription RewritableDescription(const Table& table) {
    std::vector<std::string> skipped;
    TableDescription d = DescribeTable(table, &skipped);
    if (!skipped.empty()) Decline("index " + skipped.front() + " cannot be read");
    const TableInfo& info = table.Info();
    if (ResolveLevel(d) != info.level) Decline("level " + std::to_string(info.level));
    if (info.effective_code_page != info.code_page) Decline("the code page is overridden");
    return d;
}

// The destination's files the new family does not write (its .VAL, forms,
// settings), to be carried over. An index file the new family would not
// hold declines: a user's index is never dropped.
std::vector<std::string> KeptFiles(sys::Env* env, const TableLocation& table,
                                   const FamilyLayout& layout) {
    std::vector<MemberName> written = {{MemberKind::kTable}};
    if (layout.db.key_fields > 0) written.push_back({MemberKind::kPrimaryIndex});
    if (layout.has_blobs) written.push_back({MemberKind::kBlobs});
    for (const IndexLayout& index : layout.indexes) {
        written.push_back(index.x_member);
        written.push_back(index.x_member.Tree());
    }
    std::vector<std::string> kept;
    for (const FamilyMember& m : DistinctMembers(env, table.directory, table.base,
                                                 ListFamilyFiles(env, table.directory, table.base))) {
        const std::optional<MemberName> member = ParseMemberExtension(m.extension);
        if (member && std::find(written.begin(), written.end(), *member) != written.end()) continue;
        if (member && member->is_index()) Decline("file " + m.name + " is no index of the table");
        kept.push_back(table.File(m.name));
    }
    return kept;
}

// The source rows as records sorted by the primary key, stably (equal keys
// in the order they came). An entry: the record, the row's number, and a
// spool reference per blob field.
class SortedSource {
  public:
    SortedSource(const FamilyLayout& layout, MoveMode mode, sys::Env* env,
                 const std::string& directory, size_t budget)
        : layout_(layout), mode_(mode), record_size_(layout.db.record_size) {
        for (const FieldDesc& f : layout.db.fields) blob_fields_ += IsBlobType(f.type) ? 1 : 0;
        const TempSeal seal = TempSealFor(layout.key);
        if (blob_fields_ > 0 && mode != MoveMode::kDelete)
            spool_ = std::make_unique<BlobSpool>(env, directory, seal);
        const size_t entry =
            record_size_ + kNumberBytes + blob_fields_ * BlobSpool::kReferenceBytes;
        sorter_ = MakeKeySorter(env, directory, entry, DataKeyFields(layout.db), {},
                                &SortOrderOf(layout.db), false, budget, seal);
    }

    void Read(const RecordOrRowSource& rows) {
        Row row;
        std::string record, entry;  // reused: a given record makes no string of its own
        std::vector<std::string> blobs;
        for (uint64_t number = 0;; ++number) {
            if (!OrDecline("the source", [&] { return rows(&row, &record); })) break;
            blobs.clear();
            if (record.empty()) {
                entry = OrDecline("a source row", [&] { return Encode(row, &blobs); });
            } else {
                Given(record, &entry);
            }
            entry.resize(record_size_ + kNumberBytes);
            PutU64LE(&entry, record_size_, number);
            for (size_t i = 0; i < blob_fields_; ++i) {
                entry += spool_ && i < blobs.size() ? spool_->Add(blobs[i])
                                                    : std::string(BlobSpool::kReferenceBytes, '\0');
            }
            sorter_->Add(entry);
        }
    }

    // To the next entry in key order; false at the end.
    bool Next() { return sorter_->Next(&entry_); }
    std::string_view record() const { return RecordOf(entry_); }
    uint64_t number() const { return GetU64LE(entry_, record_size_); }
    // The whole current entry, to keep while the source moves on.
    const std::string& entry() const { return entry_; }
    std::string_view RecordOf(const std::string& entry) const {
        return std::string_view(entry).substr(0, record_size_);
    }
    // The blob bytes of a kept entry, read back from the spool.
    std::vector<std::string> BlobsOf(const std::string& entry) {
        std::vector<std::string> blobs;
        const size_t at = record_size_ + kNumberBytes;
        for (size_t i = 0; i < blob_fields_; ++i) {
            const std::string_view reference = std::string_view(entry).substr(
                at + i * BlobSpool::kReferenceBytes, BlobSpool::kReferenceBytes);
            blobs.push_back(spool_ ? spool_->Read(reference) : std::string());
        }
        return blobs;
    }
    size_t runs() const { return sorter_->runs(); }
    uint64_t records() const { return sorter_->records(); }

  private:
    // A record given as such; for a delete its key alone, as Encode keeps.
    void Given(std::string_view record, std::string* entry) const {
        if (record.size() != record_size_) Decline("a source record of another length");
        entry->assign(record);
        if (mode_ == MoveMode::kDelete) {
            const auto key = static_cast<size_t>(layout_.db.KeyBytes());
            std::fill(entry->begin() + static_cast<long>(key), entry->end(), '\0');
        }
    }

    // A delete needs the key alone: the row path looks the key up and never
    // converts the other values.
    std::string Encode(const Row& row, std::vector<std::string>* blobs) const {
        const FileHeader& db = layout_.db;
        if (mode_ == MoveMode::kDelete) {
            if (row.size() != db.fields.size()) Decline("a row of another length");
            std::string record(record_size_, '\0');
            for (size_t i = 0; i < static_cast<size_t>(db.key_fields); ++i) {
                const FieldDesc& f = db.fields[i];
                record.replace(
                    static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes),
                    EncodeField(f, row[i], layout_.code_page, layout_.field_names_utf8[i]));
            }
            return record;
        }
        for (size_t i = 0; i < row.size() && i < db.fields.size(); ++i) {
            if (db.fields[i].type == FieldType::kAutoInc && row[i].is_null())
                Decline("a blank autoincrement value");
        }
        int32_t unused = 0;
        return EncodeRow(layout_, row, &unused, blobs);
    }

    const FamilyLayout& layout_;
    MoveMode mode_;
    size_t record_size_;
    size_t blob_fields_ = 0;
    std::unique_ptr<BlobSpool> spool_;
    std::unique_ptr<RecordSorter> sorter_;
    std::string entry_;
};

// The destination's rows in primary order (block order without a key); a
// keyed table's keys must rise strictly, or the merge declines.
class DestinationRows {
  public:
    DestinationRows(Table& table, const KeyComparer* primary)
        : info_(table.Info()), primary_(primary) {
        OrDecline("the destination", [&] {
            table.SelectIndex("");
            cursor_ = table.OpenCursor();
            return 0;
        });
        Read(OrDecline("the destination", [&] { return cursor_->First(); }));
    }

    bool has_row() const { return has_row_; }
    const std::string& record() const { return record_; }
    const std::vector<std::string>& blobs() const { return blobs_; }
    void Next() {
        Read(OrDecline("the destination", [&] { return cursor_->Next(); }));
    }

  private:
    void Read(bool found) {
        has_row_ = found;
        if (!found) return;
        std::string previous = std::move(record_);
        OrDecline("the destination", [&] {
            record_ = cursor_->RecordBytes();
            blobs_ = RecordBlobs(*cursor_, info_);
            return 0;
        });
        if (primary_ != nullptr && started_ && primary_->Compare(previous, record_) >= 0)
            Decline("the destination's rows are out of key order");
        started_ = true;
    }

    const TableInfo& info_;
    const KeyComparer* primary_;
    std::unique_ptr<Cursor> cursor_;
    std::string record_;
    std::vector<std::string> blobs_;
    bool has_row_ = false;
    bool started_ = false;
};

// The merge of one key's source rows (a group) with the destination's row of
// that key, if any, as the row path would leave them. True when a row was
// written over another (the table's or an earlier one of the group).
// The strings of a group, kept from one to the next: none made per row.
struct GroupScratch {
    std::string key;
    std::string chosen;  // the entry the group leaves in the table, if any
};

bool MergeGroup(BulkWriter* writer, SortedSource* source, bool* more, DestinationRows* dest,
                bool found, MoveMode mode, const KeyComparer& primary, GroupScratch* scratch,
                MoveResult* result) {
    std::string& key = scratch->key;
    key.assign(source->record());
    std::string& chosen = scratch->chosen;
    chosen.clear();
    uint64_t rows = 0;
    do {
        ++rows;
        switch (mode) {
            case MoveMode::kAppend:
                if (found || rows > 1) {
                    result->refused.push_back(source->number());
                } else {
                    chosen = source->entry();
                }
                break;
            case MoveMode::kUpdate:
                if (!found) break;
                [[fallthrough]];
            case MoveMode::kAppendUpdate:
                // Each row writes over the one before; all of them count.
                if (!chosen.empty()) writer->NoteAutoIncrement(source->RecordOf(chosen));
                chosen = source->entry();
                ++result->moved;
                break;
            case MoveMode::kDelete:
                break;
        }
        *more = source->Next();
    } while (*more && primary.Compare(key, source->record()) == 0);
    if (mode == MoveMode::kAppend && !found) ++result->moved;
    if (mode == MoveMode::kDelete && found) ++result->moved;
    if (!chosen.empty()) {
        writer->AddRecord(source->RecordOf(chosen), source->BlobsOf(chosen));
    } else if (found && mode != MoveMode::kDelete) {
        writer->AddRecord(dest->record(), dest->blobs());
    }
    if (found) dest->Next();
    const bool updates = mode == MoveMode::kUpdate || mode == MoveMode::kAppendUpdate;
    return updates && (found || rows > 1);
}

// True when a row was written over another.
bool MergeKeyed(BulkWriter* writer, SortedSource* source, DestinationRows* dest, MoveMode mode,
                const KeyComparer& primary, MoveResult* result) {
    bool rewrote = false;
    GroupScratch scratch;
    bool more = source->Next();
    while (more || dest->has_row()) {
        const int order = !more              ? -1
                          : !dest->has_row() ? 1
                                             : primary.Compare(dest->record(), source->record());
        if (order < 0) {
            writer->AddRecord(dest->record(), dest->blobs());
            dest->Next();
            continue;
        }
        rewrote |=
            MergeGroup(writer, source, &more, dest, order == 0, mode, primary, &scratch, result);
    }
    return rewrote;
}

// A table without a key: its rows in block order, then the source's in the
// order they come (blank autoincrement values numbered as they come).
void AppendUnkeyed(BulkWriter* writer, const FamilyLayout& layout, DestinationRows* dest,
                   const RecordOrRowSource& rows, MoveResult* result) {
    for (; dest->has_row(); dest->Next()) writer->AddRecord(dest->record(), dest->blobs());
    Row row;
    std::string given;
    std::vector<std::string> blobs;
    while (OrDecline("the source", [&] { return rows(&row, &given); })) {
        blobs.clear();
        if (!given.empty()) {
            if (given.size() != layout.db.record_size) Decline("a source record of another length");
            writer->AddRecord(given, blobs);
            ++result->moved;
            continue;
        }
        int32_t next = writer->auto_increment();
        const std::string record =
            OrDecline("a source row", [&] { return EncodeRow(layout, row, &next, &blobs); });
        writer->AddRecord(record, blobs);
        ++result->moved;
    }
}

}  // namespace

MoveResult MergeRows(const std::string& directory, const std::string& name, MoveMode mode,
                     const RowSource& rows, const MoveOptions& options) {
    return MergeRecords(
        directory, name, mode,
        [&rows](Row* row, std::string* record) {
            record->clear();
            return rows(row);
        },
        options);
}

MoveResult MergeRecords(const std::string& directory, const std::string& name, MoveMode mode,
                        const RecordOrRowSource& rows, const MoveOptions& options) {
    sys::Env* env = sys::EnvOrInstalled(options.open.env);
    const TableLocation at = TableLocation::In(directory, name);
    const std::string& base = at.base;
    const std::string path = at.MainFile();
    // The table held against other processes from the first read of its
    // rows to the install of the new family.
    const ScopedPersistentLock held(directory, base);
    {
        // Another open of the table in this process would refuse the install
        // at the end, after all the work; the row path works beside it.
        try {
            const TableLock probe = LockManager::Instance().AcquireExclusive(directory, base);
        } catch (const EngineError& e) {
            if (e.code() != DBIERR_TABLEOPEN) throw;
            Decline("the table is open in this process");
        }
    }
    std::unique_ptr<Table> table = Table::Open(path, options.open);
    const TableDescription description = RewritableDescription(*table);
    const bool keyed = description.key_fields > 0;
    if (!keyed && mode != MoveMode::kAppend) {
        throw EngineError(DBIERR_NOTINDEXED,
                          {"Table: " + path, "this batch mode needs a keyed destination"});
    }
    FamilyBuild build;
    build.layout = LayoutFamily(description, base);
    build.options.env = env;
    build.options.replace = true;
    build.options.memory_budget = options.memory_budget / 2;
    build.keys_in_order = keyed;
    build.kept_files = KeptFiles(env, at, build.layout);
    const FamilyLayout layout = build.layout;
    const KeyComparer primary(DataKeyFields(layout.db), {}, &SortOrderOf(layout.db), false);

    MoveResult result;
    std::unique_ptr<SortedSource> source;
    if (keyed) {
        source =
            std::make_unique<SortedSource>(layout, mode, env, directory, options.memory_budget / 2);
        source->Read(rows);
        // Blocks that cannot hold the most rows the merge can give grow to ones that can.
        const bool adds = mode == MoveMode::kAppend || mode == MoveMode::kAppendUpdate;
        const uint64_t most = table->Info().record_count + (adds ? source->records() : 0);
        build.layout = LayoutFamily(description, base, most, BlockSizeRule::kAtLeast);
    }
    // The row path refuses a row whose values a unique index holds for
    // another row of the table as it stands then. Where rows only go in (or
    // out), that refuses nothing exactly when the merged table holds no value
    // twice, which the writer checks; a row written over another may have
    // been refused at that moment though the result holds each value once.
    const bool unique = std::any_of(description.indexes.begin(), description.indexes.end(),
                                    [](const IndexSpec& i) { return i.unique; });
    const auto fill = [&](BulkWriter* w) {
        {
            DestinationRows dest(*table, keyed ? &primary : nullptr);
            if (keyed) {
                if (MergeKeyed(w, source.get(), &dest, mode, primary, &result) && unique)
                    Decline("a unique index, and rows written over others");
            } else {
                AppendUnkeyed(w, layout, &dest, rows, &result);
            }
        }
        // Keys come in order here, so a key twice is known before the install.
        if (!w->key_violations().empty()) {
            throw EngineError(DBIERR_INVALIDPARAM,
                              {"Table: " + path, "the merge gave a key twice"});
        }
        // Closed before the install, which needs the table to itself.
        table.reset();
        if (source) result.sort_runs = source->runs();
        source.reset();
    };
    try {
        BuildFamily(directory, base, std::move(build), fill);
    } catch (const EngineError& e) {
        if (e.code() != DBIERR_KEYVIOL || !unique) throw;
        Decline("a unique index would hold a value twice");
    }
    std::sort(result.refused.begin(), result.refused.end());
    return result;
}

}  // namespace diduriza::px
