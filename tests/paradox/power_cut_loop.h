// The child of a power-loss test: work runs on dir through a PowerCutEnv
// whose power goes after its n-th change; then the child "reboots" (dir
// keeps only what was durable) and ends. A child of its own, so that the
// parent holds no lock or open file in dir meanwhile.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "system/env.h"
#include "tests/support/power_cut_env.h"

namespace diduriza::testing {

struct CutRun {
    bool finished = false;  // work got through before the power went
    int reported = 0;       // what work reported through its counter
};

// Runs work(env, &reported) in a child; reported is a small count work keeps
// (say, the changes it finished), carried back in the exit code. A seed
// other than 0 keeps a random part of the unsynced sectors, drawn from it.
inline CutRun RunPowerCutChild(const std::string& dir, int cut_after,
                               const std::function<void(sys::Env*, int*)>& work,
                               uint32_t seed = 0) {
    const pid_t pid = fork();
    if (pid == 0) {
        int reported = 0;
        bool threw = false;
        {
            PowerCutEnv env(sys::Env::Default(), {dir});
            env.CutAfter(cut_after);
            if (seed != 0) env.KeepSomeUnsynced(seed);
            try {
                work(&env, &reported);
            } catch (...) {
                threw = true;
            }
            const bool cut = env.cut();
            env.Reboot();
            // 0-99: got through; 100-199: cut; 255: failed with the power on.
            _exit(threw && !cut ? 255 : (cut ? 100 : 0) + std::min(reported, 99));
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 255)
        << "the work failed with the power on, status " << status;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    return {code < 100, code % 100};
}

}  // namespace diduriza::testing
