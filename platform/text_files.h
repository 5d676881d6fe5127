// Small text helpers shared by the dialogs and the report.
#pragma once

#include <cstdint>
#include <string>

class CDialogEx;

// printf-style formatting into a string of any length.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Counts the lines of a text file (a last line without a line end counts; an
// empty file has 0). When the file cannot be opened or is no regular file
// (platform/file_access.h) the count is 0 and the user is told so, with the
// name and the cause, in a plain box owned by the owner window.
void CountFileLines(CDialogEx* owner, std::string path, unsigned* count);

// The date of a time value as "%A, %B %d, %Y" in local time, e.g.
// "Saturday, December 12, 2026"; the empty text for a time that has no local
// date.
std::string FormatReportDate(const int64_t* time, std::string& text);
