// A damaged table opened for its structure alone: the structure is there for
// a rebuild, and no row can be read from it as if it were sound.
#include <gtest/gtest.h>

#include "paradox/table.h"
#include "tests/paradox/engine_fixture.h"

namespace diduriza::testing {
namespace {

TEST(OpenStructure, ADamagedTableGivesItsStructureAndRefusesItsRows) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "customer", dir);
    // Block 3 claims more records than it holds.
    Patch(db, 2048 + 2 * 2048 + 4, std::string("\xFF\x7F", 2));
    EXPECT_THROW(px::Table::Open(db), px::EngineError);

    const auto table = px::Table::OpenStructure(db);
    EXPECT_EQ(table->Info().fields.size(), 13u);
    EXPECT_TRUE(table->Info().keyed);
    EXPECT_FALSE(table->Indexes().empty());
    EXPECT_THROW(table->OpenCursor(), px::EngineError);
    EXPECT_THROW(table->SelectIndex(""), px::EngineError);
}

TEST(OpenStructure, AnUnreadableHeaderOrAMissingTableStillThrows) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "customer", dir);
    EXPECT_THROW(px::Table::OpenStructure(dir.file("nothing.db")), px::EngineError);
    Patch(db, 2, std::string("\x01\x00", 2));  // header size 1
    EXPECT_THROW(px::Table::OpenStructure(db), px::EngineError);
}

}  // namespace
}  // namespace diduriza::testing
