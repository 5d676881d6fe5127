#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

OutputFile::~OutputFile()
{
    if (m_stream) std::fclose(m_stream);
}

bool OutputFile::Open(const std::string& path)
{
    m_error = 0;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        Fail(errno);
        return false;
    }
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
    return m_error == 0;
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
    const int result = ::close(self->m_fd);
    if (result != 0) self->Fail(errno);
    self->m_fd = -1;
    return result;
}
