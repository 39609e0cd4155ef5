/*
 * Sorts records of one fixed size within a memory budget. Add gathers them in a buffer, which is
 * written out as a sorted run file when it would outgrow the budget; the first Next ends the
 * gathering and either sorts the buffer in place, if no run was written, or merges the runs
 * through a heap of run numbers. Records that compare equal come out in the order they were added.
 * All Add calls must come before the first Next, since later records would not join the output.
 * The run files stay until the sorter is destroyed.
 */
#include "paradox/write/record_sorter.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <numeric>

#include "paradox/errors.h"
#include "paradox/lock/status_error.h"
#include "platform/system/env.h"
#include "platform/system/path.h"

namespace diduriza::px {

namespace {

constexpr size_t kMinReadBuffer = 64 * 1024;

// The process id keeps processes apart and the counter the runs within one; the loop steps over a
// file already there, say ~DDZ1234_0.TMP.
std::string RunFileName(sys::Env* env, const std::string& directory) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        const std::string path =
            sys::JoinPath(directory, "~DDZ" + std::to_string(::getpid()) + "_" +
                                         std::to_string(counter++) + ".TMP");
        if (!env->Exists(path)) return path;
    }
}

}  // namespace

// A sorted run on disk, read back through a buffer.
struct RecordSorter::Run {
    std::string path;
    std::unique_ptr<sys::File> file;
    uint64_t size = 0;
    uint64_t read = 0;  // bytes of the file consumed into the buffer
    std::string buffer;
    size_t pos = 0;
    size_t buffer_bytes = 0;

    // Valid while AtEnd is false. The buffer size is a multiple of the record size, so no record
    // is split between two fills.
    std::string_view Current(size_t n) const { return std::string_view(buffer).substr(pos, n); }
    bool AtEnd() const { return pos >= buffer.size() && read >= size; }

    // Replaces the whole buffer, so it may run only once that is used up.
    void Fill() {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer_bytes, size - read));
        buffer.resize(n);
        size_t got = 0;
        const sys::Status s = file->ReadAt(read, buffer.data(), n, &got);
        if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path);
        if (got != n)
            throw EngineError(DBIERR_READERR, {"File: " + path, "a sort run ended early"});
        read += n;
        pos = 0;
    }

    // Refills at once, so that Current is ready for the next comparison; views taken earlier are
    // then invalid.
    void Advance(size_t n) {
        pos += n;
        if (pos >= buffer.size() && read < size) Fill();
    }
};

// record_size must not be zero, since Add divides by it.
RecordSorter::RecordSorter(sys::Env* env, std::string directory, size_t record_size,
                           RecordOrder order, size_t memory_budget)
    : env_(env),
      directory_(std::move(directory)),
      record_size_(record_size),
      order_(std::move(order)),
      budget_(std::max(memory_budget, record_size * 2)) {}

RecordSorter::~RecordSorter() {
    for (const auto& run : runs_) {
        if (run->file) (void)run->file->Close();
        (void)env_->Delete(run->path);
    }
}

// A record needs at least record_size_ bytes, or those after it would start at the wrong place;
// extra bytes are cut. With records of 100 bytes and a budget of 1000, nine fit: the tenth would
// need 1000 + 10 * 4 = 1040. An empty buffer takes a record whatever the budget.
void RecordSorter::Add(std::string_view record) {
    // The buffer and its index of record numbers share the budget.
    if (buffer_.size() + record_size_ + (buffer_.size() / record_size_ + 1) * sizeof(uint32_t) >
            budget_ &&
        !buffer_.empty()) {
        Spill();
    }
    buffer_.append(record.substr(0, record_size_));
    ++added_;
}

// Sorts record numbers instead of moving the records.
void RecordSorter::SortBuffer() {
    sorted_.resize(buffer_.size() / record_size_);
    std::iota(sorted_.begin(), sorted_.end(), 0u);
    const std::string_view all(buffer_);
    std::stable_sort(sorted_.begin(), sorted_.end(), [&](uint32_t a, uint32_t b) {
        return order_(all.substr(a * record_size_, record_size_),
                      all.substr(b * record_size_, record_size_)) < 0;
    });
}

void RecordSorter::Spill() {
    SortBuffer();
    auto run = std::make_unique<Run>();
    run->path = RunFileName(env_, directory_);
    sys::Status s = env_->Open(run->path, sys::OpenMode::kCreateNew, &run->file);
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, run->path);
    Run& r = *run;
    // Registered before the first write, so that the destructor deletes the file even if a write
    // throws. The position in runs_ is also the order of arrival, which RunAfter uses to settle
    // ties.
    runs_.push_back(std::move(run));
    std::string out;
    out.reserve(std::min(buffer_.size(), kMinReadBuffer * 16));
    uint64_t offset = 0;
    for (uint32_t n : sorted_) {
        out.append(buffer_, n * record_size_, record_size_);
        if (out.size() >= kMinReadBuffer * 16) {
            s = r.file->WriteAt(offset, out.data(), out.size());
            if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, r.path);
            offset += out.size();
            out.clear();
        }
    }
    if (!out.empty()) {
        s = r.file->WriteAt(offset, out.data(), out.size());
        if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, r.path);
        offset += out.size();
    }
    r.size = offset;
    buffer_.clear();
    sorted_.clear();
}

void RecordSorter::StartMerge() {
    merging_ = true;
    if (runs_.empty()) {
        SortBuffer();
        return;
    }
    if (!buffer_.empty()) Spill();
    // clear would keep the capacity; the swap frees the memory before the run buffers are
    // allocated.
    std::string().swap(buffer_);
    // Each run reads through an equal share of the budget, in whole records.
    const size_t share = std::max(budget_ / runs_.size() / record_size_, size_t{1}) * record_size_;
    // A budget of 1000 over 3 runs of 100-byte records gives each run a buffer of 300 bytes.
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& r = *runs_[i];
        r.buffer_bytes = std::max(share, record_size_);
        r.Fill();
        heap_.push_back(i);
    }
    std::make_heap(heap_.begin(), heap_.end(),
                   [this](size_t a, size_t b) { return RunAfter(a, b); });
}

// Says whether run a comes later than run b. The standard heap keeps its greatest element on top,
// so this reversed order puts the run with the smallest record there.
bool RecordSorter::RunAfter(size_t a, size_t b) const {
    const int c = order_(runs_[a]->Current(record_size_), runs_[b]->Current(record_size_));
    return c != 0 ? c > 0 : a > b;  // earlier runs first among equals: the order of arrival
}

bool RecordSorter::Next(std::string* record) {
    if (!merging_) StartMerge();
    if (runs_.empty()) {
        if (next_in_memory_ >= sorted_.size()) return false;
        record->assign(buffer_, sorted_[next_in_memory_++] * record_size_, record_size_);
        return true;
    }
    if (heap_.empty()) return false;
    auto greater = [this](size_t a, size_t b) { return RunAfter(a, b); };
    // The run leaves the heap before it advances, because the comparison reads its current record.
    // The other runs are untouched, so the heap stays valid until this one is pushed back.
    std::pop_heap(heap_.begin(), heap_.end(), greater);
    const size_t i = heap_.back();
    Run& r = *runs_[i];
    record->assign(r.Current(record_size_));
    r.Advance(record_size_);
    if (r.AtEnd()) {
        heap_.pop_back();
    } else {
        std::push_heap(heap_.begin(), heap_.end(), greater);
    }
    return true;
}

}  // namespace diduriza::px
