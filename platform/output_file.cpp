#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_access.h"
#include "platform/replace_file.h"

namespace {

// A regular file that nobody may write.
bool ReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

// The temporary open as `fd` takes the owner, group and mode of the file of
// status `st`. Where the group cannot be given, the group gets no
// permission.
void TakeOwnerAndMode(int fd, const struct stat& st)
{
    mode_t mode = st.st_mode & 07777;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0)
        mode &= ~static_cast<mode_t>(S_IRWXG);
    // On a failure the temporary keeps its owner-only permissions.
    [[maybe_unused]] const int ignored = ::fchmod(fd, mode);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, mode_t newFileMode)
{
    Discard();
    m_error = 0;
    const std::string target = ReplacedFile(path);
    struct stat st {};
    // Refused before the open: the superuser's open would succeed.
    if (::stat(target.c_str(), &st) == 0 && ReadOnly(st)) {
        Fail(kErrorReadOnly);
        return false;
    }
    int error = 0;
    const int fd = OpenNamedFile(target, O_WRONLY, &st, &error);
    if (fd < 0) {
        if (error == ENOENT) return OpenTemporary(target, -1, nullptr, newFileMode);
        Fail(error);
        return false;
    }
    if (ReadOnly(st)) {
        ::close(fd);
        Fail(kErrorReadOnly);
        return false;
    }
    if (!S_ISREG(st.st_mode)) return OpenInPlace(fd, false);
    return OpenTemporary(target, fd, &st, newFileMode);
}

bool OutputFile::OpenTemporary(const std::string& target, int targetFd, const struct stat* st, mode_t newFileMode)
{
    std::string temporary;
    // Owner-only until it has the old file's owner and group.
    const int fd = CreateTemporaryFor(target, st ? 0600 : newFileMode, &temporary);
    if (fd < 0) {
        const int error = errno;
        if (targetFd >= 0 && (error == EACCES || error == EPERM)) return OpenInPlace(targetFd, true);
        if (targetFd >= 0) ::close(targetFd);
        Fail(error);
        return false;
    }
    if (st) TakeOwnerAndMode(fd, *st);
    m_fd = fd;
    m_target = target;
    m_targetFd = targetFd;
    m_temporary = temporary;
    m_copyInPlace = st && st->st_nlink > 1;
    if (!AttachStream()) {
        ::unlink(temporary.c_str());
        EndReplace();
        return false;
    }
    return true;
}

bool OutputFile::OpenInPlace(int fd, bool cut)
{
    if (cut && ::ftruncate(fd, 0) != 0) {
        Fail(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return AttachStream();
}

void OutputFile::EndReplace()
{
    for (int* fd : {&m_fd, &m_targetFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    m_target.clear();
    m_temporary.clear();
    m_copyInPlace = false;
}

bool OutputFile::AttachStream()
{
    const cookie_io_functions_t functions{nullptr, &OutputFile::Write, nullptr, &OutputFile::CloseDescriptor};
    m_stream = ::fopencookie(this, "w", functions);
    if (!m_stream) {
        Fail(errno);
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool OutputFile::Close()
{
    if (!m_stream) return m_error == 0;
    const bool flagged = std::ferror(m_stream) != 0;
    const bool closed = std::fclose(m_stream) == 0;
    m_stream = nullptr;
    // A failure the stream saw but the sink did not (none is known) still
    // needs a cause.
    if ((flagged || !closed) && m_error == 0) m_error = EIO;
    if (!m_temporary.empty()) {
        if (m_error == 0) {
            const int error = CommitTemporary(m_temporary, m_fd, m_target, m_targetFd, m_copyInPlace);
            if (error != 0) Fail(error);
        } else {
            ::unlink(m_temporary.c_str());
        }
        EndReplace();
    }
    return m_error == 0;
}

void OutputFile::Discard()
{
    // The temporary goes while its lock is still held; its name cleared
    // first, the close below neither syncs nor keeps anything.
    const std::string temporary = std::move(m_temporary);
    m_temporary.clear();
    if (!temporary.empty()) ::unlink(temporary.c_str());
    if (m_stream) std::fclose(m_stream);
    m_stream = nullptr;
    EndReplace();
}

std::string OutputFile::ErrorText() const { return FileErrorText(m_error); }

void OutputFile::Fail(int error)
{
    if (m_error == 0) m_error = error != 0 ? error : EIO;
}

ssize_t OutputFile::Write(void* file, const char* data, size_t size)
{
    auto* self = static_cast<OutputFile*>(file);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->m_fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing would be asked again without end.
            self->Fail(n < 0 ? errno : EIO);
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

int OutputFile::CloseDescriptor(void* file)
{
    auto* self = static_cast<OutputFile*>(file);
    if (!self->m_temporary.empty()) {
        // A temporary about to take the file's name is on disk first, so
        // that a crash after the rename finds the new text, not an empty
        // file. Its descriptor stays open, holding its lock, until Close
        // has put it in place.
        if (self->m_error == 0 && ::fsync(self->m_fd) != 0) {
            self->Fail(errno);
            return -1;
        }
        return 0;
    }
    const int result = ::close(self->m_fd);
    if (result != 0) self->Fail(errno);
    self->m_fd = -1;
    return result;
}
