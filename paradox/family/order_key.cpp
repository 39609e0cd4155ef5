#include "paradox/family/order_key.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "paradox/key_compare.h"

namespace diduriza::px {

bool OrderKeysPay(const std::vector<FieldDesc>& fields, const collation::SortOrder* order) {
    if (order == nullptr || order->kind != collation::SortKind::kDictionary) return false;
    for (const FieldDesc& f : fields) {
        if (f.type == FieldType::kAlpha) return true;
    }
    return false;
}

namespace {

// One field's part of a key, appended to *key: its sort key escaped (00
// becomes 00 FF) and ended by 00 00, so that a shorter value sorts first, as
// it does field by field; a descending field's part inverted. Where only the
// part's first `enough` bytes are wanted, an Alpha part may end after them.
void AppendFieldKey(const FieldDesc& f, bool descending, std::string_view bytes,
                    const collation::SortOrder* order, bool case_insensitive, std::string* part,
                    std::string* key, size_t enough = std::string::npos) {
    part->clear();
    if (f.type == FieldType::kAlpha && order != nullptr) {
        collation::AppendSortKeyStart(*order, bytes, case_insensitive, enough, part);
    } else {
        part->append(bytes);
    }
    const size_t start = key->size();
    std::string_view rest(*part);
    for (;;) {
        const size_t nul = rest.find('\0');
        key->append(rest.substr(0, nul));
        if (nul == std::string_view::npos) break;
        key->append("\0\xFF", 2);
        rest.remove_prefix(nul + 1);
    }
    key->append(2, '\0');
    if (descending) {
        for (size_t k = start; k < key->size(); ++k) (*key)[k] = static_cast<char>(~(*key)[k]);
    }
}

// The parts of recent values of an Alpha field, a cache of sets of four: a
// field of few distinct values (a city, a code) makes each key once, and
// one of many costs a hash and a few compares more.
class FieldKeyCache {
  public:
    static constexpr size_t kWays = 4;
    static constexpr size_t kSlots = 4096;
    static constexpr size_t kFirstSlots = 16;
    static constexpr uint64_t kTrial = 8192;

    // The slot for the value; true when it already holds the value's part.
    // *name: the same number for the same value for as long as the value
    // stays in its slot, never again for another.
    bool Find(std::string_view value, std::string** part, uint64_t* name = nullptr) {
        // Grown as values come (each time emptied): a key writer made for a
        // few records costs little.
        if (named_ >= slots_.size() && slots_.size() < kSlots)
            slots_.assign(std::min(kSlots, std::max<size_t>(4 * slots_.size(), kFirstSlots)), {});
        Slot* set = &slots_[(std::hash<std::string_view>{}(value) * kWays) & (slots_.size() - 1)];
        Slot* slot = set;  // the value's, else the oldest
        bool held = false;
        for (size_t way = 0; way < kWays && !held; ++way) {
            held = set[way].name != 0 && set[way].value == value;
            if (held || set[way].name < slot->name) slot = &set[way];
        }
        *part = &slot->part;
        if (!held) {
            slot->name = ++named_;
            slot->value.assign(value);
            slot->part.clear();
        }
        if (name != nullptr) *name = slot->name;
        ++lookups_;
        hits_ += held ? 1 : 0;
        return held;
    }

    // Whether the cache is worth its lookups: after a trial, only where
    // values repeat.
    bool Pays() const { return lookups_ < kTrial || hits_ * 4 >= lookups_; }

  private:
    struct Slot {
        uint64_t name = 0;  // 0: unused
        std::string value;
        std::string part;
    };
    std::vector<Slot> slots_;
    uint64_t named_ = 0;
    uint64_t lookups_ = 0;
    uint64_t hits_ = 0;
};

}  // namespace

RecordKeyWriter OrderKeyMaker(std::vector<FieldDesc> fields, std::vector<bool> descending,
                              const collation::SortOrder* order, bool case_insensitive,
                              size_t prefix) {
    int offset = 0;
    for (FieldDesc& f : fields) {
        f.offset = offset;
        offset += f.bytes;
    }
    descending.resize(fields.size(), false);
    struct State {
        std::string part;  // one field's sort key, reused
        std::vector<FieldKeyCache> cache;
    };
    auto state = std::make_shared<State>();
    state->cache.resize(fields.size());
    return [fields, descending, order, case_insensitive, state, prefix](std::string_view record,
                                                                        std::string* key) {
        const size_t start = key->size();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (prefix > 0 && key->size() - start >= prefix) break;
            const FieldDesc& f = fields[i];
            const std::string_view bytes =
                record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes));
            const size_t enough = prefix > 0 ? prefix : std::string::npos;
            if (f.type != FieldType::kAlpha || order == nullptr || !state->cache[i].Pays()) {
                AppendFieldKey(f, descending[i], bytes, order, case_insensitive, &state->part, key,
                               enough);
                continue;
            }
            std::string* part = nullptr;
            if (!state->cache[i].Find(bytes, &part)) {
                AppendFieldKey(f, descending[i], bytes, order, case_insensitive, &state->part, part,
                               enough);
            }
            key->append(*part);
        }
        if (prefix > 0 && key->size() - start > prefix) key->resize(start + prefix);
    };
}

namespace {

// The parts of PrefixedOrder's keys.
constexpr size_t kHead = 8;
constexpr size_t kRest = 16;

// PrefixedOrder's keys for fields led by an Alpha field: the lead's part and
// name from a cache of recent values, then the start of the other fields' key.
PrefixedOrder LeadPrefixedOrder(std::vector<FieldDesc> fields, std::vector<bool> descending,
                                const collation::SortOrder* sort, bool case_insensitive,
                                RecordOrder order) {
    descending.resize(fields.size(), false);
    RecordKeyWriter whole = OrderKeyMaker(fields, descending, sort, case_insensitive, kHead + kRest);
    FieldDesc lead = fields.front();
    lead.offset = 0;
    const bool lead_descending = descending.front();
    fields.erase(fields.begin());
    descending.erase(descending.begin());
    struct State {
        FieldKeyCache cache;
        std::string part;  // a made part, reused
        std::string rest;  // the other fields' key start, reused
    };
    auto state = std::make_shared<State>();
    RecordKeyWriter rest =
        OrderKeyMaker(std::move(fields), std::move(descending), sort, case_insensitive, kRest);
    PrefixedOrder prefixed;
    prefixed.prefix = [lead, lead_descending, sort, case_insensitive, state,
                       whole = std::move(whole),
                       rest = std::move(rest)](std::string_view record, std::string* key) {
        const auto lead_size = static_cast<size_t>(lead.bytes);
        const std::string_view bytes = record.substr(0, lead_size);
        const size_t start = key->size();
        if (!state->cache.Pays()) {
            // Leads of many values: none named, the whole key's start goes on.
            whole(record, key);
            key->resize(std::max(key->size(), start + kHead), '\0');
            key->insert(start + kHead, kHead, '\0');
            return;
        }
        std::string* part = nullptr;
        uint64_t name = 0;
        if (!state->cache.Find(bytes, &part, &name))
            AppendFieldKey(lead, lead_descending, bytes, sort, case_insensitive, &state->part, part,
                           kHead);
        std::string& after = state->rest;
        after.clear();
        rest(record.substr(lead_size), &after);
        // The whole key is the lead's part and then the rest's key.
        char parts[kHead + 8] = {};
        const size_t from_part = std::min(kHead, part->size());
        std::memcpy(parts, part->data(), from_part);
        std::memcpy(parts + from_part, after.data(), std::min(kHead - from_part, after.size()));
        for (size_t i = 0; i < 8; ++i) parts[kHead + i] = static_cast<char>(name >> (56 - 8 * i));
        key->append(parts, sizeof parts);
        key->append(after);
    };
    prefixed.order = std::move(order);
    return prefixed;
}

}  // namespace

std::unique_ptr<RecordSorter> MakeKeySorter(sys::Env* env, const std::string& directory,
                                            size_t record_size, std::vector<FieldDesc> fields,
                                            std::vector<bool> descending,
                                            const collation::SortOrder* sort, bool case_insensitive,
                                            size_t budget, TempSeal seal) {
    const bool has_alpha = std::any_of(fields.begin(), fields.end(), [](const FieldDesc& f) {
        return f.type == FieldType::kAlpha;
    });
    if (!has_alpha) {
        // Fixed-width fields compared as bytes one after the other: their
        // bytes together are the key, a descending field's inverted.
        size_t bytes = 0;
        std::vector<std::pair<size_t, size_t>> inverted;  // offset, size
        descending.resize(fields.size(), false);
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto size = static_cast<size_t>(fields[i].bytes);
            if (descending[i]) inverted.emplace_back(bytes, size);
            bytes += size;
        }
        return std::make_unique<RecordSorter>(
            env, directory, record_size,
            RecordKeyWriter([bytes, inverted](std::string_view record, std::string* key) {
                const size_t base = key->size();
                key->append(record.substr(0, bytes));
                for (const auto& [at, size] : inverted) {
                    for (size_t k = base + at; k < base + at + size; ++k)
                        (*key)[k] = static_cast<char>(~(*key)[k]);
                }
            }),
            budget, seal);
    }
    auto order = std::make_shared<KeyComparer>(fields, descending, sort, case_insensitive);
    RecordOrder compare([order](std::string_view a, std::string_view b) {
        return order->Compare(a, b);
    });
    if (OrderKeysPay(fields, sort) && fields.front().type == FieldType::kAlpha) {
        // Whole keys of Alpha fields are long (several levels each) and
        // often share long starts: their first bytes decide most
        // comparisons, the key comparer the rest.
        return std::make_unique<RecordSorter>(
            env, directory, record_size,
            LeadPrefixedOrder(std::move(fields), std::move(descending), sort, case_insensitive,
                              std::move(compare)),
            budget, seal);
    }
    if (OrderKeysPay(fields, sort)) {
        return std::make_unique<RecordSorter>(
            env, directory, record_size,
            OrderKeyMaker(std::move(fields), std::move(descending), sort, case_insensitive), budget,
            seal);
    }
    return std::make_unique<RecordSorter>(env, directory, record_size, std::move(compare), budget,
                                          seal);
}

}  // namespace diduriza::px
