// What the two writers of whole files (a report or score file through an
// OutputFile, the settings through IniSettings) do with each kind of thing a
// name can hold. Once the settings save renamed its text over a device node
// (through a link, as `ln -s /dev/null kalder.ini` makes one: as root that
// replaced /dev/null itself), a named pipe stopped the program in its open,
// a replaced 0600 score file came back 0644, and a read-only settings file
// was replaced while a read-only report was refused. Later: a link that
// another user planted in /tmp was followed to a private file (or made one
// where it pointed); a file of two names on a disk that filled during the
// copy kept neither text whole, and the only whole new text was removed; a
// writable report in a folder that takes no new file was cut to nothing as
// the run began; another user's file in /tmp was dropped after the whole run;
// and a replaced file lost its access control list. After that: in /tmp a
// second name planted by another user made the writer copy into the file it
// named; the new text was copied in place though it could not be kept
// first; a text waiting in TMPDIR was kept there under a name anyone could
// take before. Then: another user's file in a shared sticky folder (1777, or
// 1770 for a group) was written, as the superuser even renamed over and
// given to that user; a kept new text took the file's mode (a 0606 file gave
// a 0606 one) and, in TMPDIR, a name that another user could take first,
// which stopped the copy; and kept texts piled up and outlived the text put
// in place. Later still: a kept text took the group and default list of a
// folder; a text kept for another user's file was a second name of a
// temporary that user could hold open; the superuser's sweep removed
// another user's temporaries in a sticky folder, and a second name counted
// as a kept text; several names in a 1770 folder made the copy; a
// refused file whose text could not be kept said only why not; and
// TMPDIR's temporaries had names that another user could take first. Then: a
// new text that could not be kept told only why not in TMPDIR, not why not
// beside the file; and an older text kept in TMPDIR gave way to a newer one
// before that was kept, and where the copy wrote nothing, though it may be
// the only whole text of what the file holds. Each
// target is written a second time without /proc and
// without openat2, as on a machine that lacks them, where the writer falls
// back on named temporaries and on opening a folder one component at a
// time. The nodes here are private ones, made in the test's own folder.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/ini_settings.h"
#include "platform/output_file.h"
#include "platform/scripted_services.h"
#include "tests/platform/private_mount.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;

namespace {

using kalder_testing::FileText;
using kalder_testing::kNobody;
using kalder_testing::kThirdUser;

constexpr const char* kOldText = "[S]\nk=the old value\n";
// What both writers write: the settings save merges k=<value> into the old
// text. Shorter than the old text, so that a text copied in place must also
// be cut.
constexpr const char* kNewValue = "1";

std::string SettingsText(const std::string& value) { return "[S]\nk=" + value + "\n"; }

void WriteText(const fs::path& path, const std::string& text, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// What a target is made of: the name the writers are given, the thing it
// holds (the end of a link, or the name itself; it may not exist), or why
// it cannot be made here.
struct Made {
    fs::path name;
    fs::path thing;
    std::string skip;
};

Made Skip(const std::string& why) { return {{}, {}, why}; }

// The name "kalder.ini" in `folder`, which holds `thing`.
Made Named(const fs::path& folder, const fs::path& thing) { return {folder / "kalder.ini", thing, {}}; }

// Why a target of another user's cannot be made here.
constexpr const char* kNotRoot = "only the superuser may give a file to another user";

// A private node of the null device: what /dev/null is, in the test's folder.
std::string MakeNullNode(const fs::path& path)
{
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return {};
    return std::string("a device node cannot be made here: ") + std::strerror(errno);
}

// A folder that every user may write, with the sticky bit (as /tmp), owned
// by `owner`; a private folder "private" in it, and a link there planted by
// another user, "kalder.ini" (or `linkName`), to `pointee` in "private".
Made PlantedLink(const fs::path& folder, uid_t owner, const std::string& pointee, bool exists,
                 const std::string& linkName = "kalder.ini")
{
    if (::geteuid() != 0 || !kalder_testing::MakeStickyFolder(folder, owner)) return Skip(kNotRoot);
    fs::create_directory(folder / "private");
    ::chmod((folder / "private").c_str(), 0700);
    const fs::path thing = folder / "private" / "kalder.ini";
    if (exists) WriteText(thing, kOldText, 0600);
    const fs::path link = folder / linkName;
    if (!kalder_testing::PlantLink(folder / "private" / pointee, link)) return Skip(kNotRoot);
    return {linkName == "kalder.ini" ? link : link / "kalder.ini", thing, {}};
}

// A file of two names, "kalder.ini" and "second name", with the old text.
Made TwoNames(const fs::path& folder)
{
    WriteText(folder / "kalder.ini", kOldText, 0640);
    fs::create_hard_link(folder / "kalder.ini", folder / "second name");
    return Named(folder, folder / "kalder.ini");
}

// A file `path` that holds a text an earlier write kept, of `owner`, last
// written `hours` from now.
void KeptEarlier(const fs::path& path, uid_t owner, int hours)
{
    WriteText(path, "an earlier new text\n", 0600);
    ::chown(path.c_str(), owner, owner);
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + hours * 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Every name that would keep a new text beside "kalder.ini" in `folder`
// taken by a newer text than the write's (one edited since).
void TakeKeptNames(const fs::path& folder)
{
    for (const char* taken : {".new", ".2.new", ".3.new", ".4.new", ".5.new"})
        KeptEarlier(folder / (std::string("kalder.ini.kalder") + taken), ::geteuid(), 1);
}

// A file of two names whose new text cannot be kept beside it.
Made TwoNamesNoKeptNameFree(const fs::path& folder)
{
    TakeKeptNames(folder);
    return TwoNames(folder);
}

// Beside `made`, the texts that earlier writes of the writer (the test)
// kept: an older one, which the write outdates; and what stays: a newer
// one, another user's, one without the mark, and a link and a second name
// (as another user may make one) to an older text.
Made WithKeptTexts(const fs::path& folder, const Made& made)
{
    if (::geteuid() != 0) return Skip(kNotRoot);
    KeptEarlier(folder / "kalder.ini.kalder.new", 0, -1);
    KeptEarlier(folder / "kalder.ini.kalder.2.new", 0, 1);
    KeptEarlier(folder / "kalder.ini.kalder.3.new", kNobody, -1);
    KeptEarlier(folder / "kalder.ini.new", 0, -1);
    KeptEarlier(folder / "older", 0, -1);
    fs::create_symlink("older", folder / "kalder.ini.kalder.4.new");
    fs::create_hard_link(folder / "older", folder / "kalder.ini.kalder.5.new");
    return made;
}

// A file of a third user's (0666), neither the writer's nor the folder's
// owner's, in a folder with the sticky bit that others may write: every
// user (01777), or the group nogroup, the writer nobody's (01770).
Made ThirdUsersFile(const fs::path& folder, mode_t folderMode)
{
    if (::geteuid() != 0) return Skip(kNotRoot);
    ::chown(folder.c_str(), 0, kNobody);
    ::chmod(folder.c_str(), folderMode);
    const fs::path name = folder / "kalder.ini";
    WriteText(name, kOldText, 0666);
    ::chown(name.c_str(), kThirdUser, kNobody);
    return Named(folder, name);
}

// Gives `path` the access control list `text` of `type`; why it cannot
// here, or empty.
std::string SetList(const fs::path& path, acl_type_t type, const char* text)
{
    const acl_t acl = acl_from_text(text);
    const bool set = acl && acl_set_file(path.c_str(), type, acl) == 0;
    const int error = errno;
    if (acl) acl_free(acl);
    return set ? "" : std::string("no access control list here: ") + std::strerror(error);
}

// Another user's (nobody's) file of two names that the writer, the
// superuser, may write, and so may nobody and user 1, whom its list lets in
// (0606, and u:1:rw-), in a folder whose new files take its group (nogroup,
// by the set-group-ID bit) and a list that lets user 1 in (its default
// list): none of which a kept text may take.
Made OthersFileOfTwoNamesWithAList(const fs::path& folder)
{
    if (::geteuid() != 0) return Skip(kNotRoot);
    ::chown(folder.c_str(), 0, kNobody);
    ::chmod(folder.c_str(), 02755);
    const fs::path name = folder / "kalder.ini";
    WriteText(name, kOldText, 0606);
    ::chown(name.c_str(), kNobody, kNobody);
    for (const std::string& why : {SetList(folder, ACL_TYPE_DEFAULT, "u::rwx,u:1:rw-,g::r-x,m::rwx,o::r-x"),
                            SetList(name, ACL_TYPE_ACCESS, "u::rw-,u:1:rw-,g::---,m::rw-,o::rw-")})
        if (!why.empty()) return Skip(why);
    fs::create_hard_link(name, folder / "second name");
    return Named(folder, name);
}

// A file of the writer's (nobody) that it may write, in a folder where it
// may make no file.
Made InClosedFolder(const fs::path& folder)
{
    if (::geteuid() != 0) return Skip(kNotRoot);
    WriteText(folder / "kalder.ini", kOldText, 0644);
    ::chown((folder / "kalder.ini").c_str(), kNobody, kNobody);
    ::chmod(folder.c_str(), 0755);
    return Named(folder, folder / "kalder.ini");
}

// Fills the small disk of `folder` but for `room` bytes (about: its file
// system counts in pages); false where it is too small for that.
bool FillDisk(const fs::path& folder, size_t room)
{
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0 || disk.f_bavail * disk.f_frsize < room + 4096) return false;
    WriteText(folder / "filler", std::string(disk.f_bavail * disk.f_frsize - room, 'f'), 0600);
    return true;
}

// The places a writer's words may name: the file's folder, the folder for
// temporary files (TMPDIR), and the file that keeps a new text there.
struct Places {
    fs::path folder;
    fs::path temporaries;
    fs::path keptThere;
};

// What the folder for temporary files is for a target: one that every user
// may write (as /tmp); the same on a full small disk of its own; with the
// names a writer could foresee taken by another user; with texts kept there
// for the file by earlier writes, some outdated; with as many kept there by
// the writer for the file as are kept at most, all newer than the write's
// text or one older (also on a full small disk); one the writer may not
// write; or none.
enum class Temporaries {
    kOpen,
    kFull,
    kForeseen,
    kOutdated,
    kFullOfKept,
    kFullOfKeptOneOlder,
    kFullDiskOfKeptOneOlder,
    kClosed,
    kMissing
};

// TMPDIR is a small file system of its own, mounted for the test.
bool SmallTemporaries(Temporaries t) { return t == Temporaries::kFull || t == Temporaries::kFullDiskOfKeptOneOlder; }

// Where a failed copy keeps the whole new text.
enum class KeptIn { kNowhere, kFolder, kTemporaries };

struct Target {
    const char* name;
    std::function<Made(const fs::path& folder)> make;
    // The error the writers give (0: the text is written), and its words
    // where they are more than FileErrorText's.
    int error = 0;
    std::function<std::string(const Places& places)> words = nullptr;
    // Who writes: the test itself (0), or another user without privilege.
    uid_t writer = 0;
    // The folder is a small file system of its own, mounted for the test.
    bool smallDisk = false;
    // What the writers write for the key k.
    std::string newValue = kNewValue;
    // A failed copy, or a file not written, keeps the whole new text:
    // beside the file, in "kalder.ini.kalder.new", or in TMPDIR under a name
    // of the writer's own.
    KeptIn kept = KeptIn::kNowhere;
    // Only the name given takes the new text; its other names keep the old.
    bool nameOnly = false;
    Temporaries temporaries = Temporaries::kOpen;
    // The names in the folder that hold texts kept by earlier writes, which
    // the write outdates and removes.
    std::vector<std::string> outdated = {};
};

// The words for a text not put in place for `cause`, kept beside the file.
std::string KeptBeside(const std::string& cause, const Places& places)
{
    return cause + "; the file was left as it was, and the complete new text is kept in " +
           (places.folder / "kalder.ini.kalder.new").string();
}

// A third user's file in a sticky folder of mode `folderMode` is not
// written by `writer`: its text is kept under a name of the writer's own.
Target ThirdUsersFileRow(const char* name, mode_t folderMode, uid_t writer)
{
    return {.name = name,
            .make = [folderMode](const fs::path& folder) { return ThirdUsersFile(folder, folderMode); },
            .error = kErrorOthersFile,
            .words = [](const Places& places) { return KeptBeside(FileErrorText(kErrorOthersFile), places); },
            .writer = writer,
            .kept = KeptIn::kFolder};
}

const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));

// What `make` makes, on a disk filled but for `pages` pages.
std::function<Made(const fs::path& folder)> OnAFullDisk(Made (*make)(const fs::path& folder), size_t pages)
{
    return [make, pages](const fs::path& folder) {
        const Made made = make(folder);
        return !made.skip.empty() || FillDisk(folder, pages * kPage) ? made : Skip("the small disk is too small");
    };
}

// A file of two names that `make` makes, on a disk filled but for two copies
// of a new text of two pages (its temporary and the copy that keeps it):
// the copy into the file finds no room, and the new text is kept beside it.
Target FullDiskRow(const char* name, Made (*make)(const fs::path& folder))
{
    return {.name = name,
            .make = OnAFullDisk(make, 4),
            .error = ENOSPC,
            .words = [](const Places& places) { return KeptBeside(FileErrorText(ENOSPC), places); },
            .smallDisk = true,
            .newValue = std::string(kPage, 'n'),
            .kept = KeptIn::kFolder};
}

// The words for another user's file not written, whose new text could not
// be kept either, for `why`.
std::string RefusedNotKept(const std::string& why)
{
    return FileErrorText(kErrorOthersFile) + "; the file was left as it was, and the new text could not be kept (" +
           why + ")";
}

// The words for a copy that did not begin, the new text not kept (`why`).
std::string NotKept(const std::string& why)
{
    return "the new text could not be kept under a name of its own before its copy into the file (" + why +
           "), so the file was left as it was";
}

// Why a new text could not be kept: beside the file for `beside`, then in
// TMPDIR for `there`.
std::string NotKeptWhy(int beside, const Places& places, int there)
{
    return "beside the file: " + FileErrorText(beside) + "; in " + places.temporaries.string() + ": " +
           FileErrorText(there);
}

// A third user's file in a 1777 sticky folder, written by the superuser,
// whose text cannot be kept beside it, every name there taken, nor in
// TMPDIR (`temporaries`), for `there`: the words give both.
Target ThirdUsersFileNotKeptRow(const char* name, Temporaries temporaries, int there)
{
    return {.name = name,
            .make = [](const fs::path& folder) {
                TakeKeptNames(folder);
                return ThirdUsersFile(folder, 01777);
            },
            .error = kErrorOthersFile,
            .words = [there](const Places& places) { return RefusedNotKept(NotKeptWhy(EEXIST, places, there)); },
            .temporaries = temporaries};
}

const Target kTargets[] = {
    {.name = "a device node",
     .make = [](const fs::path& folder) {
         const fs::path name = folder / "kalder.ini";
         const std::string why = MakeNullNode(name);
         return why.empty() ? Named(folder, name) : Skip(why);
     }},
    {.name = "a device node through a link",
     .make = [](const fs::path& folder) {
         const std::string why = MakeNullNode(folder / "null");
         if (!why.empty()) return Skip(why);
         fs::create_symlink(folder / "null", folder / "kalder.ini");
         return Named(folder, folder / "null");
     }},
    // A block device node of a number set aside for local use, which no
    // driver on a test machine answers: a disk as the writers see it.
    {.name = "a disk",
     .make = [](const fs::path& folder) {
         const fs::path name = folder / "kalder.ini";
         if (::mknod(name.c_str(), S_IFBLK | 0600, makedev(60, 0)) != 0)
             return Skip(std::string("a device node cannot be made here: ") + std::strerror(errno));
         return Named(folder, name);
     },
     .error = kErrorDevice},
    {.name = "a named pipe",
     .make = [](const fs::path& folder) {
         ::mkfifo((folder / "kalder.ini").c_str(), 0600);
         return Named(folder, folder / "kalder.ini");
     },
     .error = kErrorNamedPipe},
    {.name = "a folder",
     .make = [](const fs::path& folder) {
         fs::create_directory(folder / "kalder.ini");
         return Named(folder, folder / "kalder.ini");
     },
     .error = EISDIR},
    {.name = "a private file of another group",
     .make = [](const fs::path& folder) {
         const fs::path name = folder / "kalder.ini";
         WriteText(name, kOldText, 0600);
         // Only where this user may give the file that group.
         [[maybe_unused]] const int ignored = ::chown(name.c_str(), static_cast<uid_t>(-1), kNobody);
         return Named(folder, name);
     }},
    {.name = "a read-only file",
     .make = [](const fs::path& folder) {
         WriteText(folder / "kalder.ini", kOldText, 0444);
         return Named(folder, folder / "kalder.ini");
     },
     .error = kErrorReadOnly},
    // Every name shows the new text.
    {.name = "a file of two names", .make = TwoNames},
    // But in a folder open to all, with the sticky bit, where another user
    // may have made the second name to a file of the writer's: the name is
    // replaced, and the other keeps the old text. The temporary a killed
    // writer left there goes, another user's does not, though the writer is
    // the superuser.
    {.name = "a file of two names in a sticky folder",
     .make = [](const fs::path& folder) {
         kalder_testing::MakeStickyFolder(folder);
         KeptEarlier(folder / ".kalder.ini.kalder.99999.1.tmp", ::geteuid(), -1);
         if (::geteuid() == 0) KeptEarlier(folder / ".kalder.ini.kalder.99999.2.tmp", kNobody, -1);
         return TwoNames(folder);
     },
     .nameOnly = true,
     .outdated = {".kalder.ini.kalder.99999.1.tmp"}},
    // So in a sticky folder that a group may write, whose members may make
    // such a name too.
    {.name = "a file of two names in a 1770 sticky folder",
     .make = [](const fs::path& folder) {
         if (::geteuid() != 0) return Skip(kNotRoot);
         ::chown(folder.c_str(), 0, kNobody);
         ::chmod(folder.c_str(), 01770);
         return TwoNames(folder);
     },
     .nameOnly = true},
    // The names that would keep the new text during the copy are taken,
    // and there is no folder for temporary files: no copy, nothing changes.
    // The words give why beside it and why in TMPDIR.
    {.name = "a file of two names whose new text cannot be kept",
     .make = TwoNamesNoKeptNameFree,
     .error = ENOENT,
     .words = [](const Places& places) { return NotKept(NotKeptWhy(EEXIST, places, ENOENT)); },
     .temporaries = Temporaries::kMissing},
    // Nor may TMPDIR take more: five texts of the file are kept there, each
    // newer than the write's.
    {.name = "a file of two names, five texts kept beside and in TMPDIR",
     .make = TwoNamesNoKeptNameFree,
     .error = kErrorKeptTexts,
     .words = [](const Places& places) { return NotKept(NotKeptWhy(EEXIST, places, kErrorKeptTexts)); },
     .temporaries = Temporaries::kFullOfKept},
    // But an older one there gives way to the new text once it is in the
    // file: the writer's own kept texts never stop its copies.
    {.name = "a file of two names, five kept in TMPDIR, one older",
     .make = TwoNamesNoKeptNameFree,
     .temporaries = Temporaries::kFullOfKeptOneOlder},
    // Not before the new one is kept: where it cannot be (TMPDIR's disk is
    // full), the older one stays.
    {.name = "a file of two names, five kept in a full TMPDIR, one older",
     .make = TwoNamesNoKeptNameFree,
     .error = ENOSPC,
     .words = [](const Places& places) { return NotKept(NotKeptWhy(EEXIST, places, ENOSPC)); },
     .newValue = std::string(2 * kPage, 'n'),
     .temporaries = Temporaries::kFullDiskOfKeptOneOlder},
    // Nor where the copy writes nothing (a full disk): the file is as it
    // was, and the older text may be the only whole text of what it holds.
    // The new one goes instead.
    {.name = "two names on a full disk, five kept in TMPDIR, one older",
     .make = OnAFullDisk(TwoNames, 2),
     .error = ENOSPC,
     .words = [](const Places& places) {
         return FileErrorText(ENOSPC) + "; the file was left as it was, and the new text could not be kept (" +
                NotKeptWhy(ENOSPC, places, kErrorKeptTexts) + ")";
     },
     .smallDisk = true,
     .newValue = std::string(kPage, 'n'),
     .temporaries = Temporaries::kFullOfKeptOneOlder},
    // A text put in place, renamed or copied, removes the writer's own texts
    // that earlier writes of the file kept and that are older, beside it and
    // in TMPDIR; nothing else.
    {.name = "a file with texts kept by earlier writes",
     .make = [](const fs::path& folder) {
         WriteText(folder / "kalder.ini", kOldText, 0644);
         return WithKeptTexts(folder, Named(folder, folder / "kalder.ini"));
     },
     .temporaries = Temporaries::kOutdated,
     .outdated = {"kalder.ini.kalder.new"}},
    {.name = "a file of two names with texts kept by earlier copies",
     .make = [](const fs::path& folder) { return WithKeptTexts(folder, TwoNames(folder)); },
     .temporaries = Temporaries::kOutdated,
     .outdated = {"kalder.ini.kalder.new"}},
    // Links in a sticky folder that every user may write: another user's is
    // not followed, whether its end exists or not, also as a folder on the
    // way; one of the folder's owner or of the writer is.
    {.name = "another user's link in a sticky folder",
     .make = [](const fs::path& folder) { return PlantedLink(folder, 0, "kalder.ini", true); },
     .error = kErrorProtectedLink},
    {.name = "another user's link to no file in a sticky folder",
     .make = [](const fs::path& folder) { return PlantedLink(folder, 0, "efa.txt", false); },
     .error = kErrorProtectedLink},
    {.name = "another user's link to a folder in a sticky folder",
     .make = [](const fs::path& folder) { return PlantedLink(folder, 0, "", true, "shared"); },
     .error = kErrorProtectedLink,
     .words = [](const Places& places) {
         return FileErrorText(kErrorProtectedLink) + ": " + (places.folder / "shared").string();
     }},
    {.name = "a link of the sticky folder's owner",
     .make = [](const fs::path& folder) { return PlantedLink(folder, kNobody, "kalder.ini", true); }},
    {.name = "a link of the writer's own in a sticky folder",
     .make = [](const fs::path& folder) {
         Made made = PlantedLink(folder, 0, "kalder.ini", true);
         if (made.skip.empty()) {
             ::chown((folder / "private").c_str(), kNobody, kNobody);
             ::chown(made.thing.c_str(), kNobody, kNobody);
         }
         return made;
     },
     .writer = kNobody},
    // The file keeps its old text under both names, and the new text is
    // kept whole and named.
    FullDiskRow("a file of two names on a full disk", TwoNames),
    // So for another user's file, whose owner, mode and list the temporary
    // takes, in a folder whose new files take a group and a list of its
    // own: the kept text is the writer's alone all the same.
    FullDiskRow("another user's file of two names with a list on a full disk", OthersFileOfTwoNamesWithAList),
    // A file the writer may write, in a folder where it may make no file:
    // the old text stays whole until the new one is.
    {.name = "a folder that takes no new file", .make = InClosedFolder, .writer = kNobody},
    // Nor may the writer make a file in TMPDIR: the message names it.
    {.name = "a folder that takes no new file, nor TMPDIR",
     .make = InClosedFolder,
     .error = EACCES,
     .words = [](const Places& places) {
         return "Permission denied, and the folder for temporary files, " + places.temporaries.string() +
                ", where the new text would wait, cannot take it either (Permission denied)";
     },
     .writer = kNobody,
     .temporaries = Temporaries::kClosed},
    // Nor has TMPDIR room for the text: the message names it.
    {.name = "a folder that takes no new file, and a full TMPDIR",
     .make = InClosedFolder,
     .error = ENOSPC,
     .words = [](const Places& places) {
         return "No space left on device (in the folder for temporary files, " + places.temporaries.string() +
                ", where the new text waits because the file's folder takes no new file)";
     },
     .writer = kNobody,
     .newValue = std::string(kPage, 'n'),
     .temporaries = Temporaries::kFull},
    // The text waits in TMPDIR and cannot go into the file on its full disk:
    // it is kept in TMPDIR under a name of the writer's own, which no link
    // someone put there at "kalder.ini.new" redirects.
    {.name = "a folder that takes no new file on a full disk",
     .make = [](const fs::path& folder) {
         const Made made = InClosedFolder(folder);
         return !made.skip.empty() || FillDisk(folder, 0) ? made : Skip("the small disk is too small");
     },
     .error = ENOSPC,
     .words = [](const Places& places) {
         return "No space left on device; the file was left as it was, and the complete new text is kept in " +
                places.keptThere.string();
     },
     .writer = kNobody,
     .smallDisk = true,
     .newValue = std::string(kPage, 'n'),
     .kept = KeptIn::kTemporaries},
    // The text waits in TMPDIR, where another user took the names that a
    // writer could foresee, and goes into the file.
    {.name = "a folder taking no new file, TMPDIR's names taken",
     .make = InClosedFolder,
     .writer = kNobody,
     .temporaries = Temporaries::kForeseen},
    // The file of the sticky folder's owner: the rename is refused (EPERM);
    // the file may be written, and keeps its owner.
    {.name = "the folder owner's file in a sticky folder",
     .make = [](const fs::path& folder) {
         if (::geteuid() != 0) return Skip(kNotRoot);
         kalder_testing::MakeStickyFolder(folder);
         WriteText(folder / "kalder.ini", kOldText, 0666);
         return Named(folder, folder / "kalder.ini");
     },
     .writer = kNobody},
    // A third user's file there is not written, as a user or as the
    // superuser: its text is kept under a name of the writer's own.
    ThirdUsersFileRow("a third user's file in a 1777 sticky folder", 01777, kNobody),
    ThirdUsersFileRow("a third user's file in a 1770 sticky folder", 01770, kNobody),
    ThirdUsersFileRow("a third user's file in a 1777 folder, as root", 01777, 0),
    ThirdUsersFileRow("a third user's file in a 1770 folder, as root", 01770, 0),
    // Nor is its text lost for words where it cannot be kept: where the
    // writer may make no file beside it (the group that may is not its
    // own), nor in TMPDIR, or where the disk is full, the message gives the
    // refusal and then why.
    {.name = "a third user's file, no folder takes its text",
     .make = [](const fs::path& folder) {
         const Made made = ThirdUsersFile(folder, 01775);
         if (made.skip.empty()) ::chown(folder.c_str(), 0, kThirdUser);
         return made;
     },
     .error = kErrorOthersFile,
     .words = [](const Places& places) {
         return RefusedNotKept("Permission denied, and the folder for temporary files, " +
                               places.temporaries.string() +
                               ", where the new text would wait, cannot take it either (Permission denied)");
     },
     .writer = kNobody,
     .temporaries = Temporaries::kClosed},
    {.name = "a third user's file on a full disk, as root",
     .make = [](const fs::path& folder) {
         const Made made = ThirdUsersFile(folder, 01777);
         return !made.skip.empty() || FillDisk(folder, 0) ? made : Skip("the small disk is too small");
     },
     .error = kErrorOthersFile,
     .words = [](const Places&) { return RefusedNotKept(FileErrorText(ENOSPC)); },
     .smallDisk = true,
     .newValue = std::string(kPage, 'n')},
    ThirdUsersFileNotKeptRow("a third user's file, its text kept nowhere", Temporaries::kMissing, ENOENT),
    // The file is left as it was: an older text kept in TMPDIR does not give
    // way.
    ThirdUsersFileNotKeptRow("a third user's file, five kept in TMPDIR, one older", Temporaries::kFullOfKeptOneOlder,
                             kErrorKeptTexts),
    // A user named in the list may read and write it (its mask rw-, so the
    // mode shows 0660); the owning group may only read.
    {.name = "a file with an access control list",
     .make = [](const fs::path& folder) {
         const fs::path name = folder / "kalder.ini";
         WriteText(name, kOldText, 0640);
         const std::string why = SetList(name, ACL_TYPE_ACCESS, "u::rw-,u:1:rw-,g::r--,m::rw-,o::---");
         return why.empty() ? Named(folder, name) : Skip(why);
     }},
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

// The access control list of the file `path`, short ("u::rw-,u:1:rw-,...").
std::string ListOf(const fs::path& path)
{
    const acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (!acl) return "none";
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    std::string list = text ? text : "?";
    acl_free(text);
    acl_free(acl);
    return list;
}

// What one name holds: its kind with permissions, owner and list (or where a
// link points), and a regular file's text.
struct Holding {
    std::string kind;
    std::string text;
    ino_t inode = 0;
};

// Every name in `folder` and below it (the folder itself as "."), by its
// path below the folder; a long text by its length and a hash, so that a
// difference prints short.
std::map<std::string, Holding> HoldingsOf(const fs::path& folder)
{
    std::map<std::string, Holding> holdings;
    const auto add = [&](const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        std::ostringstream kind;
        kind << std::oct << (st.st_mode & 07777) << std::dec << ' ' << st.st_uid << ':' << st.st_gid << ' ';
        Holding& h = holdings[path == folder ? "." : path.lexically_relative(folder).string()];
        h.inode = st.st_ino;
        if (S_ISLNK(st.st_mode)) {
            kind << "link to " << fs::read_symlink(path).string();
        } else if (S_ISREG(st.st_mode)) {
            kind << "file " << ListOf(path);
            h.text = FileText(path);
        } else if (S_ISDIR(st.st_mode)) {
            kind << "folder";
        } else {
            kind << "node " << (st.st_mode & S_IFMT) << ' ' << st.st_rdev;
        }
        h.kind = kind.str();
    };
    add(folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) add(entry.path());
    return holdings;
}

std::map<std::string, std::string> Shown(const std::map<std::string, Holding>& holdings)
{
    std::map<std::string, std::string> shown;
    for (const auto& [name, h] : holdings)
        shown[name] = h.kind + (h.text.size() <= 64 ? " [" + h.text + "]"
                                                    : " [" + std::to_string(h.text.size()) + " bytes, hash " +
                                                          std::to_string(std::hash<std::string>()(h.text)) + "]");
    return shown;
}

// The effective user and group become `uid` (and its group of the same
// number), without supplementary groups and without privilege, until the
// guard goes; nothing where `uid` is 0.
class AsUser {
public:
    explicit AsUser(uid_t uid) : m_uid(uid)
    {
        if (m_uid == 0) return;
        m_groups.resize(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
        m_groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(m_groups.size()), m_groups.data()), 0)));
        m_changed = ::setgroups(0, nullptr) == 0 && ::setegid(m_uid) == 0 && ::seteuid(m_uid) == 0;
    }
    ~AsUser()
    {
        if (m_uid == 0) return;
        [[maybe_unused]] const int ignored =
            ::seteuid(0) + ::setegid(0) + ::setgroups(m_groups.size(), m_groups.data());
    }
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;

    bool Changed() const { return m_uid == 0 || m_changed; }

private:
    uid_t m_uid;
    bool m_changed = false;
    std::vector<gid_t> m_groups;
};

// TMPDIR is `folder` until the guard goes.
class TemporaryFolderIs {
public:
    explicit TemporaryFolderIs(const fs::path& folder)
    {
        if (const char* old = std::getenv("TMPDIR")) m_old = old;
        m_had = std::getenv("TMPDIR") != nullptr;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderIs()
    {
        if (m_had)
            ::setenv("TMPDIR", m_old.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TemporaryFolderIs(const TemporaryFolderIs&) = delete;
    TemporaryFolderIs& operator=(const TemporaryFolderIs&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

// What begins the names of the texts kept in TMPDIR for "kalder.ini" in
// `folder`: the folder by its device and inode.
std::string KeptPrefixFor(const fs::path& folder)
{
    struct stat st {};
    EXPECT_EQ(::stat(folder.c_str(), &st), 0);
    char tag[64];
    std::snprintf(tag, sizeof tag, "%llx-%llx.", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return std::string("kalder.ini.kalder.") + tag;
}

// The folder for temporary files of the target `t` in `folder`, `path`, as
// the target wants it; the names there that the write outdates. A link
// someone else put in it at the name a new text once was kept under there,
// to a file that does not exist, may not be followed.
std::vector<std::string> MakeTemporaries(const fs::path& path, const Target& t, const fs::path& folder)
{
    if (t.temporaries == Temporaries::kMissing) return {};
    fs::create_directory(path);
    if (t.temporaries == Temporaries::kClosed) {
        ::chmod(path.c_str(), 0755);
        return {};
    }
    kalder_testing::MakeStickyFolder(path);
    if (::geteuid() == 0) kalder_testing::PlantLink(path / "nothing here", path / "kalder.ini.new");
    const std::string kept = KeptPrefixFor(folder);
    // Someone other than the writer.
    const uid_t other = t.writer == 0 ? kNobody : 0;
    switch (t.temporaries) {
    case Temporaries::kFull: EXPECT_TRUE(FillDisk(path, 0)); break;
    case Temporaries::kForeseen:
        // The names of the writer's process and its counts, for kept texts
        // and for temporaries (as the text waits there without /proc), more
        // than a writer tries, and five of the file's kept texts.
        for (int n = 1; n <= 110; ++n) {
            const std::string process = std::to_string(::getpid()) + "." + std::to_string(n);
            KeptEarlier(path / ("kalder.ini." + process + ".new"), other, -1);
            KeptEarlier(path / (".kalder.ini.kalder." + process + ".tmp"), other, -1);
        }
        for (int n = 0; n < 5; ++n) KeptEarlier(path / (kept + "taken00" + std::to_string(n) + ".new"), other, -1);
        break;
    case Temporaries::kOutdated:
        KeptEarlier(path / (kept + "older000.new"), t.writer, -1);
        KeptEarlier(path / (kept + "newer000.new"), t.writer, 1);
        KeptEarlier(path / (kept + "others00.new"), other, -1);
        KeptEarlier(path / "older", t.writer, -1);
        fs::create_hard_link(path / "older", path / (kept + "secondnm.new"));
        KeptEarlier(path / "kalder.ini.kalder.0-0.elsewhere.new", t.writer, -1);
        return {kept + "older000.new"};
    case Temporaries::kFullOfKept:
    case Temporaries::kFullOfKeptOneOlder:
    case Temporaries::kFullDiskOfKeptOneOlder: {
        const bool oneOlder = t.temporaries != Temporaries::kFullOfKept;
        for (int n = 0; n < 5; ++n)
            KeptEarlier(path / (kept + "kept000" + std::to_string(n) + ".new"), t.writer, oneOlder && n == 0 ? -1 : 1);
        if (t.temporaries == Temporaries::kFullDiskOfKeptOneOlder) {
            EXPECT_TRUE(FillDisk(path, 0));
        }
        if (oneOlder) return {kept + "kept0000.new"};
        break;
    }
    default: break;
    }
    return {};
}

// What a kept text is: the writer's alone, 0600 and no list beyond it.
std::string KeptKind(uid_t writer)
{
    return "600 " + std::to_string(writer) + ":" + std::to_string(writer) + " file u::rw-,g::---,o::---";
}

// One writer on a target made afresh in `folder`, and what every name there
// and in TMPDIR holds afterwards: a character device takes the text in
// place and stays the device; a disk, a pipe, a folder, a read-only file
// and a link another user planted in a sticky folder are refused at once
// with the cause, and nothing changes; a regular file is replaced or
// written in place and keeps its mode, owner, group and list, every name of
// it shows the new text (but where only the name given may), and no other
// name is left or made, there or in TMPDIR, but for the kept new text of a
// copy that failed or of a file not written, which is the writer's alone;
// where the text is put in place, the outdated texts that earlier writes
// kept go. Until the end of the
// write the file holds its old text.
// The settings file is read at start-up first, which must not wait on the
// pipe either.
void CheckWriter(const Target& t, bool settings, const fs::path& folder, const fs::path& temporaries)
{
    const Made made = t.make(folder);
    if (!made.skip.empty()) GTEST_SKIP() << made.skip;
    const std::vector<std::string> outdatedThere = MakeTemporaries(temporaries, t, folder);
    const TemporaryFolderIs temporaryFolder(temporaries);
    const std::map<std::string, Holding> before = HoldingsOf(folder);
    const std::map<std::string, Holding> temporariesBefore =
        fs::exists(temporaries) ? HoldingsOf(temporaries) : std::map<std::string, Holding>{};
    struct stat st {};
    const bool oldFile = ::lstat(made.thing.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string oldText = oldFile ? FileText(made.thing) : "";
    const std::string newText = SettingsText(t.newValue);

    ScriptedMessageBoxes messages;
    ScopedService<MessageBoxService> scoped(messages);
    bool written = false;
    std::string words;
    {
        const AsUser as(t.writer);
        ASSERT_TRUE(as.Changed());
        if (settings) {
            IniSettings store(made.name.string());
            written = store.WriteString("S", "k", t.newValue);
        } else {
            OutputFile file;
            if (file.Open(made.name.string())) {
                std::fputs(newText.c_str(), file.Stream());
                std::fflush(file.Stream());
                if (oldFile) {
                    EXPECT_EQ(FileText(made.thing), oldText) << "before Close";
                }
            }
            written = file.Close();
            EXPECT_EQ(file.Error(), t.error);
            words = file.ErrorText();
        }
    }

    std::map<std::string, Holding> after = HoldingsOf(folder);
    std::map<std::string, Holding> temporariesAfter =
        fs::exists(temporaries) ? HoldingsOf(temporaries) : std::map<std::string, Holding>{};
    Places places{folder, temporaries, {}};
    if (t.kept == KeptIn::kFolder) {
        EXPECT_EQ(after["kalder.ini.kalder.new"].text, newText);
        EXPECT_EQ(after["kalder.ini.kalder.new"].kind, KeptKind(t.writer));
        after.erase("kalder.ini.kalder.new");
    } else if (t.kept == KeptIn::kTemporaries) {
        // The one new name there, "kalder.ini.kalder.<folder>.<random>.new".
        for (auto it = temporariesAfter.begin(); it != temporariesAfter.end(); ++it) {
            if (temporariesBefore.contains(it->first)) continue;
            places.keptThere = temporaries / it->first;
            EXPECT_TRUE(it->first.starts_with(KeptPrefixFor(folder)) && it->first.ends_with(".new")) << it->first;
            EXPECT_EQ(it->second.text, newText);
            EXPECT_EQ(it->second.kind, KeptKind(t.writer));
            temporariesAfter.erase(it);
            break;
        }
        EXPECT_FALSE(places.keptThere.empty()) << "no new text kept in " << temporaries;
    }
    const std::string expectedWords = t.words ? t.words(places) : FileErrorText(t.error);
    EXPECT_EQ(written, t.error == 0);
    if (!settings) {
        EXPECT_EQ(words, expectedWords);
    } else if (t.error != 0) {
        ASSERT_EQ(messages.m_shown.size(), 1u);
        EXPECT_EQ(messages.m_shown[0].text, "The settings could not be saved in the file:\n\n" + made.name.string() +
                                                "\n\nThe file could not be written: " + expectedWords + ".");
    } else {
        EXPECT_TRUE(messages.m_shown.empty());
    }

    std::map<std::string, Holding> expected = before;
    if (t.error == 0 && oldFile) {
        if (t.nameOnly) {
            expected[made.thing.lexically_relative(folder).string()].text = newText;
        } else {
            for (auto& [name, h] : expected)
                if (h.inode == st.st_ino && h.kind.find(" file ") != std::string::npos) h.text = newText;
        }
    }
    for (const std::string& name : t.outdated) expected.erase(name);
    std::map<std::string, Holding> temporariesExpected = temporariesBefore;
    if (t.error == 0)
        for (const std::string& name : outdatedThere) temporariesExpected.erase(name);
    if (t.error == 0 && !fs::exists(made.thing)) ADD_FAILURE() << "nothing written at " << made.thing;
    EXPECT_EQ(Shown(after), Shown(expected));
    EXPECT_EQ(Shown(temporariesAfter), Shown(temporariesExpected)) << "in TMPDIR";
}

// Answers openat2 with ENOSYS, as a kernel before 5.6 does; false where no
// such filter can be put in place here.
bool RefuseOpenat2()
{
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#else
    constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

// Hides /proc (in a child with mounts of its own) and refuses openat2, as
// on a machine that lacks them; why that cannot be done here, or empty.
std::string WithoutProcOrOpenat2()
{
    if (::mount("kalder-test", "/proc", "tmpfs", 0, "size=4k") != 0)
        return std::string("/proc cannot be hidden here: ") + std::strerror(errno);
    return RefuseOpenat2() ? "" : "openat2 cannot be refused here";
}

class FileTargets : public ::testing::TestWithParam<Target> {
protected:
    // Both writers on the target, each in a folder of its own with a TMPDIR
    // of its own; `fallbacks` without /proc and openat2. The small disk, and
    // the fallbacks, in a mount namespace of the test's own.
    void CheckBothWriters(bool fallbacks)
    {
        const Target& t = GetParam();
        for (const bool settings : {false, true}) {
            SCOPED_TRACE(settings ? "settings" : "output file");
            kalder_testing::TempPath temp(settings ? "settings" : "output");
            kalder_testing::TempPath temporaries(settings ? "settings-tmp" : "output-tmp");
            const fs::path folder = temp.Path();
            fs::create_directories(folder);
            if (!t.smallDisk && !SmallTemporaries(t.temporaries) && !fallbacks) {
                CheckWriter(t, settings, folder, temporaries.Path());
            } else {
                using kalder_testing::ChildVerdict;
                std::vector<fs::path> mountPoints;
                if (t.smallDisk) mountPoints.push_back(folder);
                if (SmallTemporaries(t.temporaries)) mountPoints.push_back(temporaries.Path());
                if (fallbacks) mountPoints.push_back("/proc");
                const ChildVerdict verdict = kalder_testing::InPrivateMount(mountPoints, [&] {
                    if (t.smallDisk &&
                        ::mount("kalder-test", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                        GTEST_SKIP() << "no small disk here: " << std::strerror(errno);
                    if (SmallTemporaries(t.temporaries) &&
                        (!fs::create_directory(temporaries.Path()) ||
                         ::mount("kalder-test", temporaries.Path().c_str(), "tmpfs", 0, "size=64k") != 0))
                        GTEST_SKIP() << "no small disk here: " << std::strerror(errno);
                    if (fallbacks)
                        if (const std::string why = WithoutProcOrOpenat2(); !why.empty()) GTEST_SKIP() << why;
                    CheckWriter(t, settings, folder, temporaries.Path());
                });
                if (verdict == ChildVerdict::kNoMount || verdict == ChildVerdict::kSkipped)
                    GTEST_SKIP() << "no private mount for what the test mounts on, or no small disk, here";
                EXPECT_EQ(verdict, ChildVerdict::kPassed) << "the child printed its failures above";
            }
            if (IsSkipped() || HasFatalFailure()) return;
        }
    }

    const kalder_testing::HangAlarm m_alarm;
};

TEST_P(FileTargets, BothWritersKeepWhatTheNameHoldsOrSayWhy) { CheckBothWriters(false); }

// Without /proc an unnamed temporary cannot be given a name, so every
// temporary is named from the start; without openat2 the folder is opened
// one component at a time. The targets fare the same.
TEST_P(FileTargets, BothWritersDoTheSameWithoutProcOrOpenat2) { CheckBothWriters(true); }

INSTANTIATE_TEST_SUITE_P(Targets, FileTargets, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A name free at Open that another user's file takes before Close, in a
// folder that every user may write with the sticky bit, is refused as a
// file found there at Open is, whoever writes, also without /proc and
// openat2: the superuser once renamed over the file, and a user told only
// the rename's EPERM. The file stays as it is, and the text is kept under a
// name of the writer's own.
// What is put at a free name between the open and the close: another
// user's file in the sticky folder, or a named pipe of the writer's; each
// stays as it was put there, and the new text is kept beside it.
struct PlantedAtClose {
    const char* name;
    std::function<void(const fs::path& name, uid_t writer)> plant;
    int error;
    // What the words say was left as it was.
    const char* left;
    std::function<std::string(uid_t writer)> shown;
};

TEST(FileTargetsAtClose, WhatIsPutAtAFreeNameBeforeCloseIsRefusedAsAtOpen)
{
    if (::geteuid() != 0) GTEST_SKIP() << kNotRoot;
    const kalder_testing::HangAlarm alarm;
    const PlantedAtClose kPlanted[] = {
        {"another user's file",
         [](const fs::path& name, uid_t) {
             WriteText(name, kOldText, 0644);
             ::chown(name.c_str(), kThirdUser, kThirdUser);
         },
         kErrorOthersFile, "file",
         [](uid_t) { return "644 1:1 file u::rw-,g::r--,o::r-- [" + std::string(kOldText) + "]"; }},
        {"a named pipe",
         [](const fs::path& name, uid_t writer) {
             ::mkfifo(name.c_str(), 0600);
             ::chown(name.c_str(), writer, writer);
         },
         kErrorNamedPipe, "name",
         [](uid_t writer) {
             const std::string owner = std::to_string(writer);
             return "600 " + owner + ":" + owner + " node " + std::to_string(S_IFIFO) + " 0 []";
         }},
    };
    for (const PlantedAtClose& planted : kPlanted) {
        for (const bool fallbacks : {false, true}) {
            for (const uid_t writer : {uid_t{0}, kNobody}) {
                SCOPED_TRACE(std::string(planted.name) + (fallbacks ? ", without /proc" : "") + ", writer " +
                             std::to_string(writer));
                kalder_testing::TempPath temp("planted");
                const fs::path folder = temp.Path();
                fs::create_directories(folder);
                kalder_testing::MakeStickyFolder(folder);
                const fs::path name = folder / "kalder.ini";
                const auto check = [&] {
                    OutputFile file;
                    {
                        const AsUser as(writer);
                        ASSERT_TRUE(as.Changed());
                        ASSERT_TRUE(file.Open(name.string()));
                        std::fputs("the new text\n", file.Stream());
                    }
                    planted.plant(name, writer);
                    bool written = true;
                    {
                        const AsUser as(writer);
                        written = file.Close();
                    }
                    EXPECT_FALSE(written);
                    EXPECT_EQ(file.Error(), planted.error);
                    EXPECT_EQ(file.ErrorText(), FileErrorText(planted.error) + "; the " + planted.left +
                                                    " was left as it was, and the complete new text is kept in " +
                                                    (folder / "kalder.ini.kalder.new").string());
                    std::map<std::string, std::string> shown = Shown(HoldingsOf(folder));
                    EXPECT_EQ(shown["kalder.ini"], planted.shown(writer));
                    EXPECT_EQ(shown["kalder.ini.kalder.new"], KeptKind(writer) + " [the new text\n]");
                    EXPECT_EQ(shown.size(), 3u) << "the folder, what was put at the name and the kept text";
                };
                if (!fallbacks) {
                    check();
                    continue;
                }
                using kalder_testing::ChildVerdict;
                const ChildVerdict verdict = kalder_testing::InPrivateMount({"/proc"}, [&] {
                    if (const std::string why = WithoutProcOrOpenat2(); !why.empty()) GTEST_SKIP() << why;
                    check();
                });
                if (verdict == ChildVerdict::kNoMount || verdict == ChildVerdict::kSkipped) continue;
                EXPECT_EQ(verdict, ChildVerdict::kPassed) << "the child printed its failures above";
            }
        }
    }
}

}  // namespace
