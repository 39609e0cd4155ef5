// A fresh folder and short ways to put and get whole files there, through
// the real POSIX Env, for the system layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "system/env.h"
#include "tests/support/temp_dir.h"

namespace diduriza::sys::testing {

class FileTest : public ::testing::Test {
  protected:
    diduriza::testing::TempDir dir_;
    Env* env_ = Env::Default();

    void Put(const std::string& name, const std::string& data) {
        const Status s = WriteStringToFile(env_, dir_.file(name), data);
        ASSERT_TRUE(s.ok()) << s.ToString();
    }
    std::string Get(const std::string& name) {
        std::string data;
        const Status s = ReadFileToString(env_, dir_.file(name), &data);
        EXPECT_TRUE(s.ok()) << s.ToString();
        return data;
    }
};

}  // namespace diduriza::sys::testing
