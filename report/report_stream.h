// The report: one C stream that the analysis driver opens for writing before
// the first section and closes after the last.
//
// Every section writer takes the address of the driver's stream variable as
// its last argument, reads the handle on each write, appends with formatted
// output and never opens, flushes, repositions or closes the stream. Text is
// UTF-8 with LF line ends; the few Windows-1252 characters of the report's
// texts are written in their UTF-8 forms.
#pragma once

#include <cstdio>

using ReportStream = FILE*;

// The closing text of a report section: 80 dashes and one empty line.
inline constexpr char SectionSeparator[] =
    "--------------------------------------------------------------------------------\n\n";

inline void WriteSectionSeparator(ReportStream* report)
{
    std::fprintf(*report, "%s", SectionSeparator);
}
