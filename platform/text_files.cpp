/*
 * Formats printf-style text in two passes, counts a file's lines by reading it in 64 KiB blocks,
 * and writes a local-time date into the caller's string, also returning it.
 */
#include "platform/text_files.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/file_access.h"
#include "platform/services.h"

std::string StringPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass measures on a copy, since vsnprintf consumes a va_list; zero or a negative
    // result leaves the text empty.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(args);
    return text;
}

void CountFileLines(CDialogEx*, std::string path, unsigned* count)
{
    InputFile file;
    if (!file.Open(path)) {
        ShowMessageBox("Error reading the file:\n\n Please choose a different file\n\n" + path + "\n\n" +
                       file.ErrorText());
        *count = 0;
        return;
    }
    unsigned lines = 0;
    // Starting at '\n' makes an empty file count 0; "a\nb" has one newline and ends on 'b', so it
    // counts 2.
    int last = '\n';
    char buffer[65536];
    std::streamsize n = 0;
    while ((n = file.Stream().rdbuf()->sgetn(buffer, sizeof buffer)) > 0) {
        for (std::streamsize i = 0; i < n; ++i)
            if (buffer[i] == '\n') ++lines;
        last = static_cast<unsigned char>(buffer[n - 1]);
    }
    if (last != '\n') ++lines;
    *count = lines;
}

std::string FormatReportDate(const int64_t* time, std::string& text)
{
    text.clear();
    const std::time_t t = static_cast<std::time_t>(*time);
    std::tm local {};
    // A negative time, or one localtime_r cannot convert, leaves the text empty.
    if (*time < 0 || localtime_r(&t, &local) == nullptr) return text;
    char buffer[128];
    if (std::strftime(buffer, sizeof buffer, "%A, %B %d, %Y", &local) > 0) text = buffer;
    return text;
}
