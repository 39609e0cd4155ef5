/*
 * Checks that a callback held by OnFailure runs when an exception leaves the guard's scope and is
 * skipped on a normal exit. The cases also cover a callback that throws by itself and a guard made
 * inside a destructor during unwinding.
 */
#include "system/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace diduriza::sys {
namespace {

TEST(OnFailure, RunsOnlyWhenAnExceptionLeavesTheScope) {
    int undone = 0;
    {
        const OnFailure undo([&] { ++undone; });
    }
    EXPECT_EQ(undone, 0);
    EXPECT_THROW(
        {
            const OnFailure undo([&] { ++undone; });
            throw std::runtime_error("step failed");
        },
        std::runtime_error);
    EXPECT_EQ(undone, 1);
}

TEST(OnFailure, TheFirstFailureIsTheOneReported) {
    try {
        // The callback's logic_error must not get out of the guard: an exception that leaves a
        // destructor during unwinding ends the program through std::terminate.
        const OnFailure undo([] { throw std::logic_error("undo failed"); });
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "step failed");
    }
}

// A guard made while another exception unwinds (in a destructor) counts only
// the exceptions of its own scope.
TEST(OnFailure, AGuardMadeDuringUnwindingRunsOnlyForItsOwnFailure) {
    int undone = 0;
    struct Cleanup {
        int* undone;
        ~Cleanup() {
            const OnFailure undo([this] { ++*undone; });
        }
    };
    EXPECT_THROW(
        {
            Cleanup cleanup{&undone};
            throw std::runtime_error("step failed");
        },
        std::runtime_error);
    EXPECT_EQ(undone, 0);
}

}  // namespace
}  // namespace diduriza::sys
