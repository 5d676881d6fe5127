#include "platform/output_file.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_access.h"
#include "platform/utf8_text.h"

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
    m_unfinished.clear();
    m_error = 0;
    m_errorWords.clear();
    m_notPutInPlace = false;
    if (path.empty()) {
        Fail(ENOENT);
        return false;
    }
    struct stat st {};
    int fd = -1;
    int error = 0;
    // A link put on the path after the walk fails the open of the folder or
    // of the file (ELOOP): the name is walked again, and the link judged as
    // any other.
    for (int walk = 0; walk < 3 && (walk == 0 || error == ELOOP); ++walk) {
        int refusal = 0;
        std::string words;
        const std::string target = ReplacedFile(path, &refusal, &words);
        if (target.empty()) {
            Fail(refusal, words);
            return false;
        }
        m_name = NameOf(target);
        if (m_name.empty() || m_name == "." || m_name == "..") {
            Fail(EISDIR);
            return false;
        }
        error = m_folder.Open(FolderOf(target));
        if (error != 0) continue;
        // Refused before the open: the superuser's open would succeed.
        if (::fstatat(m_folder.Fd(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (ReadOnly(st)) {
                m_folder.Close();
                Fail(kErrorReadOnly);
                return false;
            }
            // Not even opened: the text goes nowhere but to a name of this
            // user's own.
            if (IsOthersFileInSharedFolder(m_folder, st)) return OpenRefused();
        }
        fd = OpenNamedFile(m_folder.Fd(), m_name, O_WRONLY | O_NOFOLLOW, &st, &error);
    }
    if (fd < 0) {
        if (error == ENOENT && m_folder.IsOpen()) return OpenTemporary(-1, nullptr, newFileMode);
        m_folder.Close();
        Fail(error);
        return false;
    }
    if (ReadOnly(st)) {
        ::close(fd);
        m_folder.Close();
        Fail(kErrorReadOnly);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        m_folder.Close();
        m_device = fd;
        return AttachStream();
    }
    // Put at the name since it was looked at.
    if (IsOthersFileInSharedFolder(m_folder, st)) {
        ::close(fd);
        return OpenRefused();
    }
    return OpenTemporary(fd, &st, newFileMode);
}

bool OutputFile::OpenRefused()
{
    m_refusal = kErrorOthersFile;
    return OpenTemporary(-1, nullptr, 0600);
}

bool OutputFile::OpenTemporary(int fileFd, const struct stat* st, mode_t newFileMode)
{
    m_replacing = true;
    m_fileFd = fileFd;
    // Owner-only until it has the old file's owner and group.
    int error = CreateTemporary(m_folder, m_name, st ? 0600 : newFileMode, TemporaryPlace::kBeside, &m_temporary);
    // Several names want the copy, so that each shows the new text; not in a
    // sticky folder that others may write (every user, or a group), where
    // one of them may have made a second name to a file of this user's
    // (where fs.protected_hardlinks is off, or to a file they may read and
    // write).
    m_copyInPlace = st && st->st_nlink > 1 && !m_folder.IsSharedSticky();
    std::string words;
    if (error == 0 && st) {
        if (!TakeOwnerAndMode(m_temporary.fd, *st, fileFd)) m_copyInPlace = true;
    } else if ((fileFd >= 0 || m_refusal != 0) && (error == EACCES || error == EPERM)) {
        // The folder takes no new file, but the file may be written: the
        // text waits under TMPDIR and goes into the file at Close, so that
        // until then the old text stays whole. (A text for a file that is
        // refused waits there to be kept.)
        const int held = CreateTemporary(m_folder, m_name, 0600, TemporaryPlace::kHeld, &m_temporary);
        if (held == 0) {
            error = 0;
            m_copyInPlace = true;
        } else {
            words = FileErrorText(error) + ", and the folder for temporary files, " + TemporaryFolder() +
                    ", where the new text would wait, cannot take it either (" + FileErrorText(held) + ")";
        }
    }
    if (error != 0) {
        // A file not written, whose text cannot be kept either: the refusal
        // first, then why.
        if (m_refusal != 0) {
            words = RefusedTextNotKept(m_refusal, words.empty() ? FileErrorText(error) : words);
            error = m_refusal;
        }
        Fail(error, words);
        EndReplace();
        return false;
    }
    if (!AttachStream()) {
        EndReplace();
        return false;
    }
    return true;
}

void OutputFile::EndReplace()
{
    // The temporary goes while its lock is still held.
    DropTemporary(&m_temporary);
    if (m_fileFd >= 0) ::close(m_fileFd);
    m_fileFd = -1;
    m_folder.Close();
    m_name.clear();
    m_replacing = false;
    m_copyInPlace = false;
    m_refusal = 0;
}

bool OutputFile::AttachStream()
{
    const cookie_io_functions_t functions{nullptr, &OutputFile::Write, nullptr, &OutputFile::CloseDescriptor};
    m_stream = ::fopencookie(this, "w", functions);
    if (m_stream) return true;
    Fail(errno);
    if (m_device >= 0) ::close(m_device);
    m_device = -1;
    return false;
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
    if (m_replacing) {
        if (m_error == 0) {
            const Commit commit = m_refusal != 0
                                      ? RefuseTemporary(&m_temporary, m_folder, m_refusal)
                                      : CommitTemporary(&m_temporary, m_folder, m_name, m_fileFd, m_copyInPlace);
            if (commit.error != 0) {
                Fail(commit.error, commit.words);
                m_notPutInPlace = true;
            }
        }
        EndReplace();
    }
    return m_error == 0;
}

void OutputFile::Discard()
{
    // Not replacing any more, the close below neither syncs nor keeps
    // anything.
    m_replacing = false;
    if (m_stream) std::fclose(m_stream);
    m_stream = nullptr;
    EndReplace();
}

std::string OutputFile::KeptPlace() const { return m_refusal != 0 ? KeptTextPlace(m_temporary) : std::string(); }

std::string OutputFile::ErrorText() const { return m_errorWords.empty() ? FileErrorText(m_error) : m_errorWords; }

void OutputFile::Fail(int error, const std::string& words)
{
    if (m_error != 0) return;
    m_error = error != 0 ? error : EIO;
    m_errorWords = words;
}

void OutputFile::FailWriting(int error)
{
    std::string words = FileErrorText(error);
    if (m_temporary.held)
        words += " (in the folder for temporary files, " + m_temporary.folder.Path() +
                 ", where the new text waits because the file's folder takes no new file)";
    // The text of a file not written cannot be kept either.
    if (m_refusal != 0) return Fail(m_refusal, RefusedTextNotKept(m_refusal, words));
    Fail(error, words);
}

bool OutputFile::WriteAll(const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(Descriptor(), data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing would be asked again without end.
            FailWriting(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

ssize_t OutputFile::Write(void* file, const char* data, size_t size)
{
    auto* self = static_cast<OutputFile*>(file);
    if (!self->m_validUtf8) return self->WriteAll(data, size) ? static_cast<ssize_t>(size) : 0;
    // The stream's buffer may end inside a character: its first bytes wait
    // for the rest, which the next write brings.
    std::string piece = std::move(self->m_unfinished);
    piece.append(data, size);
    std::string valid;
    self->m_unfinished = piece.substr(AppendValidUtf8(valid, piece, true));
    return self->WriteAll(valid.data(), valid.size()) ? static_cast<ssize_t>(size) : 0;
}

int OutputFile::CloseDescriptor(void* file)
{
    auto* self = static_cast<OutputFile*>(file);
    // A character that the text's end cut short shows as U+FFFD.
    if (!self->m_unfinished.empty()) {
        const std::string rest = ValidUtf8(self->m_unfinished);
        self->m_unfinished.clear();
        if (!self->WriteAll(rest.data(), rest.size())) return -1;
    }
    if (self->m_replacing) {
        // A temporary about to take the file's name is on disk first, so
        // that a crash after the rename finds the new text, not an empty
        // file. Its descriptor stays open, holding its lock, until Close
        // has put it in place.
        if (self->m_error == 0 && ::fsync(self->m_temporary.fd) != 0) {
            self->FailWriting(errno);
            return -1;
        }
        return 0;
    }
    // A discarded temporary is EndReplace's to drop.
    if (self->m_device < 0) return 0;
    const int result = ::close(self->m_device);
    if (result != 0) self->Fail(errno);
    self->m_device = -1;
    return result;
}
