#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ini_settings.h"
#include "platform/replace_file.h"
#include "platform/scripted_services.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;

// g++ 12 warns wrongly about overlapping copies when short literals are
// joined to strings in inlined code (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace {

using kalder_testing::FileText;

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
                                   "cr\rhere", "[NotASection]", "; not a comment", "ñandú.dat",
                                   "r\xE9sum\xE9.dat"};  // a name in Latin-1 keeps its bytes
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

// The folder that cannot be made is told with its cause.
TEST(IniSettings, AWriteThatCannotReachItsFolderReportsFalse)
{
    TempFolder temp;
    const std::string blocker = temp.Path("file");
    std::ofstream(blocker) << "x";
    ScriptedMessageBoxes messages;
    ScopedService<MessageBoxService> scoped(messages);
    IniSettings settings(blocker + "/kalder.ini");  // a folder that cannot exist
    EXPECT_FALSE(settings.WriteInt("LastAnalysis", "Sample size", 1));
    ASSERT_EQ(messages.m_shown.size(), 1u);
    EXPECT_EQ(messages.m_shown[0].text, "The settings could not be saved in the file:\n\n" + blocker +
                                            "/kalder.ini\n\nThe folder " + blocker +
                                            " could not be created: Not a directory.");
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

namespace {

// A save applies the values written to the file as it stands: comments,
// blank lines and keys of other sections stay; a symbolic link keeps
// pointing at its file, which gets the values; the file keeps its mode.
TEST(IniSettingsSave, KeepsCommentsTheLinkAndTheMode)
{
    TempFolder temp;
    const std::string real = temp.Path("real.ini");
    const std::string link = temp.Path("kalder.ini");
    std::ofstream(real) << "; my notes\n[LastAnalysis]\n# keep me\nSample size=5\n\n[Other]\nx=1\n";
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, link);
    {
        ScriptedMessageBoxes messages;
        ScopedService<MessageBoxService> scoped(messages);
        IniSettings settings(link);
        EXPECT_TRUE(settings.WriteInt("LastAnalysis", "Sample size", 7));
        EXPECT_TRUE(settings.WriteString("LastAnalysis", "Data file", "a.dat"));
        EXPECT_TRUE(settings.WriteString("New", "k", "v"));
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(FileText(real), "; my notes\n[LastAnalysis]\n# keep me\nSample size=7\nData file=a.dat\n\n[Other]\nx=1\n"
                              "\n[New]\nk=v\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Two processes saving at once through one file: each save replaces the
// file whole from a temporary name of its own, and each reapplies its values
// to what the other saved, so no key is lost and the file is never empty.
TEST(IniSettingsSave, TwoProcessesSavingAtOnceLoseNothing)
{
    TempFolder temp;
    const std::string path = temp.Path("kalder.ini");
    constexpr int kKeys = 150;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            IniSettings settings(path);
            bool ok = true;
            for (int k = 0; k < kKeys; ++k)
                ok &= settings.WriteInt("P" + std::to_string(c), "k" + std::to_string(k), k);
            ::_exit(ok ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniSettings settings(path);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(settings.GetInt("P" + std::to_string(c), "k" + std::to_string(k), -1), k);
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename(), "kalder.ini") << "a temporary file was left behind";
}

// A save killed before its rename leaves its temporary beside the file
// where that has a name (10 of them after 60 kills, once, before temporaries
// had none until they were whole; a file system that cannot make them so);
// the next save removes those of its own that no save holds locked, and
// nothing else: not another instance's save in progress, nor the user's own
// copies.
TEST(IniSettingsSave, TheNextSaveRemovesWhatAKilledSaveLeft)
{
    TempFolder temp;
    const std::string path = temp.Path("kalder.ini");
    const fs::path folder = fs::path(path).parent_path();
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    // Saves killed at random points, and one killed for certain between
    // making its temporary and the rename.
    for (int kill = 0; kill < 10; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            IniSettings settings(path);
            for (int k = 0;; ++k) settings.WriteInt("Killed", "k", k);
        }
        ::usleep(2000 + 500 * kill);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::fflush(nullptr);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        Temporary temporary;
        ::_exit(CreateTemporary(path, 0600, TemporaryPlace::kBesideNamed, &temporary) == 0 ? 0 : 1);
    }
    ::waitpid(killed, nullptr, 0);
    // Another instance's save in progress holds its temporary locked.
    const std::string alive = ".kalder.ini.kalder." + std::to_string(::getppid()) + ".1.tmp";
    std::ofstream(folder / alive) << "[Other]\nx=1\n";
    const int live = ::open((folder / alive).c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &lock), 0);
    std::ofstream(folder / "kalder.ini.backup") << "[Mine]\nx=1\n";
    std::ofstream(folder / "kalder.ini.a1B2c3") << "[Mine]\nx=2\n";
    ASSERT_GE(names().size(), 4u);

    IniSettings settings(path);
    EXPECT_TRUE(settings.WriteInt("LastAnalysis", "Sample size", 5));
    ::close(live);
    EXPECT_EQ(names(), (std::vector<std::string>{alive, "kalder.ini", "kalder.ini.a1B2c3", "kalder.ini.backup"}));
    EXPECT_EQ(IniSettings(path).GetInt("LastAnalysis", "Sample size", 0), 5);
}

// A save that fails says so once, however many values follow.
TEST(IniSettingsSave, AFailedSaveIsToldOnce)
{
    TempFolder temp;
    {
        // The settings name is a folder: the rename over it fails.
        const std::string path = temp.Path("kalder.ini");
        fs::create_directories(fs::path(path) / "inside");
        ScriptedMessageBoxes messages;
        ScopedService<MessageBoxService> scoped(messages);
        IniSettings settings(path);
        EXPECT_FALSE(settings.WriteInt("LastAnalysis", "Sample size", 1));
        EXPECT_FALSE(settings.WriteInt("LastAnalysis", "Number of variables", 2));
        ASSERT_EQ(messages.m_shown.size(), 1u);
        EXPECT_NE(messages.m_shown[0].text.find("The settings could not be saved"), std::string::npos);
        EXPECT_EQ(messages.m_shown[0].icon, MessageIcon::Exclamation);
    }
}

// Runs attempt as an unprivileged user and tells whether it succeeded: the
// superuser reads every file whatever its permissions, so as root the folder
// is handed to "nobody" and attempt runs in a child that becomes nobody.
bool AsAnOrdinaryUser(const std::string& folder, const std::function<bool()>& attempt)
{
    if (::geteuid() != 0) return attempt();
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    bool handedOver = ::chown(folder.c_str(), uid, gid) == 0;
    for (const auto& entry : fs::directory_iterator(folder))
        handedOver &= ::chown(entry.path().c_str(), uid, gid) == 0;
    if (!handedOver) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
        ::_exit(dropped && attempt() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that could not be read is never overwritten (it would lose what
// the store could not see).
TEST(IniSettingsSave, AnUnreadableFileIsLeftAlone)
{
    TempFolder temp;
    const std::string locked = temp.Path("locked.ini");
    std::ofstream(locked) << "[LastAnalysis]\nSample size=5\n";
    ::chmod(locked.c_str(), 0200);
    const std::string folder = fs::path(locked).parent_path().string();
    const bool refusedOnce = AsAnOrdinaryUser(folder, [&] {
        // The folder takes new files: only the unreadable file stops the save.
        if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
        ScriptedMessageBoxes messages;
        ScopedService<MessageBoxService> scoped(messages);
        IniSettings settings(locked);
        return !settings.WriteInt("LastAnalysis", "Sample size", 9) && messages.m_shown.size() == 1;
    });
    EXPECT_TRUE(refusedOnce) << "the save was not refused with one message";
    ::chmod(locked.c_str(), 0600);
    EXPECT_EQ(FileText(locked), "[LastAnalysis]\nSample size=5\n");
}

// Settings that cannot be read are told at start and at Exit with their
// cause. A settings folder of mode 000 refuses the open with "Permission
// denied" whether the file is in it or not: the folder is named, and
// nothing claims that the file exists. A file of mode 0200 in a folder
// that can be searched is named itself.
TEST(IniSettingsSave, SettingsThatCannotBeReadAreToldWithTheirCause)
{
    struct Case {
        const char* name;
        bool withFile;
        mode_t folderMode;
        mode_t fileMode;
        bool folderRefuses;  // else the file does
    };
    const Case cases[] = {
        {"folder of mode 000, no settings file", false, 0000, 0600, true},
        {"folder of mode 000, a settings file in it", true, 0000, 0600, true},
        {"settings file of mode 0200", true, 0700, 0200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string folder = temp.Path("kalder");
        const std::string path = folder + "/kalder.ini";
        fs::create_directories(folder);
        if (c.withFile) {
            std::ofstream(path) << "[LastAnalysis]\nSample size=5\n";
            ::chmod(path.c_str(), c.fileMode);
        }
        const std::string cause = c.folderRefuses ? "The folder " + folder + " could not be opened: Permission denied."
                                                  : std::string("The file could not be read: Permission denied.");
        const std::string atStart = "The settings of the last analysis could not be read from the file:\n\n" + path +
                                    "\n\n" + cause +
                                    "\n\nKALDER starts without them, and will not save its settings over that file.";
        const std::string atExit = "The settings could not be saved in the file:\n\n" + path + "\n\n" + cause +
                                   " Nothing was written, so that no settings stored there are lost.";
        if (c.withFile && ::geteuid() == 0) {  // the user's own file; the folders are handed over below
            const passwd* nobody = ::getpwnam("nobody");
            ASSERT_EQ(::chown(path.c_str(), nobody ? nobody->pw_uid : 65534, nobody ? nobody->pw_gid : 65534), 0);
        }
        ::chmod(folder.c_str(), c.folderMode);
        const bool told = AsAnOrdinaryUser(fs::path(folder).parent_path().string(), [&] {
            ScriptedMessageBoxes messages;
            ScopedService<MessageBoxService> scoped(messages);
            IniSettings settings(path);
            const std::string start = settings.ReadFailure();
            const bool refused = !settings.WriteInt("LastAnalysis", "Sample size", 9);
            const bool ok = start == atStart && refused && messages.m_shown.size() == 1 &&
                            messages.m_shown[0].text == atExit;
            if (!ok)
                std::fprintf(stderr, "at start: %s\nat exit: %s\n", start.c_str(),
                             messages.m_shown.empty() ? "(none)" : messages.m_shown[0].text.c_str());
            return ok;
        });
        ::chmod(folder.c_str(), 0700);
        EXPECT_TRUE(told);
        if (c.withFile) {
            ::chmod(path.c_str(), 0600);
            EXPECT_EQ(FileText(path), "[LastAnalysis]\nSample size=5\n");
        } else {
            EXPECT_FALSE(fs::exists(path));
        }
    }
}

// Merging values into a text, the edge cases: an empty file, a key in two
// sections, a value that needs escaping.
TEST(IniSettingsSave, MergeWritesEachKeyInItsOwnSection)
{
    EXPECT_EQ(MergeIniText("", {{"A", {{"k", "1"}}}}), "[A]\nk=1\n");
    EXPECT_EQ(MergeIniText("[A]\nk=0\n[B]\nk=0\n", {{"B", {{"k", "a\nb"}}}}), "[A]\nk=0\n[B]\nk=a\\nb\n");
}

}  // namespace
