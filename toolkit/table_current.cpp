// Reading beside other users: a move of the cursor that finds the table
// changed by another user since the engine read it (px::TableChangedError)
// has the engine read the table again, puts the cursor back on the record it
// was on (found by its bytes; where that record is gone, on the same
// number) and moves again. First and Last start a new pass: they read the
// table again whenever it changed, also where the cursor holds every block.
// A second attempt holds the readers' lock from the new open to the move's
// end, so that no further change comes between: a reader waits at most for
// one change, however busy the writers are.
#include <algorithm>

#include "paradox/write/index_rebuild.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/table.h"

namespace px = diduriza::px;

namespace {

// Other users' changes may keep coming; each attempt waits for none of
// them, so a few are enough to get through between two.
constexpr int kAttempts = 8;

// Runs step; false when it met a change of the table, which the last
// attempt lets through as the engine's error.
template <class Step>
bool Attempt(int attempt, const Step& step) {
    return CallEngine([&] {
        try {
            step();
            return true;
        } catch (const px::TableChangedError&) {
            if (attempt == kAttempts) throw;
            return false;
        }
    });
}

}  // namespace

bool TTable::MoveReading(const std::function<bool()>& move, bool new_pass) {
    if (new_pass && CallEngine([&] { return table_->ChangedSinceOpen(); })) ReopenEngine();
    const bool had_record = cursor_->HasRecord();
    // Kept from move to move: no allocation per record.
    thread_local std::string bytes;
    if (had_record) bytes.assign(cursor_->RecordBytes());
    const uint32_t number = cursor_->RecordNumber();
    const bool bof = bof_, eof = eof_;
    bool moved = false;
    px::TableLock hold;
    for (int attempt = 1;; ++attempt) {
        if (Attempt(attempt, [&] { moved = move(); })) return moved;
        hold = HoldReaders();
        ReopenEngine();
        bof_ = bof;
        eof_ = eof;
        if (!had_record) continue;
        (void)Attempt(attempt, [&] {
            if (cursor_->SeekRecord(number) && cursor_->RecordBytes() == bytes) return;
            for (bool ok = cursor_->First(); ok; ok = cursor_->Next()) {
                if (cursor_->RecordBytes() == bytes) return;
            }
            if (!cursor_->SeekRecord(std::min(number, cursor_->RecordCount()))) (void)cursor_->First();
        });
    }
}

void TTable::ReadingAgain(const std::function<void()>& step) {
    px::TableLock hold;
    for (int attempt = 1;; ++attempt) {
        if (Attempt(attempt, step)) return;
        hold = HoldReaders();
        ReopenEngine();
    }
}

std::unique_ptr<px::Table> TTable::OpenSelected(const std::string& path) const {
    // A secondary index read after another user's commit would not agree
    // with the primary index the open read: both are read with no change
    // between.
    const px::TableLock hold = index_name_.empty() ? px::TableLock() : HoldReaders();
    return CallEngine([&] {
        std::unique_ptr<px::Table> opened = px::Table::Open(path, EngineOptions());
        if (!index_name_.empty()) px::SelectIndexUpToDate(*opened, index_name_);
        return opened;
    });
}

px::TableLock TTable::HoldReaders() const {
    std::string directory, name;
    SplitTablePath(&directory, &name);
    return CallEngine([&] { return px::LockManager::Instance().AcquireRead(directory, name); });
}

void TTable::OpenEngine(std::unique_ptr<px::Table>* table, std::unique_ptr<px::Cursor>* cursor,
                        bool* has_record) {
    const std::string path = TablePath();
    px::TableLock hold;
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1) hold = HoldReaders();
        *table = OpenSelected(path);
        *cursor = CallEngine([&] { return (*table)->OpenCursor(); });
        if (Attempt(attempt, [&] { *has_record = (*cursor)->First(); })) return;
    }
}
