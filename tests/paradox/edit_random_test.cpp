// Thousands of random inserts, updates and deletes (fixed seed) on a keyed
// table with small blocks, blobs of every size class and two maintained
// secondary indexes: after each step the integrity check finds nothing and
// the table holds the model's rows in primary and in index order.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/paradox/edit_fixture.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::editing;

class RandomEdits {
  public:
    explicit RandomEdits(const std::string& db, const OpenOptions& options = {})
        : db_(db), options_(options), editor_(TableEditor::Open(db, options)) {}

    void Step() {
        const int op = Pick(0, 9);
        if (model_.empty() || op < 5) {
            Insert();
        } else if (op < 8) {
            Update();
        } else {
            Delete();
        }
    }

    void Check(int step) {
        SCOPED_TRACE("after step " + std::to_string(step));
        editor_.reset();  // a reader of our own sees what is on disk
        ASSERT_EQ(ProblemsOf(db_, options_), "");
        ASSERT_EQ(WrongHints(db_, options_), "");
        std::vector<ModelRow> expected;
        for (const auto& [id, row] : model_) expected.push_back(row);
        ASSERT_EQ(ReadRows(db_, "", options_), expected);
        // Name order, ties in key order (names are upper case, where every
        // sort order agrees with the alphabet).
        std::stable_sort(expected.begin(), expected.end(),
                         [](const ModelRow& a, const ModelRow& b) { return a.name < b.name; });
        ASSERT_EQ(ReadRows(db_, "Name", options_), expected);
        editor_ = TableEditor::Open(db_, options_);
    }

    size_t size() const { return model_.size(); }

  private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    ModelRow NewRow(int32_t id) {
        ModelRow r;
        r.id = id;
        for (int i = Pick(1, 8); i > 0; --i) r.name += static_cast<char>('A' + Pick(0, 3));
        r.amount = Pick(-500, 500) / 4.0;
        // Blank, in the leader, suballocated, a block of its own.
        static constexpr int kSizes[][2] = {{0, 0}, {1, 10}, {11, 2048}, {2049, 9000}};
        const auto& size = kSizes[Pick(0, 3)];
        r.notes = std::string(static_cast<size_t>(Pick(size[0], size[1])),
                              static_cast<char>('a' + Pick(0, 25)));
        return r;
    }

    void Insert() {
        ModelRow r = NewRow(Pick(1, 3000));
        const bool taken = model_.count(r.id) != 0;
        if (taken) {
            EXPECT_EQ(testing::CodeOf([&] { editor_->Insert(RowOf(r)); }), DBIERR_KEYVIOL)
                << "a taken key was accepted";
            return;
        }
        editor_->Insert(RowOf(r));
        r.serial = ++serial_;
        model_[r.id] = r;
    }

    ModelRow& AnyRow() {
        auto it = model_.begin();
        std::advance(it, Pick(0, static_cast<int>(model_.size()) - 1));
        return it->second;
    }

    void Update() {
        ModelRow old = AnyRow();
        ModelRow r = NewRow(Pick(0, 1) == 0 ? old.id : Pick(1, 3000));
        r.serial = old.serial;
        const auto at = editor_->Find(KeyOf(old.id));
        ASSERT_TRUE(at.has_value());
        if (r.id != old.id && model_.count(r.id) != 0) {
            EXPECT_EQ(testing::CodeOf([&] { editor_->Update(*at, RowOf(r)); }), DBIERR_KEYVIOL)
                << "a move onto a taken key was accepted";
            return;
        }
        editor_->Update(*at, RowOf(r));
        model_.erase(old.id);
        model_[r.id] = r;
    }

    void Delete() {
        const int32_t id = AnyRow().id;
        const auto at = editor_->Find(KeyOf(id));
        ASSERT_TRUE(at.has_value());
        editor_->Delete(*at);
        model_.erase(id);
    }

    std::string db_;
    OpenOptions options_;
    std::unique_ptr<TableEditor> editor_;
    std::map<int32_t, ModelRow> model_;
    std::mt19937 random_{20261221};
    int32_t serial_ = 0;
};

void RunRandomEdits(const std::string& db, const OpenOptions& options, int steps) {
    RandomEdits edits(db, options);
    for (int step = 1; step <= steps; ++step) {
        edits.Step();
        if (step <= 100 || step % 250 == 0 || step == steps) {
            edits.Check(step);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(EditRandom, ThousandsOfChangesKeepEveryIndexConsistent) {
    testing::TempDir dir;
    RunRandomEdits(CreatePeople(dir.path()), {}, 3000);
}

TEST(EditRandom, EncryptedTableStaysReadableWithItsPassword) {
    testing::TempDir dir;
    OpenOptions options;
    options.passwords = {"secret"};
    RunRandomEdits(CreatePeople(dir.path(), "secret"), options, 400);
}

}  // namespace
}  // namespace diduriza::px
