#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/replace_file.h"

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path)
{
    Discard();
    m_error = 0;
    const std::string target = ReplacedFile(path);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        Fail(EISDIR);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) return OpenInPlace(target);
    if (exists) {
        // A file the user may not write (a report made read-only to keep
        // it) is not replaced either.
        const int probe = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            Fail(errno);
            return false;
        }
        ::close(probe);
    }
    std::string temporary;
    const int fd = CreateTemporaryFor(target, 0666, &temporary);
    if (fd < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM)) return OpenInPlace(target);
        Fail(error);
        return false;
    }
    m_fd = fd;
    m_target = target;
    m_temporary = temporary;
    if (!AttachStream()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        m_target.clear();
        return false;
    }
    return true;
}

bool OutputFile::OpenInPlace(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        Fail(errno);
        return false;
    }
    return AttachStream();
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
            const int error = CommitTemporary(m_temporary, m_target);
            if (error != 0) Fail(error);
        } else {
            ::unlink(m_temporary.c_str());
        }
        m_temporary.clear();
        m_target.clear();
    }
    return m_error == 0;
}

void OutputFile::Discard()
{
    // Cleared first: the close below then neither syncs nor keeps anything.
    const std::string temporary = std::move(m_temporary);
    m_temporary.clear();
    m_target.clear();
    if (m_stream) std::fclose(m_stream);
    m_stream = nullptr;
    if (!temporary.empty()) ::unlink(temporary.c_str());
}

std::string OutputFile::ErrorText() const { return m_error != 0 ? std::strerror(m_error) : std::string(); }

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
    // A temporary about to take the file's name is on disk first, so that a
    // crash after the rename finds the new text, not an empty file.
    if (!self->m_temporary.empty() && self->m_error == 0 && ::fsync(self->m_fd) != 0) self->Fail(errno);
    const int result = ::close(self->m_fd);
    if (result != 0) self->Fail(errno);
    self->m_fd = -1;
    return result;
}
