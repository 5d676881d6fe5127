#include <gtest/gtest.h>

#include <string>

#include "report/report_stream.h"
#include "tests/support/report_capture.h"

using kalder_testing::CaptureReport;

TEST(ReportStream, SectionSeparatorClosesASectionWithOneEmptyLine)
{
    // The separator appends to what the section wrote and leaves the stream
    // open for the next section.
    const std::string text = CaptureReport([](ReportStream* report) {
        std::fprintf(*report, "SECTION \n\n");
        WriteSectionSeparator(report);
        std::fprintf(*report, "NEXT");
    });
    EXPECT_EQ(text, "SECTION \n\n" + std::string(80, '-') + "\n\nNEXT");
}
