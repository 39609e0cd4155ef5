#include "paradox/table.h"

#include <algorithm>

#include "paradox/cipher.h"
#include "paradox/codepage.h"
#include "paradox/family/change_recovery.h"
#include "paradox/format/val_format.h"
#include "paradox/index_tree.h"
#include "paradox/key_compare.h"
#include "paradox/problem.h"
#include "paradox/secondary_index.h"
#include "paradox/status_error.h"
#include "paradox/table_impl.h"
#include "paradox/val_file.h"
#include "system/env.h"
#include "system/path.h"

namespace diduriza::px {
namespace df = db_format;

namespace {

// False when the file is not there; any other failure of the look-up is an
// error, never taken for a missing file.
bool Exists(sys::Env* env, const std::string& path, std::string* actual) {
    // On success, actual receives the path that the look-up resolved, which callers then open or
    // report in place of the one they built.
    const sys::Status s = env->Resolve(path, actual);
    if (s.ok()) return true;
    if (s.code() == sys::StatusCode::kNotFound) return false;
    ThrowForStatus(s, DBIERR_READERR, path);
}

}  // namespace

Table::Impl::Impl(const std::string& db_path, const OpenOptions& options, Findings* findings,
                  HeaderCheck check) {
    env = sys::EnvOrInstalled(options.env);
    // A whole-table change a dead process left half done is settled first:
    // until then the name may reach no table, or the wrong files.
    const TableLocation given = TableLocation::FromPath(db_path);
    RecoverInterruptedChanges(env, given.directory, given.base, &LockManager::Instance());
    // The lock comes before the file is even looked for: another process
    // replacing the table under its exclusive lock moves the .DB aside for a
    // moment, and a reader must then be told the table is locked, never that
    // it does not exist.
    try {
        open_lock = LockManager::Instance().AcquireOpen(given.Directory(), given.base,
                                                        options.make_lock_file);
    } catch (const EngineError& e) {
        if (e.code() == DBIERR_FILELOCKED || e.code() == DBIERR_FILEBUSY) throw;
        // A missing directory or a bad name: the open says what is wrong.
        db = FamilyFile::Open(env, db_path, FileKind::kTable, DBIERR_NOSUCHTABLE);
        throw;
    }
    // The open reads the table's files with no writer writing.
    const TableLock reading = LockManager::Instance().AcquireRead(given.Directory(), given.base);
    db = FamilyFile::Open(env, db_path, FileKind::kTable, DBIERR_NOSUCHTABLE, check);
    location = TableLocation::FromPath(db->path());
    opened_head = ChangeMark(db->ReadRaw(0, df::kFixedPartEnd));
    Authorize(options);
    Findings local;
    Findings* sink = findings != nullptr ? findings : &local;
    bool counts_fit = true;
    if (check == HeaderCheck::kStructure) {
        try {
            CheckHeaderCounts(db->header(), db->size(), db->path());
        } catch (const EngineError& e) {
            sink->Add(e.code(), db->path(), e.context().size() > 1 ? e.context()[1] : ErrorText(e.code()));
            local.ThrowIfAny();
            counts_fit = false;
        }
    }
    // Set while a write is under way: a table left so by a crash or a failed
    // write may be half changed.
    if (db->header().modified1 != 0) {
        sink->Add(DBIERR_FILECORRUPT, db->path(),
                  "a write did not finish; the table needs a rebuild");
        local.ThrowIfAny();
    }
    // The walk keeps each block's first key for the primary index's check:
    // the open then reads the table once.
    size_t key_bytes = 0;
    if (db->header().file_type == df::kFileTypeKeyed) {
        for (const FieldDesc& f : DataKeyFields(db->header()))
            key_bytes += static_cast<size_t>(f.bytes);
    }
    if (counts_fit) chain = WalkChain(*db, sink, key_bytes);
    local.ThrowIfAny();

    const FileHeader& h = db->header();
    const int stored_cp = h.code_page;
    // A table that names no code page (0, old tables) is read as the DOS
    // default, in every form: values, the dump and the exports alike.
    decode.text_code_page =
        options.code_page.value_or(stored_cp == 0 ? df::kDefaultCodePage : stored_cp);
    decode.canonical_code_page = decode.text_code_page;
    Describe();

    OpenBlobFile(sink);
    local.ThrowIfAny();
    CheckValFile(sink);
    local.ThrowIfAny();
    if (counts_fit && !options.ignore_primary_index) CheckPrimaryIndex(sink);
    chain.DropFirstKeys();
    local.ThrowIfAny();
    for (IndexInfo& i : FindSecondaryIndexes(env, location, h)) {
        i.name = CodePageToUtf8(i.name, decode.text_code_page);
        for (std::string& f : i.field_names) f = CodePageToUtf8(f, decode.text_code_page);
        indexes.push_back(std::move(i));
    }
    // From now on the cursors read blocks beside other users: under the
    // readers' lock, and never blocks of a later version than the open's.
    read_gate = std::make_unique<ReadersGate>(this);
    db->SetReadGate(read_gate.get());
}

void Table::Impl::ReadersGate::Enter() {
    if (depth_++ > 0) return;
    try {
        held_ = LockManager::Instance().AcquireReadFor(table_->open_lock, table_->info.path);
        if (held_.held() &&
            ChangeMark(table_->db->ReadRaw(0, df::kFixedPartEnd)) != table_->opened_head) {
            throw TableChangedError(table_->info.path);
        }
    } catch (...) {
        depth_ = 0;
        held_.Release();
        throw;
    }
}

void Table::Impl::ReadersGate::Leave() noexcept {
    if (--depth_ == 0) held_.Release();
}

const IndexInfo* Table::Impl::FindIndex(const std::string& name) const {
    for (const IndexInfo& i : indexes) {
        // The primary index is passed over, so it cannot be selected by name. The pointer returned
        // is into indexes and holds only while that vector is unchanged.
        if (!i.primary && sys::EqualsIgnoreCase(i.name, name)) return &i;
    }
    return nullptr;
}

std::optional<uint8_t> Table::Impl::PrimaryStamp() const {
    // No stamp when the table is unkeyed or its primary index file is missing or would not open; a
    // secondary index is then loaded without the comparison of stamps.
    if (!px) return std::nullopt;
    return px->header().index_stamp;
}

void Table::Impl::Authorize(const OpenOptions& options) {
    const uint32_t key = db->header().Key();
    if (key == 0) return;
    for (const std::string& p : options.passwords) {
        if (PasswordChecksum(p) == key) {
            db->SetKey(key);
            return;
        }
    }
    // The code is the same either way (callers ask for a password on it);
    // the line says whether one was wrong.
    throw EngineError(DBIERR_NOTSUFFTABLERIGHTS,
                      {"Table: " + db->path(), options.passwords.empty()
                                                   ? "no password was given"
                                                   : "wrong password"});
}

void Table::Impl::OpenBlobFile(Findings* findings) {
    if (!info.has_blob_fields) return;
    try {
        blobs = BlobFile::Open(env, location.Member(MemberKind::kBlobs), db->key());
        decode.blobs = blobs;
    } catch (const EngineError& e) {
        // Errors from ThrowForStatus carry the file first and the system's message second, so the
        // second line is the reason. With fewer lines, the code's general text is used.
        findings->Add(e.code(), location.Member(MemberKind::kBlobs),
                      e.context().size() > 1 ? e.context()[1] : ErrorText(e.code()));
    }
}

void Table::Impl::CheckValFile(Findings* findings) {
    namespace vf = val_format;
    std::string path;
    if (!Exists(env, location.Member(MemberKind::kValidity), &path)) return;
    std::string bytes;
    const sys::Status s = sys::ReadFileToString(env, path, &bytes);
    // A file that cannot be read is not a damaged one.
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path, DBIERR_VALFILECORRUPT);
    if (const std::string why = ValStructureProblem(bytes); !why.empty()) {
        findings->Add(DBIERR_VALFILECORRUPT, path, why);
        return;
    }
    if (const std::string why = ValFieldsProblem(bytes, db->header()); !why.empty()) {
        findings->Add(DBIERR_VALFILEINVALID, path, why);
        return;
    }
    const auto version = static_cast<uint8_t>(bytes[vf::kVersion]);
    if (version < vf::kFirstStampedVersion) return;
    const auto stamp = static_cast<uint8_t>(bytes[vf::kStamp]);
    if (stamp != db->header().change_count2) {
        findings->Add(DBIERR_VALFILEINVALID, path,
                      "stamp " + std::to_string(stamp) + " differs from the table's " +
                          std::to_string(db->header().change_count2));
    }
}

void Table::Impl::CheckPrimaryIndex(Findings* findings) {
    if (!info.keyed) return;
    std::string path;
    if (!Exists(env, location.Member(MemberKind::kPrimaryIndex), &path)) return;  // rows in block order
    try {
        px = FamilyFile::Open(env, path, FileKind::kPrimaryIndex, DBIERR_INDEXCORRUPT);
    } catch (const EngineError& e) {
        findings->Add(e.code(), path,
                      e.context().size() > 1 ? e.context()[1] : ErrorText(e.code()));
        return;
    }
    // The index file takes the key from its own header, and must have it before the tree is read.
    px->SetKey(px->header().Key());
    const FileHeader& h = db->header();
    const collation::SortOrder& sort = SortOrderOf(h);
    KeyComparer key_order(DataKeyFields(h), {}, &sort, false);
    // Problems in the tree go to findings, but px stays open and the index is still listed below,
    // so OpenStructure can show it.
    primary_entries = CheckIndexTree(*px, *db, chain, key_order, findings).entries;

    IndexInfo primary;
    primary.primary = true;
    primary.maintained = true;
    primary.unique = true;
    primary.x_file = px->path();
    // The key is always the table's leading fields: a key_field_count of 2 gives fields 0 and 1,
    // both ascending.
    for (int i = 0; i < info.key_field_count; ++i) {
        primary.fields.push_back(i);
        primary.field_names.push_back(info.fields[static_cast<size_t>(i)].name);
        primary.descending_fields.push_back(false);
    }
    indexes.insert(indexes.begin(), std::move(primary));
}

void Table::Impl::Describe() {
    const FileHeader& h = db->header();
    info.path = db->path();
    info.stored_name = CodePageToUtf8(h.table_name, decode.text_code_page);
    info.version_byte = h.version;
    info.level = h.level;
    info.file_type = h.file_type;
    info.block_size = static_cast<int>(h.block_size);
    info.header_size = h.header_size;
    info.record_size = h.record_size;
    info.code_page = h.code_page;
    info.effective_code_page = decode.text_code_page;
    info.sort_order_name = h.sort_order_name;
    info.sort_order = h.sort_order;
    info.record_count = h.num_records;
    info.keyed = h.file_type == df::kFileTypeKeyed;
    info.key_field_count = h.key_fields;
    info.auto_increment = h.auto_increment;
    info.encrypted = h.Key() != 0;
    for (size_t i = 0; i < h.fields.size(); ++i) {
        const FieldDesc& f = h.fields[i];
        FieldInfo fi;
        // A header may hold fewer names than fields; the fields left over get an empty name.
        fi.name = i < h.field_names.size() ? CodePageToUtf8(h.field_names[i], decode.text_code_page)
                                           : std::string();
        fi.type = f.type;
        fi.size = f.size;
        fi.bytes = f.bytes;
        fi.letter = FieldTypeLetter(f.type);
        // For BCD fields the size byte holds the number of decimals.
        fi.decimals = f.type == FieldType::kBcd ? f.size : 0;
        info.has_blob_fields = info.has_blob_fields || IsBlobType(f.type);
        info.fields.push_back(std::move(fi));
    }
}

Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::~Table() = default;

std::unique_ptr<Table> Table::Open(const std::string& db_path, const OpenOptions& options) {
    try {
        return std::unique_ptr<Table>(new Table(std::make_unique<Impl>(db_path, options, nullptr)));
    } catch (EngineError& e) {
        e.AddContext("Table: " + db_path);
        throw;
    }
}

std::unique_ptr<Table> Table::OpenStructure(const std::string& db_path,
                                            const OpenOptions& options) {
    Findings damage;  // tolerated: only the structure is read
    try {
        auto impl = std::make_unique<Impl>(db_path, options, &damage, HeaderCheck::kStructure);
        impl->structure_only = true;
        return std::unique_ptr<Table>(new Table(std::move(impl)));
    } catch (EngineError& e) {
        e.AddContext("Table: " + db_path);
        throw;
    }
}

namespace {
void RefuseStructureOnly(const Table::Impl& t) {
    if (t.structure_only)
        throw EngineError(DBIERR_FILECORRUPT,
                          {"Table: " + t.location.MainFile(), "opened for its structure only"});
}
}  // namespace

bool Table::ChangedSinceOpen() const {
    return ChangeMark(impl_->db->ReadRaw(0, df::kFixedPartEnd)) != impl_->opened_head;
}

const TableInfo& Table::Info() const {
    return impl_->info;
}
const std::vector<IndexInfo>& Table::Indexes() const {
    return impl_->indexes;
}

int Table::FieldNumber(const std::string& name) const {
    const auto& fields = impl_->info.fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Case is ignored, the number counts from 0, and the first match wins.
        if (sys::EqualsIgnoreCase(fields[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

std::shared_ptr<const SecondaryOrder> Table::Impl::LoadOrder(const IndexInfo& index) {
    // An index checked once stays good while the table is open: switching
    // back to it, or searching through it, checks it no more.
    for (const auto& [name, loaded] : loaded_orders) {
        if (name == index.name) return loaded;
    }
    Findings findings;
    std::shared_ptr<const SecondaryOrder> loaded =
        LoadSecondaryOrder(env, index, *db, chain, PrimaryStamp(), &findings);
    try {
        findings.ThrowIfAny();
    } catch (EngineError& e) {
        e.AddContext("Index: " + index.name);
        e.AddContext("Table: " + info.path);
        throw;
    }
    loaded_orders.emplace_back(index.name, loaded);
    return loaded;
}

void Table::SelectIndex(const std::string& name) {
    RefuseStructureOnly(*impl_);
    if (name.empty()) {
        impl_->selected.clear();
        impl_->order.reset();
        return;
    }
    const IndexInfo* index = impl_->FindIndex(name);
    if (index == nullptr) {
        throw EngineError(DBIERR_NOSUCHINDEX, {"Table: " + impl_->info.path, "Index: " + name});
    }
    std::shared_ptr<const SecondaryOrder> order = impl_->LoadOrder(*index);
    impl_->selected = index->name;
    impl_->order = std::move(order);
}

const std::string& Table::SelectedIndex() const {
    return impl_->selected;
}

std::unique_ptr<Cursor> Table::OpenCursor() {
    RefuseStructureOnly(*impl_);
    // A null order means no secondary index is selected. The bare pointer does not keep the Impl
    // alive.
    return NewTableCursor(impl_.get(), impl_->order);
}

std::unique_ptr<Cursor> Table::OpenCursor(const std::string& index_name) {
    RefuseStructureOnly(*impl_);
    if (index_name.empty()) return NewTableCursor(impl_.get(), nullptr);
    const IndexInfo* index = impl_->FindIndex(index_name);
    if (index == nullptr) {
        throw EngineError(DBIERR_NOSUCHINDEX,
                          {"Table: " + impl_->info.path, "Index: " + index_name});
    }
    return NewTableCursor(impl_.get(), impl_->LoadOrder(*index), index);
}

}  // namespace diduriza::px
