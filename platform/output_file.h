// A file written through a C stdio stream that keeps the cause of its first
// failure.
//
// A stdio stream tells a failed write only by its error flag: the buffer
// that could not be written is dropped, so the close that follows may
// succeed, and errno by then says nothing (a report that filled the disk
// was "not written completely" without a reason). Here every write of the
// stream goes through the file's own sink, which keeps the errno of the
// first write, or of the close, that failed.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    // Closes a stream still open (its outcome is then lost).
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file, or empties it; false (Error() set) when it cannot be
    // opened for writing.
    bool Open(const std::string& path);
    // The stream to write to; null when not open.
    std::FILE* Stream() const { return m_stream; }
    // Closes the stream; true when every write and the close succeeded.
    bool Close();

    // The errno of the first failure, 0 when nothing failed.
    int Error() const { return m_error; }
    // Its text ("No space left on device"), empty when nothing failed.
    std::string ErrorText() const;

private:
    // The stream's write and close, on the file's descriptor.
    static ssize_t Write(void* file, const char* data, size_t size);
    static int CloseDescriptor(void* file);
    void Fail(int error);

    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    int m_error = 0;
};
