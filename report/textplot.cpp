// Text graphics of the report: a labelled matrix, a histogram, a
// stem-and-leaf display, a frequency chart of category codes and the plot of
// conditional reliabilities against factor scores.
//
// Every count that becomes a number of stars or a column is a finite integer
// before it is converted: constant data, empty charts and degenerate scales
// are handled before any division could give NaN or infinity.
#include "report/textplot.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "matrix/matriz.h"

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

int BarLength(long count, long largest)
{
    if (largest <= 0 || count <= 0) return 0;
    return static_cast<int>(kChartBarWidth * count / largest);
}

std::string ChartBar(long count, long largest)
{
    std::string bar(static_cast<size_t>(BarLength(count, largest)) + 1, '*');
    bar[0] = ' ';
    return bar;
}

namespace {

// U+00B7 MIDDLE DOT, the reliability plot's cut-off mark (0xB7 in the
// Windows-1252 code page), in UTF-8.
constexpr char kCutOffMark[] = "\xC2\xB7";

constexpr char kNoReliabilityPlot[] =
    "WARNING: The plot cannot be computed. Increase the sample with heterogeneous cases.\n";

// A cut-off mark farther out than this column is left out: its line would be
// thousands of blanks long (a largest reliability near zero puts the 0.80
// column at 32/h).
constexpr double kFarthestCutOffColumn = 10.0 * kChartBarWidth;

std::vector<double> FiniteValuesOfFirstColumn(const Matriz* m)
{
    std::vector<double> values;
    if (m->m_cols < 1) return values;
    values.reserve(static_cast<size_t>(m->m_rows));
    for (int i = 0; i < m->m_rows; ++i)
        if (std::isfinite(m->m_elements[i][0])) values.push_back(m->m_elements[i][0]);
    return values;
}

// The bins of a histogram or frequency chart, each with its label (its
// midpoint) and the number of values in it.
struct Bins {
    std::vector<double> labels;
    std::vector<long> counts;
};

// `bins` bins of equal width, the first starting half a width below the
// smallest value, so that the extreme values lie at the middle of the outer
// bins; bin b is [start + b width, start + (b + 1) width). The bin of a
// value is found from its offset, so each value counts once; the clamp only
// absorbs rounding at the ends.
Bins EqualBins(const std::vector<double>& values, double smallest, double width, int bins)
{
    Bins result;
    const double start = smallest - width / 2.0;
    result.counts.assign(static_cast<size_t>(bins), 0);
    for (int b = 0; b < bins; ++b) result.labels.push_back(start + b * width + width / 2.0);
    for (double v : values) {
        const double offset = std::floor((v - start) / width);
        int b = 0;
        if (offset >= bins)
            b = bins - 1;
        else if (offset > 0.0)
            b = static_cast<int>(offset);
        ++result.counts[static_cast<size_t>(b)];
    }
    return result;
}

// Data with no spread: one bin holding every value.
Bins SingleBin(const std::vector<double>& values)
{
    return Bins{{values.front()}, {static_cast<long>(values.size())}};
}

// The fixed texts of a chart: heading lines, the format of a bin's label and
// count, the axis rule and the format of the axis marks.
struct ChartLayout {
    const char* heading;
    const char* binFormat;
    const char* axisRule;
    const char* axisMarks;
};

// The heading, one line per bin (label, count, then the bar), and the axis
// marking 0, a quarter, a half, three quarters and all of the largest count.
void WriteChart(const ChartLayout& layout, const Bins& bins, ReportStream* report)
{
    long largest = 0;
    for (long c : bins.counts) largest = std::max(largest, c);
    std::fprintf(*report, "%s", layout.heading);
    for (size_t b = 0; b < bins.counts.size(); ++b) {
        const std::string line = FormatText(layout.binFormat, bins.labels[b], static_cast<double>(bins.counts[b]))
                                 + ChartBar(bins.counts[b], largest);
        std::fprintf(*report, "%s\n", line.c_str());
    }
    const double h = static_cast<double>(largest);
    std::fprintf(*report, "%s", layout.axisRule);
    std::fprintf(*report, layout.axisMarks, h / 4.0, h / 2.0, 3.0 * h / 4.0, h);
}

constexpr ChartLayout kHistogramLayout = {
    "\n Value           Freq\n                      |\n",
    " %9.4f    %6.0f  | ",
    "                      +-----------+---------+---------+-----------+\n",
    "                      0     %6.1f    %6.1f    %6.1f     %6.1f\n\n",
};

constexpr ChartLayout kFrequencyLayout = {
    "\n Value     Freq\n                |\n",
    " %5.0f    %4.0f  | ",
    "                +-----------+---------+---------+-----------+\n",
    "                 0        %3.1f       %3.1f       %3.1f        %3.1f\n\n",
};

// Stems of the stem-and-leaf display in drawing order: ..., -2, -1, the
// negative zero (values in (-1, 0)), 0, 1, 2, ... as consecutive keys.
double StemKey(double v)
{
    if (v < 0.0) return v > -1.0 ? 0.0 : std::trunc(v);
    return std::trunc(v) + 1.0;
}

// The printed stem of a key; the negative zero is held as -0.000001, which
// "%4.0f" writes as "-0".
double StemOfKey(double key)
{
    if (key < 0.0) return key;
    if (key == 0.0) return -0.000001;
    return key - 1.0;
}

// A chart of more categories than this is no chart: the limit keeps a stray
// code (a missing-value mark such as 999999999) from asking for a billion
// bins.
constexpr long long kMostCategories = 10000;

// Empty stems between two stems that hold leaves are drawn, unless the gap
// is so wide that the display would be mostly empty lines, or the stems so
// large that consecutive integers are no longer distinct doubles (2^53).
constexpr double kWidestStemGap = 1000.0;
constexpr double kLargestExactStem = 9007199254740992.0;

}  // namespace

void Print(const Matriz* a, ReportStream* report)
{
    if (!a->m_title.empty()) std::fprintf(*report, "%s\n\n", a->m_title.c_str());
    if (a->m_titleOnly) return;

    const char* columnLabel = a->m_columnLabel.empty() ? "F" : a->m_columnLabel.c_str();
    const char* rowLabel = a->m_rowLabel.empty() ? "V" : a->m_rowLabel.c_str();

    std::string line = "        ";
    for (int j = 0; j < a->m_cols; ++j) line += FormatText(" %3s%3i   ", columnLabel, j + 1);
    std::fprintf(*report, "%s\n", line.c_str());

    line = "        ";
    for (int j = 0; j < a->m_cols; ++j) line += " ======== ";
    std::fprintf(*report, "%s\n\n", line.c_str());

    for (int i = 0; i < a->m_rows; ++i) {
        line = FormatText("%3s%3i  ", rowLabel, i + 1);
        for (int j = 0; j < a->m_cols; ++j) line += FormatText("%9.4f ", a->m_elements[i][j]);
        std::fprintf(*report, "%s\n", line.c_str());
    }
    std::fprintf(*report, "\n");
}

void PrintHistogram(const Matriz* a, ReportStream* report)
{
    const std::vector<double> values = FiniteValuesOfFirstColumn(a);
    Bins bins;
    if (!values.empty()) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        const int k = a->m_rows < 51 ? 6 : 10;
        double width = (*hi - *lo) / k;
        // A range wider than the largest double.
        if (std::isinf(width)) width = *hi / k - *lo / k;
        bins = width > 0.0 ? EqualBins(values, *lo, width, k + 1) : SingleBin(values);
    }
    WriteChart(kHistogramLayout, bins, report);
}

void PrintStemAndLeaf(const Matriz* a, ReportStream* report)
{
    MatrixScope scope;
    const std::vector<double> finite = FiniteValuesOfFirstColumn(a);
    Matriz* column = Matriz::Filled(static_cast<int>(finite.size()), 1, 0.0);
    for (size_t i = 0; i < finite.size(); ++i) column->m_elements[i][0] = finite[i];
    const Matriz* sorted = column->SortColumns()->RoundToOneDecimal();

    std::fprintf(*report, "\n");
    const int n = sorted->m_rows;
    double previousKey = 0.0;
    for (int i = 0; i < n;) {
        const double key = StemKey(sorted->m_elements[i][0]);
        if (i > 0) {
            const double gap = key - previousKey;
            if (gap <= kWidestStemGap && std::fabs(previousKey) < kLargestExactStem
                && std::fabs(key) < kLargestExactStem) {
                for (int s = 1; s < static_cast<int>(gap); ++s)
                    std::fprintf(*report, "%s\n", FormatText("%4.0f | ", StemOfKey(previousKey + s)).c_str());
            }
        }
        const double stem = StemOfKey(key);
        std::string line = FormatText("%4.0f | ", stem);
        for (; i < n && StemKey(sorted->m_elements[i][0]) == key; ++i)
            line += FormatText("%1.0f", std::fabs(sorted->m_elements[i][0] - stem) * 10.0);
        std::fprintf(*report, "%s\n", line.c_str());
        previousKey = key;
    }
    std::fprintf(*report, "\n");
}

int PrintFrequencyTable(const Matriz* a, ReportStream* report)
{
    const std::vector<double> values = FiniteValuesOfFirstColumn(a);
    Bins bins;
    if (!values.empty()) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        // Codes must be integers the chart can enumerate; width 1 for
        // integer codes.
        if (*lo >= INT_MIN && *hi <= INT_MAX) {
            const long long m = static_cast<long long>(static_cast<int>(*hi)) - static_cast<int>(*lo);
            if (m == 0)
                bins = SingleBin(values);
            else if (m < kMostCategories)
                bins = EqualBins(values, *lo, (*hi - *lo) / static_cast<double>(m), static_cast<int>(m) + 1);
        }
    }
    WriteChart(kFrequencyLayout, bins, report);
    return static_cast<int>(bins.counts.size());
}

void PrintConditionalReliability(const Matriz* a, const Matriz* reliabilities, double range, ReportStream* report)
{
    const int n = a->m_cols >= 1 ? a->m_rows : 0;
    if (reliabilities->m_cols < 1 || reliabilities->m_rows < n)
        MatrixShapeError("PrintConditionalReliability", a, reliabilities);

    constexpr int kBins = 30;
    // Consecutive bins are separated by a gap on the z scale.
    constexpr double kBinGap = 0.00001;
    // The reliability at which the cut-off line is drawn.
    constexpr double kCutOffReliability = 0.8;

    MatrixScope scope;
    double mean = 0.0;
    double sd = 0.0;
    const Matriz* z = nullptr;
    if (n > 0) {
        mean = a->ColumnMeans()->m_elements[0][0];
        sd = a->ColumnStdDevs()->m_elements[0][0];
        z = a->Standardize();
    }

    const double r = std::fabs(range);
    const double width = 2.0 * r / kBins;
    std::vector<double> start(kBins);
    std::vector<double> labels(kBins);
    for (int b = 0; b < kBins; ++b) {
        start[b] = -r + b * (width + kBinGap);
        labels[b] = (start[b] + width / 2.0) * sd + mean;
    }

    // Harmonic mean reliability of the cases in each bin.
    std::vector<double> value(kBins, 0.0);
    {
        std::vector<long> count(kBins, 0);
        std::vector<double> inverseSum(kBins, 0.0);
        for (int i = 0; i < n; ++i) {
            const double zi = z->m_elements[i][0];
            for (int b = 0; b < kBins; ++b) {
                if (start[b] <= zi && zi < start[b] + width) {
                    ++count[b];
                    inverseSum[b] += 1.0 / reliabilities->m_elements[i][0];
                    break;
                }
            }
        }
        for (int b = 0; b < kBins; ++b)
            if (count[b] > 0) value[b] = count[b] / inverseSum[b];
    }
    // An empty bin between two filled ones takes the mean of its neighbours;
    // a value just filled in counts as a neighbour of the next bin.
    for (int b = 1; b < kBins - 1; ++b)
        if (value[b - 1] > 0.0 && value[b] == 0.0 && value[b + 1] > 0.0)
            value[b] = (value[b - 1] + value[b + 1]) / 2.0;
    for (double& v : value)
        if (std::isnan(v)) v = 0.0;

    const double h = *std::max_element(value.begin(), value.end());
    if (!(h > 0.0) || !std::isfinite(h)) {
        // No case fell in any bin (constant scores, an empty column) or no
        // bin has a positive reliability: there is no scale to draw on.
        std::fprintf(*report, "%s", kNoReliabilityPlot);
        return;
    }
    const double scale = kChartBarWidth / h;
    const double cutOff = std::trunc(kCutOffReliability * scale);
    const bool drawCutOff = cutOff <= kFarthestCutOffColumn;
    const int cutOffPosition = drawCutOff ? static_cast<int>(cutOff) + 1 : 0;

    std::fprintf(*report, " Factor   Conditional\n");
    std::fprintf(*report, " score    reliability\n");
    std::fprintf(*report, "                         |\n");
    for (int b = 0; b < kBins; ++b) {
        // value <= h, so the star stands at most at column 40 (plus one for
        // the leading blank); negative values draw at the first column.
        const double scaled = std::trunc(scale * value[b]);
        const int v = scaled > 0.0 ? static_cast<int>(std::min(scaled, static_cast<double>(kChartBarWidth))) : 0;
        const int starPosition = std::max(v, 1) + 1;
        const bool mark = drawCutOff && cutOffPosition != starPosition;
        const int last = mark ? std::max(starPosition, cutOffPosition) : starPosition;
        std::string bar;
        for (int pos = 1; pos <= last; ++pos) {
            if (pos == starPosition)
                bar += '*';
            else if (mark && pos == cutOffPosition)
                bar += kCutOffMark;
            else
                bar += ' ';
        }
        const std::string line = FormatText(" % 6.2f    %4.3f         | ", labels[b], value[b]) + bar;
        std::fprintf(*report, "%s\n", line.c_str());
    }
    std::fprintf(*report, "                         +-----------+---------+---------+-----------+\n");
    std::fprintf(*report, "                           0        %3.1f       %3.1f       %3.1f        %3.1f\n\n",
                 h / 4.0, h / 2.0, 3.0 * h / 4.0, h);
}
