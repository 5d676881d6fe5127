// An output file keeps the cause of its first failure, whatever the size at
// which the device filled: with plain stdio a 4097-byte file on a full
// device closes without error after its first buffer failed, and errno then
// says nothing. It replaces the old file only when it is whole.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_access.h"
#include "platform/replace_file.h"
#include "tests/platform/private_mount.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;

namespace {

using kalder_testing::FileText;
using kalder_testing::FolderNames;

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

// A text kept valid UTF-8 (a report) shows a name in Latin-1 with U+FFFD for
// each stray byte, also where the stream's buffer ends inside a character:
// the writes below cut "\u00e9" and "\u20ac" in two, and the text ends in a
// character cut short.
TEST(OutputFile, ATextKeptValidUtf8ReplacesStrayBytesAndKeepsCharactersCutByAWrite)
{
    kalder_testing::TempPath path("valid.txt");
    OutputFile file;
    file.KeepValidUtf8();
    ASSERT_TRUE(file.Open(path.Path()));
    for (const char* piece : {"caf\xC3", "\xA9: r\xE9sum\xE9.dat \xE2\x82", "\xAC \xF0\x9F"}) {
        std::fputs(piece, file.Stream());
        std::fflush(file.Stream());
    }
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(FileText(path.Path()), "caf\u00e9: r\uFFFDsum\uFFFD.dat \u20ac \uFFFD\uFFFD");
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

class ReplacedOutputFile : public ::testing::Test {
protected:
    ReplacedOutputFile() : m_folder(fs::temp_directory_path() / ("kalder-replace-" + std::to_string(::getpid())))
    {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    ~ReplacedOutputFile() override { fs::remove_all(m_folder); }

    // Writes text through an OutputFile; `end` ends it (Close, Discard or
    // nothing: the object goes away).
    bool Write(const fs::path& path, const std::string& text, int end = 0)
    {
        OutputFile file;
        if (!file.Open(path.string())) return false;
        std::fputs(text.c_str(), file.Stream());
        std::fflush(file.Stream());
        // Until its end the old file is untouched and the new text waits in
        // one temporary beside it.
        m_seen = FolderNames(m_folder);
        if (end == 0) return file.Close();
        if (end == 1) file.Discard();
        return true;
    }

    fs::path m_folder;
    std::vector<std::string> m_seen;
};

TEST_F(ReplacedOutputFile, TheOldFileStaysWholeUntilTheNewOneIsAndOnlyThen)
{
    const fs::path report = m_folder / "report.txt";
    std::ofstream(report) << "the old report\n";
    for (const int end : {1, 2}) {  // discarded, abandoned
        ASSERT_TRUE(Write(report, std::string(100000, 'x'), end));
        // The temporary has no name, or (where the file system cannot make
        // one without) a temporary's name of this process.
        ASSERT_GE(m_seen.size(), 1u);
        ASSERT_LE(m_seen.size(), 2u);
        if (m_seen.size() == 2) {
            EXPECT_EQ(TemporaryOwner("report.txt", m_seen[0]), ::getpid()) << m_seen[0];
        }
        EXPECT_EQ(FileText(report), "the old report\n");
        EXPECT_EQ(FolderNames(m_folder), std::vector<std::string>{"report.txt"});
    }
    ASSERT_TRUE(Write(report, "the new report\n"));
    EXPECT_EQ(FileText(report), "the new report\n");
    EXPECT_EQ(FolderNames(m_folder), std::vector<std::string>{"report.txt"});

    // A link stays a link, also one to a file that does not exist yet.
    const fs::path link = m_folder / "link.txt";
    const fs::path real = m_folder / "real.txt";
    fs::create_symlink("real.txt", link);
    for (const char* text : {"first\n", "second\n"}) {
        ASSERT_TRUE(Write(link, text));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(FileText(real), text);
    }
    EXPECT_EQ(FolderNames(m_folder), (std::vector<std::string>{"link.txt", "real.txt", "report.txt"}));
}

// A new file has the permissions of a new file (the umask decides), not the
// owner-only ones of a temporary. (A replaced file keeps its own:
// file_targets_test.cpp.)
TEST_F(ReplacedOutputFile, ANewFileHasThePermissionsOfANewFile)
{
    const mode_t previous = ::umask(027);
    const bool written = Write(m_folder / "new.dat", "new\n");
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(fs::status(m_folder / "new.dat").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A write that fails half-way (here the file-size limit: "File too large")
// leaves the old file whole and no temporary, and says why.
TEST_F(ReplacedOutputFile, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    const fs::path report = m_folder / "report.txt";
    std::ofstream(report) << "the old report\n";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        OutputFile file;
        if (!file.Open(report.string())) ::_exit(2);
        for (int i = 0; i < 10000; ++i) std::fputc('x', file.Stream());
        ::_exit(!file.Close() && file.Error() == EFBIG && file.ErrorText() == "File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(FileText(report), "the old report\n");
    EXPECT_EQ(FolderNames(m_folder), std::vector<std::string>{"report.txt"});
}

// What a killed writer left beside a file (a named temporary that no writer
// holds locked) goes with the next temporary made for that file, also when
// the pid in its name is alive, as another PID namespace's writer's may
// seem; nothing else does: not a temporary still locked (another instance
// still writing, whatever its pid), nor one of another file, nor a name that
// only looks like one, such as a user's own hidden file without the
// program's mark.
TEST_F(ReplacedOutputFile, TheNextWriterRemovesWhatAKilledOneLeft)
{
    std::fflush(nullptr);
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        Temporary t;
        ::_exit(CreateTemporary((m_folder / "efa.txt").string(), 0666, TemporaryPlace::kBesideNamed, &t) == 0 ? 0
                                                                                                                : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(gone, &status, 0), gone);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getppid());
    std::ofstream(m_folder / (".efa.txt.kalder." + alive + ".7.tmp")) << "unlocked\n";
    const std::vector<std::string> kept = {
        ".efa.txt.kalder." + dead + ".99.tmp",  // locked below: a live writer's
        ".scores.dat.kalder." + dead + ".1.tmp",  // another file's
        "efa.txt.kalder." + dead + ".1.tmp",  // not hidden
        ".efa.txt.kalder." + dead + ".tmp",  // no count
        ".efa.txt.kalder.x" + dead + ".1.tmp",
        ".efa.txt.kalder." + dead + ".1.tmp~",
        ".efa.txt." + dead + ".1.tmp",  // without the mark: a user's own
        ".efa.txt.2024.1.tmp",
        "efa.txt.backup",
    };
    for (const std::string& name : kept) std::ofstream(m_folder / name) << "keep\n";
    const int live = ::open((m_folder / kept[0]).c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &lock), 0);
    ASSERT_EQ(FolderNames(m_folder).size(), kept.size() + 2);
    EXPECT_EQ(TemporaryOwner("efa.txt", ".efa.txt.kalder." + dead + ".1.tmp"), gone);
    for (const std::string& name : kept)
        EXPECT_EQ(TemporaryOwner("efa.txt", name), name == kept[0] ? gone : 0) << name;

    ASSERT_TRUE(Write(m_folder / "efa.txt", "new\n"));
    ::close(live);
    std::vector<std::string> expected = kept;
    expected.push_back("efa.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(m_folder), expected);
}

// A name too long for a pid and a random part after it still gets a named
// temporary, its name cut before a character, never inside one, and a file
// of the longest name replaces its old one.
TEST_F(ReplacedOutputFile, TheLongestNameStillGetsATemporary)
{
    // "ñ" (two bytes) would be split by a cut at 183 bytes.
    const std::string longest = std::string(182, 'r') + "\xc3\xb1" + std::string(71, 'r');
    ASSERT_EQ(longest.size(), 255u);
    std::ofstream(m_folder / longest) << "old\n";
    ASSERT_TRUE(Write(m_folder / longest, "new\n"));
    EXPECT_EQ(FileText(m_folder / longest), "new\n");
    EXPECT_EQ(FolderNames(m_folder).size(), 1u);
    Temporary t;
    ASSERT_EQ(CreateTemporary((m_folder / longest).string(), 0600, TemporaryPlace::kBesideNamed, &t), 0);
    const std::string temporary = t.entry;
    EXPECT_EQ(temporary.compare(0, 184, "." + std::string(182, 'r') + "~"), 0) << temporary;
    EXPECT_EQ(TemporaryOwner(longest, temporary), ::getpid());
    DropTemporary(&t);
    EXPECT_EQ(FolderNames(m_folder).size(), 1u);
}

// Two long names that begin with the same 200 bytes, more than the names of
// their temporaries and kept texts can hold, have kept texts of their own:
// the text kept for one (here another user's file in a shared folder, not
// written) outlives a write of the other, and goes with the next write of
// its own file. Another user's file needs the superuser.
TEST_F(ReplacedOutputFile, LongNamesThatBeginAlikeKeepTheirOwnTexts)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
    ::chmod(m_folder.c_str(), 01777);
    const std::string a = std::string(200, 'r') + std::string(50, 'a');
    const std::string b = std::string(200, 'r') + std::string(50, 'b');
    std::ofstream(m_folder / a) << "old\n";
    ::chown((m_folder / a).c_str(), kalder_testing::kThirdUser, kalder_testing::kThirdUser);
    ASSERT_FALSE(Write(m_folder / a, "new a\n"));
    std::vector<std::string> names = FolderNames(m_folder);
    ASSERT_EQ(names.size(), 2u);
    const fs::path kept = m_folder / (names[0] == a ? names[1] : names[0]);
    // Kept by an earlier run.
    const timespec hourAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), hourAgo, 0), 0);

    ASSERT_TRUE(Write(m_folder / b, "new b\n"));
    EXPECT_EQ(FileText(kept), "new a\n");
    ::chown((m_folder / a).c_str(), 0, 0);
    ASSERT_TRUE(Write(m_folder / a, "newer a\n"));
    EXPECT_EQ(FolderNames(m_folder), (std::vector<std::string>{a, b}));
}

// The folder of a file being written is moved away and a link to a private
// folder put in its place, as another user may do with a folder of theirs
// in /tmp: the text goes into the folder that was opened, now under its
// new name, whether the file is new, replaced, or copied into (two names),
// and nothing is written, made or left in the private folder.
TEST_F(ReplacedOutputFile, AFolderMovedAwayDuringTheWriteStillTakesTheText)
{
    struct Case {
        const char* name;
        std::vector<std::string> names;  // of the old file; none: a new file
    };
    const Case cases[] = {
        {"a new file", {}},
        {"a replaced file", {"report.txt"}},
        {"a file of two names", {"report.txt", "second name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = m_folder / "d";
        const fs::path moved = m_folder / "d.old";
        const fs::path hidden = m_folder / "private";
        fs::create_directories(shared);
        fs::create_directories(hidden);
        std::ofstream(hidden / "report.txt") << "private\n";
        for (const std::string& name : c.names) {
            if (name == c.names.front())
                std::ofstream(shared / name) << "the old report, longer than the new one\n";
            else
                fs::create_hard_link(shared / c.names.front(), shared / name);
        }
        OutputFile file;
        ASSERT_TRUE(file.Open((shared / "report.txt").string()));
        std::fputs("the new report\n", file.Stream());
        fs::rename(shared, moved);
        fs::create_directory_symlink(hidden, shared);
        EXPECT_TRUE(file.Close()) << file.ErrorText();

        std::vector<std::string> names = c.names.empty() ? std::vector<std::string>{"report.txt"} : c.names;
        EXPECT_EQ(FolderNames(moved), names);
        for (const std::string& name : names) EXPECT_EQ(FileText(moved / name), "the new report\n") << name;
        EXPECT_EQ(FolderNames(hidden), std::vector<std::string>{"report.txt"});
        EXPECT_EQ(FileText(hidden / "report.txt"), "private\n");
        for (const fs::path& path : {shared, moved, hidden}) fs::remove_all(path);
    }
}

// A file of two names that another open of it may lock, as a copy into it
// does or a script with flock(1); the new report is written, ready for
// Close.
class LockedCopyTarget : public ReplacedOutputFile {
protected:
    void SetUp() override
    {
        ReplacedOutputFile::SetUp();
        std::ofstream(m_report) << kOldText;
        fs::create_hard_link(m_report, m_folder / "second name");
        m_other = ::open(m_report.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(m_other, 0);
        ASSERT_TRUE(m_file.Open(m_report.string()));
        std::fputs("the new report\n", m_file.Stream());
    }
    void TearDown() override
    {
        if (m_other >= 0) ::close(m_other);
        ReplacedOutputFile::TearDown();
    }
    bool SetLock(short type)
    {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        return ::fcntl(m_other, F_OFD_SETLK, &lock) == 0;
    }

    // A lock kept longer than a copy waits: after a few seconds Close gives
    // up, the file keeps its old text under every name, and the new text
    // is kept and named.
    void ExpectLeftAsItWas()
    {
        EXPECT_FALSE(m_file.Close());
        const fs::path kept = m_folder / "report.txt.kalder.new";
        EXPECT_EQ(m_file.Error(), kErrorLocked);
        EXPECT_EQ(m_file.ErrorText(), FileErrorText(kErrorLocked) + "; the file was left as it was, and the complete "
                                                                    "new text is kept in " + kept.string());
        EXPECT_EQ(FileText(m_report), kOldText);
        EXPECT_EQ(FileText(m_folder / "second name"), kOldText);
        EXPECT_EQ(FileText(kept), "the new report\n");
    }

    static constexpr const char* kOldText = "the old report, longer than the new one\n";
    const kalder_testing::HangAlarm m_alarm;
    const fs::path m_report = m_folder / "report.txt";
    int m_other = -1;
    OutputFile m_file;
};

// Two copies into one file take turns: while another copy holds the file's
// write lock, Close waits with the new text kept beside the file, and the
// file keeps its old text; once the lock goes, the new text goes in whole.
TEST_F(LockedCopyTarget, ACopyIntoAFileWaitsForTheLockOfAnotherCopy)
{
    ASSERT_TRUE(SetLock(F_WRLCK));
    std::atomic<bool> closed{false};
    bool written = false;
    std::thread writer([&] {
        written = m_file.Close();
        closed = true;
    });
    // The new text is kept under a name of its own before the copy asks for
    // the lock.
    while (!closed && !fs::exists(m_folder / "report.txt.kalder.new")) std::this_thread::yield();
    EXPECT_EQ(FileText(m_report), kOldText);
    SetLock(F_UNLCK);
    writer.join();
    EXPECT_TRUE(written) << m_file.ErrorText();
    EXPECT_EQ(FileText(m_report), "the new report\n");
    EXPECT_EQ(FileText(m_folder / "second name"), "the new report\n");
    EXPECT_EQ(FolderNames(m_folder), (std::vector<std::string>{"report.txt", "second name"}));
}

// A lock that another program keeps does not hang the run.
TEST_F(LockedCopyTarget, AFileKeptLockedIsLeftAsItWasWithTheNewTextKept)
{
    ASSERT_TRUE(SetLock(F_WRLCK));
    ExpectLeftAsItWas();
}

// Nor is a file that a script keeps locked with flock(1), a lock of the
// other kind, written meanwhile.
TEST_F(LockedCopyTarget, AFileKeptLockedWithFlockIsLeftAsItWasToo)
{
    ASSERT_EQ(::flock(m_other, LOCK_EX | LOCK_NB), 0);
    ExpectLeftAsItWas();
}

// Without /proc every temporary has a name from the start, and one that
// replaces another user's file has that file's owner and mode: here
// nobody's file of two names (0606), which a script keeps locked, written by
// the superuser. Nobody opens the temporary during the write and keeps it
// open. The text kept when the copy gives up is the writer's alone all the
// same: what nobody writes through that descriptor afterwards never reaches
// it. A kept text that was a second name of the temporary took it.
TEST_F(ReplacedOutputFile, ATextKeptIsNotWrittenThroughATemporaryAnotherUserHeldOpen)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
    const kalder_testing::HangAlarm alarm;
    using kalder_testing::kNobody;
    const fs::path report = m_folder / "report.txt";
    std::ofstream(report) << "the old report, longer than the new one\n";
    ::chown(report.c_str(), kNobody, kNobody);
    ::chmod(report.c_str(), 0606);
    fs::create_hard_link(report, m_folder / "second name");
    using kalder_testing::ChildVerdict;
    const ChildVerdict verdict = kalder_testing::InPrivateMount({"/proc"}, [&] {
        if (::mount("kalder-test", "/proc", "tmpfs", 0, "size=4k") != 0)
            GTEST_SKIP() << "/proc cannot be hidden here: " << std::strerror(errno);
        const int script = ::open(report.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(script, LOCK_EX | LOCK_NB), 0);
        OutputFile file;
        ASSERT_TRUE(file.Open(report.string()));
        std::fputs("the new report\n", file.Stream());
        std::fflush(file.Stream());
        std::vector<int> held;
        ASSERT_EQ(::seteuid(kNobody), 0);
        for (const std::string& name : FolderNames(m_folder))
            if (name.starts_with(".report.txt.kalder."))
                held.push_back(::open((m_folder / name).c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_EQ(held.size(), 1u);
        ASSERT_GE(held[0], 0) << "nobody could not open the temporary";
        EXPECT_FALSE(file.Close());
        EXPECT_EQ(file.Error(), kErrorLocked);
        EXPECT_EQ(::pwrite(held[0], "TAMPERED", 8, 0), 8);
        ::close(held[0]);
        ::close(script);
        const fs::path kept = m_folder / "report.txt.kalder.new";
        EXPECT_EQ(FileText(kept), "the new report\n");
        struct stat st {};
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    });
    if (verdict == ChildVerdict::kNoMount || verdict == ChildVerdict::kSkipped)
        GTEST_SKIP() << "no private mount for /proc here";
    EXPECT_EQ(verdict, ChildVerdict::kPassed) << "the child printed its failures above";
}

// A pipe between the test and a writer in a child process, which tells or
// waits for the steps of a commit.
class Pipe {
public:
    Pipe()
    {
        if (::pipe2(m_fds, O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
    }
    ~Pipe()
    {
        for (const int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void Send(char c) const { [[maybe_unused]] const ssize_t ignored = ::write(m_fds[1], &c, 1); }
    // What was sent; 0 where nothing will be.
    char Receive() const
    {
        char c = 0;
        return ::read(m_fds[0], &c, 1) == 1 ? c : 0;
    }

private:
    int m_fds[2];
};

// Runs `body` in a child process, which ends with what it gives.
pid_t Spawn(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    return child;
}

// How the child ended: its exit code, or -1 where it did not exit.
int ExitOf(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// From now on this process writes no file past kSizeLimit bytes ("File too
// large"): called as a copy begins, it makes the copy fail midway.
constexpr rlim_t kSizeLimit = 4096;
void LimitFileSize()
{
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kSizeLimit, kSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Whether `file` closed as a copy that failed midway, its text kept whole
// in `kept`.
bool FailedMidway(OutputFile& file, const fs::path& kept)
{
    return !file.Close() && file.Error() == EFBIG &&
           file.ErrorText() == "File too large; the file now holds part of the new text, and the complete new text "
                               "is kept in " + kept.string();
}

// A kept text made "an hour ago": older than a text written now.
void KeptAnHourAgo(const fs::path& kept)
{
    const timespec hourAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, kept.c_str(), hourAgo, AT_SYMLINK_NOFOLLOW);
}

// Two windows copy into one file of two names, the second's text the older.
// The first has put its text in and has yet to remove the kept texts that it
// outdates; the second's text is kept meanwhile, and its copy fails midway.
// The second's kept text, the only whole text of the file it leaves part
// new, stays: the first removed what it outdates before it let the file go,
// while the second waited for it, its kept text locked. Once the first
// removed them after, and the second, copying in between, lost its text.
TEST_F(ReplacedOutputFile, ACopyThatFailsAfterAnotherKeepsItsText)
{
    const kalder_testing::HangAlarm alarm;
    const fs::path report = m_folder / "report.txt";
    std::ofstream(report) << "the old report\n";
    fs::create_hard_link(report, m_folder / "second name");
    const fs::path secondKept = m_folder / "report.txt.kalder.2.new";
    const std::string secondText(3 * kSizeLimit, 's');
    const Pipe firstCopied, firstGoesOn, secondSteps;
    const pid_t first = Spawn([&] {
        SetCommitStepHook([&](CommitStep step) {
            if (step != CommitStep::kCopied) return;
            firstCopied.Send('c');
            firstGoesOn.Receive();
        });
        return Write(report, "the first window's report\n") ? 0 : 1;
    });
    ASSERT_EQ(firstCopied.Receive(), 'c');
    const pid_t second = Spawn([&] {
        bool told = false;
        SetCommitStepHook([&](CommitStep step) {
            if (step == CommitStep::kLockBusy && !told) {
                told = true;
                secondSteps.Send('w');
            }
            if (step == CommitStep::kCopying) LimitFileSize();
        });
        OutputFile file;
        if (!file.Open(report.string())) return 1;
        std::fputs(secondText.c_str(), file.Stream());
        const bool failed = FailedMidway(file, secondKept);
        secondSteps.Send('d');
        return failed ? 0 : 1;
    });
    // The second waits for the lock, or is done.
    secondSteps.Receive();
    KeptAnHourAgo(secondKept);
    firstGoesOn.Send('g');
    EXPECT_EQ(ExitOf(first), 0);
    EXPECT_EQ(ExitOf(second), 0) << "the second copy did not fail midway as told";
    EXPECT_TRUE(FileText(secondKept) == secondText) << "the second text is not kept whole";
    EXPECT_EQ(FileText(report).substr(0, kSizeLimit), secondText.substr(0, kSizeLimit));
    EXPECT_EQ(FolderNames(m_folder),
              (std::vector<std::string>{"report.txt", "report.txt.kalder.2.new", "second name"}));
}

// A copy into a file of two names fails midway: its text, kept whole,
// outdates the text an earlier run kept, since the file holds part of the
// newer one now. The file keeps that text when a write that began while the
// file had one name renames its own text over that name: the other name
// still shows what the copy left. The rename once removed it as outdated.
TEST_F(ReplacedOutputFile, ARenameLeavesTheTextThatAnotherNameOfTheFileNeeds)
{
    const kalder_testing::HangAlarm alarm;
    const fs::path report = m_folder / "report.txt";
    const fs::path second = m_folder / "second name";
    const fs::path kept = m_folder / "report.txt.kalder.new";
    std::ofstream(report) << "the old report\n";
    std::ofstream(m_folder / "report.txt.kalder.2.new") << "an earlier run's report\n";
    KeptAnHourAgo(m_folder / "report.txt.kalder.2.new");
    OutputFile renamer;
    ASSERT_TRUE(renamer.Open(report.string()));
    std::fputs("the renamed report\n", renamer.Stream());
    fs::create_hard_link(report, second);
    const std::string copied(3 * kSizeLimit, 'c');
    const pid_t copier = Spawn([&] {
        SetCommitStepHook([](CommitStep step) {
            if (step == CommitStep::kCopying) LimitFileSize();
        });
        OutputFile file;
        if (!file.Open(report.string())) return 1;
        std::fputs(copied.c_str(), file.Stream());
        return FailedMidway(file, kept) ? 0 : 1;
    });
    ASSERT_EQ(ExitOf(copier), 0) << "the copy did not fail midway as told";
    KeptAnHourAgo(kept);
    EXPECT_TRUE(renamer.Close()) << renamer.ErrorText();
    EXPECT_EQ(FileText(report), "the renamed report\n");
    EXPECT_EQ(FileText(second).substr(0, kSizeLimit), copied.substr(0, kSizeLimit));
    EXPECT_NE(FileText(second), copied);
    EXPECT_TRUE(FileText(kept) == copied) << "the copied text is not kept whole";
    EXPECT_EQ(FolderNames(m_folder), (std::vector<std::string>{"report.txt", "report.txt.kalder.new", "second name"}));
}

// Without /proc the copy that keeps a new text cannot be made without a
// name. A writer killed while it fills that copy leaves no kept name, only
// a temporary that nobody holds locked, which the next write of the file
// removes. The copy was once filled under its kept name, which the kill
// left part empty and unlocked, as if it held a whole text.
TEST_F(ReplacedOutputFile, AWriterKilledWhileItKeepsItsTextLeavesNoKeptName)
{
    const kalder_testing::HangAlarm alarm;
    const fs::path report = m_folder / "report.txt";
    std::ofstream(report) << "the old report\n";
    fs::create_hard_link(report, m_folder / "second name");
    using kalder_testing::ChildVerdict;
    const ChildVerdict verdict = kalder_testing::InPrivateMount({"/proc"}, [&] {
        if (::mount("kalder-test", "/proc", "tmpfs", 0, "size=4k") != 0)
            GTEST_SKIP() << "/proc cannot be hidden here: " << std::strerror(errno);
        std::fflush(nullptr);
        const pid_t killed = ::fork();
        if (killed == 0) {
            SetCommitStepHook([](CommitStep step) {
                if (step == CommitStep::kFillingKept) ::raise(SIGKILL);
            });
            Write(report, "the new report\n");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        for (const std::string& name : FolderNames(m_folder))
            if (name != "report.txt" && name != "second name") {
                EXPECT_EQ(TemporaryOwner("report.txt", name), killed) << name;
            }
        EXPECT_EQ(FileText(report), "the old report\n");
        ASSERT_TRUE(Write(report, "the next report\n"));
        EXPECT_EQ(FileText(m_folder / "second name"), "the next report\n");
        EXPECT_EQ(FolderNames(m_folder), (std::vector<std::string>{"report.txt", "second name"}));
    });
    if (verdict == ChildVerdict::kNoMount || verdict == ChildVerdict::kSkipped)
        GTEST_SKIP() << "no private mount for /proc here";
    EXPECT_EQ(verdict, ChildVerdict::kPassed) << "the child printed its failures above";
}

// A report whose name is a mount point (a file bound over it) cannot be
// renamed over (EBUSY): the whole text, computed in full, goes into the
// bound file in place instead of being lost, cut to its length. A mount
// needs a mount namespace of the test's own.
TEST_F(ReplacedOutputFile, AFileBoundOverTheNameTakesTheTextInPlace)
{
    const fs::path report = m_folder / "report.txt";
    const fs::path bound = m_folder / "bound.txt";
    std::ofstream(report) << "the name\n";
    std::ofstream(bound) << "the old report, longer than the new one\n";
    using kalder_testing::ChildVerdict;
    const ChildVerdict verdict = kalder_testing::InPrivateMount({report}, [&] {
        if (::mount(bound.c_str(), report.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
        const bool renameRefused = std::rename(bound.c_str(), report.c_str()) != 0 && errno == EBUSY;
        EXPECT_TRUE(renameRefused);
        EXPECT_TRUE(Write(report, "the new report\n"));
        EXPECT_EQ(FileText(report), "the new report\n");
    });
    if (verdict == ChildVerdict::kNoMount || verdict == ChildVerdict::kSkipped)
        GTEST_SKIP() << "no private mount for the report here";
    EXPECT_EQ(verdict, ChildVerdict::kPassed) << "the child printed its failures above";
    EXPECT_EQ(FileText(bound), "the new report\n");
    EXPECT_EQ(FileText(report), "the name\n");
    EXPECT_EQ(FolderNames(m_folder), (std::vector<std::string>{"bound.txt", "report.txt"}));
}

}  // namespace
