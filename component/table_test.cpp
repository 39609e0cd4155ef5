// The table test: a table is usable when the engine opens it and switches to
// every one of its indexes, so a damaged data file or index file shows up as
// an engine error here rather than in the application.
#include "component/DIduriza.h"
#include "component/table_state.h"
#include "toolkit/application.h"
#include "toolkit/exceptions.h"

using diduriza::component::CloseIfOpen;
using diduriza::component::OpenIfClosed;

bool DIdurizaor::TestTable(TTable* _Table, const std::string& CallingProcName) {
    const std::string trail = CalledBy("TestTable", CallingProcName);
    try {
        OpenIfClosed(_Table);
        _Table->SetIndexName("");
        _Table->IndexDefs().Update();
        Application.ProcessMessages();
        const int count = _Table->IndexDefs().Count();
        for (int i = 0; i < count; ++i) {
            _Table->SetIndexName(_Table->IndexDefs().Items(i).Name());
            Application.ProcessMessages();
        }
        _Table->SetIndexName("");
        CloseIfOpen(_Table);
        Application.ProcessMessages();
        return true;
    } catch (const EDBEngineError& error) {
        LogDBError(error, "testing table:" + _Table->TableName() + " and all its indexes", trail);
        CloseIfOpen(_Table);
        _Table->SetIndexName("");
        throw;
    }
}
