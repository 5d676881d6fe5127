// Pieces shared by the text graphics of the report (the Matriz members
// Print, PrintHistogram, PrintStemAndLeaf, PrintFrequencyTable and
// PrintConditionalReliability are declared in matriz.h).
#pragma once

#include <string>

#include "report/report_stream.h"

// Width of the longest bar of a chart, in stars.
inline constexpr int kChartBarWidth = 40;

// printf-style formatting into a string, for lines assembled from pieces.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stars in the bar of a count when the largest count gets kChartBarWidth:
// trunc(40 count / largest), and no stars when there is no largest count.
int BarLength(long count, long largest);

// The bar of a histogram or frequency chart: one blank, then the stars.
std::string ChartBar(long count, long largest);
