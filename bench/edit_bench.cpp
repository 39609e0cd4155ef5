// Record edits through the table editor on tables of 100k and 1M rows
// (8 fields, 60-byte rows, a primary key, a secondary index and a composite
// one): the time to open the editor, and random inserts, updates and deletes,
// each committed on its own, with a sync per change and without (an Env whose
// syncs do nothing), and the same changes in transactions of 1,000 (synced
// at Commit), Commit included. Prints milliseconds per operation.
//
//   edit_bench [rows...] [--ops N]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "paradox/edit/table_editor.h"
#include "paradox/edit/transaction.h"
#include "paradox/write/table_writer.h"
#include "system/env.h"

namespace px = diduriza::px;
namespace sys = diduriza::sys;
namespace fs = std::filesystem;

namespace {

px::TableDescription Description() {
    px::TableDescription d;
    // The widths make the record: 4 + 20 + 8 + 4 + 15 + 2 + 4 + 3 = 60 bytes. Row() lists its
    // values in this same order, so a field added or moved here has to change there too.
    d.fields = {{"Id", px::FieldType::kLong},        {"Name", px::FieldType::kAlpha, 20},
                {"Amount", px::FieldType::kMoney},   {"Born", px::FieldType::kDate},
                {"City", px::FieldType::kAlpha, 15}, {"Qty", px::FieldType::kShort},
                {"Ref", px::FieldType::kLong},       {"Note", px::FieldType::kAlpha, 3}};
    d.key_fields = 1;
    d.block_size = 4096;
    d.indexes = {{"", {"City"}}, {"NameCity", {"Name", "City"}}};
    return d;
}

// Only id feeds the key, the amount, the date and Qty; salt alters the name, the city and Ref.
// Row(10, 0) is in "City 10" and Row(10, 1) in "City 11", so rewriting a row with a new salt
// normally moves it in both secondary indexes. The modulo on Qty keeps it within a short for large
// ids.
std::vector<px::Value> Row(int id, int salt) {
    return {px::Value::Integer(px::FieldType::kLong, id),
            px::Value::Text("Name " + std::to_string((id * 7919 + salt) % 100003), "", 0),
            px::Value::Double(px::FieldType::kMoney, id * 0.25),
            px::Value::Date(700000 + id % 5000),
            px::Value::Text("City " + std::to_string((id + salt) % 997), "", 0),
            px::Value::Integer(px::FieldType::kShort, id % 1000),
            px::Value::Integer(px::FieldType::kLong, salt),
            px::Value::Text("n", "", 0)};
}

// Even keys 0, 2, 4, ...: an insert takes an odd one.
px::RowSource Rows(int count) {
    // The counter is on the heap so that copies of the lambda go on from one position rather than
    // each starting at 0.
    auto next = std::make_shared<int>(0);
    return [next, count](std::vector<px::Value>* row) {
        if (*next == count) return false;
        const int i = (*next)++;
        *row = Row(2 * static_cast<int>((static_cast<long long>(i) * 7919) % count), 0);
        return true;
    };
}

// Passes each call to the file it owns, except Sync, which returns a default Status without
// reaching it.
class NoSyncFile : public sys::File {
  public:
    explicit NoSyncFile(std::unique_ptr<sys::File> f) : f_(std::move(f)) {}
    sys::Status ReadAt(uint64_t o, void* b, size_t n, size_t* got) override {
        return f_->ReadAt(o, b, n, got);
    }
    sys::Status WriteAt(uint64_t o, const void* d, size_t n) override {
        return f_->WriteAt(o, d, n);
    }
    sys::Status Size(uint64_t* s) override { return f_->Size(s); }
    sys::Status Truncate(uint64_t s) override { return f_->Truncate(s); }
    sys::Status Sync() override { return sys::Status(); }
    sys::Status Close() override { return f_->Close(); }
    sys::Status Lock(uint64_t o, uint64_t l, bool e) override { return f_->Lock(o, l, e); }
    sys::Status Unlock(uint64_t o, uint64_t l) override { return f_->Unlock(o, l); }

  private:
    std::unique_ptr<sys::File> f_;
};

class NoSyncEnv : public sys::EnvWrapper {
  public:
    using EnvWrapper::EnvWrapper;
    sys::Status Open(const std::string& path, sys::OpenMode mode,
                     std::unique_ptr<sys::File>* file) override {
        const sys::Status s = target()->Open(path, mode, file);
        // Wraps only a file that did open; after a failure *file stays as the target left it.
        if (s.ok()) *file = std::make_unique<NoSyncFile>(std::move(*file));
        return s;
    }
    sys::Status SyncDirectory(const std::string&) override { return sys::Status(); }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ops random changes, a third each: insert (an odd key), update (another
// non-key value), delete.
double Edit(px::TableEditor* editor, int rows, int ops, unsigned seed) {
    // A fixed seed repeats the same choices from run to run.
    std::mt19937 random(seed);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ops; ++i) {
        // Picks one of the even keys 0 to 2 * (rows - 1), so rows must not be 0.
        const int id = 2 * static_cast<int>(random() % static_cast<unsigned>(rows));
        switch (i % 3) {
            case 0:
                // Keys can be drawn twice, or be gone after a delete, so each change looks first
                // and is skipped if it can't apply. The lookups and the skipped turns count in the
                // average.
                if (!editor->Find({px::Value::Integer(px::FieldType::kLong, id + 1)}))
                    editor->Insert(Row(id + 1, i));
                break;
            case 1:
                if (auto at = editor->Find({px::Value::Integer(px::FieldType::kLong, id)}))
                    editor->Update(*at, Row(id, i));
                break;
            default:
                if (auto at = editor->Find({px::Value::Integer(px::FieldType::kLong, id)}))
                    editor->Delete(*at);
                break;
        }
    }
    return Seconds(start) * 1000.0 / ops;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    int ops = 3000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ops" && i + 1 < argc) {
            ops = std::atoi(argv[++i]);
        } else {
            sizes.push_back(std::atoi(a.c_str()));
        }
    }
    if (sizes.empty()) sizes = {100000, 1000000};
    std::string pattern = (fs::temp_directory_path() / "ddz-edit-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs the string's writable buffer.
    const fs::path dir = mkdtemp(pattern.data());
    NoSyncEnv no_sync(sys::Env::Default());
    std::printf("%10s %10s %14s %14s %14s\n", "rows", "open s", "ms/op no sync", "ms/op sync",
                "ms/op txn 1000");
    for (int rows : sizes) {
        px::CreateOptions create;
        // Each size reuses the name EDIT in the one folder.
        create.replace = true;
        px::WriteTable(dir.string(), "EDIT", Description(), Rows(rows), create);
        const std::string path = (dir / "EDIT.DB").string();
        px::OpenOptions options;
        options.env = &no_sync;
        auto start = std::chrono::steady_clock::now();
        auto editor = px::TableEditor::Open(path, options);
        const double open = Seconds(start);
        const double fast = Edit(editor.get(), rows, ops, 1);
        // Closed before the next Open: assigning directly would open the second editor while the
        // first still held the table. The three passes share one table, each starting from what
        // the last one left.
        editor.reset();
        editor = px::TableEditor::Open(path);
        // Synced changes get a tenth of the operations, but at least 30: 3000 becomes 300, and 100
        // becomes 30.
        const double synced = Edit(editor.get(), rows, std::max(ops / 10, 30), 2);
        editor.reset();
        double in_transaction = 0;
        {
            constexpr int kChanges = 1000;
            px::Transaction transaction(sys::Env::Default(), dir.string());
            px::OpenOptions joined;
            joined.transaction = &transaction;
            editor = px::TableEditor::Open(path, joined);
            // Restarted after Open, so that only the changes and the Commit are timed. Edit's own
            // result is dropped because it stops before the Commit.
            start = std::chrono::steady_clock::now();
            (void)Edit(editor.get(), rows, kChanges, 3);
            transaction.Commit();
            in_transaction = Seconds(start) * 1000.0 / kChanges;
            // The editor is declared outside this block and would outlive the transaction it
            // joined, so it goes first.
            editor.reset();
        }
        std::printf("%10d %10.3f %14.4f %14.4f %14.4f\n", rows, open, fast, synced, in_transaction);
        std::fflush(stdout);
    }
    std::error_code ignored;
    // The error_code overload reports a failure there instead of throwing, so a failed cleanup
    // doesn't spoil a finished run.
    fs::remove_all(dir, ignored);
    return 0;
}
