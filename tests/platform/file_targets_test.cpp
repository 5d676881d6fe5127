// What the two writers of whole files (a report or score file through an
// OutputFile, the settings through IniSettings) do with each kind of thing a
// name can hold. Once the settings save renamed its text over a device node
// (through a link, as `ln -s /dev/null kalder.ini` makes one: as root that
// replaced /dev/null itself), a named pipe stopped the program in its open,
// a replaced 0600 score file came back 0644, and a read-only settings file
// was replaced while a read-only report was refused. The nodes here are
// private ones, made in the test's own folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/ini_settings.h"
#include "platform/output_file.h"
#include "platform/scripted_services.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;

namespace {

using kalder_testing::FileText;
using kalder_testing::FolderNames;

constexpr const char* kOldText = "[S]\nk=0\n";
// What both writers write: the settings save merges k=1 into the old text.
constexpr const char* kNewText = "[S]\nk=1\n";

// A private node of the null device: what /dev/null is, in the test's folder.
bool MakeNullNode(const fs::path& path, std::string* why)
{
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return true;
    *why = std::string("a device node cannot be made here: ") + std::strerror(errno);
    return false;
}

// A private block device node of a number set aside for local use, which
// no driver on a test machine answers: a disk as the writers see it.
bool MakeDiskNode(const fs::path& path, std::string* why)
{
    if (::mknod(path.c_str(), S_IFBLK | 0600, makedev(60, 0)) == 0) return true;
    *why = std::string("a device node cannot be made here: ") + std::strerror(errno);
    return false;
}

struct Target {
    const char* name;
    // Makes what the writers are given at `name` (in `folder`); returns the
    // path of the thing itself (a link's end), or empty with *why set when
    // it cannot be made here.
    std::function<fs::path(const fs::path& folder, const fs::path& name, std::string* why)> make;
    int refusal;  // 0: written
};

const Target kTargets[] = {
    {"a device node",
     [](const fs::path&, const fs::path& name, std::string* why) {
         return MakeNullNode(name, why) ? name : fs::path();
     },
     0},
    {"a device node through a link",
     [](const fs::path& folder, const fs::path& name, std::string* why) {
         const fs::path node = folder / "null";
         if (!MakeNullNode(node, why)) return fs::path();
         fs::create_symlink(node, name);
         return node;
     },
     0},
    {"a disk",
     [](const fs::path&, const fs::path& name, std::string* why) {
         return MakeDiskNode(name, why) ? name : fs::path();
     },
     kErrorDevice},
    {"a named pipe",
     [](const fs::path&, const fs::path& name, std::string*) {
         ::mkfifo(name.c_str(), 0600);
         return name;
     },
     kErrorNamedPipe},
    {"a folder",
     [](const fs::path&, const fs::path& name, std::string*) {
         fs::create_directory(name);
         return name;
     },
     EISDIR},
    {"a private file of another group",
     [](const fs::path&, const fs::path& name, std::string*) {
         std::ofstream(name) << kOldText;
         ::chmod(name.c_str(), 0600);
         // Only where this user may give the file that group.
         [[maybe_unused]] const int ignored = ::chown(name.c_str(), static_cast<uid_t>(-1), 65534);
         return name;
     },
     0},
    {"a read-only file",
     [](const fs::path&, const fs::path& name, std::string*) {
         std::ofstream(name) << kOldText;
         ::chmod(name.c_str(), 0444);
         return name;
     },
     kErrorReadOnly},
    // Every name shows the new text.
    {"a file of two names",
     [](const fs::path& folder, const fs::path& name, std::string*) {
         std::ofstream(name) << kOldText;
         ::chmod(name.c_str(), 0640);
         fs::create_hard_link(name, folder / "second name");
         return name;
     },
     0},
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

class FileTargets : public ::testing::TestWithParam<Target> {
protected:
    const kalder_testing::HangAlarm m_alarm;
};

// Each writer in turn, on a target made afresh: a character device takes the
// text in place and stays the device; a disk, a pipe, a folder and a
// read-only file are refused at once with the cause and stay as they were; a
// regular file is replaced and keeps its mode and group, and every name of it
// shows the new text. The settings file is read at start-up first, which must
// not wait on the pipe either.
TEST_P(FileTargets, BothWritersKeepWhatTheNameHoldsOrSayWhy)
{
    const Target& t = GetParam();
    for (const bool settings : {false, true}) {
        SCOPED_TRACE(settings ? "settings" : "output file");
        kalder_testing::TempPath temp(settings ? "settings" : "output");
        const fs::path folder = temp.Path();
        fs::create_directories(folder);
        const fs::path name = folder / "kalder.ini";
        std::string why;
        const fs::path thing = t.make(folder, name, &why);
        if (thing.empty()) GTEST_SKIP() << why;
        struct stat before {};
        ASSERT_EQ(::stat(thing.c_str(), &before), 0);
        const std::vector<std::string> names = FolderNames(folder);

        ScriptedMessageBoxes messages;
        ScopedService<MessageBoxService> scoped(messages);
        bool written = false;
        if (settings) {
            IniSettings store(name.string());
            written = store.WriteInt("S", "k", 1);
        } else {
            OutputFile file;
            if (file.Open(name.string())) std::fputs(kNewText, file.Stream());
            written = file.Close();
            EXPECT_EQ(file.Error(), t.refusal);
        }
        EXPECT_EQ(written, t.refusal == 0);
        if (settings && t.refusal != 0) {
            ASSERT_EQ(messages.m_shown.size(), 1u);
            EXPECT_EQ(messages.m_shown[0].text, "The settings could not be saved in the file:\n\n" + name.string() +
                                                    "\n\nThe file could not be written: " +
                                                    FileErrorText(t.refusal) + ".");
        } else {
            EXPECT_TRUE(messages.m_shown.empty());
        }

        struct stat after {};
        ASSERT_EQ(::stat(thing.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(fs::is_symlink(name), thing != name);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(FileText(thing), t.refusal == 0 ? kNewText : kOldText);
            if (fs::exists(folder / "second name")) {
                EXPECT_EQ(FileText(folder / "second name"), kNewText);
            }
        }
        EXPECT_EQ(FolderNames(folder), names);  // no temporary left
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FileTargets, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
