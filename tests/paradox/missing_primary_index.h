// Sample tables are often shipped keyed but without their .PX: such a table
// opens (its rows in block order), and the integrity check reports the
// missing file. A check of such a sample, or of a copy of it, is clean but
// for that one finding.
#pragma once

#include <filesystem>

#include "paradox/problem.h"
#include "system/path.h"

namespace diduriza::testing {

inline bool IsMissingPrimaryIndex(const px::Problem& p) {
    return p.code == px::DBIERR_INDEXCORRUPT &&
           sys::EqualsIgnoreCase(std::filesystem::path(p.file).extension().string(), ".px") &&
           !std::filesystem::exists(p.file);
}

}  // namespace diduriza::testing
