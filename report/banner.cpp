/*
 * Writes the report's opening banner, consisting of the program title, a module line, release
 * strings, credits, and the date and time of the analysis, followed by an 80-dash rule. The date
 * text and the clock time are both derived from the same "now" value.
 */
#include "report/banner.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/text_files.h"
#include "report/release.h"

void WriteReportBanner(int module, int64_t now, ReportStream* report)
{
    std::string date;
    FormatReportDate(&now, date);
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local {};
    // When localtime_r fails, the zeroed struct makes the time print as 0:0:0.
    if (localtime_r(&t, &local) == nullptr) local = std::tm {};

    std::fprintf(*report, "\n");
    std::fprintf(*report, "                                   xK A L D E R   \n\n\n");
    std::fprintf(*report, "                           Unrestricted Factor Analysis \n\n");
    // Only modules 1 and 2 write a module line; any other value writes none.
    if (module == 1)
        std::fprintf(*report, "                    MODULE FOR EXPLORATORY FACTOR ANALYSIS (EFA)\n\n");
    else if (module == 2)
        std::fprintf(*report, "                    MODULE FOR CONFIRMATORY FACTOR ANALYSIS (CFA)\n\n");
    std::fprintf(*report, "                         Release Version  %s  %s\n", kReleaseVersion, kReleaseArchitecture);
    std::fprintf(*report, "                                    %s\n\n", kReleaseDate);
    std::fprintf(*report, "                            Drumvale University\n");
    std::fprintf(*report, "                                 Ostrel, NORVANE\n\n");
    std::fprintf(*report, "                                   Programming:\n");
    std::fprintf(*report, "                               Tavin Brelloch\n\n");
    std::fprintf(*report, "                            Mathematical Specification:\n");
    std::fprintf(*report, "                               Tavin Brelloch\n");
    // The empty string padded to 33 characters places the second name directly under the first.
    std::fprintf(*report, "%33sJoss Quillard\n\n", "");
    std::fprintf(*report, "                            Date: %s\n", date.c_str());
    // The fields are unpadded, so 09:05:03 prints as 9:5:3.
    std::fprintf(*report, "                            Time: %i:%i:%i\n", local.tm_hour, local.tm_min, local.tm_sec);
    std::fprintf(*report, "%s\n", std::string(80, '-').c_str());
}
