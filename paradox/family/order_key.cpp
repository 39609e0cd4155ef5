#include "paradox/family/order_key.h"

#include <algorithm>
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
// it does field by field; a descending field's part inverted.
void AppendFieldKey(const FieldDesc& f, bool descending, std::string_view bytes,
                    const collation::SortOrder* order, bool case_insensitive, std::string* part,
                    std::string* key) {
    part->clear();
    if (f.type == FieldType::kAlpha && order != nullptr) {
        collation::AppendSortKey(*order, bytes, case_insensitive, part);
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

// The parts of recent values of an Alpha field, a direct-mapped cache: a
// field of few distinct values (a city, a code) makes each key once, and
// one of many costs a hash and a compare more.
class FieldKeyCache {
  public:
    static constexpr size_t kSlots = 1024;

    // The slot for the value; true when it already holds the value's part.
    bool Find(std::string_view value, std::string** part) {
        if (slots_.empty()) slots_.resize(kSlots);
        Slot& slot = slots_[std::hash<std::string_view>{}(value) & (kSlots - 1)];
        *part = &slot.part;
        if (slot.used && slot.value == value) return true;
        slot.used = true;
        slot.value.assign(value);
        slot.part.clear();
        return false;
    }

  private:
    struct Slot {
        bool used = false;
        std::string value;
        std::string part;
    };
    std::vector<Slot> slots_;  // made at the first value
};

}  // namespace

RecordKeyWriter OrderKeyMaker(std::vector<FieldDesc> fields, std::vector<bool> descending,
                              const collation::SortOrder* order, bool case_insensitive) {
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
    return [fields, descending, order, case_insensitive, state](std::string_view record,
                                                                std::string* key) {
        for (size_t i = 0; i < fields.size(); ++i) {
            const FieldDesc& f = fields[i];
            const std::string_view bytes =
                record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes));
            if (f.type != FieldType::kAlpha || order == nullptr) {
                AppendFieldKey(f, descending[i], bytes, order, case_insensitive, &state->part, key);
                continue;
            }
            std::string* part = nullptr;
            if (!state->cache[i].Find(bytes, &part))
                AppendFieldKey(f, descending[i], bytes, order, case_insensitive, &state->part, part);
            key->append(*part);
        }
    };
}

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
    if (OrderKeysPay(fields, sort)) {
        return std::make_unique<RecordSorter>(
            env, directory, record_size,
            OrderKeyMaker(std::move(fields), std::move(descending), sort, case_insensitive), budget,
            seal);
    }
    auto order = std::make_shared<KeyComparer>(std::move(fields), std::move(descending), sort,
                                               case_insensitive);
    return std::make_unique<RecordSorter>(
        env, directory, record_size, RecordOrder([order](std::string_view a, std::string_view b) {
            return order->Compare(a, b);
        }),
        budget, seal);
}

}  // namespace diduriza::px
