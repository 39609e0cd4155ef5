#include <memory>

#include "paradox/block_cache.h"
#include "paradox/table_impl.h"

namespace diduriza::px {
namespace {

// A cursor over the chain (primary key or block order) or over the resolved
// order of a secondary index.
class TableCursor final : public Cursor {
public:
    TableCursor(const Table::Impl* table, std::shared_ptr<const std::vector<RecordAddress>> order)
        : table_(table), order_(std::move(order)), cache_(table->db.get()),
          count_(order_ ? order_->size() : table->chain.total_records()) {
        at_begin_ = at_end_ = count_ == 0;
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
            throw EngineError(DBIERR_INVALIDPARAM, {"Table: " + table_->info.path, "no field " + std::to_string(i)});
        }
        const FieldDesc& f = fields[static_cast<size_t>(i)];
        return DecodeField(f, std::string_view(record_).substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes)),
                           table_->decode);
    }

    Value Field(const std::string& name) const override {
        const auto& fields = table_->info.fields;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name == name) return Field(static_cast<int>(i));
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

private:
    void Require() const {
        if (position_ == 0) throw EngineError(DBIERR_INVALIDPARAM, {"Table: " + table_->info.path, "no current record"});
    }

    bool MoveTo(uint64_t n) {
        if (n == 0 || n > count_) {
            at_begin_ = at_end_ = count_ == 0;
            return false;
        }
        RecordAddress a;
        if (order_) {
            a = (*order_)[n - 1];
        } else {
            uint16_t block = 0, slot = 0;
            table_->chain.Locate(n - 1, &block, &slot);
            a = {block, slot};
        }
        const size_t rs = table_->db->header().record_size;
        record_ = cache_.Get(a.block).substr(6 + a.slot * rs, rs);
        address_ = a;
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
};

}  // namespace

std::unique_ptr<Cursor> NewTableCursor(const Table::Impl* table,
                                       std::shared_ptr<const std::vector<RecordAddress>> order) {
    return std::make_unique<TableCursor>(table, std::move(order));
}

}  // namespace diduriza::px
