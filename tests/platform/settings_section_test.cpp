// A section of the settings written as one change: two instances saving
// their whole "LastAnalysis" in turn, and a third reading the file all the
// while, must never see one instance's keys beside the other's.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/ini_settings.h"

namespace fs = std::filesystem;

namespace {

// As many keys as the main dialog's "LastAnalysis" holds.
constexpr int kKeys = 23;
constexpr int kSavesPerInstance = 25;

std::vector<std::pair<std::string, std::string>> SectionOf(char instance, int save)
{
    std::vector<std::pair<std::string, std::string>> values;
    for (int k = 0; k < kKeys; ++k) values.emplace_back("Key " + std::to_string(k), instance + std::to_string(save));
    return values;
}

// The instances that wrote the section's keys as the file stands ("" when
// it holds no section yet).
std::string WritersSeen(const std::string& path)
{
    IniSettings settings(path);
    std::string writers;
    for (int k = 0; k < kKeys; ++k) {
        const std::string value = settings.GetString("LastAnalysis", "Key " + std::to_string(k), "");
        const char writer = value.empty() ? '-' : value[0];
        if (writers.find(writer) == std::string::npos) writers += writer;
    }
    return writers == "-" ? "" : writers;
}

TEST(IniSettingsSection, AReaderSeesOneInstancesSectionWhole)
{
    std::string folder = (fs::temp_directory_path() / "kalder-section-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/kalder.ini";

    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            IniSettings settings(path);
            bool ok = true;
            for (int save = 0; save < kSavesPerInstance; ++save)
                ok &= settings.WriteSection("LastAnalysis", SectionOf(w == 0 ? 'A' : 'B', save));
            ::_exit(ok ? 0 : 1);
        }
    }
    std::vector<std::string> mixed;
    int running = 2;
    while (running > 0) {
        const std::string seen = WritersSeen(path);
        if (seen.size() > 1) mixed.push_back(seen);
        for (pid_t& writer : writers) {
            int status = 0;
            if (writer > 0 && ::waitpid(writer, &status, WNOHANG) == writer) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                writer = 0;
                --running;
            }
        }
    }
    EXPECT_TRUE(mixed.empty()) << mixed.size() << " readings held the keys of two instances, e.g. " << mixed.front();
    const std::string last = WritersSeen(path);
    EXPECT_TRUE(last == "A" || last == "B") << last;
    fs::remove_all(folder);
}

}  // namespace
