#include "paradox/key_compare.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "paradox/collation/driver_tables.h"

namespace diduriza::px {

KeyComparer::KeyComparer(std::vector<FieldDesc> fields, std::vector<bool> descending,
                         const collation::SortOrder* order, bool case_insensitive)
    : fields_(std::move(fields)),
      descending_(std::move(descending)),
      order_(order),
      case_insensitive_(case_insensitive) {
    descending_.resize(fields_.size(), false);
    for (FieldDesc& f : fields_) {
        f.offset = key_bytes_;
        key_bytes_ += f.bytes;
        if (f.type == FieldType::kAlpha && (order_ == nullptr || !order_->exact)) exact_ = false;
        if (f.type == FieldType::kAlpha && order_ != nullptr) collated_ = true;
    }
}

std::string KeyComparer::SortKey(std::string_view key) const {
    std::string out;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const FieldDesc& f = fields_[i];
        if (key.size() < static_cast<size_t>(f.offset + f.bytes)) break;
        const std::string_view x = key.substr(f.offset, f.bytes);
        const std::string bytes = f.type == FieldType::kAlpha && order_ != nullptr
                                      ? collation::MakeSortKey(*order_, x, case_insensitive_)
                                      : std::string(x);
        // Each field's bytes escaped and ended by 00 00, so that a shorter
        // value sorts first and the next field starts clean; a descending
        // field's bytes inverted.
        const size_t start = out.size();
        for (char c : bytes) {
            out += c;
            if (c == '\0') out += '\1';
        }
        out.append(2, '\0');
        if (descending_[i]) {
            for (size_t k = start; k < out.size(); ++k) out[k] = static_cast<char>(~out[k]);
        }
    }
    return out;
}

namespace {

uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The first place in [from, n) where a and b differ; n when none does.
size_t Mismatch(const char* a, const char* b, size_t from, size_t n) {
    size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            if (const uint64_t x = Load8(a + i) ^ Load8(b + i); x != 0)
                return i + static_cast<size_t>(std::countr_zero(x)) / 8;
        }
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) return i;
    }
    return n;
}

}  // namespace

int KeyComparer::CompareAlpha(std::string_view x, std::string_view y, size_t i) const {
    // Both values end at a NUL before the first difference: equal.
    for (size_t k = 0; k < i; ++k) {
        if (x[k] == '\0') return 0;
    }
    const auto raw_p = static_cast<uint8_t>(x[i]), raw_q = static_cast<uint8_t>(y[i]);
    const collation::UpperTable* fold = case_insensitive_ ? order_->upper : nullptr;
    const auto folded = [&](uint8_t c) { return fold != nullptr ? (*fold)[c] : c; };
    const uint8_t p = folded(raw_p), q = folded(raw_q);
    const collation::DriverTables* tables =
        order_->kind == collation::SortKind::kDictionary ? order_->tables : nullptr;
    if (tables == nullptr) {
        // Byte order: the value that ends first is below, else the first
        // differing (folded) byte decides.
        if (raw_p == 0) return -1;
        if (raw_q == 0) return 1;
        if (p != q) return p < q ? -1 : 1;
    } else if (raw_p != 0 && raw_q != 0) {
        // The same bytes before give the same weights, unless the last of
        // them may join the next into one letter. Two plain letters whose
        // primary weights differ then decide the order on the first level.
        constexpr uint8_t kJoins = collation::kExpands | collation::kContracts;
        const collation::CharWeight& wp = tables->weights[p];
        const collation::CharWeight& wq = tables->weights[q];
        if (((wp.flags | wq.flags) & kJoins) == 0 && wp.primary != 0 && wq.primary != 0 &&
            wp.primary != wq.primary &&
            (i == 0 ||
             (tables->weights[folded(static_cast<uint8_t>(x[i - 1]))].flags &
              collation::kContracts) == 0))
            return wp.primary < wq.primary ? -1 : 1;
    }
    return collation::Compare(*order_, x, y, case_insensitive_);
}

int KeyComparer::Compare(std::string_view a, std::string_view b) const {
    // Only fields whole in both keys are compared.
    const size_t n = std::min({a.size(), b.size(), static_cast<size_t>(key_bytes_)});
    size_t field = 0;
    for (size_t from = 0;;) {
        // Equal bytes are equal under every order: only the field of the
        // first difference is compared, and the fields after it where that
        // one's values are equal under its order.
        const size_t i = Mismatch(a.data(), b.data(), from, n);
        if (i == n) return 0;
        while (static_cast<size_t>(fields_[field].offset + fields_[field].bytes) <= i) ++field;
        const FieldDesc& f = fields_[field];
        const auto start = static_cast<size_t>(f.offset), end = start + static_cast<size_t>(f.bytes);
        if (end > n) return 0;
        int c;
        if (f.type == FieldType::kAlpha && order_ != nullptr) {
            c = CompareAlpha(a.substr(start, end - start), b.substr(start, end - start), i - start);
        } else {
            // Other bytes than Alpha are in order as they are.
            c = static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -1 : 1;
        }
        if (c != 0) return descending_[field] ? (c < 0 ? 1 : -1) : (c < 0 ? -1 : 1);
        from = end;
        ++field;
    }
}

const collation::SortOrder& SortOrderOf(const FileHeader& table) {
    return collation::FindSortOrder(table.sort_order_name, table.sort_order, table.code_page);
}

}  // namespace diduriza::px
