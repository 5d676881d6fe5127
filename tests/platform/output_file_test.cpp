// An output file keeps the cause of its first failure, whatever the size at
// which the device filled: with plain stdio a 4097-byte file on a full
// device closes without error after its first buffer failed, and errno then
// says nothing.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(OutputFile, AFullDeviceGivesItsCauseAtEverySize)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const size_t size : {size_t{100}, size_t{4097}, size_t{100000}}) {
        SCOPED_TRACE(size);
        OutputFile file;
        ASSERT_TRUE(file.Open("/dev/full"));
        for (size_t i = 0; i < size; ++i) std::fputc('x', file.Stream());
        EXPECT_FALSE(file.Close());
        EXPECT_EQ(file.Error(), ENOSPC);
        EXPECT_EQ(file.ErrorText(), "No space left on device");
    }
}

TEST(OutputFile, WritesAFileOrSaysWhyItCannotBeMade)
{
    const fs::path folder = fs::temp_directory_path() / ("kalder-output-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        OutputFile file;
        ASSERT_TRUE(file.Open((folder / "report.txt").string()));
        std::fprintf(file.Stream(), "KALDER completed\n");
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(file.Error(), 0);
        std::ifstream in(folder / "report.txt");
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "KALDER completed\n");
    }
    std::ofstream(folder / "plain") << "a regular file\n";
    const struct {
        fs::path path;
        int error;
    } refusals[] = {{folder, EISDIR}, {folder / "plain" / "scores.dat", ENOTDIR}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.path.string());
        OutputFile file;
        EXPECT_FALSE(file.Open(r.path.string()));
        EXPECT_EQ(file.Stream(), nullptr);
        EXPECT_EQ(file.Error(), r.error);
        EXPECT_FALSE(file.Close());
    }
    fs::remove_all(folder);
}

}  // namespace
