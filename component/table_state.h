// Small steps on a table's open state that the component's operations share.
#pragma once

#include "toolkit/table.h"

namespace diduriza::component {

inline void CloseIfOpen(TTable* table) {
    if (table->Active()) table->Close();
}

inline void OpenIfClosed(TTable* table) {
    if (!table->Active()) table->Open();
}

}  // namespace diduriza::component
