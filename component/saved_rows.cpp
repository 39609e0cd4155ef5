#include "component/saved_rows.h"

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "component/table_location.h"
#include "paradox/family/change_recovery.h"
#include "paradox/lock/lock_manager.h"
#include "paradox/sha256.h"
#include "paradox/value.h"
#include "toolkit/field.h"
#include "system/env.h"
#include "system/path.h"
#include "system/win/find_file.h"
#include "toolkit/table.h"

namespace diduriza::component {

namespace {

// The base of the scratch copy a family's rows are read from when its
// indexes are what is damaged (the library keeps the damaged family whole).
const char kScratchBase[] = "FIX_CMP";

// Runs each_row with the open table on each of its rows in turn; false when
// the table cannot be opened or read through.
template <typename EachRow>
bool ForEachRowOf(const std::string& directory, const std::string& base, const EachRow& each_row) {
    TTable table(nullptr);
    table.SetDatabaseName(directory);
    table.SetTableName(base + ".DB");
    try {
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) each_row(table);
        table.Close();
        return true;
    } catch (const std::exception&) {
        // EDBEngineError of the table, or a blob the engine cannot read.
        return false;
    }
}

// The same, and when the family does not open, its data and blob files
// alone, copied under a scratch name: a damaged index says nothing of them.
template <typename EachRow>
bool ForEachRow(const std::string& directory, const std::string& base, const EachRow& each_row) {
    size_t rows = 0;
    const auto counted = [&](const TTable& table) {
        ++rows;
        each_row(table);
    };
    if (ForEachRowOf(directory, base, counted)) return true;
    if (rows > 0) return false;  // read part-way: its rows cannot all be told
    // A family of that name that is not this reading's is never overwritten.
    if (!FindTableFiles(directory, kScratchBase).empty()) return false;
    sys::Env* env = sys::InstalledEnv();
    bool copied = false;
    for (const std::string& name : FindTableFiles(directory, base)) {
        const std::string extension = FoundFileExtension(name);
        if (!sys::EqualsIgnoreCase(extension, "DB") && !sys::EqualsIgnoreCase(extension, "MB")) continue;
        copied = env->Copy(directory + name, directory + kScratchBase + "." + extension, true).ok() ||
                 copied;
    }
    const bool read = copied && ForEachRowOf(directory, kScratchBase, each_row);
    for (const std::string& name : FindTableFiles(directory, kScratchBase)) {
        (void)env->Delete(directory + name);
    }
    return read;
}

// Every field's value in one text, each kind and value told apart; then
// 128 bits of its SHA-256.
std::array<uint64_t, 2> Fingerprint(const TTable& table) {
    std::string text;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField& field = table.Fields(i);
        if (field.IsNull()) {
            text += "\x01";
        } else {
            const px::Value value = field.Value();
            text += static_cast<char>('A' + static_cast<int>(value.kind()));
            value.AppendCanonicalText(&text);
        }
        text += '\0';
    }
    const std::string hex = px::Sha256Hex(text);
    return {std::strtoull(hex.substr(0, 16).c_str(), nullptr, 16),
            std::strtoull(hex.substr(16, 16).c_str(), nullptr, 16)};
}

}  // namespace

void SettleInterruptedChanges(const std::string& directory, const std::string& table_base) {
    std::vector<std::string> tables = {table_base, "VERIFY", "REBUILD"};
    for (const char* work : kSavedRowsTables) tables.push_back(work);
    try {
        px::RecoverInterruptedChanges(sys::InstalledEnv(), directory, tables,
                                      &px::LockManager::Instance());
    } catch (const std::exception&) {
        // Kept for the next time; the table's own open reports what it meets.
    }
}

namespace {
const char kRebuildMarkExtension[] = ".RUN";
}  // namespace

void MarkRebuildUnderWay(const std::string& directory, const std::string& saved_base,
                         const std::string& table_base) {
    sys::Env* env = sys::InstalledEnv();
    std::unique_ptr<sys::File> file;
    const std::string path = directory + saved_base + kRebuildMarkExtension;
    // A mark that cannot be written costs only the finishing of a repair
    // cut short; the rows stay in FIX_BAK.DB all the same.
    if (!env->Open(path, sys::OpenMode::kCreate, &file).ok()) return;
    (void)file->WriteAt(0, table_base.data(), table_base.size());
    (void)file->Sync();
    (void)file->Close();
    (void)env->SyncDirectory(directory);
}

bool RebuildUnderWayFor(const std::string& directory, const std::string& saved_base,
                        const std::string& table_base) {
    sys::Env* env = sys::InstalledEnv();
    std::unique_ptr<sys::File> file;
    uint64_t size = 0;
    const std::string path = directory + saved_base + kRebuildMarkExtension;
    if (!env->Open(path, sys::OpenMode::kRead, &file).ok() || !file->Size(&size).ok() ||
        size > 4096) {
        return false;
    }
    std::string named(static_cast<size_t>(size), '\0');
    size_t got = 0;
    if (!file->ReadAt(0, named.data(), named.size(), &got).ok()) return false;
    named.resize(got);
    return sys::EqualsIgnoreCase(named, table_base);
}

void ClearRebuildMark(const std::string& directory, const std::string& saved_base) {
    (void)sys::InstalledEnv()->Delete(directory + saved_base + kRebuildMarkExtension);
}

std::vector<std::string> MarkedFamiliesOf(const std::string& directory, const std::string& saved_kind,
                                          const std::string& table_base) {
    using namespace diduriza::win;
    std::vector<std::string> marked;
    FindData entry;
    const HANDLE search = FindFirstFile(directory + saved_kind + "*" + kRebuildMarkExtension,
                                        FILE_ATTRIBUTE_ANY, &entry);
    if (search == INVALID_HANDLE_VALUE) return marked;
    do {
        const std::string name = entry.cFileName;
        const std::string base = name.substr(0, name.size() - (sizeof kRebuildMarkExtension - 1));
        const std::string number = base.substr(saved_kind.size());
        const bool numbered =
            number.find_first_not_of("0123456789") == std::string::npos;
        if (numbered && RebuildUnderWayFor(directory, base, table_base)) marked.push_back(base);
    } while (FindNextFile(search, &entry));
    FindClose(search);
    return marked;
}

namespace {

// What `count` tells of the open table of that base name; 0 when it is
// missing, -1 when it cannot be read (it may still hold the only copy of rows).
int64_t CountOf(const std::string& directory, const std::string& base,
                const std::function<int64_t(TTable&)>& count) {
    if (FindTableFiles(directory, base).empty()) return 0;
    TTable table(nullptr);
    table.SetDatabaseName(directory);
    table.SetTableName(base + ".DB");
    try {
        table.Open();
        const int64_t rows = count(table);
        table.Close();
        return rows;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

int64_t TableRows(const std::string& directory, const std::string& base) {
    return CountOf(directory, base, [](TTable& table) { return int64_t{table.RecordCount()}; });
}

int64_t RowsSetAside(const std::string& directory, const std::string& base) {
    const bool problems = sys::EqualsIgnoreCase(base.substr(0, 7), kSavedRowsTables[2]);
    return CountOf(directory, base, [problems](TTable& table) {
        const TField* block = problems ? table.FindField("Block") : nullptr;
        const TField* kept = problems ? table.FindField("Kept") : nullptr;
        if (block == nullptr || kept == nullptr) return int64_t{table.RecordCount()};
        int64_t rows = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            if (!block->IsNull() && !(!kept->IsNull() && kept->AsBoolean())) ++rows;
        }
        return rows;
    });
}

std::string FreeFamilyBase(const std::string& directory, const std::string& base) {
    for (int n = 1;; ++n) {
        std::string candidate = base + std::to_string(n);
        if (FindTableFiles(directory, candidate).empty()) return candidate;
    }
}

bool RowFingerprints::AddTable(const std::string& directory, const std::string& base) {
    return ForEachRow(directory, base,
                      [this](const TTable& table) { rows_.insert(Fingerprint(table)); });
}

int64_t RowFingerprints::Missing(const std::string& directory, const std::string& base) const {
    int64_t missing = 0;
    const bool read = ForEachRow(directory, base, [&](const TTable& table) {
        if (rows_.count(Fingerprint(table)) == 0) ++missing;
    });
    return read ? missing : -1;
}

}  // namespace diduriza::component
