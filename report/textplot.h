// The text graphics of the report and the pieces they share.
#pragma once

#include <string>

#include "report/report_stream.h"

class Matriz;

// Width of the longest bar of a chart, in stars.
inline constexpr int kChartBarWidth = 40;

// printf-style formatting into a string, for lines assembled from pieces.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stars in the bar of a count when the largest count gets kChartBarWidth:
// trunc(40 count / largest), and no stars when there is no largest count.
int BarLength(long count, long largest);

// The bar of a histogram or frequency chart: one blank, then the stars.
std::string ChartBar(long count, long largest);

// Fixed-width drawings written into the report. The charts read the values
// of the first column of a; values that are not finite have no place on a
// scale and are left out.
void Print(const Matriz* a, ReportStream* report);
void PrintHistogram(const Matriz* a, ReportStream* report);
void PrintStemAndLeaf(const Matriz* a, ReportStream* report);
// Returns the number of categories drawn (0 when there is nothing to draw).
int PrintFrequencyTable(const Matriz* a, ReportStream* report);
// a is the n x 1 column of factor scores, reliabilities one per case.
void PrintConditionalReliability(const Matriz* a, const Matriz* reliabilities, double range, ReportStream* report);
