// Temporary files of a test's own. ctest runs the tests in parallel, each in
// a process of its own: a name made of the running test's suite and name and
// the process id is never one that another test uses at the same time.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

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

// A temporary file (or folder) of the running test, removed with all it holds
// when the object goes out of scope, whether the test passed or not.
class TempPath {
public:
    explicit TempPath(const std::string& stem) : m_path(TestTempPath(stem)) {}
    ~TempPath()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The whole text of a file, empty when it cannot be read.
inline std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in a folder, sorted: what a writer left beside its file.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Files of the running test, removed when the collection goes out of scope.
class TempFiles {
public:
    // A new file ending in stem that holds text; returns its path.
    std::string Write(const std::string& stem, const std::string& text)
    {
        const std::string& path = m_paths.emplace_back(stem).Path();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::deque<TempPath> m_paths;
};

}  // namespace kalder_testing
