#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_access.h"

namespace {

// A file name has at most 255 bytes; a long name gives its temporaries and
// the name that keeps a new text only its first bytes, so that what follows
// always fits.
constexpr size_t kStemBytes = 200;
// The most links one name may pass through: the kernel's own limit
// (MAXSYMLINKS), past which it gives ELOOP.
constexpr int kMostLinks = 40;
// The mark of this program's temporaries, after the file's name.
constexpr std::string_view kMark = "kalder.";
// How many names ("<name>.new", "<name>.new.2", ...) are tried for a new
// text that is kept, in each folder.
constexpr int kKeptNames = 100;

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
std::string CutName(const std::string& name)
{
    const auto continuation = [&](size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
    size_t bytes = std::min(name.size(), kStemBytes);
    for (int back = 0; back < 3 && bytes < name.size() && continuation(bytes); ++back) --bytes;
    return name.substr(0, bytes);
}

// What every temporary of the file named `name` begins with.
std::string PrefixOf(const std::string& name)
{
    std::string prefix(1, '.');
    prefix.append(CutName(name)).append(1, '.').append(kMark);
    return prefix;
}

// The name that keeps the new text of the file named `name`, the `n`th
// tried in a folder.
std::string KeptName(const std::string& name, int n)
{
    std::string kept = CutName(name);
    kept.append(".new");
    if (n > 1) kept.append(1, '.').append(std::to_string(n));
    return kept;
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

// Whether the name `path` is the file open as `fd`.
bool NamesFile(const std::string& path, int fd, int flags)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(AT_FDCWD, path.c_str(), &named, flags) == 0 &&
           SameFile(opened, named);
}

// The name through which the file open as `fd` is reached, also one that
// has no name in any folder (O_TMPFILE).
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

int SweepFolder(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir))
        if (TemporaryOwner(name, entry->d_name) != 0 && RemoveIfAbandoned(::dirfd(dir), entry->d_name)) ++removed;
    ::closedir(dir);
    return removed;
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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

// The kernel's rule for a link in a folder that every user may write and
// whose sticky bit is set (fs.protected_symlinks): it is followed only when
// it belongs to the one who follows it or to the folder's owner. `folder`
// is the folder's path, empty for the current folder.
bool MayFollow(const std::string& folder, const struct stat& link)
{
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
    const bool shared = (st.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

// The text of `t` under the new name `path`, which must be free: a second
// name of a named temporary, the first of an unnamed one. 0 or the errno.
int GiveName(const Temporary& t, const std::string& path)
{
    const int linked = t.path.empty()
                           ? ::linkat(AT_FDCWD, ProcName(t.fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)
                           : ::linkat(AT_FDCWD, t.path.c_str(), AT_FDCWD, path.c_str(), 0);
    return linked == 0 ? 0 : errno;
}

std::atomic<unsigned long> g_temporaryCount{0};

// The path of a new temporary of this process in the folder of `t`. A name
// of this process is taken only by a process of the same pid (a dead one,
// or one in another PID namespace): the next count is free.
std::string NextTemporaryPath(const Temporary& t)
{
    return t.folder + "/" + PrefixOf(t.name) + std::to_string(::getpid()) + "." +
           std::to_string(++g_temporaryCount) + ".tmp";
}

// An unnamed temporary gets a temporary's name, which a rename can move.
int NameTemporary(Temporary* t)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = NextTemporaryPath(*t);
        const int error = GiveName(*t, path);
        if (error == 0) t->path = path;
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// Writes the text of the file open as `from` over the start of the file open
// as `to` and cuts it there; 0 or the errno of the failure. The space for
// the new length is taken first (fallocate, without changing the file's
// length, so that the old text stays whole and alone until the first
// write): a full disk then stops the copy before a byte is overwritten.
// *overwritten tells whether any byte of `to` was; *unreserved, that its
// file system could not reserve the space (EOPNOTSUPP) and the copy went on
// without.
int CopyInto(int from, int to, bool* overwritten, bool* unreserved)
{
    struct stat st {};
    if (::fstat(from, &st) != 0) return errno;
    if (st.st_size > 0) {
        int reserved = 0;
        do reserved = ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, st.st_size);
        while (reserved != 0 && errno == EINTR);
        if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
        *unreserved = reserved != 0;
    }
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
            *overwritten = true;
            done += w;
        }
        offset += n;
    }
    *overwritten = true;  // by the cut, if by nothing else
    if (::ftruncate(to, offset) != 0 || ::fsync(to) != 0) return errno;
    return 0;
}

// A new file `path`, owner-only, with the text of the file open as `from`;
// 0 or the errno (and no file). *made is the new file's status.
int CopyToNewFile(int from, const std::string& path, struct stat* made)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    bool overwritten = false, unreserved = false;
    int error = CopyInto(from, fd, &overwritten, &unreserved);
    if (error == 0 && ::fstat(fd, made) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(path.c_str());
    return error;
}

// A whole new text kept under a name of its own: its path (empty where it
// could not be kept) and the file's status, by which the name is known to
// be still that file.
struct Kept {
    std::string path;
    struct stat file {};
};

// Gives the whole new text of `t` a name that no sweep removes: "<name>.new"
// (or "<name>.new.2" and on, where that is taken) in the folder where `t`
// lies, a second name of the same file; where none can be made there, a
// copy in TMPDIR. *error is the errno where none could be made.
Kept KeepNewText(const Temporary& t, int* error)
{
    std::vector<std::string> folders = {t.folder};
    if (TemporaryFolder() != t.folder) folders.push_back(TemporaryFolder());
    Kept kept;
    for (const std::string& folder : folders) {
        for (int n = 1; n <= kKeptNames; ++n) {
            kept.path = folder + "/" + KeptName(t.name, n);
            *error = folder == t.folder ? GiveName(t, kept.path) : CopyToNewFile(t.fd, kept.path, &kept.file);
            if (*error == 0 && (folder != t.folder || ::fstat(t.fd, &kept.file) == 0)) return kept;
            if (*error != EEXIST) break;
        }
    }
    return {};
}

// Removes the kept new text, once the file holds it, where its name is
// still the file kept.
void RemoveKept(const Kept& kept)
{
    struct stat named {};
    if (!kept.path.empty() && ::lstat(kept.path.c_str(), &named) == 0 && SameFile(named, kept.file))
        ::unlink(kept.path.c_str());
}

// The words for a text not put in place: the cause, what became of the
// file, and where the new text is.
std::string FailureWords(const std::string& cause, const std::string& file, const std::string& kept, int keepError)
{
    return cause + "; " + file + ", and " +
           (kept.empty() ? "the new text could not be kept (" + FileErrorText(keepError) + ")"
                         : "the complete new text is kept in " + kept);
}

// A rename refused with EPERM in a sticky folder: there only the owner of a
// file (or of the folder) may replace it.
std::string RenameCause(int error, const std::string& target)
{
    struct stat folder {};
    if (error == EPERM && ::stat(FolderOf(target).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX))
        return FileErrorText(error) + " (another user's file has the name, in a folder where only a file's owner "
                                      "may replace it)";
    return FileErrorText(error);
}

// Copies the text of `t` into the file open as `targetFd`; the new text has
// a name of its own from before the first byte is overwritten until the copy
// is whole.
Commit CopyInPlace(Temporary* t, int targetFd)
{
    int keepError = 0;
    const Kept kept = KeepNewText(*t, &keepError);
    bool overwritten = false, unreserved = false;
    const int error = CopyInto(t->fd, targetFd, &overwritten, &unreserved);
    if (error == 0) RemoveKept(kept);
    DropTemporary(t);
    if (error == 0) return {};
    const std::string file =
        !overwritten ? "the file was left as it was"
                     : std::string("the file now holds part of the new text") +
                           (unreserved ? " (its file system could not reserve the space before the copy)" : "");
    return {error, FailureWords(FileErrorText(error), file, kept.path, keepError)};
}

// Renames the temporary over `target`; 0 or the errno, the old file as it
// was. A new file takes its name in one link, where the name is still free.
int RenameOver(Temporary* t, const std::string& target)
{
    if (t->path.empty()) {
        const int error = GiveName(*t, target);
        if (error != EEXIST) return error;
        if (const int named = NameTemporary(t)) return named;
    }
    if (std::rename(t->path.c_str(), target.c_str()) != 0) return errno;
    t->path.clear();  // the name is the file's now
    return 0;
}

}  // namespace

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

pid_t TemporaryOwner(const std::string& name, const std::string& entry)
{
    const std::string prefix = PrefixOf(name);
    constexpr std::string_view ending = ".tmp";
    if (entry.size() <= prefix.size() + ending.size() || !entry.starts_with(prefix) || !entry.ends_with(ending))
        return 0;
    const std::string_view rest(entry.data() + prefix.size(), entry.size() - prefix.size() - ending.size());
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || Number(rest.substr(dot + 1)) < 0) return 0;
    const long long pid = Number(rest.substr(0, dot));
    return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

int RemoveStaleTemporaries(const std::string& target) { return SweepFolder(FolderOf(target), NameOf(target)); }

int CreateTemporary(const std::string& target, mode_t mode, TemporaryPlace place, Temporary* t)
{
    *t = Temporary{};
    t->folder = place == TemporaryPlace::kHeld ? TemporaryFolder() : FolderOf(target);
    t->name = NameOf(target);
    if (place == TemporaryPlace::kHeld) mode = 0600;
    SweepFolder(t->folder, t->name);
    if (place != TemporaryPlace::kBesideNamed) {
        // Without /proc it could not be given a name when it is whole.
        const int fd = ::open(t->folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0 && NamesFile(ProcName(fd), fd, 0)) {
            // Its lock holds for the names it gets.
            Lock(fd, F_WRLCK);
            t->fd = fd;
            return 0;
        }
        if (fd >= 0) ::close(fd);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = NextTemporaryPath(*t);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST) return errno;
            continue;
        }
        // Between the creation and the lock another program's sweep may
        // find the new file unlocked and remove it: a lock that cannot be
        // taken, or a name that is no longer this file, means the next
        // count. A file system without these locks leaves the temporary
        // unlocked, and the sweep, unable to lock it either, keeps it.
        const bool locked = Lock(fd, F_WRLCK);
        const bool lockless = !locked && errno != EAGAIN && errno != EACCES;
        if ((locked || lockless) && NamesFile(path, fd, 0)) {
            t->fd = fd;
            t->path = path;
            return 0;
        }
        ::close(fd);
    }
    return EEXIST;
}

void DropTemporary(Temporary* t)
{
    if (!t->path.empty()) ::unlink(t->path.c_str());
    if (t->fd >= 0) ::close(t->fd);
    *t = Temporary{};
}

Commit CommitTemporary(Temporary* t, const std::string& target, int targetFd, bool copyInPlace)
{
    if (copyInPlace && targetFd >= 0) return CopyInPlace(t, targetFd);
    const int error = RenameOver(t, target);
    if (error == 0) {
        SyncFolder(FolderOf(target));
        DropTemporary(t);
        return {};
    }
    // A name that cannot be renamed over (a mount point: EBUSY, EXDEV;
    // another user's in a sticky folder: EPERM) takes the text in place
    // where its file could be opened for writing.
    if (targetFd >= 0 && (error == EBUSY || error == EXDEV || error == EPERM || error == EACCES))
        return CopyInPlace(t, targetFd);
    int keepError = 0;
    const Kept kept = KeepNewText(*t, &keepError);
    DropTemporary(t);
    const char* file = targetFd >= 0 ? "the file was left as it was" : "the name was left as it was";
    return {error, FailureWords(RenameCause(error, target), file, kept.path, keepError)};
}
