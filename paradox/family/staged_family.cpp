/*
 * Draws one unused token and builds both the staged base name and the reservation journal from it;
 * the destructor settles that journal only if deleting the staged files succeeds.
 */
#include "paradox/family/staged_family.h"

#include "paradox/family/family_files.h"
#include "paradox/family/journal_format.h"

namespace diduriza::px {
namespace {

// Names the table but lists no moves, so the journal has nothing to rename.
ChangePlan Reservation(const std::string& table) {
    ChangePlan plan;
    plan.tables = {table};
    return plan;
}

}  // namespace

StagedFamily::StagedFamily(sys::Env* env, const std::string& directory, const std::string& table)
    : StagedFamily(env, directory, table,
                   UnusedToken(env, directory, {kJournalPrefix, kStagedPrefix})) {}

StagedFamily::StagedFamily(sys::Env* env, const std::string& directory, const std::string& table,
                           const std::string& token)
    : env_(env),
      directory_(directory),
      base_(kStagedPrefix + token),
      reservation_(env, directory, token, Reservation(table)) {}

StagedFamily::~StagedFamily() {
    if (DeleteFamilyQuietly(env_, directory_, base_)) reservation_.Settle();
}

}  // namespace diduriza::px
