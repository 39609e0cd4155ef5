/*
 * Checks how an engine result code turns into an exception. Check passes zero and raises
 * EDBEngineError for the failure codes tried; the exception holds a list of entries, and the first
 * supplies its message. The other tests build the exception directly, from a code with context
 * lines or from a finished list.
 */
#include "toolkit/exceptions.h"

#include <gtest/gtest.h>

#include "toolkit/dbi_errors.h"

namespace {

TEST(CheckTest, ZeroResultRaisesNothing) {
    EXPECT_NO_THROW(Check(DBIERR_NONE));
}

TEST(CheckTest, NonZeroResultRaisesEngineErrorWithEngineText) {
    try {
        Check(DBIERR_TABLEREADONLY);
        FAIL() << "Check did not raise";
    } catch (const EDBEngineError& e) {
        ASSERT_EQ(e.ErrorCount(), 1);
        EXPECT_EQ(e.Errors(0).ErrorCode(), 0x2A0B);
        // The code splits into two bytes: 0x2A0B has the high byte 0x2A, category 42, and the low
        // byte 0x0B, subcode 11.
        EXPECT_EQ(e.Errors(0).Category(), 42);
        EXPECT_EQ(e.Errors(0).SubCode(), 11);
        EXPECT_EQ(e.Errors(0).NativeError(), 0);
        EXPECT_EQ(e.Errors(0).Message(), diduriza::px::ErrorText(DBIERR_TABLEREADONLY));
        EXPECT_EQ(e.Message(), e.Errors(0).Message());
        EXPECT_STREQ(e.what(), e.Message().c_str());
    }
}

TEST(CheckTest, EngineErrorIsCaughtAsDatabaseErrorAndException) {
    EXPECT_THROW(Check(DBIERR_NOSUCHTABLE), EDatabaseError);
    EXPECT_THROW(Check(DBIERR_NOSUCHTABLE), Exception);
    EXPECT_THROW(Check(DBIERR_NOSUCHTABLE), std::exception);
}

TEST(EngineErrorTest, ContextLinesFollowTheFailureAsEntries) {
    EDBEngineError e(DBIERR_HEADERCORRUPT, {"Table: /data/CUSTOMER.DB", "File: /data/CUSTOMER.PX"},
                     -5);
    // One failure and two context lines make three entries, so 0 to 2 are valid. Context entries
    // repeat the failure's code.
    ASSERT_EQ(e.ErrorCount(), 3);
    EXPECT_EQ(e.Message(), "Corrupt table/index header.");
    EXPECT_EQ(e.Errors(0).NativeError(), -5);
    EXPECT_EQ(e.Errors(1).Message(), "Table: /data/CUSTOMER.DB");
    EXPECT_EQ(e.Errors(2).Message(), "File: /data/CUSTOMER.PX");
    EXPECT_EQ(e.Errors(2).ErrorCode(), DBIERR_HEADERCORRUPT);
    EXPECT_THROW(e.Errors(3), EListError);
    EXPECT_THROW(e.Errors(-1), EListError);
}

TEST(EngineErrorTest, ReadyStackAndEmptyStack) {
    // 0xFFFF is the upper limit, where both bytes must read as 255 and not as negative numbers.
    EDBEngineError stack({TDBError(0xFFFF, "first", INT32_MIN), TDBError(0x0001, "second")});
    EXPECT_EQ(stack.Message(), "first");
    EXPECT_EQ(stack.Errors(0).Category(), 255);
    EXPECT_EQ(stack.Errors(0).SubCode(), 255);
    EXPECT_EQ(stack.Errors(0).NativeError(), INT32_MIN);
    EXPECT_EQ(stack.Errors(1).Category(), 0);
    EXPECT_EQ(stack.Errors(1).SubCode(), 1);

    // An empty list is accepted, so code that reads Errors(0) has to look at ErrorCount first.
    EDBEngineError empty(std::vector<TDBError>{});
    EXPECT_EQ(empty.ErrorCount(), 0);
    EXPECT_EQ(empty.Message(), "");
    EXPECT_THROW(empty.Errors(0), EListError);
}

TEST(EngineErrorTest, CodeWithoutTextGetsTheEngineFallback) {
    EDBEngineError e(0x7F7F);
    EXPECT_EQ(e.Message(), diduriza::px::ErrorText(0x7F7F));
    EXPECT_FALSE(e.Message().empty());
}

}  // namespace
