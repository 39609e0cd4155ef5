// One mapping from a failed file call to an engine code: a read of a table,
// a write of a family file and a whole-table operation report the same code
// for the same system failure.
#include <gtest/gtest.h>

#include "paradox/edit/family_file_writer.h"
#include "paradox/status_error.h"
#include "paradox/table.h"
#include "system/fault_env.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using sys::FaultOp;
using sys::StatusCode;

struct Case {
    StatusCode status;
    DBIResult read;   // opening a table
    DBIResult write;  // writing a family file
};

// A conflicting lock is DBIERR_FILELOCKED wherever it is met, as the locks
// themselves refuse; what the system could not classify is the caller's read
// or write failure.
constexpr Case kCases[] = {
    {StatusCode::kLocked, DBIERR_FILELOCKED, DBIERR_FILELOCKED},
    {StatusCode::kAccessDenied, DBIERR_OSEACCES, DBIERR_OSEACCES},
    {StatusCode::kDiskFull, DBIERR_NODISKSPACE, DBIERR_NODISKSPACE},
    {StatusCode::kInvalidArgument, DBIERR_INVALIDPARAM, DBIERR_INVALIDPARAM},
    {StatusCode::kIoError, DBIERR_READERR, DBIERR_WRITEERR},
};

TEST(StatusCodes, ReadAndWriteMeetOneMapping) {
    const std::string db = testing::SamplePath("radstudio-10.4-dbdemos/customer.db");
    testing::TempDir dir;
    sys::FaultEnv env(sys::Env::Default());
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        OpenOptions options;
        options.env = &env;
        env.Reset();
        env.FailNth(FaultOp::kRead, 1, true, c.status);
        EXPECT_EQ(testing::CodeOf([&] { (void)Table::Open(db, options); }), c.read);

        env.Reset();
        FamilyFileWriter writer(&env, dir.file("NEW.DB"), true);
        env.FailNth(FaultOp::kWrite, 1, true, c.status);
        EXPECT_EQ(testing::CodeOf([&] { writer.WriteAt(0, "bytes"); }), c.write);
    }
}

// A missing file means what the caller says: a missing table, a missing blob
// file, or a plain missing file.
TEST(StatusCodes, AMissingFileIsTheCallersCode) {
    const sys::Status missing = sys::Status::Error(StatusCode::kNotFound, "gone");
    EXPECT_EQ(CodeForStatus(missing, DBIERR_READERR), DBIERR_OSENOENT);
    EXPECT_EQ(CodeForStatus(missing, DBIERR_READERR, DBIERR_BLOBFILEMISSING),
              DBIERR_BLOBFILEMISSING);
    testing::TempDir dir;
    EXPECT_EQ(testing::CodeOf([&] { (void)Table::Open(dir.file("NONE.DB")); }),
              DBIERR_NOSUCHTABLE);
}

}  // namespace
}  // namespace diduriza::px
