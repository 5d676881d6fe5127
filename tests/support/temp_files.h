// Temporary files of a test's own. ctest runs the tests in parallel, each in
// a process of its own: a name made of the running test's suite and name and
// the process id is never one that another test uses at the same time.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace kalder_testing {

// The path of a temporary file (or folder) of the running test, ending in stem.
inline std::string TestTempPath(const std::string& stem)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char& c : test)
        if (c == '/') c = '_';  // parameterised tests: "Suite/Test.Case/0"
    return ::testing::TempDir() + "kalder-" + test + "-" + std::to_string(::getpid()) + "-" + stem;
}

}  // namespace kalder_testing
