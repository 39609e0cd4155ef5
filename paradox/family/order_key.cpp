#include "paradox/family/order_key.h"

#include <algorithm>
#include <memory>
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

RecordKeyWriter OrderKeyMaker(std::vector<FieldDesc> fields, std::vector<bool> descending,
                              const collation::SortOrder* order, bool case_insensitive) {
    int offset = 0;
    for (FieldDesc& f : fields) {
        f.offset = offset;
        offset += f.bytes;
    }
    descending.resize(fields.size(), false);
    auto part = std::make_shared<std::string>();  // one field's key, reused
    return [fields, descending, order, case_insensitive, part](std::string_view record,
                                                               std::string* key) {
        for (size_t i = 0; i < fields.size(); ++i) {
            const FieldDesc& f = fields[i];
            const std::string_view bytes =
                record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes));
            part->clear();
            if (f.type == FieldType::kAlpha && order != nullptr) {
                collation::AppendSortKey(*order, bytes, case_insensitive, part.get());
            } else {
                part->append(bytes);
            }
            // 00 becomes 00 FF and 00 00 ends the field: a shorter value
            // then sorts first, as it does field by field.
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
            if (descending[i]) {
                for (size_t k = start; k < key->size(); ++k)
                    (*key)[k] = static_cast<char>(~(*key)[k]);
            }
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
