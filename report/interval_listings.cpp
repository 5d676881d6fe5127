/*
 * Writes bootstrap confidence-interval listings for correlations, loadings, inter-factor
 * correlations and IRT parameters. Every listed value goes through ResampleEntryInterval, which
 * gathers that entry's value from each bootstrap matrix into a column and passes it to the
 * percentile, BC or BCa routine named by the settings. The two pair listings share
 * WritePairIntervals, which stars values whose interval excludes zero. It also returns per-member
 * flags, used afterwards to list the variables or factors that none of their pairs marked. The IRT
 * writers build a heading, per-item tables and per-item category tables from small helpers; the
 * loading and IRT listings end with the section separator, and the pair listings end with their
 * own dashed closing.
 */
#include "report/interval_listings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "matrix/matriz.h"
#include "matrix/resampling.h"

namespace {

// Closing of the pair listings: the correlation listing puts one line end
// before the dashes, the inter-factor listing two.
constexpr char kCorrelationClosing[] =
    "\n--------------------------------------------------------------------------------\n\n";
constexpr char kInterFactorClosing[] =
    "\n\n--------------------------------------------------------------------------------\n\n";

// Extraction code 1 is principal components, which changes the C/F letters and the headings.
bool IsComponents(int extractionMethod) { return extractionMethod == 1; }

// The lines of the pairs i < j of the first n rows and columns: the pair's
// label, its value marked when its interval excludes zero, the interval;
// the footnote when a value was marked. Returns which members were flagged.
template <class PairLabel>
std::vector<bool> WritePairIntervals(const Matriz* values, int n, const ResampleMatrices& bootstrap,
                                     const IntervalListingSettings& settings, PairLabel writeLabel,
                                     ReportStream* report)
{
    // There is one flag per member, and a marked pair flags both of its members, so a member stays
    // unflagged only if none of its pairs is marked. Only entries with j > i are read. With n
    // below 2, no lines are written and every flag stays false.
    std::vector<bool> flagged(n, false);
    bool anyMarked = false;
    for (int i = 0; i < n - 1; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double value = values->m_elements[i][j];
            double lower = 0.0, upper = 0.0;
            // No jackknife is passed here, so a BCa kind is computed as the BC interval.
            ResampleEntryInterval(settings.kind, value, bootstrap, nullptr, i, j, settings.confidenceLevel, &lower,
                                  &upper);
            const bool marked = IntervalExcludesZero(lower, upper);
            writeLabel(i, j);
            std::fprintf(*report, marked ? "      % 7.3f*   (% 7.3f   %7.3f)\n" : "      % 7.3f    (% 7.3f   %7.3f)\n",
                         value, lower, upper);
            if (marked) {
                anyMarked = true;
                flagged[i] = flagged[j] = true;
            }
        }
    // The footnote is written once, after the last pair, and only if at least one value was
    // starred.
    if (anyMarked) std::fprintf(*report, "%s", kSignificanceFootnote);
    return flagged;
}

}  // namespace

void ResampleEntryInterval(IntervalKind kind, double estimate, const ResampleMatrices& bootstrap,
                           const ResampleMatrices* jackknife, int row, int col, int confidenceLevel, double* lower,
                           double* upper)
{
    // With no bootstrap matrices, the interval collapses to the estimate: an estimate of 0.42
    // gives (0.42, 0.42).
    const int b = static_cast<int>(bootstrap.size());
    if (b == 0) {
        *lower = *upper = estimate;
        return;
    }
    MatrixScope scope;
    Matriz* replicates = Matriz::Zeros(b, 1);
    // Copies entry [row][col] of each replicate into a b x 1 column, in replicate order. Each
    // replicate therefore needs at least row+1 rows and col+1 columns.
    for (int s = 0; s < b; ++s) replicates->m_elements[s][0] = bootstrap[s]->m_elements[row][col];
    switch (kind) {
    case IntervalKind::kPercentile:
        PercentileInterval(replicates, confidenceLevel, lower, upper);
        return;
    case IntervalKind::kBc:
        BootstrapIntervalBc(estimate, replicates, confidenceLevel, lower, upper);
        return;
    case IntervalKind::kBca: {
        // A null jackknife pointer and an empty jackknife both count as n 0.
        const int n = jackknife == nullptr ? 0 : static_cast<int>(jackknife->size());
        if (n == 0) {
            // Without jackknife values no acceleration can be estimated.
            BootstrapIntervalBc(estimate, replicates, confidenceLevel, lower, upper);
            return;
        }
        Matriz* jack = Matriz::Zeros(n, 1);
        // The jackknife column is built for the same entry, in the same way as the bootstrap
        // column.
        for (int s = 0; s < n; ++s) jack->m_elements[s][0] = (*jackknife)[s]->m_elements[row][col];
        BootstrapIntervalBca(estimate, replicates, jack, confidenceLevel, lower, upper);
        return;
    }
    }
}

void WriteCorrelationIntervals(const Matriz* dispersion, const ResampleMatrices& bootstrap,
                               const IntervalListingSettings& settings, const VariableNaming& naming,
                               ReportStream* report)
{
    const int p = dispersion->m_rows;
    // Only the percentile kind gets the plain heading; BC and BCa both get the bias-corrected
    // heading.
    if (settings.kind == IntervalKind::kPercentile)
        std::fprintf(*report, "BOOTSTRAP %3i%% CONFIDENCE INTERVALS FOR CORRELATIONS BETWEEN VARIABLES \n\n",
                     settings.confidenceLevel);
    else
        std::fprintf(*report,
                     "BIAS-CORRECTED (BC) BOOTSTRAP %3i%% CONFIDENCE INTERVALS FOR CORRELATIONS BETWEEN VARIABLES \n\n",
                     settings.confidenceLevel);
    std::fprintf(*report, "Variables            Value    Confidence Interval\n\n");
    const std::vector<bool> flagged = WritePairIntervals(
        dispersion, p, bootstrap, settings,
        [&](int i, int j) {
            // Pairs are labelled with the file numbers held in selectedVariables, not with the
            // positions i and j.
            std::fprintf(*report, "v%3i  -- v%3i", static_cast<int>(naming.selectedVariables->m_elements[i][0]),
                         static_cast<int>(naming.selectedVariables->m_elements[j][0]));
        },
        report);
    // The list appears only when some variable was never flagged. Example: with p 4 and pairs
    // marked only among the first three variables, just the fourth row is listed.
    if (std::count(flagged.begin(), flagged.end(), true) < p) {
        std::fprintf(*report, "\nVariables with non significant values in the dispersion matrix:\n\n");
        for (int i = 0; i < p; ++i)
            if (!flagged[i]) std::fprintf(*report, "%s\n", VariableRowLabel(naming, i).c_str());
    }
    std::fprintf(*report, "%s", kCorrelationClosing);
}

void WriteLoadingIntervals(const Matriz* loadings, const ResampleMatrices& bootstrap,
                           const ResampleMatrices* jackknife, const LoadingListingOptions& options,
                           const IntervalListingSettings& settings, const VariableNaming& naming,
                           ReportStream* report)
{
    const int p = loadings->m_rows;
    const int m = loadings->m_cols;
    const bool bca = settings.kind == IntervalKind::kBca;
    const bool estimated = options.listing == LoadingListing::kEstimated;
    const char* kindText = bca ? "BIAS-CORRECTED AND ACCELERATED (BCa) BOOTSTRAP" : "BOOTSTRAP";
    std::fprintf(*report, "%s %3i%% CONFIDENCE INTERVALS FOR %sLOADING VALUES \n\n", kindText,
                 settings.confidenceLevel, estimated ? "ESTIMATED " : "");
    const char* caption = bca ? "BCa Confidence Interval\n\n" : "Confidence Interval\n\n";
    // The confirmatory model's factors are factors whatever the code.
    const char letter = !estimated && IsComponents(options.extractionMethod) ? 'C' : 'F';
    // A single unrotated factor whose largest loading is negative has all negative loadings, so it
    // is reflected. Example: -0.6 with interval (-0.7, -0.5) prints 0.6 with interval (0.5, 0.7).
    const bool reflect = options.listing == LoadingListing::kUnrotated && m == 1 && loadings->Max() < 0.0;
    const double sign = reflect ? -1.0 : 1.0;
    for (int j = 0; j < m; ++j) {
        std::fprintf(*report, "\n%s", VariableColumnHeader(naming.hasLabels).c_str());
        // In a general-factor listing of a bifactor model, the last column is headed G plus the
        // letter instead of a number.
        if (options.listing == LoadingListing::kGeneralFactor && options.bifactor && j == m - 1)
            std::fprintf(*report, "     G%c    %s", letter, caption);
        else
            std::fprintf(*report, "   %c%4i    %s", letter, j + 1, caption);
        for (int i = 0; i < p; ++i) {
            std::fprintf(*report, "%s", VariableRowLabel(naming, i).c_str());
            // In the estimated listing, cells whose pattern value is not free print "FIXED VALUE"
            // and get no interval.
            if (estimated && !options.isFreeCell(options.analysedPattern->m_elements[i][j])) {
                std::fprintf(*report, "  FIXED VALUE\n");
                continue;
            }
            double value = loadings->m_elements[i][j];
            double lower = 0.0, upper = 0.0;
            ResampleEntryInterval(settings.kind, value, bootstrap, jackknife, i, j, settings.confidenceLevel, &lower,
                                  &upper);
            // The interval is computed on the unscaled loading, then value and bounds are
            // multiplied by the variable's scale (row 0, column i) and by the reflection sign.
            const double factor = sign * (options.rescale ? options.scale->m_elements[0][i] : 1.0);
            value *= factor;
            lower *= factor;
            upper *= factor;
            // A negative multiplier reverses the bounds, so they are swapped back to keep the
            // lower bound first.
            if (lower > upper) std::swap(lower, upper);
            std::fprintf(*report, "% 7.3f    (% 7.3f   % 7.3f)\n", value, lower, upper);
        }
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteInterFactorCorrelationIntervals(const Matriz* phi, const ResampleMatrices& bootstrap, int extractionMethod,
                                          bool bifactor, bool orthogonal, const IntervalListingSettings& settings,
                                          ReportStream* report)
{
    // The general factor is left out of the pairs.
    const int n = bifactor ? phi->m_rows - 1 : phi->m_rows;
    // Orthogonal solutions have no correlations to list, and fewer than two members have no pairs;
    // in either case nothing at all is written, not even the heading.
    if (orthogonal || n < 2) return;
    const bool components = IsComponents(extractionMethod);
    // Only the BC kind gets the bias-corrected heading and the "BC " caption.
    const bool bc = settings.kind == IntervalKind::kBc;
    std::fprintf(*report, "%s %3i%% CONFIDENCE INTERVALS FOR INTER-FACTORS CORRELATION VALUES \n\n",
                 bc ? "BIAS-CORRECTED BOOTSTRAP" : "BOOTSTRAP", settings.confidenceLevel);
    std::fprintf(*report, "    %s      Value    %sConfidence Interval\n\n", components ? "Components" : "Factors   ",
                 bc ? "BC " : "");
    const std::vector<bool> flagged = WritePairIntervals(
        phi, n, bootstrap, settings, [&](int i, int j) { std::fprintf(*report, " %3i  -- %3i", i + 1, j + 1); },
        report);
    // Lists the components or factors whose every pair interval includes zero.
    if (std::count(flagged.begin(), flagged.end(), true) < n) {
        std::fprintf(*report, "\n%s with non significant inter-factor correlations:\n\n",
                     components ? "Components" : "Factors");
        for (int i = 0; i < n; ++i)
            if (!flagged[i]) std::fprintf(*report, "%c%4i      \n", components ? 'C' : 'F', i + 1);
    }
    std::fprintf(*report, "%s", kInterFactorClosing);
}

namespace {

// One value with its interval, as every IRT line prints it.
void WriteIrtValue(const Matriz* values, const ResampleMatrices& replicates, int row, int col,
                   const IntervalListingSettings& settings, ReportStream* report)
{
    // No jackknife is passed here, so a BCa kind is computed as BC for every IRT value.
    const double value = values->m_elements[row][col];
    double lower = 0.0, upper = 0.0;
    ResampleEntryInterval(settings.kind, value, replicates, nullptr, row, col, settings.confidenceLevel, &lower,
                          &upper);
    std::fprintf(*report, "% 7.3f    (% 7.3f   %7.3f)\n", value, lower, upper);
}

const char* IntervalCaption(const IntervalListingSettings& settings)
{
    // BC gets its own caption; percentile and BCa share the plain one.
    return settings.kind == IntervalKind::kBc ? "BC Confidence Interval\n\n" : "Confidence Interval\n\n";
}

void WriteIrtHeading(const IntervalListingSettings& settings, ReportStream* report)
{
    std::fprintf(*report, "%s %3i%% CONFIDENCE INTERVALS FOR ITEM RESPONSE THEORY PARAMETERIZATION\n\n",
                 settings.kind == IntervalKind::kBc ? "BIAS-CORRECTED BOOTSTRAP" : "BOOTSTRAP",
                 settings.confidenceLevel);
}

// A table of one value per item: the item header with the value caption,
// then every item's value in column `col`.
void WriteIrtItemTable(const Matriz* values, const ResampleMatrices& replicates, int col,
                       const IntervalListingSettings& settings, const VariableNaming& naming, ReportStream* report)
{
    // Rows run over every row of `values`, and each item is named in the way WriteVariableRowLabel
    // names row i.
    std::fprintf(*report, "%s   Value    %s", ItemColumnHeader(naming.hasLabels).c_str(), IntervalCaption(settings));
    for (int i = 0; i < values->m_rows; ++i) {
        WriteVariableRowLabel(naming, i, report);
        WriteIrtValue(values, replicates, i, col, settings, report);
    }
}

// The per-item tables of graded items: `title` is "DIFFICULTIES OF ITEM" or
// "CATEGORY INTERCEPTS OF ITEM", `symbol` b or d.
void WriteIrtCategoryTables(const Matriz* values, const ResampleMatrices& replicates, const char* title, char symbol,
                            const IntervalListingSettings& settings, const VariableNaming& naming,
                            ReportStream* report)
{
    // Writes one table per item and one line per column of `values`, numbered from 1. The item is
    // named by its label, or by its file number when there are no labels.
    for (int i = 0; i < values->m_rows; ++i) {
        if (naming.hasLabels)
            std::fprintf(*report, "\n\n%s: %s      \n\n", title, VariableLabelField(naming, i).c_str());
        else
            std::fprintf(*report, "\n\n%s: V%4i     \n\n", title,
                         static_cast<int>(naming.selectedVariables->m_elements[i][0]));
        std::fprintf(*report, "  %c      Value    %s", symbol, IntervalCaption(settings));
        for (int c = 0; c < values->m_cols; ++c) {
            std::fprintf(*report, "%3i    ", c + 1);
            WriteIrtValue(values, replicates, i, c, settings, report);
        }
    }
}

}  // namespace

void WriteIrtParameterIntervals(const Matriz* discriminations, const Matriz* locations,
                                const IrtReplicates& replicates, const IntervalListingSettings& settings,
                                const VariableNaming& naming, ReportStream* report)
{
    WriteIrtHeading(settings, report);
    std::fprintf(*report, "\nITEM DISCRIMINATION\n\n");
    WriteIrtItemTable(discriminations, replicates.discriminations, 0, settings, naming, report);
    // A single location column is printed as one difficulty table. Several columns are treated as
    // categories and printed as one table per item.
    if (locations->m_cols == 1) {
        std::fprintf(*report, "\n\nITEM DIFFICULTY\n\n");
        WriteIrtItemTable(locations, replicates.locations, 0, settings, naming, report);
    } else {
        WriteIrtCategoryTables(locations, replicates.locations, "DIFFICULTIES OF ITEM", 'b', settings, naming, report);
    }
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}

void WriteMultidimensionalIrtIntervals(const Matriz* discriminations, const Matriz* mdiff, const Matriz* intercepts,
                                       const Matriz* mdisc, const IrtReplicates& replicates, bool bifactor,
                                       const IntervalListingSettings& settings, const VariableNaming& naming,
                                       ReportStream* report)
{
    WriteIrtHeading(settings, report);
    std::fprintf(*report, "\nITEM DISCRIMINATION\n\n");
    const int m = discriminations->m_cols;
    // One discrimination table per dimension. Under bifactor, the last dimension is headed "a GF"
    // instead of a number.
    for (int d = 0; d < m; ++d) {
        std::fprintf(*report, "%s", ItemColumnHeader(naming.hasLabels).c_str());
        if (bifactor && d == m - 1)
            std::fprintf(*report, "   a GF    %s", IntervalCaption(settings));
        else
            std::fprintf(*report, "   a%3i    %s", d + 1, IntervalCaption(settings));
        for (int i = 0; i < discriminations->m_rows; ++i) {
            WriteVariableRowLabel(naming, i, report);
            WriteIrtValue(discriminations, replicates.discriminations, i, d, settings, report);
        }
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\nITEM MULTIDIMENSIONAL DISCRIMINATION (MDISC)\n\n");
    WriteIrtItemTable(mdisc, replicates.mdisc, 0, settings, naming, report);
    // A single intercept column gives intercept and MDIFF tables, and the MDIFF intervals draw on
    // replicates.locations. Several columns give per-item category-intercept tables and no MDIFF
    // table.
    if (intercepts->m_cols == 1) {
        std::fprintf(*report, "\n\nITEM INTERCEPT\n\n");
        WriteIrtItemTable(intercepts, replicates.intercepts, 0, settings, naming, report);
        std::fprintf(*report, "\nITEM MULTIDIMENSIONAL DIFFICULTY (MDIFF)\n\n");
        WriteIrtItemTable(mdiff, replicates.locations, 0, settings, naming, report);
    } else {
        WriteIrtCategoryTables(intercepts, replicates.intercepts, "CATEGORY INTERCEPTS OF ITEM", 'd', settings, naming,
                               report);
    }
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}
