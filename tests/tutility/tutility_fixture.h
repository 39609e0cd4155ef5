// The verify-and-rebuild library as its callers reach it: loaded by name from
// the bin folder, its functions looked up by their exported names, sessions
// opened and closed around each test, descriptors sized from the counts.
#pragma once

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/tutility.h"
#include "engines/table_descriptor.h"
#include "paradox/table.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing {

struct TULibrary {
    void* module = nullptr;
    pfTUInit init = nullptr;
    pfTUExit exit = nullptr;
    pfTUVerifyTable verify = nullptr;
    pfTUGetCRTblDescCount count = nullptr;
    pfTUFillCRTblDesc fill = nullptr;
    pfTURebuildTable rebuild = nullptr;
    pfTUGetErrorString error_string = nullptr;
    pfTUSetProgressCallback set_progress = nullptr;

    // Loaded once for the test program, as the component's loader does.
    static const TULibrary& Get() {
        static const TULibrary lib = Load();
        return lib;
    }

  private:
    template <typename F>
    static void Find(void* module, const char* name, F* out) {
        *out = reinterpret_cast<F>(dlsym(module, name));
    }
    static TULibrary Load() {
        TULibrary l;
        l.module = dlopen((BinDir() + "/libtutil32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (l.module == nullptr) return l;
        Find(l.module, kTUInit, &l.init);
        Find(l.module, kTUExit, &l.exit);
        Find(l.module, kTUVerifyTable, &l.verify);
        Find(l.module, kTUGetCRTblDescCount, &l.count);
        Find(l.module, kTUFillCRTblDesc, &l.fill);
        Find(l.module, kTURebuildTable, &l.rebuild);
        Find(l.module, kTUGetErrorString, &l.error_string);
        Find(l.module, kTUSetProgressCallback, &l.set_progress);
        return l;
    }
};

// A CRTblDesc with arrays of the sizes the counts give, as the bridge makes it.
struct Descriptor : TUTableDescriptor {
    uint16_t counts[7] = {};  // fields, indexes, security, checks, links, params, data

    void Size() {
        TUTableDescriptor::Size(counts);
        std::strcpy(desc.szTblType, "PARADOX");
        std::strcpy(desc.szErrTblName, "REBUILD.DB");
    }
};

class TUtilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(lib().module, nullptr) << dlerror();
        ASSERT_EQ(lib().init(&session_), 0);
        old_cwd_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        if (session_ != 0) {
            EXPECT_EQ(lib().exit(session_), 0);
        }
    }

    static const TULibrary& lib() { return TULibrary::Get(); }

    // The verify's result; the problems it found are in level_.
    DBIResult Verify(const std::string& db, const char* password,
                     const char* results = "VERIFY.DB") {
        level_ = -1;
        return lib().verify(session_, db.c_str(), "PARADOX", results, password, 0, &level_);
    }
    int32_t level_ = -1;

    // Counts and fills a descriptor of db, as the bridge does.
    DBIResult Describe(const std::string& db, const char* password, Descriptor* d) {
        uint16_t* c = d->counts;
        const DBIResult r = lib().count(session_, db.c_str(), &c[0], &c[1], &c[2], &c[3], &c[4],
                                        &c[5], &c[6]);
        if (r != 0) return r;
        d->Size();
        std::strcpy(d->desc.szTblName, db.c_str());
        return lib().fill(session_, &d->desc, db.c_str(), password);
    }

    // Rebuilds db after the descriptor, the work tables in the current directory.
    DBIResult Rebuild(const char* db, CRTblDesc* desc, const char* driver = "PARADOX") {
        return lib().rebuild(session_, db, driver, "FIX_BAK.DB", "KEYVIOL.DB", "PROBLEM.DB",
                             desc);
    }

    hTUses session_ = 0;
    std::filesystem::path old_cwd_;
};

// The rows of a table by where they lie, each as its dump line.
inline std::map<std::pair<uint32_t, uint32_t>, std::string> RowsByAddress(
    const std::string& db, const std::string& password) {
    px::OpenOptions o;
    if (!password.empty()) o.passwords = {password};
    auto table = px::Table::Open(db, o);
    auto cursor = table->OpenCursor();
    std::map<std::pair<uint32_t, uint32_t>, std::string> rows;
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
        rows[{cursor->Address().block, cursor->Address().slot}] = cursor->CanonicalRow();
    }
    return rows;
}

inline std::multiset<std::string> Rows(const std::string& db, const std::string& password) {
    std::multiset<std::string> rows;
    for (const auto& [where, row] : RowsByAddress(db, password)) rows.insert(row);
    return rows;
}

// The family member of db with that extension, whatever the case of its name.
inline std::string Member(const std::string& db, const std::string& extension) {
    const std::filesystem::path p(db);
    const std::string stem = p.stem().string();
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path())) {
        const std::string name = e.path().filename().string();
        if (strcasecmp(name.c_str(), (stem + "." + extension).c_str()) == 0) return e.path().string();
    }
    return (p.parent_path() / (stem + "." + extension)).string();
}

}  // namespace diduriza::testing
