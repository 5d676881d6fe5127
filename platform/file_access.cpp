#include "platform/file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ext/stdio_filebuf.h>

namespace {

// The refusal for a file of type `mode` opened with `access`: a character
// device (/dev/null) is written in place, never read; a block device is a
// disk, and a report written over its start would destroy it.
int RefusalFor(mode_t mode, int access)
{
    if ((access & O_ACCMODE) == O_WRONLY && S_ISCHR(mode)) return 0;
    return NotRegularFileError(mode);
}

}  // namespace

std::string FileErrorText(int error)
{
    switch (error) {
    case 0: return {};
    case kErrorNamedPipe: return "Is a named pipe (FIFO), not a regular file";
    case kErrorSocket: return "Is a socket, not a regular file";
    case kErrorDevice: return "Is a device, not a regular file";
    case kErrorReadOnly: return "Read-only file, kept as it is";
    case kErrorProtectedLink:
        return "Is a link that another user made in a folder open to all users, so it is not followed";
    case kErrorLocked: return "Is kept locked by another program that writes it";
    case kErrorOthersFile:
        return "Is another user's file in a folder shared with others, so it is not written (that user chose the "
               "file and could read what went into it)";
    case kErrorKeptTexts:
        return "Five new texts of this file are kept already, and none of them gives way to this one (each is newer, "
               "or the file, left as it was, may need an older one as its only complete text)";
    default: return std::strerror(error);
    }
}

int NotRegularFileError(mode_t mode)
{
    if (S_ISREG(mode)) return 0;
    if (S_ISDIR(mode)) return EISDIR;
    if (S_ISFIFO(mode)) return kErrorNamedPipe;
    if (S_ISSOCK(mode)) return kErrorSocket;
    return kErrorDevice;
}

bool IsNotRegularFileError(int error)
{
    return error == EISDIR || error == kErrorNamedPipe || error == kErrorSocket || error == kErrorDevice;
}

int OpenNamedFile(int folder, const std::string& path, int access, struct stat* st, int* error)
{
    // What the open will open: a link at the name is none of it where the
    // open does not follow it.
    const auto look = [&] {
        const bool follow = (access & O_NOFOLLOW) == 0;
        return ::fstatat(folder, path.c_str(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
               (follow || !S_ISLNK(st->st_mode));
    };
    // Nothing refused is opened: a device opened only to be refused may act
    // on the open (a tape rewinds).
    if (look() && (*error = RefusalFor(st->st_mode, access)) != 0) return -1;
    const int fd = ::openat(folder, path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        // A pipe without a reader and a socket refuse a writer with ENXIO.
        if (*error == ENXIO && look() && RefusalFor(st->st_mode, access) != 0)
            *error = RefusalFor(st->st_mode, access);
        return -1;
    }
    if (::fstat(fd, st) != 0 || (*error = RefusalFor(st->st_mode, access)) != 0) {
        if (*error == 0) *error = errno;
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    *error = 0;
    return fd;
}

InputFile::InputFile() : m_stream(nullptr) {}

InputFile::~InputFile() = default;

bool InputFile::Open(const std::string& path, int access)
{
    m_stream.rdbuf(nullptr);
    m_buffer.reset();
    struct stat st {};
    const int fd = OpenNamedFile(path, access, &st, &m_error);
    if (fd < 0) return false;
    // The buffer closes the descriptor when it goes.
    m_buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary);
    m_stream.rdbuf(m_buffer.get());
    return true;
}
