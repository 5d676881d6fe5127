// A file written through a C stdio stream that keeps the cause of its first
// failure and replaces the old file only when it is whole.
//
// A stdio stream tells a failed write only by its error flag: the buffer
// that could not be written is dropped, so the close that follows may
// succeed, and errno by then says nothing (a report that filled the disk
// was "not written completely" without a reason). Here every write of the
// stream goes through the file's own sink, which keeps the errno of the
// first write, or of the close, that failed.
//
// A regular file (or a name where there is none yet) is written to a
// temporary beside it (platform/replace_file.h) that takes the file's name
// when Close succeeds: two writers of one name leave one whole file, the
// last to close, and a writer that fails, is abandoned or is killed leaves
// the old file as it was. A replaced file keeps its mode and its access
// control list, and its owner and group where this user may give them:
// where the group cannot be kept, the group's permissions are dropped, so
// the file is never open to more users than before; where the owner cannot
// be kept (another user's file in a folder this user may write), the file
// becomes this user's. A new file has the permissions of a new file (less
// the umask).
//
// The folder of the file is held open from Open to Close without a link on
// its way, and the text goes into that folder, also where its path has
// come to name another folder meanwhile (platform/replace_file.h).
//
// Another user's file in a sticky folder that others may write (/tmp, or a
// group's shared folder), unless that user owns the folder, is not written
// (kErrorOthersFile), by the superuser neither, whether it is there at Open
// or takes the name before Close: the text is written to an owner-only
// temporary all the same, and Close keeps it under a name of this user's
// own, which ErrorText names (platform/replace_file.h); where it cannot be
// kept, ErrorText gives the refusal and then why. A file refused at Open
// says so at once (Refusal, KeptPlace), so that its writer can tell the
// user where the text will go before writing it.
//
// The text goes into the file itself, once it is whole, where a rename
// cannot replace the file as it is: a file of several names (hard links),
// so that every name shows it, though not in a sticky folder that others
// may write (/tmp, or a group's shared folder), where the name alone is
// replaced; a file bound
// over its name (a mount point); a file of the folder's owner in a sticky
// folder; a file whose access control list the temporary cannot take; and
// a writable file whose folder takes no new file, whose text waits under
// TMPDIR until Close. Such a copy begins only once the whole new text is
// kept under a name of its own, owner-only, and it reserves the space first
// and locks the file against another such copy (platform/replace_file.h):
// a full disk leaves the file as it was, and a copy that fails or is killed
// midway leaves the file part new, part old. Either way the whole new text
// stays in "<name>.kalder.new" beside it (".kalder.2.new" and on to the
// fifth where those are taken, else in TMPDIR), which ErrorText names where
// the copy failed (all but a sixth text in TMPDIR, which goes again where
// the file was left as it was: platform/replace_file.h). A kept text is
// this user's alone.
// Where the new text cannot be kept so, the file is left as it was, and
// ErrorText says why, beside the file and in TMPDIR. A text put in place,
// or copied into the file in part, removes the older texts kept for that
// file, but for a rename where the file replaced keeps another name, which
// may show what a failed copy left.
//
// A symbolic link is followed as the kernel would follow it with
// fs.protected_symlinks: a link that another user made in a folder open to
// all users with the sticky bit (/tmp) is refused at Open, and nothing is
// written or created where it points.
//
// What is not replaced: a file that nobody may write (made read-only to keep
// it) or this user may not, a folder, a named pipe, a socket or a block
// device (a disk) are refused at once (platform/file_access.h), and nothing
// waits on a pipe. A character device (/dev/null) is written in place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "platform/replace_file.h"

class OutputFile {
public:
    OutputFile() = default;
    // Abandons a stream still open: the old file stays as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts the file; false (Error() set) when it cannot be written (see
    // above). A new file gets the permission bits `newFileMode` less the
    // umask.
    bool Open(const std::string& path, mode_t newFileMode = 0666);
    // Makes the text valid UTF-8 as it is written (platform/utf8_text.h):
    // a report that names a file in Latin-1 stays a UTF-8 file. Valid text
    // is written as it is. Lasts for the files opened afterwards.
    void KeepValidUtf8() { m_validUtf8 = true; }
    // The stream to write to; null when not open.
    std::FILE* Stream() const { return m_stream; }
    // Closes the stream and puts the file in place; true when every write,
    // the close and the replace succeeded. On a failure the old file is left
    // as it was, but where a copy into it failed midway (see above).
    bool Close();
    // Closes the stream without putting the file in place: the old file
    // stays as it was.
    void Discard();

    // The errno of the first failure or a refusal of platform/file_access.h;
    // 0 when nothing failed.
    int Error() const { return m_error; }
    // Its words ("No space left on device"), with the link that was not
    // followed, what became of the file and where its whole new text is kept
    // where that needs telling; empty when nothing failed.
    std::string ErrorText() const;
    // Whether the failure came after the whole text was written, in putting
    // it in place.
    bool NotPutInPlace() const { return m_notPutInPlace; }
    // While the stream is open: why the file will not be written where Open
    // already knows it (kErrorOthersFile), else 0; and where its text is to
    // be kept instead ("in " and a path: platform/replace_file.h,
    // KeptTextPlace), else empty. Close gives the name it was kept under.
    int Refusal() const { return m_refusal; }
    std::string KeptPlace() const;

private:
    // The stream's write and close, on the file's descriptor.
    static ssize_t Write(void* file, const char* data, size_t size);
    static int CloseDescriptor(void* file);
    // Writes all of data to Descriptor(); false (the failure kept) when it
    // cannot.
    bool WriteAll(const char* data, size_t size);
    // The descriptor written to: the temporary's, or the device's.
    int Descriptor() const { return m_device >= 0 ? m_device : m_temporary.fd; }
    void Fail(int error, const std::string& words = {});
    // A write (or its sync) failed with `error`: with the folder it went to
    // where the text waits under TMPDIR.
    void FailWriting(int error);
    // Starts the temporary that replaces the file named m_name in m_folder,
    // open as `fileFd` with status `st` (-1 and null: no file yet).
    bool OpenTemporary(int fileFd, const struct stat* st, mode_t newFileMode);
    // Starts an owner-only temporary for a file that is not written
    // (another user's in a shared sticky folder), for Close to keep.
    bool OpenRefused();
    // The stdio stream over Descriptor(); on failure the replace ends, or
    // the device is closed.
    bool AttachStream();
    // Drops the temporary, closes the file and lets the folder go.
    void EndReplace();

    std::FILE* m_stream = nullptr;
    int m_error = 0;
    std::string m_errorWords;
    bool m_notPutInPlace = false;
    // A character device written in place, or -1.
    int m_device = -1;
    // What Close puts in place: the file named m_name in the folder held as
    // m_folder, its own descriptor (-1: a new file), and the temporary that
    // replaces it, whose descriptor (it holds the temporary's lock) stays
    // open until it is in place or removed. Each descriptor has one owner:
    // the temporary's is the temporary's, closed only by DropTemporary.
    bool m_replacing = false;
    HeldFolder m_folder;
    std::string m_name;
    int m_fileFd = -1;
    Temporary m_temporary;
    bool m_copyInPlace = false;
    // Why the file is not written (kErrorOthersFile), or 0.
    int m_refusal = 0;
    // KeepValidUtf8: the first bytes of a character that the last write cut
    // short, written with the next one.
    bool m_validUtf8 = false;
    std::string m_unfinished;
};
