#include <memory>

#include "paradox/block_cache.h"
#include "paradox/field_codec.h"
#include "paradox/format/db_format.h"
#include "paradox/index_tree.h"
#include "paradox/key_compare.h"
#include "paradox/table_impl.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

// A cursor over the chain (primary key or block order) or over the resolved
// order of a secondary index.
class TableCursor final : public Cursor {
  public:
    TableCursor(const Table::Impl* table, std::shared_ptr<const std::vector<RecordAddress>> order)
        : table_(table),
          order_(std::move(order)),
          cache_(table->db.get()),
          count_(order_ ? order_->size() : table->chain.total_records()) {
        at_begin_ = at_end_ = count_ == 0;
        const FileHeader& h = table->db->header();
        if (const IndexInfo* index = order_ ? table->FindIndex(table->selected) : nullptr) {
            key_fields_ = index->fields;
            descending_ = index->descending_fields;
            case_insensitive_ = index->case_insensitive;
        } else {
            for (int i = 0; i < h.key_fields; ++i) key_fields_.push_back(i);
        }
    }

    bool First() override { return MoveTo(1); }
    bool Last() override { return MoveTo(count_); }

    bool Next() override {
        if (position_ == 0 && !at_end_) return First();
        if (position_ >= count_) {
            at_end_ = true;
            return false;
        }
        return MoveTo(position_ + 1);
    }

    bool Prior() override {
        if (position_ <= 1) {
            at_begin_ = true;
            return false;
        }
        return MoveTo(position_ - 1);
    }

    bool AtEnd() const override { return at_end_; }
    bool AtBegin() const override { return at_begin_; }
    uint32_t RecordCount() const override { return static_cast<uint32_t>(count_); }
    uint32_t RecordNumber() const override { return static_cast<uint32_t>(position_); }

    bool SeekRecord(uint32_t n) override {
        if (n == 0 || n > count_) return false;
        return MoveTo(n);
    }

    bool HasRecord() const override { return position_ != 0; }
    RecordAddress Address() const override { return address_; }
    const std::string& RecordBytes() const override {
        Require();
        return record_;
    }

    Value Field(int i) const override {
        Require();
        const auto& fields = table_->db->header().fields;
        if (i < 0 || static_cast<size_t>(i) >= fields.size()) {
            throw EngineError(DBIERR_INVALIDPARAM,
                              {"Table: " + table_->info.path, "no field " + std::to_string(i)});
        }
        const FieldDesc& f = fields[static_cast<size_t>(i)];
        return DecodeField(f,
                           std::string_view(record_).substr(static_cast<size_t>(f.offset),
                                                            static_cast<size_t>(f.bytes)),
                           table_->decode);
    }

    Value Field(const std::string& name) const override {
        const auto& fields = table_->info.fields;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (sys::EqualsIgnoreCase(fields[i].name, name)) return Field(static_cast<int>(i));
        }
        throw EngineError(DBIERR_INVALIDPARAM, {"Table: " + table_->info.path, "no field " + name});
    }

    std::string CanonicalRow() const override {
        std::string row;
        const int n = static_cast<int>(table_->info.fields.size());
        for (int i = 0; i < n; ++i) {
            if (i > 0) row.push_back('\t');
            row += Field(i).CanonicalText();
        }
        return row;
    }

    bool SeekKey(const std::vector<Value>& key, bool exact) override {
        const FileHeader& h = table_->db->header();
        if (key_fields_.empty()) {
            throw EngineError(DBIERR_NOTINDEXED, {"Table: " + table_->info.path});
        }
        if (key.empty() || key.size() > key_fields_.size()) {
            throw EngineError(DBIERR_INVALIDPARAM,
                              {"Table: " + table_->info.path,
                               "key of " + std::to_string(key.size()) + " values for " +
                                   std::to_string(key_fields_.size()) + " key fields"});
        }
        std::vector<FieldDesc> fields;
        std::string wanted;
        for (size_t i = 0; i < key.size(); ++i) {
            const FieldDesc& f = h.fields[static_cast<size_t>(key_fields_[i])];
            fields.push_back(f);
            wanted += EncodeField(f, key[i], table_->decode.text_code_page,
                                  table_->info.fields[static_cast<size_t>(key_fields_[i])].name);
        }
        const collation::SortOrder& sort = SortOrderOf(h);
        const KeyComparer cmp(fields, descending_, &sort, case_insensitive_);
        const auto record_key = [&](uint64_t n) {
            const std::string rec = Fetch(n);
            std::string k;
            for (const FieldDesc& f : fields)
                k += rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes));
            return k;
        };
        // Lower bound of the key over positions 1..count.
        uint64_t lo = 1, hi = count_ + 1;
        if (!order_ && table_->px) {
            // The primary index leads to the block where such keys begin.
            const KeyComparer tree_cmp(DataKeyFields(h), {}, &sort, false);
            const uint32_t block = FindDataBlock(*table_->px, wanted, tree_cmp);
            const auto& blocks = table_->chain.blocks();
            for (size_t k = 0; k < blocks.size(); ++k) {
                if (blocks[k].number == block) {
                    lo = table_->chain.StartOf(k) + 1;
                    break;
                }
            }
            if (lo > 1 && cmp.Compare(record_key(lo - 1), wanted) >= 0)
                lo = 1;  // a stale tree: search it all
        }
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (cmp.Compare(record_key(mid), wanted) < 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        const bool found = lo <= count_ && cmp.Compare(record_key(lo), wanted) == 0;
        if (exact && !found) return false;
        if (lo > count_) {
            if (count_ > 0) MoveTo(count_);
            return false;
        }
        MoveTo(lo);
        return found;
    }

  private:
    RecordAddress AddressOf(uint64_t n) const {
        if (order_) return (*order_)[n - 1];
        uint16_t block = 0, slot = 0;
        table_->chain.Locate(n - 1, &block, &slot);
        return {block, slot};
    }

    std::string Fetch(uint64_t n) {
        const RecordAddress a = AddressOf(n);
        const size_t rs = table_->db->header().record_size;
        return cache_.Get(a.block).substr(db_format::kBlockHeadSize + a.slot * rs, rs);
    }

    void Require() const {
        if (position_ == 0)
            throw EngineError(DBIERR_INVALIDPARAM,
                              {"Table: " + table_->info.path, "no current record"});
    }

    bool MoveTo(uint64_t n) {
        if (n == 0 || n > count_) {
            at_begin_ = at_end_ = count_ == 0;
            return false;
        }
        record_ = Fetch(n);
        address_ = AddressOf(n);
        position_ = n;
        at_begin_ = false;
        at_end_ = false;
        return true;
    }

    const Table::Impl* table_;
    std::shared_ptr<const std::vector<RecordAddress>> order_;
    BlockCache cache_;
    uint64_t count_;
    uint64_t position_ = 0;
    bool at_begin_ = true;
    bool at_end_ = false;
    RecordAddress address_;
    std::string record_;
    std::vector<int> key_fields_;
    std::vector<bool> descending_;
    bool case_insensitive_ = false;
};

}  // namespace

std::unique_ptr<Cursor> NewTableCursor(const Table::Impl* table,
                                       std::shared_ptr<const std::vector<RecordAddress>> order) {
    return std::make_unique<TableCursor>(table, std::move(order));
}

}  // namespace diduriza::px
