// The grid's model over a table. Rows are read on demand in small blocks
// and only a few blocks are kept, so a large table costs no more memory than
// a small one; the view learns of further rows as it scrolls (fetchMore).
// The table's cursor is the grid's current record: reading a block moves it
// only while the table is in browse state, and puts it back afterwards.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <map>

class TTable;

class TTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit TTableModel(TTable* table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Reads the table afresh: after an open, close, move, edit or repair.
    void Reload();
    // The row of the table's current record (-1 when closed or empty), and
    // the row that stands for a record being inserted.
    int CurrentRow() const;
    // Moves the table's cursor to a row (posting an edit first, as moving does).
    void MoveTo(int row);
    // Blocks kept at most; the tests read it to see that memory stays bounded.
    static constexpr int kBlockRows = 32;
    static constexpr size_t kMaxBlocks = 8;
    size_t CachedBlocks() const { return blocks_.size(); }

  private:
    bool Readable() const;
    bool IsNumber(int column) const;
    // Moves to the 0-based row in the current order.
    void Seek(int row) const;
    QString CurrentValue(int column) const;
    const QStringList* CachedRow(int row) const;

    TTable* table_;
    int records_ = 0;  // in the table when last read
    int shown_ = 0;    // rows the view knows of
    int columns_ = 0;
    QStringList headers_;
    mutable std::map<int, std::vector<QStringList>> blocks_;  // first row -> rows
    mutable unsigned long long use_clock_ = 0;
    mutable std::map<int, unsigned long long> block_use_;
};
