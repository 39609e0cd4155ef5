#include "paradox/family/record_sorter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "paradox/bytes.h"
#include "paradox/errors.h"
#include "paradox/status_error.h"
#include "system/env.h"

namespace diduriza::px {

namespace {

constexpr size_t kLengthBytes = 4;
constexpr size_t kWriteChunk = 1 << 20;
constexpr size_t kMostReserved = size_t{64} << 20;

// Bytes read as a big-endian number compare as the bytes do.
uint64_t ToBigEndian(uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
    return w;
}

size_t EntrySize(std::string_view bytes, size_t record_size) {
    return kLengthBytes + GetU32LE(bytes, 0) + record_size;
}

}  // namespace

// A sorted run on disk, read back through a buffer of whole entries.
struct RecordSorter::Run {
    std::string path;
    std::unique_ptr<sys::File> file;
    uint64_t size = 0;
    uint64_t read = 0;  // bytes of the file consumed into the buffer
    std::string buffer;
    size_t pos = 0;
    size_t buffer_bytes = 0;

    Entry current;  // the entry at pos, once Ready (unless the run is done)

    bool AtEnd() const { return pos >= buffer.size() && read >= size; }

    // Keeps the unread tail and reads on, at least `need` bytes in all.
    void Fill(size_t need) {
        buffer.erase(0, pos);
        pos = 0;
        const size_t want = std::max(buffer_bytes, need);
        const size_t n = static_cast<size_t>(
            std::min<uint64_t>(want - std::min(want, buffer.size()), size - read));
        const size_t old = buffer.size();
        buffer.resize(old + n);
        size_t got = 0;
        const sys::Status s = file->ReadAt(read, buffer.data() + old, n, &got);
        if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path);
        if (got != n)
            throw EngineError(DBIERR_READERR, {"File: " + path, "a sort run ended early"});
        read += n;
    }

    // Makes the entry at pos whole in the buffer (unless the run is done).
    void Ready(size_t record_size) {
        for (;;) {
            const size_t left = buffer.size() - pos;
            const size_t need = left < kLengthBytes
                                    ? kLengthBytes + record_size
                                    : EntrySize(std::string_view(buffer).substr(pos), record_size);
            if (left == 0 && read >= size) return;
            if (left >= need) {
                current = EntryAt(std::string_view(buffer).substr(pos), record_size);
                return;
            }
            if (read >= size) {
                throw EngineError(DBIERR_READERR,
                                  {"File: " + path, "a sort run ends inside an entry"});
            }
            Fill(need);
        }
    }

    // The current entry's record, and on to the next entry.
    void Take(std::string* record, size_t record_size) {
        record->assign(current.record(record_size));
        pos += EntrySize(std::string_view(buffer).substr(pos), record_size);
        Ready(record_size);
    }
};

RecordSorter::RecordSorter(sys::Env* env, std::string directory, size_t record_size,
                           RecordOrder order, size_t memory_budget, TempSeal seal)
    : RecordSorter(env, std::move(directory), record_size, std::move(order), RecordKeyWriter(),
                   memory_budget, seal) {}

RecordSorter::RecordSorter(sys::Env* env, std::string directory, size_t record_size,
                           RecordKeyMaker key, size_t memory_budget, TempSeal seal)
    : RecordSorter(env, std::move(directory), record_size, RecordOrder(),
                   RecordKeyWriter([key = std::move(key)](std::string_view record,
                                                          std::string* out) { *out = key(record); }),
                   memory_budget, seal) {}

RecordSorter::RecordSorter(sys::Env* env, std::string directory, size_t record_size,
                           RecordKeyWriter key, size_t memory_budget, TempSeal seal)
    : RecordSorter(env, std::move(directory), record_size, RecordOrder(), std::move(key),
                   memory_budget, seal) {}

RecordSorter::RecordSorter(sys::Env* env, std::string directory, size_t record_size,
                           PrefixedOrder order, size_t memory_budget, TempSeal seal)
    : RecordSorter(env, std::move(directory), record_size, std::move(order.order),
                   std::move(order.prefix), memory_budget, seal) {
    prefixed_ = true;
}

RecordSorter::RecordSorter(sys::Env* env, std::string directory, size_t record_size,
                           RecordOrder order, RecordKeyWriter key, size_t memory_budget,
                           TempSeal seal)
    : env_(env),
      directory_(std::move(directory)),
      record_size_(record_size),
      order_(std::move(order)),
      key_(std::move(key)),
      budget_(std::max(memory_budget, record_size * 2)),
      seal_(seal) {}

RecordSorter::~RecordSorter() {
    for (const auto& run : runs_) {
        if (run->file) (void)run->file->Close();
        (void)env_->Delete(run->path);
    }
}

RecordSorter::Entry RecordSorter::EntryAt(std::string_view bytes, size_t /*record_size*/) {
    // Within entries this sorter wrote itself, so no bounds to check again.
    static_assert(kLengthField == kLengthBytes);
    Entry e;
    e.at = bytes.data();
    e.key_size = GetU32LE(bytes, 0);
    const char* key = bytes.data() + kLengthBytes;
    char first[sizeof e.word] = {};
    std::memcpy(first, key, std::min<size_t>(e.key_size, sizeof e.word));
    for (size_t i = 0; i < kWords; ++i) {
        uint64_t w = 0;
        std::memcpy(&w, first + 8 * i, sizeof w);
        e.word[i] = ToBigEndian(w);
    }
    return e;
}

namespace {

int Order(uint64_t a, uint64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int RecordSorter::Compare(const Entry& a, const Entry& b) const {
    if (!key_) return order_(a.record(record_size_), b.record(record_size_));
    if (a.word[0] != b.word[0]) return Order(a.word[0], b.word[0]);
    if (prefixed_) {
        // Word 1 names the lead: only records of the same lead compare by
        // the start of the key of what follows it.
        if (a.word[1] == b.word[1]) {
            for (size_t i = 2; i < kWords; ++i) {
                if (a.word[i] != b.word[i]) return Order(a.word[i], b.word[i]);
            }
        }
        return order_(a.record(record_size_), b.record(record_size_));
    }
    for (size_t i = 1; i < kWords; ++i) {
        if (a.word[i] != b.word[i]) return Order(a.word[i], b.word[i]);
    }
    // Whole keys: past their inline words, then the shorter (a start of the other) first.
    const size_t common = std::min(a.key_size, b.key_size);
    if (common > sizeof a.word) {
        const int c = std::memcmp(a.key().data() + sizeof a.word, b.key().data() + sizeof b.word,
                                  common - sizeof a.word);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return Order(a.key_size, b.key_size);
}

void RecordSorter::NoteOrder(size_t at) {
    const std::string_view all(buffer_);
    Entry before;
    if (offsets_.size() >= 2 && buffer_in_order_) {
        before = EntryAt(all.substr(offsets_[offsets_.size() - 2]), record_size_);
    } else if (offsets_.size() == 1 && in_order_ && !last_spilled_.empty()) {
        before = EntryAt(last_spilled_, record_size_);
    } else {
        return;
    }
    if (Compare(before, EntryAt(all.substr(at), record_size_)) <= 0) return;
    in_order_ = false;
    if (offsets_.size() >= 2) buffer_in_order_ = false;
}

void RecordSorter::Add(std::string_view record) {
    key_buffer_.clear();
    if (key_) key_(record, &key_buffer_);
    const std::string& key = key_buffer_;
    const size_t entry = kLengthBytes + key.size() + record_size_;
    // The entries, their offsets and the views of the sort (two sets while
    // the radix pass moves them) share the budget.
    if (!buffer_.empty() &&
        buffer_.size() + entry + (offsets_.size() + 1) * (sizeof(size_t) + 2 * sizeof(Entry)) >
            budget_) {
        Spill();
    }
    // Room for a whole run at once: no copy as the buffer grows (pages
    // are only taken as they fill).
    if (buffer_.capacity() == 0) buffer_.reserve(std::min(budget_, kMostReserved));
    offsets_.push_back(buffer_.size());
    const auto size = static_cast<uint32_t>(key.size());
    const char length[kLengthBytes] = {static_cast<char>(size), static_cast<char>(size >> 8),
                                       static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
    buffer_.append(length, kLengthBytes);
    buffer_ += key;
    buffer_.append(record.substr(0, record_size_));
    ++added_;
    if (in_order_ || buffer_in_order_) NoteOrder(offsets_.back());
}

void RecordSorter::SortBuffer() {
    // The views are taken once the buffer no longer grows.
    const std::string_view all(buffer_);
    sorted_.clear();
    sorted_.reserve(offsets_.size());
    for (size_t at : offsets_) sorted_.push_back(EntryAt(all.substr(at), record_size_));
    std::vector<size_t>().swap(offsets_);
    if (buffer_in_order_) return;
    const auto less = [this](const Entry& a, const Entry& b) { return Compare(a, b) < 0; };
    if (!key_) {
        std::stable_sort(sorted_.begin(), sorted_.end(), less);
        return;
    }
    // Keys: by their heads first, a stable radix sort that never reaches
    // into the buffer; then each run of equal heads by its whole keys, most
    // often already in order (equal keys) or a few entries close together.
    SortByHead(&sorted_);
    for (auto run = sorted_.begin(); run != sorted_.end();) {
        auto end = run + 1;
        while (end != sorted_.end() && end->word[0] == run->word[0]) ++end;
        if (end - run > 1 && !std::is_sorted(run, end, less)) std::stable_sort(run, end, less);
        run = end;
    }
}

void RecordSorter::SortByHead(std::vector<Entry>* entries) {
    constexpr size_t kBytes = sizeof(uint64_t);
    const size_t n = entries->size();
    std::vector<std::array<size_t, 256>> counts(kBytes);
    for (auto& c : counts) c.fill(0);
    for (const Entry& e : *entries) {
        for (size_t b = 0; b < kBytes; ++b) ++counts[b][(e.word[0] >> (8 * b)) & 0xFF];
    }
    std::vector<Entry> moved(n);
    for (size_t b = 0; b < kBytes; ++b) {
        std::array<size_t, 256>& c = counts[b];
        if (std::find(c.begin(), c.end(), n) != c.end()) continue;  // one value: nothing moves
        size_t at = 0;
        for (size_t& count : c) {
            const size_t here = count;
            count = at;
            at += here;
        }
        for (const Entry& e : *entries) moved[c[(e.word[0] >> (8 * b)) & 0xFF]++] = e;
        entries->swap(moved);
    }
}

void RecordSorter::Spill() {
    SortBuffer();
    auto run = std::make_unique<Run>();
    run->path = TemporaryFileName(env_, directory_);
    run->file = CreateTemporaryFile(env_, run->path, seal_);
    Run& r = *run;
    runs_.push_back(std::move(run));
    std::string out;
    uint64_t offset = 0;
    auto flush = [&] {
        const sys::Status s = r.file->WriteAt(offset, out.data(), out.size());
        if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, r.path);
        offset += out.size();
        out.clear();
    };
    for (const Entry& e : sorted_) {
        out.append(e.at, kLengthBytes + e.key().size() + record_size_);
        if (out.size() >= kWriteChunk) flush();
    }
    if (!out.empty()) flush();
    r.size = offset;
    if (in_order_ && !sorted_.empty()) {
        const Entry& e = sorted_.back();
        last_spilled_.assign(e.at, kLengthBytes + e.key().size() + record_size_);
    } else {
        std::string().swap(last_spilled_);
    }
    buffer_.clear();
    sorted_.clear();
    buffer_in_order_ = true;
}

void RecordSorter::StartMerge() {
    merging_ = true;
    if (runs_.empty()) {
        SortBuffer();
        return;
    }
    if (!buffer_.empty()) Spill();
    std::string().swap(buffer_);
    std::vector<Entry>().swap(sorted_);
    std::string().swap(last_spilled_);
    if (in_order_) {
        // The runs follow each other: read one at a time.
        for (const auto& run : runs_) run->buffer_bytes = std::min(budget_, kWriteChunk);
        runs_.front()->Ready(record_size_);
        return;
    }
    // Each run reads through an equal share of the budget.
    const size_t share = std::max(budget_ / runs_.size(), record_size_ + kLengthBytes);
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& r = *runs_[i];
        r.buffer_bytes = share;
        r.Ready(record_size_);
        if (!r.AtEnd()) heap_.push_back(i);
    }
    std::make_heap(heap_.begin(), heap_.end(),
                   [this](size_t a, size_t b) { return RunAfter(a, b); });
}

bool RecordSorter::RunAfter(size_t a, size_t b) const {
    const Run& x = *runs_[a];
    const Run& y = *runs_[b];
    const int c = Compare(x.current, y.current);
    return c != 0 ? c > 0 : a > b;  // earlier runs first among equals: the order of arrival
}

void RecordSorter::SiftDownTop() {
    const size_t n = heap_.size();
    for (size_t i = 0;;) {
        const size_t left = 2 * i + 1;
        if (left >= n) return;
        size_t child = left;
        if (left + 1 < n && RunAfter(heap_[left], heap_[left + 1])) child = left + 1;
        if (!RunAfter(heap_[i], heap_[child])) return;
        std::swap(heap_[i], heap_[child]);
        i = child;
    }
}

bool RecordSorter::Next(std::string* record) {
    if (!merging_) StartMerge();
    if (runs_.empty()) {
        if (next_in_memory_ >= sorted_.size()) return false;
        record->assign(sorted_[next_in_memory_++].record(record_size_));
        return true;
    }
    if (in_order_) {
        while (next_run_ < runs_.size() && runs_[next_run_]->AtEnd()) {
            std::string().swap(runs_[next_run_]->buffer);  // read: its memory goes back
            if (++next_run_ < runs_.size()) runs_[next_run_]->Ready(record_size_);
        }
        if (next_run_ == runs_.size()) return false;
        runs_[next_run_]->Take(record, record_size_);
        return true;
    }
    if (heap_.empty()) return false;
    // The top run gives its entry and moves on; it then sinks to its place.
    Run& r = *runs_[heap_.front()];
    r.Take(record, record_size_);
    if (r.AtEnd()) {
        std::string().swap(r.buffer);
        std::pop_heap(heap_.begin(), heap_.end(),
                      [this](size_t a, size_t b) { return RunAfter(a, b); });
        heap_.pop_back();
    } else {
        SiftDownTop();
    }
    return true;
}

}  // namespace diduriza::px
