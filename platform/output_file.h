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
// the old file as it was. The new file has the permissions of a new file
// (0666 less the umask). A name that holds something other than a regular
// file (a device such as /dev/null, a pipe) is written in place, as is a
// file that may be written but whose folder takes no new file.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    // Abandons a stream still open: the old file stays as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts the file; false (Error() set) when it cannot be written: its
    // folder is missing, it is a folder, or neither it nor its folder may be
    // written.
    bool Open(const std::string& path);
    // The stream to write to; null when not open.
    std::FILE* Stream() const { return m_stream; }
    // Closes the stream and puts the file in place; true when every write,
    // the close and the replace succeeded. On a failure the old file is left
    // as it was.
    bool Close();
    // Closes the stream without putting the file in place: the old file
    // stays as it was.
    void Discard();

    // The errno of the first failure, 0 when nothing failed.
    int Error() const { return m_error; }
    // Its text ("No space left on device"), empty when nothing failed.
    std::string ErrorText() const;

private:
    // The stream's write and close, on the file's descriptor.
    static ssize_t Write(void* file, const char* data, size_t size);
    static int CloseDescriptor(void* file);
    void Fail(int error);
    // Opens the file itself for writing; false (Error() set) when it cannot.
    bool OpenInPlace(const std::string& path);
    // The stdio stream over m_fd; on failure the descriptor is closed.
    bool AttachStream();

    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    int m_error = 0;
    // The file that Close replaces and the temporary that replaces it; both
    // empty for a file written in place.
    std::string m_target;
    std::string m_temporary;
};
