// The virtual-table module "paradox": a Paradox table family read in place.
//
//   CREATE VIRTUAL TABLE customers USING paradox('/data/CUSTOMER.DB');
//   CREATE VIRTUAL TABLE orders USING paradox('DEMO:ORDERS', password_env=ORDERS_PW);
//
// The engine opens the table (a damaged one is refused with its message),
// its fields become the columns, and queries read through its primary key or
// a secondary index where that helps. Writes are refused for now: the
// module's update and transaction callbacks answer SQLITE_READONLY, so that
// the row editor and the engine's transactions can take their place.
#pragma once

#include "sql/sqlite_api.h"

namespace diduriza::sql {

int RegisterParadoxModule(sqlite3* db);

}  // namespace diduriza::sql
