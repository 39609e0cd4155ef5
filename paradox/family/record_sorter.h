// An external merge sort of fixed-size records under a memory budget: records
// gather in memory until the budget is spent, then go sorted to a run file
// beside the table (temporary_file.h; sealed for a protected table); the
// runs are merged at the end. Equal records keep the order they came in, so
// the first of a set of equal keys is the one that was added first.
//
// An order that is costly to evaluate (Alpha keys under a dictionary sort
// order) can be given as a key maker instead: each record's key is made once,
// and keys compare as bytes. Where whole keys are long, their first bytes
// can be given with the order instead (PrefixedOrder): the prefixes decide
// most comparisons, the order the rest, and no long key is stored, copied or
// spilled.
//
// Records that come in order already (each not below the one before) are
// neither sorted nor merged: the runs are read back one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/family/temporary_file.h"
#include "system/env_fwd.h"

namespace diduriza::px {

using RecordOrder = std::function<int(std::string_view, std::string_view)>;
// Bytes whose order is the records' order (equal exactly when the records compare equal).
using RecordKeyMaker = std::function<std::string(std::string_view)>;
// The same, appending the key to *key: no string made per record.
using RecordKeyWriter = std::function<void(std::string_view record, std::string* key)>;

// An order with short keys that decide most of its comparisons. Keys of
// records of the same lead (e.g. the same first key field) share a long
// start, so a key has three parts: the first 8 bytes of the records' key
// (all of it where shorter, then padded with zeros to 8); 8 bytes naming the
// lead, equal only for records of the same lead (different ones may name
// the same lead), or zeros; and at most 16 first bytes of the key of what
// follows the lead (of what follows the first 8 bytes of the records' key,
// after zeros), compared only between records that name the same lead or
// none. Where the parts do not decide, the order does.
struct PrefixedOrder {
    RecordKeyWriter prefix;  // appends the parts
    RecordOrder order;
};

class RecordSorter {
  public:
    RecordSorter(sys::Env* env, std::string directory, size_t record_size, RecordOrder order,
                 size_t memory_budget, TempSeal seal = TempSeal::kPlain);
    RecordSorter(sys::Env* env, std::string directory, size_t record_size, RecordKeyMaker key,
                 size_t memory_budget, TempSeal seal = TempSeal::kPlain);
    RecordSorter(sys::Env* env, std::string directory, size_t record_size, RecordKeyWriter key,
                 size_t memory_budget, TempSeal seal = TempSeal::kPlain);
    RecordSorter(sys::Env* env, std::string directory, size_t record_size, PrefixedOrder order,
                 size_t memory_budget, TempSeal seal = TempSeal::kPlain);
    ~RecordSorter();  // removes its run files
    RecordSorter(const RecordSorter&) = delete;
    RecordSorter& operator=(const RecordSorter&) = delete;

    void Add(std::string_view record);

    // After the last Add: the records in order, one per call; false at the end.
    bool Next(std::string* record);

    size_t runs() const { return runs_.size(); }
    uint64_t records() const { return added_; }
    // Whether the records came in order (known once the last was added).
    bool came_in_order() const { return in_order_; }

  private:
    RecordSorter(sys::Env* env, std::string directory, size_t record_size, RecordOrder order,
                 RecordKeyWriter key, size_t memory_budget, TempSeal seal);

    // An entry in memory and in run files: key length (4 bytes), key, record.
    static constexpr size_t kLengthField = 4;
    static constexpr size_t kWords = 4;
    struct Entry {
        const char* at = nullptr;  // the entry's length field
        // The key's first bytes as numbers, compared first: most comparisons
        // end there, without reaching into the buffer.
        uint64_t word[kWords] = {};
        uint32_t key_size = 0;
        std::string_view key() const { return {at + kLengthField, key_size}; }
        std::string_view record(size_t record_size) const {
            return {at + kLengthField + key_size, record_size};
        }
    };
    struct Run;
    static Entry EntryAt(std::string_view bytes, size_t record_size);
    int Compare(const Entry& a, const Entry& b) const;
    void SortBuffer();
    static void SortByHead(std::vector<Entry>* entries);
    void Spill();
    // Notes whether the entry just added at `at` keeps the order of arrival sorted.
    void NoteOrder(size_t at);
    void StartMerge();
    // Heap order of the runs: by their current entries, then by run number.
    bool RunAfter(size_t a, size_t b) const;
    // Restores the heap after its top run moved to its next entry.
    void SiftDownTop();

    sys::Env* env_;
    std::string directory_;
    size_t record_size_;
    RecordOrder order_;
    RecordKeyWriter key_;
    bool prefixed_ = false;   // keys are PrefixedOrder's
    std::string key_buffer_;  // the key of the record being added
    size_t budget_;
    TempSeal seal_;
    std::string buffer_;
    std::vector<size_t> offsets_;  // of the entries in buffer_, as they came
    std::vector<Entry> sorted_;    // the entries of buffer_ in order, once sorted
    size_t next_in_memory_ = 0;
    std::vector<std::unique_ptr<Run>> runs_;
    std::vector<size_t> heap_;     // run numbers, smallest current entry on top
    std::string last_spilled_;     // the last entry of the last run, while in order
    bool in_order_ = true;         // every entry so far not below the one before
    bool buffer_in_order_ = true;  // the same for the entries in buffer_
    size_t next_run_ = 0;          // in order: the run being read
    bool merging_ = false;
    uint64_t added_ = 0;
};

}  // namespace diduriza::px
