// Reaches the component's private operations from the tests.
#pragma once

#include <string>

#include "component/DIduriza.h"

// Forwards calls to the component it wraps and adds no checks of its own, so a test meets the
// component's own results, exceptions and log records. It compiles only while DIdurizaor grants
// this class access to its private members.
class DIdurizaorTestAccess {
  public:
    // Keeps a reference and not a copy, so the component must outlive this object.
    explicit DIdurizaorTestAccess(DIdurizaor& component) : c_(component) {}

    TTable* tblRepairTemp() const { return c_.tblRepairTemp(); }
    bool IsTryRepair() const { return c_.fIsTryRepair; }
    // The component goes on holding the object returned. A test that deletes it must call
    // SetBDEUtil(nullptr) afterwards, or the component is left with a dangling pointer.
    TBDEUtil* BDEUtil() const { return c_.BDEUtil; }
    // Hands the component a session object, as the repair procedure does; the component keeps it.
    void SetBDEUtil(TBDEUtil* util) { c_.BDEUtil = util; }

    bool TestTable(TTable* table, const std::string& trail) { return c_.TestTable(table, trail); }
    bool DeleteIndexFiles(TTable* table, const std::string& trail) {
        return c_.DeleteIndexFiles(table, trail);
    }
    bool CopyTable(TTable* source, TTable* dest, const std::string& trail) {
        return c_.CopyTable(source, dest, trail);
    }
    bool CopyTableBDE(TTable* source, TTable* dest, bool test_source_first,
                      const std::string& trail) {
        return c_.CopyTableBDE(source, dest, test_source_first, trail);
    }
    // The trail comes before the two flags here, while CopyTableBDE takes its flag before the
    // trail.
    bool CopyTableAPI(TTable* source, TTable* dest, const std::string& trail,
                      bool test_source_first, bool lz) {
        return c_.CopyTableAPI(source, dest, trail, test_source_first, lz);
    }
    bool CopyFileLZ(const std::string& source, const std::string& dest) {
        return c_.CopyFileLZ(source.c_str(), dest.c_str());
    }

    bool TUtilRepair(TTable* table, TTable* backup, const std::string& trail) {
        return c_.TUtilRepair(table, backup, trail);
    }
    // Takes full file names where TUtilRepair takes tables, and returns a number that tells the
    // failing steps apart, with 0 for a finished rebuild.
    int TUtilRebuild(const std::string& table_name, const std::string& backup_name,
                     const std::string& trail) {
        return c_.TUtilRebuild(table_name, backup_name, trail);
    }

    void LogDBError(const EDBEngineError& error, const std::string& other_info,
                    const std::string& trail) {
        c_.LogDBError(error, other_info, trail);
    }
    void LogTUError(int32_t handle, uint16_t code, const std::string& other_info,
                    const std::string& trail) {
        c_.LogTUError(handle, code, other_info, trail);
    }
    void LogRepair(const std::string& info, const std::string& trail) { c_.LogRepair(info, trail); }

  private:
    DIdurizaor& c_;
};
