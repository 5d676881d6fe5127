#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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

std::string StemOf(const std::string& name)
{
    std::string stem(1, '.');
    stem.append(name, 0, kStemBytes);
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

// kill with no signal tells whether the process exists: EPERM means it does
// (another user's).
bool ProcessAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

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
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(name, entry->d_name);
        if (owner == 0 || owner == self || ProcessAlive(owner)) continue;
        if (::unlink((folder + "/" + entry->d_name).c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

int CreateTemporaryFor(const std::string& target, mode_t mode, std::string* temporary)
{
    RemoveStaleTemporaries(target);
    const std::string prefix = FolderOf(target) + "/" + StemOf(NameOf(target)) + std::to_string(::getpid()) + ".";
    // A name of this process is taken only by a dead process of the same
    // pid whose temporary is still there: the next count is free.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + std::to_string(++g_temporaryCount) + ".tmp";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *temporary = path;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int CommitTemporary(const std::string& temporary, const std::string& target)
{
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return error != 0 ? error : EIO;
    }
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}
