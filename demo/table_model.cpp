#include "demo/table_model.h"

#include <algorithm>

#include "toolkit/application.h"
#include "toolkit/table.h"

TTableModel::TTableModel(TTable* table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

bool TTableModel::Readable() const { return table_ != nullptr && table_->Active(); }

void TTableModel::Reload() {
    beginResetModel();
    blocks_.clear();
    block_use_.clear();
    headers_.clear();
    records_ = 0;
    shown_ = 0;
    columns_ = 0;
    if (Readable()) {
        columns_ = table_->FieldCount();
        for (int i = 0; i < columns_; ++i) {
            headers_ << QString::fromStdString(table_->Fields(i).FieldName());
        }
        records_ = table_->RecordCount();
        shown_ = std::min(records_, kBlockRows * 2);
        // The current record is always among the rows the view knows of.
        shown_ = std::max(shown_, std::min(records_, CurrentRow() + 1));
    }
    endResetModel();
}

int TTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // A record being inserted takes one extra row below the shown ones. Entering dsInsert changes
    // this count without a model signal, so a Reload must follow.
    const bool inserting = Readable() && table_->State() == dsInsert;
    return shown_ + (inserting ? 1 : 0);
}

int TTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

bool TTableModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && shown_ < records_;
}

void TTableModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) return;
    const int more = std::min(kBlockRows, records_ - shown_);
    if (more <= 0) return;
    // With 100 records and 64 shown, this announces rows 64 to 95, and the next call 96 to 99. Qt
    // expects the count to change between the begin and end calls.
    beginInsertRows({}, shown_, shown_ + more - 1);
    shown_ += more;
    endInsertRows();
}

int TTableModel::CurrentRow() const {
    if (!Readable()) return -1;
    if (table_->State() == dsInsert) return shown_;
    return table_->RecNo() - 1;
}

void TTableModel::Seek(int row) const {
    int at = table_->RecNo() - 1;
    // Starting over is shorter when the target lies nearer the first record than the cursor: from
    // row 100, row 30 takes First and 30 steps instead of 70 back, while row 60 is reached by 40
    // Prior calls.
    if (row == 0 || row < at - row) {
        table_->First();
        at = 0;
    }
    while (at < row && !table_->Eof()) {
        table_->Next();
        ++at;
    }
    while (at > row && !table_->Bof()) {
        table_->Prior();
        --at;
    }
}

void TTableModel::MoveTo(int row) {
    if (!Readable() || row < 0 || row >= records_) return;
    if (table_->State() != dsBrowse) {
        table_->Post();
        // The posted record may hold other values, or stand elsewhere in the
        // order: every row is read again.
        blocks_.clear();
        block_use_.clear();
        emit dataChanged(index(0, 0), index(std::max(0, rowCount() - 1), std::max(0, columns_ - 1)));
    }
    Seek(row);
}

QString TTableModel::CurrentValue(int column) const {
    return QString::fromStdString(table_->Fields(column).AsString());
}

const QStringList* TTableModel::CachedRow(int row) const {
    // Blocks are keyed by their first row: row 70 belongs to block 64, at offset 6.
    const int first = row - row % kBlockRows;
    auto found = blocks_.find(first);
    if (found == blocks_.end()) {
        // Reading moves the cursor, which would post a record being edited.
        if (table_->State() != dsBrowse) return nullptr;
        const int home = table_->RecNo() - 1;
        std::vector<QStringList> rows;
        Seek(first);
        for (int r = first; r < std::min(first + kBlockRows, records_) && !table_->Eof(); ++r) {
            QStringList values;
            for (int c = 0; c < columns_; ++c) values << CurrentValue(c);
            rows.push_back(std::move(values));
            table_->Next();
        }
        Seek(home);
        // The block with the lowest use stamp goes before the new one is added, so at most
        // kMaxBlocks are held. blocks_ is erased first because its key is read through the
        // iterator that the second erase invalidates.
        if (blocks_.size() >= kMaxBlocks) {
            auto oldest = std::min_element(block_use_.begin(), block_use_.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
            blocks_.erase(oldest->first);
            block_use_.erase(oldest);
        }
        found = blocks_.emplace(first, std::move(rows)).first;
    }
    block_use_[first] = ++use_clock_;
    const size_t offset = static_cast<size_t>(row - first);
    // The pointer leads into the cache and holds only until that block is evicted or cleared. A
    // row past the end of a short block gives null.
    return offset < found->second.size() ? &found->second[offset] : nullptr;
}

bool TTableModel::IsNumber(int column) const {
    switch (table_->Fields(column).DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
            return true;
        default:
            return false;
    }
}

QVariant TTableModel::data(const QModelIndex& index, int role) const {
    if (!Readable() || !index.isValid()) return {};
    // Numbers line up by their last digit.
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (IsNumber(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    // The record being edited or inserted shows its edited values.
    if (table_->State() != dsBrowse && index.row() == CurrentRow()) {
        return CurrentValue(index.column());
    }
    const QStringList* row = CachedRow(index.row());
    return row != nullptr ? row->value(index.column()) : QVariant();
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return headers_.value(section);
    const bool current = section == CurrentRow();
    // Without an open table CurrentRow is -1, which matches no section of the view, so the State
    // calls below are not reached with a null table.
    if (!current) return QString();
    if (table_->State() == dsInsert) return QStringLiteral("*");
    return table_->State() == dsEdit ? QStringLiteral("I") : QStringLiteral("\u25b6");
}

Qt::ItemFlags TTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool TTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!Readable() || !index.isValid() || role != Qt::EditRole) return false;
    if (table_->State() == dsBrowse || index.row() != CurrentRow()) {
        try {
            MoveTo(index.row());
            table_->Edit();
        } catch (...) {
            Application.HandleException();
            Reload();
            return false;
        }
    }
    try {
        table_->Fields(index.column()).SetAsString(value.toString().toStdString());
    } catch (...) {
        // A value the field cannot hold: the standard error box, the edit stays.
        Application.HandleException();
        return false;
    }
    // The row edited shows the table's current values until Post or Cancel;
    // the other rows of its block keep theirs.
    const int row = index.row();
    emit dataChanged(this->index(row, 0), this->index(row, columns_ - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
    return true;
}
