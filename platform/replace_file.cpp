#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// A file name has at most 255 bytes; a long name gives its temporaries only
// its first bytes, so that the pid, the count and the ending always fit.
constexpr size_t kStemBytes = 200;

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

// The name's first kStemBytes bytes, cut before a character: the cut moves
// back over UTF-8 continuation bytes (10xxxxxx), at most the three that
// follow a character's first byte.
std::string StemOf(const std::string& name)
{
    const auto continuation = [&](size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
    size_t bytes = std::min(name.size(), kStemBytes);
    for (int back = 0; back < 3 && bytes < name.size() && continuation(bytes); ++back) --bytes;
    std::string stem(1, '.');
    stem.append(name, 0, bytes);
    stem.push_back('.');
    return stem;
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
// writer, F_RDLCK for the sweep, which conflicts with it); false when it
// cannot be taken now.
bool Lock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The temporary `entry` of the folder open as `folder` has no writer: its
// lock can be taken. While the sweep holds the lock no writer can take it,
// and the name is checked to be still the file locked, so what is removed
// is what was found abandoned.
bool RemoveIfAbandoned(int folder, const char* entry)
{
    // Only a regular file is opened: the open of a device may act on it.
    struct stat found {};
    if (::fstatat(folder, entry, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode)) return false;
    const int fd = ::openat(folder, entry, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {}, named {};
    const bool removed = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && Lock(fd, F_RDLCK) &&
                         ::fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named) &&
                         ::unlinkat(folder, entry, 0) == 0;
    ::close(fd);
    return removed;
}

void SyncFolderOf(const std::string& path)
{
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// Writes the text of the file open as `from` over the start of the file open
// as `to` and cuts it there; 0 or the errno of the failure.
int CopyInto(int from, int to)
{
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
            done += w;
        }
        offset += n;
    }
    if (::ftruncate(to, offset) != 0 || ::fsync(to) != 0) return errno;
    return 0;
}

std::atomic<unsigned long> g_temporaryCount{0};

}  // namespace

std::string ReplacedFile(const std::string& path)
{
    std::string target = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(target, error)) break;
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) break;
        target = next.is_absolute() ? next.string() : (std::filesystem::path(FolderOf(target)) / next).string();
    }
    return target;
}

pid_t TemporaryOwner(const std::string& name, const std::string& entry)
{
    const std::string stem = StemOf(name);
    constexpr std::string_view ending = ".tmp";
    if (entry.size() <= stem.size() + ending.size() || entry.compare(0, stem.size(), stem) != 0 ||
        !entry.ends_with(ending))
        return 0;
    const std::string_view rest(entry.data() + stem.size(), entry.size() - stem.size() - ending.size());
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || Number(rest.substr(dot + 1)) < 0) return 0;
    const long long pid = Number(rest.substr(0, dot));
    return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

int RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string name = NameOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir))
        if (TemporaryOwner(name, entry->d_name) != 0 && RemoveIfAbandoned(::dirfd(dir), entry->d_name)) ++removed;
    ::closedir(dir);
    return removed;
}

int CreateTemporaryFor(const std::string& target, mode_t mode, std::string* temporary)
{
    RemoveStaleTemporaries(target);
    const std::string prefix = FolderOf(target) + "/" + StemOf(NameOf(target)) + std::to_string(::getpid()) + ".";
    // A name of this process is taken only by a process of the same pid
    // (a dead one, or one in another PID namespace): the next count is free.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + std::to_string(++g_temporaryCount) + ".tmp";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        // Between the creation and the lock another program's sweep may
        // find the new file unlocked and remove it: a lock that cannot be
        // taken, or a name that is no longer this file, means the next
        // count. A file system without these locks leaves the temporary
        // unlocked, and the sweep, unable to lock it either, keeps it.
        const bool locked = Lock(fd, F_WRLCK);
        struct stat opened {}, named {};
        const bool lockless = !locked && errno != EAGAIN && errno != EACCES;
        if ((locked || lockless) && ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
            SameFile(opened, named)) {
            *temporary = path;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

int CommitTemporary(const std::string& temporary, int temporaryFd, const std::string& target, int targetFd,
                    bool copyInPlace)
{
    int error = 0;
    if (!copyInPlace || targetFd < 0) {
        if (std::rename(temporary.c_str(), target.c_str()) == 0) {
            SyncFolderOf(target);
            return 0;
        }
        error = errno != 0 ? errno : EIO;
    }
    if (targetFd >= 0 && (copyInPlace || error == EBUSY || error == EXDEV)) error = CopyInto(temporaryFd, targetFd);
    ::unlink(temporary.c_str());
    return error;
}
