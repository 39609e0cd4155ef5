// The component's protected open of a damaged table: the input is the
// table's .DB, .PX, .XG0 and .YG0 (the structure of the sample employee
// table); beside it lies a sound empty structure backup of that structure.
// The open repairs what it can by its internal rebuild, with every handler
// consenting and no box waiting for a user. A repair reported done must
// leave a table that opens and checks clean.
#include <cstdio>
#include <map>

#include "component/DIduriza.h"
#include "fuzz/fuzz_family.h"
#include "paradox/write/table_writer.h"
#include "system/env.h"
#include "toolkit/message_service.h"
#include "toolkit/table.h"

namespace {

using namespace diduriza;

const char* const kNames[] = {"T.DB", "T.PX", "T.XG0", "T.YG0"};

// Every box answered the way that ends it without a user: Ignore where
// offered (a table another user holds), else OK, No or Cancel.
class NoUser : public MessageService {
  public:
    int Show(const MessageBoxRequest& request) override {
        if (request.buttons.Contains(mbIgnore)) return mrIgnore;
        if (request.buttons.Contains(mbOK)) return mrOk;
        if (request.buttons.Contains(mbNo)) return mrNo;
        return mrCancel;
    }
};

// The backup's files, made once from the sample's structure: name -> bytes.
const std::map<std::string, std::string>& BackupFiles() {
    static const std::map<std::string, std::string> files = [] {
        px::OpenOptions options;
        options.env = sys::Env::Default();
        const auto sample =
            px::Table::Open(std::string(DIDURIZA_TESTDATA_DIR) +
                                "/paradox-samples/radstudio-10.4-dbdemos/employee.db",
                            options);
        const px::TableDescription description = px::DescribeTable(*sample);
        sys::Env* env = fuzz::FreshEnv();
        px::CreateTable(fuzz::Folder(), "T", description);
        std::map<std::string, std::string> out;
        std::vector<sys::DirEntry> entries;
        if (!env->List(fuzz::Folder(), &entries).ok()) std::abort();
        for (const sys::DirEntry& entry : entries) {
            std::string bytes;
            if (!sys::ReadFileToString(env, fuzz::Folder() + "/" + entry.name, &bytes).ok())
                std::abort();
            out[entry.name] = bytes;
        }
        if (out.empty()) std::abort();
        return out;
    }();
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::map<std::string, std::string>& backup_files = BackupFiles();
    static NoUser no_user;
    static ScopedMessageService boxes(&no_user);
    fuzz::WriteFamily(data, size, {std::begin(kNames), std::end(kNames)});
    sys::Env* env = sys::InstalledEnv();
    const std::string backup_dir = fuzz::Folder() + "/backup";
    if (!env->CreateDirectory(backup_dir).ok()) std::abort();
    for (const auto& [name, bytes] : backup_files) {
        if (!sys::WriteStringToFile(env, backup_dir + "/" + name, bytes).ok()) std::abort();
    }

    bool repaired = false;
    {
        TTable table(nullptr), backup(nullptr);
        table.SetDatabaseName(fuzz::Folder());
        table.SetTableName("T.DB");
        backup.SetDatabaseName(backup_dir);
        backup.SetTableName("T.DB");
        DIdurizaor guard(nullptr);
        guard.SetProtectedTable(&table);
        guard.SetStructureBackUp(&backup);
        guard.SetOnStartRebuild([](TTable*, bool& go_on) { go_on = true; });
        guard.SetOnEndRebuild([&](TTable*, const bool successful) { repaired = successful; });
        guard.ProtectedOpen();
        repaired = repaired && guard.Result();
        if (repaired && !table.Active()) {
            std::fputs("a repair reported done left the table closed\n", stderr);
            std::abort();
        }
        table.Close();
    }
    if (!repaired) return 0;
    // The engine's promise: what the repair calls done is a sound table.
    try {
        const px::IntegrityReport report = px::CheckIntegrity(fuzz::Folder() + "/T.DB", {});
        if (!report.ok()) {
            std::fputs("a repair reported done left a table the check calls damaged:\n", stderr);
            for (const px::Problem& p : report.problems)
                std::fprintf(stderr, "  %s\n", p.ToString().c_str());
            std::abort();
        }
    } catch (const px::EngineError& e) {
        std::fprintf(stderr, "a repair reported done left a table the check cannot read: %s\n",
                     e.what());
        std::abort();
    }
    return 0;
}
