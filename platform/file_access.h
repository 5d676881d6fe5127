// Opening a file that the user named.
//
// A name may hold something that is no file to read or write: a folder, a
// named pipe, a device or a socket. The open of a pipe waits for the other
// end, which may never come, and the window with it; /dev/zero never ends;
// /dev/null reads as an empty file, whose fault the user would learn only as
// "0 rows instead of 400". So the type is looked at before the open, the
// open does not wait (O_NONBLOCK), and the type of what was opened decides:
// what is read or written is what was checked, even when the name changed
// in between.
//
// errno has no word for most of these refusals: they have codes of their
// own past errno's range, so that one int carries either, and FileErrorText
// gives the words for both.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <istream>
#include <memory>
#include <streambuf>
#include <string>

constexpr int kErrorNamedPipe = 0x10000;
constexpr int kErrorSocket = kErrorNamedPipe + 1;
constexpr int kErrorDevice = kErrorNamedPipe + 2;
// A file whose permissions let nobody write it: a report or a settings file
// made read-only to keep it is kept, also by the superuser, whom the
// permissions do not stop.
constexpr int kErrorReadOnly = kErrorNamedPipe + 3;
// A symbolic link that another user made in a folder that every user may
// write, with the sticky bit (/tmp): not followed (platform/replace_file.h).
constexpr int kErrorProtectedLink = kErrorNamedPipe + 4;
// A file that another program keeps locked against a copy into it for
// longer than a copy takes (platform/replace_file.h).
constexpr int kErrorLocked = kErrorNamedPipe + 5;
// Another user's file in a folder that others may write, with the sticky
// bit (/tmp, or a group's shared folder): not written (platform/replace_file.h).
constexpr int kErrorOthersFile = kErrorNamedPipe + 6;
// As many new texts of a file as are kept at most are kept already, from
// writes that could not put theirs in place, and none of them gives way to
// the new one: each is newer, or the file was left as it was, and an older
// one may be the only whole text of what it holds (platform/replace_file.h).
constexpr int kErrorKeptTexts = kErrorNamedPipe + 7;

// The words for an errno value or one of the codes above, in the manner of
// strerror ("No space left on device", "Is a named pipe (FIFO), not a
// regular file").
std::string FileErrorText(int error);

// The error for a file of type `mode` where only a regular file will do:
// EISDIR, kErrorNamedPipe, kErrorSocket or kErrorDevice; 0 for a regular
// file.
int NotRegularFileError(mode_t mode);
// Whether `error` is one of those.
bool IsNotRegularFileError(int error);

// Opens the file `path` names (relative to the folder open as `folder`, or
// AT_FDCWD), following symbolic links, for reading (`access` O_RDONLY) or
// for writing (O_WRONLY; neither created nor cut), without waiting; with
// O_NOFOLLOW added to `access`, a link at the name is not followed (ELOOP).
// Only a regular file is opened, and for writing also a character device,
// written in place (/dev/null takes a report nobody wants); never a block
// device. Returns the descriptor, in blocking mode again, with *st the
// status of what it opened; or -1 with *error set (the errno of the open,
// or a code above).
int OpenNamedFile(int folder, const std::string& path, int access, struct stat* st, int* error);
inline int OpenNamedFile(const std::string& path, int access, struct stat* st, int* error)
{
    return OpenNamedFile(AT_FDCWD, path, access, st, error);
}

// A file the user named, read through a stream; only a regular file is
// opened (OpenNamedFile).
class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False (Error() set) when the file is absent, cannot be opened or is no
    // regular file. `access` is O_RDONLY, with O_NOFOLLOW where a link at
    // the name is not to be followed (OpenNamedFile).
    bool Open(const std::string& path, int access = O_RDONLY);
    // The stream to read; it reads nothing when the file is not open.
    std::istream& Stream() { return m_stream; }
    // The errno of the failed open or a code above; 0 when open.
    int Error() const { return m_error; }
    std::string ErrorText() const { return FileErrorText(m_error); }

private:
    std::unique_ptr<std::streambuf> m_buffer;
    std::istream m_stream;
    int m_error = 0;
};
