// The grid's model over a table larger than what it keeps.
#ifdef DIDURIZA_DEMO_TESTS

#include "demo/table_model.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "toolkit/scripted_message_service.h"
#include "toolkit/table.h"

namespace {

// Builds a keyed table on disk, puts a grid model over it, and checks the model's cells against
// values computed from the row number. Row i holds code i and name "n" plus i, so a row served
// from the wrong block shows at once. Model and table share one current record: tests move it
// through either side and check the other.
constexpr int kRows = 300;

class TableModelTest : public ::testing::Test {
  protected:
    TableModelTest() {
        table_.SetTableName(dir_.file("BIG.DB"));
        table_.FieldDefs().Add("Code", ftInteger, 0, true);
        table_.FieldDefs().Add("Name", ftString, 12);
        table_.IndexDefs().Add("", "Code", {ixPrimary});
        table_.CreateTable();
        table_.Open();
        for (int i = 0; i < kRows; ++i) {
            table_.Append();
            table_.FieldByName("Code").SetAsInteger(i);
            table_.FieldByName("Name").SetAsString("n" + std::to_string(i));
            table_.Post();
        }
        // The appends leave the table on its last record; without this step the later check for
        // record 1 would fail. The model was built before the table existed, so it is reloaded
        // here.
        table_.First();
        model_.Reload();
    }
    QString At(int row, int column) {
        return model_.data(model_.index(row, column), Qt::DisplayRole).toString();
    }

    // Destruction runs in reverse order: the model goes before the table it points to, and the
    // table before the directory holding its file.
    diduriza::testing::TempDir dir_;
    TTable table_{nullptr};
    TTableModel model_{&table_};
};

TEST_F(TableModelTest, RowsArriveAsTheViewAsksAndFewBlocksAreKept) {
    EXPECT_EQ(model_.rowCount(), 2 * TTableModel::kBlockRows);
    EXPECT_EQ(model_.columnCount(), 2);
    while (model_.canFetchMore({})) model_.fetchMore({});
    ASSERT_EQ(model_.rowCount(), kRows);
    for (int row = 0; row < kRows; ++row) {
        ASSERT_EQ(At(row, 0), QString::number(row));
        ASSERT_EQ(At(row, 1), "n" + QString::number(row));
        ASSERT_LE(model_.CachedBlocks(), TTableModel::kMaxBlocks);
    }
    // Reading rows leaves the table's current record where it was.
    EXPECT_EQ(table_.RecNo(), 1);
    // Jumps from the last row back to row 3, whose block may have been dropped during the sweep
    // and must then be read again.
    EXPECT_EQ(At(kRows - 1, 0), QString::number(kRows - 1));
    EXPECT_EQ(At(3, 1), "n3");
}

TEST_F(TableModelTest, TheCurrentRecordIsAlwaysARowTheViewKnows) {
    table_.Last();
    model_.Reload();
    EXPECT_EQ(model_.CurrentRow(), kRows - 1);
    EXPECT_EQ(model_.rowCount(), kRows);
    model_.MoveTo(10);
    // Model rows count from 0 and record numbers from 1, so row 10 is record 11.
    EXPECT_EQ(table_.RecNo(), 11);
}

TEST_F(TableModelTest, AValueTheFieldCannotHoldIsRefused) {
    ScriptedMessageService boxes;
    const ScopedMessageService answering(&boxes);
    // The answer is queued first because the message box comes up inside setData.
    boxes.Answer(mrOk);
    EXPECT_FALSE(model_.setData(model_.index(0, 0), "not a number", Qt::EditRole));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].type, mtError);
    table_.Cancel();
    model_.Reload();
    EXPECT_EQ(At(0, 0), "0");
}

// While a row is edited, the rows around it keep showing their values; the
// post by a move to another row shows the posted value.
TEST_F(TableModelTest, AnEditLeavesTheOtherRowsOfItsBlockShown) {
    // Reads the whole block before the edit, so the second pass shows whether editing row 5
    // disturbed its neighbours.
    for (int row = 0; row < TTableModel::kBlockRows; ++row) ASSERT_EQ(At(row, 1), "n" + QString::number(row));
    ASSERT_TRUE(model_.setData(model_.index(5, 1), "edited", Qt::EditRole));
    ASSERT_EQ(table_.State(), dsEdit);
    for (int row = 0; row < TTableModel::kBlockRows; ++row) {
        EXPECT_EQ(At(row, 1), row == 5 ? QString("edited") : "n" + QString::number(row)) << row;
        EXPECT_EQ(At(row, 0), QString::number(row)) << row;
    }
    model_.MoveTo(9);
    EXPECT_EQ(table_.State(), dsBrowse);
    EXPECT_EQ(At(5, 1), "edited");
    EXPECT_EQ(At(6, 1), "n6");
}

// Numbers line up on the right, text on the left.
TEST_F(TableModelTest, NumbersAreRightAligned) {
    const auto alignment = [&](int column) {
        return model_.data(model_.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    EXPECT_TRUE(alignment(0) & Qt::AlignRight);
    EXPECT_TRUE(alignment(1) & Qt::AlignLeft);
}

}  // namespace

#endif  // DIDURIZA_DEMO_TESTS
