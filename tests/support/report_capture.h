// Runs a report writer on a temporary stream and returns the bytes it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report/report_stream.h"

namespace kalder_testing {

// Writer is any callable taking a ReportStream pointer; it writes into an unnamed temporary file,
// and the bytes are then read back, so a failed tmpfile fails the calling test and yields empty
// text.
template <typename Writer>
std::string CaptureReport(Writer write)
{
    ReportStream report = std::tmpfile();
    if (report == nullptr) {
        ADD_FAILURE() << "no temporary file for the report";
        return {};
    }
    write(&report);
    std::string text;
    // The writer leaves the position at the end of what it wrote; without rewinding, fread would
    // return nothing.
    std::rewind(report);
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, report)) > 0) text.append(buffer, got);
    // Closing a tmpfile also removes it.
    std::fclose(report);
    return text;
}

inline std::string ReadFixture(const std::string& relativePath)
{
    const std::string path = std::string(KALDER_TEST_DATA) + "/" + relativePath;
    // Binary mode keeps the bytes as stored, so a fixture compares exactly with captured report
    // text.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot open fixture " << path;
        return {};
    }
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
    return text;
}

}  // namespace kalder_testing
