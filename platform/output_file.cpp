#include "platform/output_file.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_access.h"

namespace {

// A regular file that nobody may write.
bool ReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

// The owning group's entry of `acl` grants nothing.
void ClearOwningGroup(acl_t acl)
{
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_GROUP_OBJ && acl_get_permset(entry, &permissions) == 0) {
            acl_clear_perms(permissions);
            acl_set_permset(entry, permissions);
        }
    }
}

// The file open as `to` takes the access control list of the file open as
// `from`, less the owning group's permissions where `groupKept` is false.
// The list is set after the mode: with named entries, the group bits of a
// mode are the list's mask, so a chmod after it would widen or narrow what
// the named users and groups may do. False where the list cannot be given
// (a list that says more than a mode, on a file system without lists).
bool TakeAccessControlList(int from, int to, bool groupKept)
{
    const acl_t acl = acl_get_fd(from);
    if (!acl) return errno == ENOTSUP;
    if (!groupKept) ClearOwningGroup(acl);
    const bool taken = acl_set_fd(to, acl) == 0 || (errno == ENOTSUP && acl_equiv_mode(acl, nullptr) == 0);
    acl_free(acl);
    return taken;
}

// The temporary open as `fd` takes the owner, group, mode and access control
// list of the file open as `fileFd`, of status `st`. Where the group cannot
// be given, the group gets no permission. False where the list cannot be
// given: then only a copy into the file itself keeps it.
bool TakeOwnerAndMode(int fd, const struct stat& st, int fileFd)
{
    mode_t mode = st.st_mode & 07777;
    const bool groupKept =
        ::fchown(fd, st.st_uid, st.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0;
    if (!groupKept) mode &= ~static_cast<mode_t>(S_IRWXG);
    // On a failure the temporary keeps its owner-only permissions.
    [[maybe_unused]] const int ignored = ::fchmod(fd, mode);
    return TakeAccessControlList(fileFd, fd, groupKept);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, mode_t newFileMode)
{
    Discard();
    m_error = 0;
    m_errorWords.clear();
    if (path.empty()) {
        Fail(ENOENT);
        return false;
    }
    std::string target;
    struct stat st {};
    int fd = -1;
    int error = 0;
    // A link put at the name after the walk fails the open (ELOOP): the
    // name is walked again, and the link judged as any other.
    for (int walk = 0; walk < 3 && (walk == 0 || error == ELOOP); ++walk) {
        int refusal = 0;
        std::string words;
        target = ReplacedFile(path, &refusal, &words);
        if (target.empty()) {
            Fail(refusal, words);
            return false;
        }
        // Refused before the open: the superuser's open would succeed.
        if (::lstat(target.c_str(), &st) == 0 && ReadOnly(st)) {
            Fail(kErrorReadOnly);
            return false;
        }
        fd = OpenNamedFile(target, O_WRONLY | O_NOFOLLOW, &st, &error);
    }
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
    if (!S_ISREG(st.st_mode)) return OpenInPlace(fd);
    return OpenTemporary(target, fd, &st, newFileMode);
}

bool OutputFile::OpenTemporary(const std::string& target, int targetFd, const struct stat* st, mode_t newFileMode)
{
    // Owner-only until it has the old file's owner and group.
    int error = CreateTemporary(target, st ? 0600 : newFileMode, TemporaryPlace::kBeside, &m_temporary);
    m_copyInPlace = st && st->st_nlink > 1;
    if (error == 0 && st) {
        if (!TakeOwnerAndMode(m_temporary.fd, *st, targetFd)) m_copyInPlace = true;
    } else if (targetFd >= 0 && (error == EACCES || error == EPERM) &&
               CreateTemporary(target, 0600, TemporaryPlace::kHeld, &m_temporary) == 0) {
        // The folder takes no new file, but the file may be written: the
        // text waits under TMPDIR and goes into the file at Close, so that
        // until then the old text stays whole.
        error = 0;
        m_copyInPlace = true;
    }
    if (error != 0) {
        if (targetFd >= 0) ::close(targetFd);
        Fail(error);
        return false;
    }
    m_fd = m_temporary.fd;
    m_target = target;
    m_targetFd = targetFd;
    if (!AttachStream()) {
        EndReplace();
        return false;
    }
    return true;
}

bool OutputFile::OpenInPlace(int fd)
{
    m_fd = fd;
    return AttachStream();
}

void OutputFile::EndReplace()
{
    // The temporary goes while its lock is still held.
    if (m_temporary.fd >= 0) {
        DropTemporary(&m_temporary);
        m_fd = -1;
    }
    for (int* fd : {&m_fd, &m_targetFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    m_target.clear();
    m_copyInPlace = false;
}

bool OutputFile::AttachStream()
{
    const cookie_io_functions_t functions{nullptr, &OutputFile::Write, nullptr, &OutputFile::CloseDescriptor};
    m_stream = ::fopencookie(this, "w", functions);
    if (!m_stream) {
        Fail(errno);
        if (m_temporary.fd < 0) ::close(m_fd);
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
    if (!m_target.empty()) {
        if (m_error == 0) {
            const Commit commit = CommitTemporary(&m_temporary, m_target, m_targetFd, m_copyInPlace);
            if (commit.error != 0) Fail(commit.error, commit.words);
        }
        EndReplace();
    }
    return m_error == 0;
}

void OutputFile::Discard()
{
    // The target cleared first, the close below neither syncs nor keeps
    // anything.
    m_target.clear();
    if (m_stream) std::fclose(m_stream);
    m_stream = nullptr;
    EndReplace();
}

std::string OutputFile::ErrorText() const { return m_errorWords.empty() ? FileErrorText(m_error) : m_errorWords; }

void OutputFile::Fail(int error, const std::string& words)
{
    if (m_error != 0) return;
    m_error = error != 0 ? error : EIO;
    m_errorWords = words;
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
    if (!self->m_target.empty()) {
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
    if (self->m_temporary.fd >= 0) return 0;  // discarded: EndReplace drops it
    const int result = ::close(self->m_fd);
    if (result != 0) self->Fail(errno);
    self->m_fd = -1;
    return result;
}
