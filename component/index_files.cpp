// Removal of a table's index files and its .VAL file, so that the engine can
// open the data file alone and the rows can be saved. The data file and every
// other file of the table stay.
#include "component/DIduriza.h"
#include "component/table_location.h"
#include "component/table_state.h"
#include "system/win/file_ops.h"
#include "toolkit/application.h"
#include "toolkit/exceptions.h"

bool DIdurizaor::DeleteIndexFiles(TTable* SenderTTable, const std::string& CallingProcName) {
    using namespace diduriza::component;
    const std::string trail = CalledBy("DeleteIndexes", CallingProcName);
    const std::string directory = TableDirectory(SenderTTable->DatabaseName());
    try {
        CloseIfOpen(SenderTTable);
        Application.ProcessMessages();
        const std::string base_name = TableBaseName(SenderTTable->TableName());
        for (const std::string& name : FindTableFiles(directory, base_name)) {
            if (!IsIndexFileExtension(FoundFileExtension(name))) continue;
            // A file that cannot be deleted stays; the engine meets it at the next open.
            (void)diduriza::win::DeleteFile(directory + name);
            Application.ProcessMessages();
        }
        return true;
    } catch (const EDBEngineError& error) {
        LogDBError(error, "Index deletes failed", trail);
        return false;
    }
}
