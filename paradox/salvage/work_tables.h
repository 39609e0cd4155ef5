// The tables verify and rebuild leave for a person to read: the problems an
// integrity check found, the records a rebuild could not keep (with their
// bytes), and the records whose key another already had.
#pragma once

#include <string>
#include <vector>

#include "paradox/problem.h"
#include "paradox/salvage/record_salvage.h"
#include "paradox/value.h"
#include "paradox/write/table_description.h"

namespace diduriza::sys {
class Env;
}

namespace diduriza::px {

// Block, Slot, Code, Field, Reason, Kept (the row is in the table all the
// same), Record (the bytes as found, decrypted). A row without a block is a
// note about the table, no record. The password protects the bytes as the
// table's own password did.
TableDescription ProblemTableDescription(const std::string& password);
std::vector<Value> ProblemRow(const SalvagedSlot& slot, const SalvageProblem& problem,
                              const std::vector<std::string>& field_names);

// The table's fields without key and indexes: refused rows keep their values.
TableDescription KeyViolationDescription(TableDescription table);

// Replaces the table at path (its directory and name) with one row per
// problem: File, Block, Record, Code, Text.
void WriteProblemList(sys::Env* env, const std::string& path,
                      const std::vector<Problem>& problems);

// The directory and the name of a table path; "." for a bare name.
void SplitTablePath(const std::string& path, std::string* directory, std::string* name);

}  // namespace diduriza::px
