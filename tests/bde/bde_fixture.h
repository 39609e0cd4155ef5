// A database for the tests of the engine functions called directly: a temp
// folder as an alias of the session, and connections opened on it as the
// component opens its temporary ones.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engines/idapi.h"
#include "toolkit/database.h"
#include "toolkit/session.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing {

class BdeTest : public ::testing::Test {
  protected:
    static constexpr char kAlias[] = "LOCKTEST";

    BdeTest() {
        Session.SetConfigFile(config_.file("aliases.ini"));
        Session.AddStandardAlias(kAlias, dir_.path(), "PARADOX");
    }

    // A connection on the alias, open.
    std::unique_ptr<TDatabase> Connect() {
        auto database = std::make_unique<TDatabase>(nullptr);
        database->SetDatabaseName("on8zbb25");
        database->SetAliasName(kAlias);
        database->SetLoginPrompt(false);
        database->Open();
        return database;
    }

    TempDir config_;
    TempDir dir_;
};

}  // namespace diduriza::testing
