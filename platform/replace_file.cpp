#include "platform/replace_file.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_access.h"

namespace {

// A file name has at most 255 bytes; the names of a file's temporaries and
// kept texts begin with its stem (StemOf), at most kStemBytes long, so that
// what follows always fits.
constexpr size_t kStemBytes = 200;
// A name of at most this many bytes is its own stem.
constexpr size_t kWholeNameBytes = 180;
// The hexadecimal digits of the hash that ends the stem of a longer name.
constexpr size_t kHashDigits = 16;
// The most links one name may pass through: the kernel's own limit
// (MAXSYMLINKS), past which it gives ELOOP.
constexpr int kMostLinks = 40;
// The mark of this program's temporaries, after the file's name.
constexpr std::string_view kMark = "kalder.";
// How many new texts of one file are kept at most in each folder, so that
// failures repeated leave no more than these.
constexpr int kKeptNames = 5;
// The random part of the name of a temporary or of a text kept in TMPDIR:
// as many letters and digits as mkstemp gives, and two more.
constexpr size_t kRandomLetters = 8;

// The 64-bit FNV-1a hash of `text`.
unsigned long long Fnv1a(std::string_view text)
{
    unsigned long long hash = 0xcbf29ce484222325ULL;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return hash;
}

// What the names of the temporaries and kept texts of the file named `name`
// begin with: a name of at most kWholeNameBytes itself; a longer one its
// first bytes, cut before a character (the cut moves back over UTF-8
// continuation bytes, 10xxxxxx, at most the three that follow a character's
// first byte), then "~" and a hash of the whole name. Two long names that
// begin alike thus have stems of their own, and a cut stem, longer than
// kWholeNameBytes, is never that of a name kept whole.
std::string StemOf(const std::string& name)
{
    if (name.size() <= kWholeNameBytes) return name;
    const auto continuation = [&](size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
    size_t bytes = kStemBytes - 1 - kHashDigits;
    for (int back = 0; back < 3 && continuation(bytes); ++back) --bytes;
    char hash[kHashDigits + 1];
    std::snprintf(hash, sizeof hash, "%016llx", Fnv1a(name));
    return name.substr(0, bytes) + "~" + hash;
}

// What every temporary of the file named `name` begins with.
std::string PrefixOf(const std::string& name)
{
    std::string prefix(1, '.');
    prefix.append(StemOf(name)).append(1, '.').append(kMark);
    return prefix;
}

// Counts the calls of RandomLetters, for the start of its fallback.
std::atomic<unsigned long> g_randomCount{0};

// The name that keeps the new text of the file named `name` beside it, the
// `n`th tried: "<name>.kalder.new", "<name>.kalder.2.new" and on.
std::string KeptName(const std::string& name, int n)
{
    std::string kept = StemOf(name);
    kept.append(1, '.').append(kMark);
    if (n > 1) kept.append(std::to_string(n)).append(1, '.');
    kept.append("new");
    return kept;
}

// What the names that keep new texts of the file named `name` in the folder
// `folder` begin with in TMPDIR: "<name>.kalder.<device>-<inode>.", the
// folder by its device and inode in hexadecimal, so that a file of the same
// name in another folder has texts of its own.
std::string KeptPrefixInTemporaryFolder(const std::string& name, const HeldFolder& folder)
{
    struct stat st {};
    if (::fstat(folder.Fd(), &st) != 0) return {};
    char tag[40];
    std::snprintf(tag, sizeof tag, "%llx-%llx.", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return StemOf(name) + "." + std::string(kMark) + tag;
}

// kRandomLetters letters and digits that nobody can foresee: from the
// kernel's random source, else mixed from the clock, the process id and a
// count.
std::string RandomLetters()
{
    static constexpr std::string_view kLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[kRandomLetters];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // splitmix64's steps, from a start that changes at every call.
        unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                               (static_cast<unsigned long long>(now.tv_sec) << 30) ^
                               (static_cast<unsigned long long>(::getpid()) << 48) ^ ++g_randomCount;
        for (unsigned char& byte : bytes) {
            x += 0x9e3779b97f4a7c15ULL;
            unsigned long long z = x;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            byte = static_cast<unsigned char>(z ^ (z >> 31));
        }
    }
    std::string letters;
    for (const unsigned char byte : bytes) letters.push_back(kLetters[byte % kLetters.size()]);
    return letters;
}

// A name for a temporary of the file named `name`:
// ".<name>.kalder.<pid>.<random>.tmp". Nobody can foresee it, so nobody can
// take the names a writer would try before it does, and stop it so.
std::string TemporaryEntry(const std::string& name)
{
    return PrefixOf(name) + std::to_string(::getpid()) + "." + RandomLetters() + ".tmp";
}

// Whether `text` is one to `most` ASCII letters and digits.
bool IsLettersAndDigits(std::string_view text, size_t most)
{
    return !text.empty() && text.size() <= most && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// Whether `entry` is a name that keeps a new text in TMPDIR, of those that
// begin with `prefix` (KeptPrefixInTemporaryFolder).
bool IsKeptInTemporaryFolder(const std::string& prefix, std::string_view entry)
{
    constexpr std::string_view ending = ".new";
    return !prefix.empty() && entry.size() == prefix.size() + kRandomLetters + ending.size() &&
           entry.starts_with(prefix) && entry.ends_with(ending) &&
           IsLettersAndDigits(entry.substr(prefix.size(), kRandomLetters), kRandomLetters);
}

// Digits only, at least one; the value, or -1 past the range of a pid.
long long Number(std::string_view digits)
{
    if (digits.empty() || digits.size() > 18) return -1;
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A lock on the whole of the file open as `fd`, of `type` (F_WRLCK for the
// writer, F_RDLCK for the sweep, which conflicts with it, F_UNLCK to let
// it go); false when it cannot be taken now.
bool Lock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The test's hook for the steps of a commit (SetCommitStepHook).
std::function<void(CommitStep)>& StepHook()
{
    static std::function<void(CommitStep)> hook;
    return hook;
}

void Step(CommitStep step)
{
    if (StepHook()) StepHook()(step);
}

// How long a copy into a file waits for another copy's write lock. A copy
// of this program holds it for the few milliseconds its copy takes; a lock
// held longer is another program's (or a user's who can lock the file), and
// waiting on it without end would hang the run.
constexpr std::chrono::seconds kCopyLockWait{5};

// The write locks a copy holds on a file: of each kind, whether it was
// taken (false: its file system takes no such lock), or that another held
// one of them throughout the wait.
struct CopyLock {
    bool fcntl = false;
    bool flock = false;
    bool heldByAnother = false;
};

// Takes the two kinds of write lock on the whole of the file open as `fd`
// that programs take, which on Linux are independent of each other: an
// fcntl lock (F_OFD_SETLK, which also conflicts with the POSIX locks of
// lockf and fcntl) and a flock lock (as flock(1) in a script takes). Both
// are tried together, the fcntl lock first, and a lock taken is let go
// while the other is held, so that two copies never hold one each; tried
// again for at most kCopyLockWait while another holds either.
CopyLock LockForCopy(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kCopyLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        CopyLock lock;
        lock.fcntl = Lock(fd, F_WRLCK);
        bool busy = !lock.fcntl && (errno == EAGAIN || errno == EACCES);
        if (!busy) {
            lock.flock = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            busy = !lock.flock && errno == EWOULDBLOCK;
            if (!busy) return lock;
            if (lock.fcntl) Lock(fd, F_UNLCK);
        }
        if (std::chrono::steady_clock::now() >= deadline) return {false, false, true};
        Step(CommitStep::kLockBusy);
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, std::chrono::milliseconds(100));
    }
}

void Unlock(int fd, const CopyLock& lock)
{
    if (lock.fcntl) Lock(fd, F_UNLCK);
    if (lock.flock) ::flock(fd, LOCK_UN);
}

// Whether the time `a` is before `b`.
bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a folder of status `folder` has the sticky bit and others may
// write it: every user (/tmp), or a group (a course's shared folder). There
// a file is removed or renamed only by its owner or the folder's (or the
// superuser), and the rule for another user's file holds (above).
bool OthersMayWriteSticky(const struct stat& folder)
{
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWOTH | S_IWGRP));
}

// Whether the file of status `st` is this user's and has no other name. A
// second name that someone made to a file of this user's elsewhere (where
// fs.protected_hardlinks is off, or to a file they may read and write) is
// theirs to have made, not one of this user's temporaries or kept texts.
bool OwnAlone(const struct stat& st) { return st.st_uid == ::geteuid() && st.st_nlink == 1; }

// Whether the entry `entry` of the folder open as `folder` is the file open
// as `fd`.
bool NamesFile(int folder, const std::string& entry, int fd)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(folder, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(opened, named);
}

// Locks the file just made as `entry` of the folder open as `folder`, open
// as `fd`, while that name is still the file. Between the creation and the
// lock another writer's sweep may find the file unlocked: it holds its own
// lock for a moment, then removes the file or lets it be, so the lock is
// asked again meanwhile. False where the name is no longer the file, or
// another keeps the lock. A file system without these locks leaves the file
// unlocked, and a sweep, unable to lock it either, keeps it.
bool LockMade(int folder, const std::string& entry, int fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const bool locked = Lock(fd, F_WRLCK);
        const bool lockless = !locked && errno != EAGAIN && errno != EACCES;
        if (!NamesFile(folder, entry, fd)) return false;
        if (locked || lockless) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The name through which the file open as `fd` is reached, also one that
// has no name in any folder (O_TMPFILE).
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether /proc shows the file open as `fd`: it is how an unnamed
// temporary gets a name.
bool ProcShows(int fd)
{
    struct stat opened {}, shown {};
    return ::fstat(fd, &opened) == 0 && ::stat(ProcName(fd).c_str(), &shown) == 0 && SameFile(opened, shown);
}

// The held folder opened for reading (its entries, its sync), or -1.
int ReadableFolder(const HeldFolder& folder)
{
    return ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes the regular file `entry` of the folder open as `folder` where
// `removable` holds for its status and nobody writes it: its lock can be
// taken (a writer holds its temporary locked, and so a new text it keeps,
// until it is done). While the sweep holds the lock no writer can take it,
// and the name is checked to be still the file locked, so what is removed
// is what was found. A link is never followed, and a file on a file system
// without these locks is kept.
bool RemoveIfUnlocked(int folder, const char* entry, const std::function<bool(const struct stat&)>& removable)
{
    // Only a regular file is opened: the open of a device may act on it.
    struct stat found {};
    if (::fstatat(folder, entry, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode) || !removable(found))
        return false;
    const int fd = ::openat(folder, entry, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {}, named {};
    const bool removed = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && removable(opened) &&
                         Lock(fd, F_RDLCK) && ::fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                         SameFile(opened, named) && ::unlinkat(folder, entry, 0) == 0;
    ::close(fd);
    return removed;
}

// Calls `visit` with the descriptor of the folder and each of its names.
void ForEachEntry(const HeldFolder& folder, const std::function<void(int fd, const char* entry)>& visit)
{
    const int fd = ReadableFolder(folder);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) visit(::dirfd(dir), entry->d_name);
    ::closedir(dir);
}

// Removes the temporaries of the file named `name` whose writers are gone;
// in a folder with the sticky bit that others may write, only this user's
// own (OwnAlone), also where this user is the superuser, whom the sticky
// bit does not stop: another user's file there is theirs to remove.
void SweepFolder(const HeldFolder& folder, const std::string& name)
{
    struct stat st {};
    const bool shared = ::fstat(folder.Fd(), &st) != 0 || OthersMayWriteSticky(st);
    ForEachEntry(folder, [&](int fd, const char* entry) {
        if (TemporaryOwner(name, entry) != 0)
            RemoveIfUnlocked(fd, entry, [&](const struct stat& found) { return !shared || OwnAlone(found); });
    });
}

// Syncs the folder's entries, so that a name made or changed there survives
// a crash; 0, or the errno of a sync that failed. A folder that cannot be
// opened for reading (search permission only) cannot be synced, nor a file
// system that does not sync folders (EINVAL): that is no failure.
int SyncFolder(const HeldFolder& folder)
{
    const int fd = ReadableFolder(folder);
    if (fd < 0) return 0;
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

// The components of `text` pushed in their order before those of `rest`;
// a text that ends in a slash names a folder, which a last "." keeps.
void PushComponents(std::string_view text, std::deque<std::string>* rest)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at < text.size();) {
        const size_t slash = std::min(text.find('/', at), text.size());
        if (slash > at) parts.emplace_back(text.substr(at, slash - at));
        at = slash + 1;
    }
    if (!text.empty() && text.back() == '/') parts.emplace_back(".");
    rest->insert(rest->begin(), parts.begin(), parts.end());
}

bool SharedSticky(const struct stat& folder)
{
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// The kernel's rule for a link in a folder that every user may write and
// whose sticky bit is set (fs.protected_symlinks): it is followed only when
// it belongs to the one who follows it or to the folder's owner. `folder`
// is the folder's path, empty for the current folder.
bool MayFollow(const std::string& folder, const struct stat& link)
{
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
    return !SharedSticky(st) || link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

// The folder `path` opened as O_PATH without following a link, one
// component at a time: where openat2 is missing (before Linux 5.6) or a
// sandbox refuses it. -1 with errno where it cannot be.
int OpenFolderStepwise(const std::string& path)
{
    int at = ::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t start = 0; at >= 0 && start < path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, slash - start);
        start = slash + 1;
        if (component.empty()) continue;
        const int next = ::openat(at, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
        struct stat st {};
        if (at >= 0 && (::fstat(at, &st) != 0 || !S_ISDIR(st.st_mode))) {
            const int error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            ::close(at);
            at = -1;
            errno = error;
        }
    }
    return at;
}

// Gives the file open as `fd`, which has no name (O_TMPFILE), the name
// `entry` of the folder open as `folder`, where that name is free; 0 or the
// errno (EEXIST where it is taken).
int LinkUnnamed(int fd, int folder, const std::string& entry)
{
    return ::linkat(AT_FDCWD, ProcName(fd).c_str(), folder, entry.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives the entry `from` of the folder open as `folder` the name `to` where
// that name is free; 0 or the errno (EEXIST where it is taken). Where the
// file system cannot rename so, a second name and the first one's removal
// do it.
int MoveToFree(int folder, const std::string& from, const std::string& to)
{
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
}

// An unnamed temporary gets a temporary's name, which a rename can move.
int NameTemporary(Temporary* t)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string entry = TemporaryEntry(t->name);
        const int error = LinkUnnamed(t->fd, t->folder.Fd(), entry);
        if (error == 0) t->entry = entry;
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// Holds the folder where a text waits that cannot wait beside its file,
// reached by the walk's rule for links; 0 or the error.
int HoldTemporaryFolder(HeldFolder* folder)
{
    int refusal = 0;
    const std::string path = ReplacedFile(TemporaryFolder(), &refusal);
    return path.empty() ? refusal : folder->Open(path);
}

// Gives the file open as `fd` the space for `length` bytes before any of
// them is written, without changing its length; 0 or the errno (ENOSPC:
// nothing was written). *unreserved tells that its file system could not
// reserve space (EOPNOTSUPP).
int Reserve(int fd, off_t length, bool* unreserved)
{
    if (length == 0) return 0;
    int result = 0;
    do result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
        *unreserved = true;
        return 0;
    }
    // On a copy-on-write file system the blocks the file shares with another
    // file (a reflinked copy, a snapshot) count as allocated, yet each is
    // written anew when it is overwritten. Where the file system can (XFS),
    // they become the file's own now, so that what other writers take from
    // the disk meanwhile cannot stop the copy; btrfs cannot, and there a full
    // disk may stop the copy midway.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    const off_t shared = std::min(length, st.st_size);
    if (shared == 0) return 0;
    do result = ::fallocate(fd, FALLOC_FL_UNSHARE_RANGE | FALLOC_FL_KEEP_SIZE, 0, shared);
    while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS) return errno;
    return 0;
}

// How far a copy over a file came before it failed.
enum class Copied {
    kNothing,  // the file holds its old text
    kPart,     // part new, part old
    kWhole,    // the whole new text, which may not all be on disk
};

// Writes the text of the file open as `from` over the start of the file open
// as `to` and cuts it there; 0 or the errno of the failure. The space for the
// new length is taken first (Reserve), so that the old text stays whole and
// alone until the first write: a full disk then stops the copy before a
// byte is overwritten. *copied tells how far a failed copy came;
// *unreserved, that the file system could not reserve the space.
int CopyInto(int from, int to, Copied* copied, bool* unreserved)
{
    *copied = Copied::kNothing;
    struct stat st {};
    if (::fstat(from, &st) != 0) return errno;
    if (const int error = Reserve(to, st.st_size, unreserved)) return error;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, buffer + done, static_cast<size_t>(n - done), offset + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : EIO;
            *copied = Copied::kPart;
            done += w;
        }
        offset += n;
    }
    *copied = Copied::kPart;  // by the cut, if by nothing else
    if (::ftruncate(to, offset) != 0) return errno;
    *copied = Copied::kWhole;
    if (::fsync(to) != 0) return errno;
    return 0;
}

// A descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    void Reset()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A whole new text kept under a name of its own: the folder that holds it,
// its name there and path, and the file's status, by which the name is
// known to be still that file. It is held open and locked (`held`) until
// the commit ends, so that no other write removes it as outdated meanwhile
// (RemoveOutdatedKept). `notBeside` tells why it could not be kept beside
// the file, where that was tried; `surplus`, that it is one more than
// kKeptNames in TMPDIR, with an older one there to give way to it
// (KeepNewText).
struct Kept {
    HeldFolder folder;
    std::string entry;
    std::string path;
    struct stat file {};
    Descriptor held;
    std::string notBeside;
    bool surplus = false;
};

// The file open as `fd`, made by this process, becomes this user's alone,
// as a kept text is: its owner and group this process's, its mode 0600, and
// no access control list beyond the mode. (A new file takes the group of a
// folder with the set-group-ID bit, and the folder's default list.) 0 or
// the errno.
int MakeOwnerOnly(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // The owner first: once the file is this user's, nobody else may change
    // its mode.
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, ::geteuid(), ::getegid()) != 0)
        return errno;
    if (::fchmod(fd, 0600) != 0) return errno;
    if (::acl_extended_fd(fd) == 1) {
        const acl_t acl = ::acl_from_mode(0600);
        const int set = acl ? ::acl_set_fd(fd, acl) : -1;
        const int error = errno;
        if (acl) ::acl_free(acl);
        if (set != 0) return error;
    }
    return 0;
}

// When the text of the temporary `t` was last written; 0 where that cannot
// be told, which is before no kept text.
timespec TextTime(const Temporary& t)
{
    struct stat st {};
    return ::fstat(t.fd, &st) == 0 ? st.st_mtim : timespec{};
}

// Removes the name `entry` of the folder open as `folder` where it is still
// the file open as `fd`.
void RemoveName(int folder, const std::string& entry, int fd)
{
    if (NamesFile(folder, entry, fd)) ::unlinkat(folder, entry.c_str(), 0);
}

// Fills the file open as `fd`, made by this process, with the text of `t`
// as a kept text: this user's alone, and last written when `t`'s text was.
// 0 or the errno.
int FillKept(const Temporary& t, int fd)
{
    Step(CommitStep::kFillingKept);
    int error = MakeOwnerOnly(fd);
    Copied copied = Copied::kNothing;
    bool unreserved = false;
    if (error == 0) error = CopyInto(t.fd, fd, &copied, &unreserved);
    const timespec times[2] = {{0, UTIME_OMIT}, TextTime(t)};
    if (error == 0 && ::futimens(fd, times) != 0) error = errno;
    return error;
}

// Keeps the text of `t` in a new file of `folder` under the first free name
// of `count` that `entry` gives (for 0, 1 and on). The file is a copy of the
// text, this user's alone (FillKept), filled before it takes any of those
// names, which thus only ever hold a whole text, and locked before anyone
// may find it, so that no other write's RemoveOutdatedKept removes it: made
// without a name where /proc can name it once whole; else made at a
// temporary's name (TemporaryEntry), where no name is (O_EXCL: a name
// someone put there, a link included, is never followed or written), locked
// there at once (LockMade), so that what a writer killed meanwhile leaves
// is the sweep's (SweepFolder), and renamed to a free name once whole, never
// over one. Never a second name of `t`: a temporary that was to replace a
// file has that file's owner and permissions, and whoever they let in may
// hold it open, and so write a kept text through it, long after it has
// become owner-only. Synced with the folder; 0 or the errno (EEXIST where
// every name is taken), and then no name.
int KeepAs(const Temporary& t, const HeldFolder& folder, int count, const std::function<std::string(int)>& entry,
           Kept* kept)
{
    Descriptor fd(::openat(folder.Fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    const bool unnamed = fd.Get() >= 0 && ProcShows(fd.Get());
    // The temporary's name that the file has while it is filled.
    std::string filling;
    if (unnamed) {
        // Locked while nobody else can open it: before it has a name.
        Lock(fd.Get(), F_WRLCK);
    } else {
        fd.Reset();
        SweepFolder(folder, t.name);
        for (int attempt = 0; attempt < 100 && filling.empty(); ++attempt) {
            const std::string candidate = TemporaryEntry(t.name);
            Descriptor made(
                ::openat(folder.Fd(), candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (made.Get() < 0 && errno != EEXIST) return errno;
            if (made.Get() < 0 || !LockMade(folder.Fd(), candidate, made.Get())) continue;
            filling = candidate;
            fd = std::move(made);
        }
        if (filling.empty()) return EEXIST;
    }
    int error = FillKept(t, fd.Get());
    std::string name;
    for (int n = 0; error == 0 && name.empty() && n < count; ++n) {
        const std::string candidate = entry(n);
        const int named =
            unnamed ? LinkUnnamed(fd.Get(), folder.Fd(), candidate) : MoveToFree(folder.Fd(), filling, candidate);
        if (named == 0) name = candidate;
        if (named != EEXIST) error = named;
    }
    if (!name.empty()) filling.clear();
    if (error == 0 && name.empty()) error = EEXIST;
    if (error == 0 && ::fstat(fd.Get(), &kept->file) != 0) error = errno;
    if (error == 0) error = SyncFolder(folder);
    if (error == 0) error = folder.Share(&kept->folder);
    if (error != 0) {
        if (!name.empty()) RemoveName(folder.Fd(), name, fd.Get());
        if (!filling.empty()) RemoveName(folder.Fd(), filling, fd.Get());
        return error;
    }
    kept->held = std::move(fd);
    kept->entry = name;
    kept->path = folder.Path() + "/" + name;
    return 0;
}

// Whether a kept text of status `st` is outdated by a text last written at
// `text`: it is this user's alone (OwnAlone), and older.
bool Outdated(const struct stat& st, const timespec& text) { return OwnAlone(st) && Before(st.st_mtim, text); }

// How many of this user's texts other than `kept` are kept in TMPDIR, held
// as `temporaries`, under names that begin with `prefix`; *older tells
// whether one of them is outdated by it (Outdated).
int OthersKept(const HeldFolder& temporaries, const std::string& prefix, const Kept& kept, bool* older)
{
    int others = 0;
    ForEachEntry(temporaries, [&](int fd, const char* entry) {
        struct stat st {};
        if (entry == kept.entry || !IsKeptInTemporaryFolder(prefix, entry) ||
            ::fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || !OwnAlone(st))
            return;
        ++others;
        if (Outdated(st, kept.file.st_mtim)) *older = true;
    });
    return others;
}

// Removes the kept new text, once the file holds it, where its name is
// still the file kept.
void RemoveKept(const Kept& kept)
{
    struct stat named {};
    if (kept.folder.IsOpen() &&
        ::fstatat(kept.folder.Fd(), kept.entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, kept.file))
        ::unlinkat(kept.folder.Fd(), kept.entry.c_str(), 0);
}

// Removes the kept text `kept` again, as a text not kept; why it was not
// kept beside the file stays told.
void GiveUp(Kept* kept)
{
    RemoveKept(*kept);
    kept->folder.Close();
    kept->held.Reset();
    kept->entry.clear();
    kept->path.clear();
    kept->surplus = false;
}

// Gives the whole new text of `t`, for the file named t.name in `folder`, a
// name that no sweep of temporaries removes: "<name>.kalder.new" (or
// "<name>.kalder.2.new" and on, where that is taken) beside the file where
// `t` lies there; else, or where none of those can be made, a name in TMPDIR
// that nobody can foresee (KeptPrefixInTemporaryFolder and random letters).
// There at most kKeptNames of this user's are kept for the file. The new one
// is made first, so that where it cannot be, no other has gone for it; where
// it makes one more, it stays (`surplus`) only while an older one is there
// that may give way once the new text has been written over the file
// (CopyInPlace), and goes at once where none is (kErrorKeptTexts). *error is
// the errno (or kErrorKeptTexts) where none could be made; the kept text's
// folder is then not open.
Kept KeepNewText(const Temporary& t, const HeldFolder& folder, int* error)
{
    Kept kept;
    if (!t.held) {
        *error = KeepAs(t, t.folder, kKeptNames, [&](int n) { return KeptName(t.name, n + 1); }, &kept);
        if (*error == 0) return kept;
        kept.notBeside = FileErrorText(*error);
    }
    HeldFolder temporaries;
    *error = t.held ? t.folder.Share(&temporaries) : HoldTemporaryFolder(&temporaries);
    const std::string prefix = KeptPrefixInTemporaryFolder(t.name, folder);
    if (*error == 0 && prefix.empty()) *error = EBADF;
    if (*error == 0)
        *error = KeepAs(t, temporaries, 100, [&](int) { return prefix + RandomLetters() + ".new"; }, &kept);
    bool older = false;
    if (*error == 0 && OthersKept(temporaries, prefix, kept, &older) >= kKeptNames) {
        kept.surplus = older;
        if (!older) {
            GiveUp(&kept);
            *error = kErrorKeptTexts;
        }
    }
    return kept;
}

// Removes the new texts that earlier writes of the file named `name` in
// `folder` kept, under the names that KeepNewText gives, and that are older
// than the text just put in place there, last written at `text`: this
// user's own regular files that nobody writes (RemoveIfUnlocked). A newer
// one (a write that failed after this one's text was done, or a kept text
// edited since) stays, and so does another user's file or link at such a
// name, and every name without the mark.
void RemoveOutdatedKept(const HeldFolder& folder, const std::string& name, const timespec& text)
{
    const auto outdated = [&](const struct stat& st) { return Outdated(st, text); };
    for (int n = 1; n <= kKeptNames; ++n) RemoveIfUnlocked(folder.Fd(), KeptName(name, n).c_str(), outdated);
    HeldFolder temporaries;
    const std::string prefix = KeptPrefixInTemporaryFolder(name, folder);
    if (prefix.empty() || HoldTemporaryFolder(&temporaries) != 0) return;
    ForEachEntry(temporaries, [&](int fd, const char* entry) {
        if (IsKeptInTemporaryFolder(prefix, entry)) RemoveIfUnlocked(fd, entry, outdated);
    });
}

// Why the new text could not be kept: beside the file, where that was tried
// (kept.notBeside), and then in TMPDIR, for `error`.
std::string NotKeptWhy(const Kept& kept, int error)
{
    const std::string there = "in " + TemporaryFolder() + ": " + FileErrorText(error);
    return kept.notBeside.empty() ? there : "beside the file: " + kept.notBeside + "; " + there;
}

// The words for a text not put in place: the cause, what became of the
// file, and where the new text is kept, or why it could not be (`unkept`).
std::string FailureWords(const std::string& cause, const std::string& file, const std::string& keptPath,
                         const std::string& unkept)
{
    return cause + "; " + file + ", and " +
           (keptPath.empty() ? "the new text could not be kept (" + unkept + ")"
                             : "the complete new text is kept in " + keptPath);
}

std::string FailureWords(const std::string& cause, const std::string& file, const Kept& kept, int keepError)
{
    return FailureWords(cause, file, kept.path, NotKeptWhy(kept, keepError));
}

// Keeps the whole text of `t`, which did not take the place of the file in
// `folder` (for `error`, told as `cause`; `file` tells what became of the
// file), and drops `t`. The file is as it was, so a new text one more than
// kKeptNames goes again: any older one may be the only whole text of a file
// that a copy left part new.
Commit KeepInstead(Temporary* t, const HeldFolder& folder, int error, const std::string& cause, const char* file)
{
    int keepError = 0;
    Kept kept = KeepNewText(*t, folder, &keepError);
    if (kept.surplus) {
        GiveUp(&kept);
        keepError = kErrorKeptTexts;
    }
    DropTemporary(t);
    return {error, FailureWords(cause, file, kept, keepError)};
}

// A rename refused with EPERM in a sticky folder: there only the owner of a
// file (or of the folder) may replace it.
std::string RenameCause(int error, const HeldFolder& folder)
{
    struct stat st {};
    if (error == EPERM && ::fstat(folder.Fd(), &st) == 0 && (st.st_mode & S_ISVTX))
        return FileErrorText(error) + " (another user's file has the name, in a folder where only a file's owner "
                                      "may replace it)";
    return FileErrorText(error);
}

// Copies the text of `t` into the file in `folder` open as `fileFd`: only
// once the new text has a name of its own, which it keeps until the copy is
// whole; while the file is locked against another such copy. A text written
// over the file, whole or in part, outdates the older kept texts, which go
// (RemoveOutdatedKept): no state of the file is left that one of them was
// the whole text of. They go before the lock does, so that no copy comes
// between: a copy that waits for the lock holds its own kept text locked,
// and one that failed before was overwritten by this one. Where nothing
// was written, they stay, and a surplus new text (KeepNewText) goes in
// their place.
Commit CopyInPlace(Temporary* t, const HeldFolder& folder, int fileFd)
{
    int keepError = 0;
    Kept kept = KeepNewText(*t, folder, &keepError);
    if (!kept.folder.IsOpen()) {
        DropTemporary(t);
        return {keepError, "the new text could not be kept under a name of its own before its copy into the file (" +
                               NotKeptWhy(kept, keepError) + "), so the file was left as it was"};
    }
    const CopyLock lock = LockForCopy(fileFd);
    Copied copied = Copied::kNothing;
    bool unreserved = false;
    int error = kErrorLocked;
    if (!lock.heldByAnother) {
        Step(CommitStep::kCopying);
        error = CopyInto(t->fd, fileFd, &copied, &unreserved);
        if (error == 0) {
            Step(CommitStep::kCopied);
            RemoveKept(kept);
        }
        if (copied != Copied::kNothing) RemoveOutdatedKept(folder, t->name, TextTime(*t));
        Unlock(fileFd, lock);
    }
    DropTemporary(t);
    if (error == 0) return {};
    std::string file;
    switch (copied) {
    case Copied::kNothing: file = "the file was left as it was"; break;
    case Copied::kPart:
        file = std::string("the file now holds part of the new text") +
               (unreserved ? " (its file system could not reserve the space before the copy)" : "");
        break;
    case Copied::kWhole: file = "the file holds the new text, which may not all be on the disk"; break;
    }
    if (copied == Copied::kNothing && kept.surplus) {
        GiveUp(&kept);
        keepError = kErrorKeptTexts;
    }
    return {error, FailureWords(FileErrorText(error), file, kept, keepError)};
}

// Gives the named temporary `t` the name `name` of its folder where that
// name is free; 0 or the errno (EEXIST where it is taken).
int RenameToFree(Temporary* t, const std::string& name)
{
    if (const int error = MoveToFree(t->folder.Fd(), t->entry, name)) return error;
    t->entry.clear();  // the name is the file's now
    return 0;
}

// Renames the temporary over the name `name` of its folder; 0 or the errno,
// the old file as it was. A name that is free is taken only while it is
// still free, so that nothing put there meanwhile is replaced unseen. A name
// that holds another user's file in a folder with the sticky bit that
// others may write is refused as at the open (kErrorOthersFile), whenever
// that file came: there only its owner or the folder's may change the name
// once it holds that file, so the file looked at is the one the rename
// would replace. A named pipe, socket or device put at the name meanwhile
// is refused as at the open: it stays, and the text is kept. *replacedGone
// tells that the rename replaced a file that it left without a name: one
// that had no other.
int RenameOver(Temporary* t, const std::string& name, bool* replacedGone)
{
    *replacedGone = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat st {};
        if (::fstatat(t->folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return errno;
            const int error = t->entry.empty() ? LinkUnnamed(t->fd, t->folder.Fd(), name) : RenameToFree(t, name);
            if (error != EEXIST) return error;
            continue;
        }
        if (IsOthersFileInSharedFolder(t->folder, st)) return kErrorOthersFile;
        if (!S_ISLNK(st.st_mode))
            if (const int notRegular = NotRegularFileError(st.st_mode)) return notRegular;
        if (t->entry.empty())
            if (const int named = NameTemporary(t)) return named;
        // Held, so that its names can be counted once it has lost this one.
        const Descriptor replaced(::openat(t->folder.Fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (::renameat(t->folder.Fd(), t->entry.c_str(), t->folder.Fd(), name.c_str()) != 0) return errno;
        t->entry.clear();
        struct stat left {};
        *replacedGone = replaced.Get() >= 0 && ::fstat(replaced.Get(), &left) == 0 && left.st_nlink == 0;
        return 0;
    }
    return EEXIST;
}

}  // namespace

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReplacedFile(const std::string& path, int* refusal, std::string* words)
{
    std::deque<std::string> rest;
    PushComponents(path, &rest);
    // The folder walked to: empty (the current one) or a path ending in a
    // slash that holds no link.
    std::string walked = path.starts_with('/') ? "/" : "";
    int links = 0;
    while (!rest.empty()) {
        const std::string here = walked + rest.front();
        rest.pop_front();
        struct stat st {};
        const bool seen = ::lstat(here.c_str(), &st) == 0;
        if (seen && S_ISLNK(st.st_mode)) {
            const int refused = ++links > kMostLinks ? ELOOP : MayFollow(walked, st) ? 0 : kErrorProtectedLink;
            std::error_code error;
            const std::string text = refused == 0 ? std::filesystem::read_symlink(here, error).string() : "";
            if (refused != 0 || error) {
                const int cause = refused != 0 ? refused : error.value();
                if (refusal) *refusal = cause;
                if (words) *words = FileErrorText(cause) + (here == path ? "" : ": " + here);
                return {};
            }
            if (text.starts_with('/')) walked.assign(1, '/');
            PushComponents(text, &rest);
            continue;
        }
        if (rest.empty()) return here;
        if (!seen || !S_ISDIR(st.st_mode)) {
            // What cannot be walked further is the open's to refuse (no such
            // folder, not a folder, no permission).
            std::string whole = here;
            for (const std::string& component : rest) whole += "/" + component;
            return whole;
        }
        walked = here + "/";
    }
    return walked;
}

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && folder[0] == '/' ? folder : "/tmp";
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

int HeldFolder::Open(const std::string& path)
{
    Close();
    const std::string folder = path.empty() ? "." : path;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) fd = OpenFolderStepwise(folder);
    if (fd < 0) return errno;
    m_fd = fd;
    m_path = folder;
    return 0;
}

int HeldFolder::Share(HeldFolder* other) const
{
    other->Close();
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno;
    other->m_fd = fd;
    other->m_path = m_path;
    return 0;
}

void HeldFolder::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool HeldFolder::IsSharedSticky() const
{
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && OthersMayWriteSticky(st);
}

pid_t TemporaryOwner(const std::string& name, const std::string& entry)
{
    const std::string prefix = PrefixOf(name);
    constexpr std::string_view ending = ".tmp";
    if (entry.size() <= prefix.size() + ending.size() || !entry.starts_with(prefix) || !entry.ends_with(ending))
        return 0;
    const std::string_view rest(entry.data() + prefix.size(), entry.size() - prefix.size() - ending.size());
    // "<pid>.<random>"; where the random part is digits, as the count of an
    // earlier version of this program was, such a temporary is swept too.
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || !IsLettersAndDigits(rest.substr(dot + 1), 20)) return 0;
    const long long pid = Number(rest.substr(0, dot));
    return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

int CreateTemporary(const HeldFolder& folder, const std::string& name, mode_t mode, TemporaryPlace place,
                    Temporary* t)
{
    DropTemporary(t);
    t->name = name;
    t->held = place == TemporaryPlace::kHeld;
    const int error = t->held ? HoldTemporaryFolder(&t->folder) : folder.Share(&t->folder);
    if (error != 0) {
        DropTemporary(t);
        return error;
    }
    if (t->held) mode = 0600;
    SweepFolder(t->folder, name);
    if (place != TemporaryPlace::kBesideNamed) {
        // Without /proc it could not be given a name when it is whole.
        const int fd = ::openat(t->folder.Fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0 && ProcShows(fd)) {
            // Its lock holds for the names it gets.
            Lock(fd, F_WRLCK);
            t->fd = fd;
            return 0;
        }
        if (fd >= 0) ::close(fd);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string entry = TemporaryEntry(name);
        const int fd =
            ::openat(t->folder.Fd(), entry.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int failed = errno;
            DropTemporary(t);
            return failed;
        }
        if (LockMade(t->folder.Fd(), entry, fd)) {
            t->fd = fd;
            t->entry = entry;
            return 0;
        }
        ::close(fd);
    }
    DropTemporary(t);
    return EEXIST;
}

int CreateTemporary(const std::string& target, mode_t mode, TemporaryPlace place, Temporary* t)
{
    HeldFolder folder;
    if (const int error = folder.Open(FolderOf(target))) return error;
    return CreateTemporary(folder, NameOf(target), mode, place, t);
}

void DropTemporary(Temporary* t)
{
    if (!t->entry.empty()) ::unlinkat(t->folder.Fd(), t->entry.c_str(), 0);
    if (t->fd >= 0) ::close(t->fd);
    t->fd = -1;
    t->folder.Close();
    t->name.clear();
    t->entry.clear();
    t->held = false;
}

Commit CommitTemporary(Temporary* t, const HeldFolder& folder, const std::string& name, int fileFd, bool copyInPlace)
{
    if (copyInPlace && fileFd >= 0) return CopyInPlace(t, folder, fileFd);
    const timespec text = TextTime(*t);
    bool replacedGone = false;
    const int error = RenameOver(t, name, &replacedGone);
    if (error == 0) {
        // The text is in place whatever the sync gives: a failure there is
        // not told (replace_file.h).
        SyncFolder(folder);
        DropTemporary(t);
        // Only a file replaced that has no name left takes with it every
        // state that an older kept text may be the only whole text of; one
        // whose other names show what a failed copy left keeps them.
        if (replacedGone) RemoveOutdatedKept(folder, name, text);
        return {};
    }
    // A name that cannot be renamed over (a mount point: EBUSY, EXDEV; the
    // folder owner's file in a sticky folder: EPERM) takes the text in place
    // where its file could be opened for writing.
    if (fileFd >= 0 && (error == EBUSY || error == EXDEV || error == EPERM || error == EACCES))
        return CopyInPlace(t, folder, fileFd);
    if (error == kErrorOthersFile) return RefuseTemporary(t, folder, error);
    return KeepInstead(t, folder, error, RenameCause(error, folder),
                       fileFd >= 0 ? "the file was left as it was" : "the name was left as it was");
}

Commit RefuseTemporary(Temporary* t, const HeldFolder& folder, int refusal)
{
    return KeepInstead(t, folder, refusal, FileErrorText(refusal), "the file was left as it was");
}

std::string RefusedTextNotKept(int refusal, const std::string& why)
{
    return FailureWords(FileErrorText(refusal), "the file was left as it was", {}, why);
}

std::string KeptTextPlace(const Temporary& t)
{
    if (!t.held)
        for (int n = 1; n <= kKeptNames; ++n) {
            const std::string entry = KeptName(t.name, n);
            struct stat st {};
            if (::fstatat(t.folder.Fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
                return "in " + t.folder.Path() + "/" + entry;
        }
    return "in the folder for temporary files, " + TemporaryFolder();
}

bool IsOthersFileInSharedFolder(const HeldFolder& folder, const struct stat& file)
{
    struct stat st {};
    return S_ISREG(file.st_mode) && folder.IsOpen() && ::fstat(folder.Fd(), &st) == 0 && OthersMayWriteSticky(st) &&
           file.st_uid != ::geteuid() && file.st_uid != st.st_uid;
}

void SetCommitStepHook(std::function<void(CommitStep)> hook) { StepHook() = std::move(hook); }
