#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ini_settings.h"

namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kalder-settings-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(m_path); }
    std::string Path(const std::string& name) const { return (fs::path(m_path) / name).string(); }

private:
    std::string m_path;
};

TEST(IniSettings, ValuesReadBackExactlyFromAFreshStore)
{
    TempFolder temp;
    const std::string path = temp.Path("deep/folder/kalder.ini");  // folders are made on the way
    const std::string awkward[] = {"", " leading and trailing ", "a=b=c", "C:\\data\\items.dat", "two\nlines",
                                   "cr\rhere", "[NotASection]", "; not a comment", "ñandú.dat"};
    {
        IniSettings settings(path);
        for (size_t k = 0; k < std::size(awkward); ++k)
            ASSERT_TRUE(settings.WriteString("LastAnalysis", "Value " + std::to_string(k), awkward[k]));
        ASSERT_TRUE(settings.WriteInt("LastAnalysis", "Sample size", -42));
        ASSERT_TRUE(settings.WriteString("Other", "Value 0", "other section"));
    }
    IniSettings reread(path);
    for (size_t k = 0; k < std::size(awkward); ++k)
        EXPECT_EQ(reread.GetString("LastAnalysis", "Value " + std::to_string(k), "absent"), awkward[k]) << k;
    EXPECT_EQ(reread.GetInt("LastAnalysis", "Sample size", 0), -42);
    EXPECT_EQ(reread.GetString("Other", "Value 0", ""), "other section");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(IniSettings, AbsentOrUnreadableValuesGiveTheFallback)
{
    TempFolder temp;
    const std::string path = temp.Path("kalder.ini");
    std::ofstream(path) << "[LastAnalysis]\nSample size=12x\nBootstrap=  7 \nNo equals sign\nHuge=99999999999\n";
    IniSettings settings(path);
    EXPECT_EQ(settings.GetInt("LastAnalysis", "Sample size", 5), 5);
    EXPECT_EQ(settings.GetInt("LastAnalysis", "Bootstrap", 0), 7);
    EXPECT_EQ(settings.GetInt("LastAnalysis", "Huge", 3), 3);
    EXPECT_EQ(settings.GetInt("LastAnalysis", "Missing", 9), 9);
    EXPECT_EQ(settings.GetString("Elsewhere", "Bootstrap", "fb"), "fb");
}

// The values of the last analysis are read at every start: a damaged file
// gives fallbacks, never a stop, and a save that fails keeps the old file.
TEST(IniSettings, ADamagedFileNeverStopsTheProgramAndAFailedSaveKeepsTheOldFile)
{
    TempFolder temp;
    const std::string path = temp.Path("kalder.ini");
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string("\0\xff\xfe[Last", 7) << std::string(100000, '=') << "\n[LastAnalysis\n=\n"
            << "[LastAnalysis]\nNumber of groups=3\nSample size=\x01\x02\n";
    }
    IniSettings damaged(path);
    EXPECT_EQ(damaged.GetInt("LastAnalysis", "Number of groups", 0), 3);
    EXPECT_EQ(damaged.GetInt("LastAnalysis", "Sample size", 0), 0);
    ASSERT_TRUE(damaged.WriteInt("LastAnalysis", "Sample size", 250));
    IniSettings reread(path);
    EXPECT_EQ(reread.GetInt("LastAnalysis", "Sample size", 0), 250);
    EXPECT_EQ(reread.GetInt("LastAnalysis", "Number of groups", 0), 3);
    // Only the settings file is left in the folder.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);

    // A folder in place of the file: reading gives the fallbacks.
    const std::string folder = temp.Path("folder.ini");
    fs::create_directories(folder);
    IniSettings notAFile(folder);
    EXPECT_EQ(notAFile.GetInt("LastAnalysis", "Sample size", 7), 7);
    EXPECT_FALSE(notAFile.WriteInt("LastAnalysis", "Sample size", 1));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(IniSettings, AWriteThatCannotReachItsFolderReportsFalse)
{
    TempFolder temp;
    const std::string blocker = temp.Path("file");
    std::ofstream(blocker) << "x";
    IniSettings settings(blocker + "/kalder.ini");  // a folder that cannot exist
    EXPECT_FALSE(settings.WriteInt("LastAnalysis", "Sample size", 1));
}

TEST(IniSettings, DefaultPathFollowsAnAbsoluteXdgConfigHomeOnly)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(DefaultSettingsPath(), "/srv/config/kalder/kalder.ini");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        EXPECT_EQ(DefaultSettingsPath(), std::string(home) + "/.config/kalder/kalder.ini");
    }
    if (saved)
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
