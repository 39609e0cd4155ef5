// Runs work in a forked child, as a crash test does with a KillingEnv: the
// child exits 0 when work gets through, 3 when it throws; a child killed by
// SIGKILL is the expected other end. True when the child got through.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace diduriza::testing {

inline bool RunKilledChild(const std::function<void()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 0;
        try {
            work();
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        << "the child failed otherwise, status " << status;
    return finished;
}

}  // namespace diduriza::testing
