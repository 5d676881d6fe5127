// The banner: the first section of every report.
#pragma once

#include <cstdint>

#include "report/report_stream.h"

// Writes the banner for the module (1 exploratory, 2 confirmatory, any other
// value: no module line) with the local date and time of day of `now`. The
// banner ends with 80 dashes and a single line end: the next section opens
// with its own empty line.
void WriteReportBanner(int module, int64_t now, ReportStream* report);
