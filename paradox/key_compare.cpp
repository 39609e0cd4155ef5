#include "paradox/key_compare.h"

#include <cstring>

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

int KeyComparer::Compare(std::string_view a, std::string_view b) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        const FieldDesc& f = fields_[i];
        if (a.size() < static_cast<size_t>(f.offset + f.bytes) ||
            b.size() < static_cast<size_t>(f.offset + f.bytes)) {
            break;
        }
        const std::string_view x = a.substr(f.offset, f.bytes);
        const std::string_view y = b.substr(f.offset, f.bytes);
        int c = std::memcmp(x.data(), y.data(), x.size());
        // Equal bytes are equal under every order; other bytes than Alpha
        // are in order as they are.
        if (c != 0 && f.type == FieldType::kAlpha && order_ != nullptr)
            c = collation::Compare(*order_, x, y, case_insensitive_);
        if (c != 0) return descending_[i] ? (c < 0 ? 1 : -1) : (c < 0 ? -1 : 1);
    }
    return 0;
}

const collation::SortOrder& SortOrderOf(const FileHeader& table) {
    return collation::FindSortOrder(table.sort_order_name, table.sort_order, table.code_page);
}

}  // namespace diduriza::px
