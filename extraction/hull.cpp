/*
 * Chooses a number of common factors by the Hull method: a random-eigenvalue upper bound J, a
 * sequence of solutions with 0, 1, 2, ... factors each scored by a fit index against its degrees
 * of freedom, the upper boundary of those points, and the elbow with the largest scree ratio.
 * RunHullMethod and RunRobustHullMethod each build a solver lambda that RunHullSequence calls for
 * increasing m, FindHull reduces the resulting table, and the writers print the section. The
 * solvers keep state across calls (the fallback flag, or the not-finite flag and the list of ML
 * failures), so m = 0 is asked for first and m then rises. The RMSEA enters as 1 - RMSEA so that a
 * higher value is a better fit for every index.
 */
#include "extraction/hull.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "extraction/dwls.h"
#include "extraction/extraction.h"
#include "extraction/hull_fit.h"
#include "extraction/mrfa.h"
#include "extraction/random_correlations.h"
#include "extraction/robust_hull_fit.h"
#include "matrix/kmo.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"

namespace {

// Number of random correlation matrices whose mean eigenvalues form the reference of the upper
// bound.
constexpr int kUpperBoundSamples = 500;
constexpr double kUlsTolerance = 1e-8;
constexpr int kMrfaStarts = 1;
// The matrixType code for which the analysed matrix itself stands in for the data's correlations.
constexpr int kUserMatrix = 4;

const char kHullCitation[] = "(Hull method for selecting the number of common factors, 2011)";

// NaN entries are passed over because x > best is false for them; an empty or all-NaN vector gives
// -HUGE_VAL, which no fit equals.
double LargestIgnoringNaN(const std::vector<double>& v)
{
    double best = -HUGE_VAL;
    for (double x : v)
        if (x > best) best = x;
    return best;
}

// 1 - KMO of the residual R - ΛΛ' with a unit diagonal: the common part
// accounted for.
double CommonPartAccountedFor(const Matriz* R, const Matriz* loadings)
{
    MatrixScope scope;
    Matriz* residual = R->Subtract(loadings->MultiplyBy(loadings->Transpose()));
    // A unit diagonal gives KMO a correlation-shaped matrix; the diagonal of R - ΛΛ' would hold
    // the unique variances instead.
    for (int i = 0; i < residual->m_rows; ++i) residual->m_elements[i][i] = 1.0;
    return 1.0 - ComputeKmo(*residual);
}

// ΛΛ' with R's diagonal.
Matriz* FittedWithDiagonalOf(const Matriz* R, const Matriz* loadings)
{
    Matriz* l = loadings->MultiplyBy(loadings->Transpose());
    // Only the off-diagonal cells differ from R afterwards; no scope is opened here, so the result
    // belongs to the caller's scope.
    for (int i = 0; i < l->m_rows; ++i) l->m_elements[i][i] = R->m_elements[i][i];
    return l;
}

void WriteIndexLine(int fitIndex, ReportStream* report)
{
    switch (fitIndex) {
    case kHullCaf:
        std::fprintf(*report, "\tGoodness-of-fit index:                  CAF (Common part Accounted For).\n");
        break;
    case kHullCfi:
        std::fprintf(*report, "\tGoodness-of-fit index:                  CFI (Comparative Fit Index).\n");
        break;
    case kHullRmsea:
        std::fprintf(*report,
                     "\tGoodness-of-fit index:                  RMSEA (Root Mean Square Error of Approximation).\n");
        break;
    default: break;
    }
}

void WriteMethodLine(int extraction, ReportStream* report)
{
    const char* name = "ULS";
    if (extraction == kExtractionPca) name = "PCA";
    if (extraction == kExtractionMl) name = "ML";
    if (extraction == kExtractionMrfa) name = "MRFA";
    std::fprintf(*report, "\tMethod for dimensions extraction:       %s.\n\n\n", name);
}

}  // namespace

// Counts the sample eigenvalues that exceed the mean of the eigenvalues in the same position over
// 500 random correlation matrices of N cases and p variables; an eigen decomposition of E that
// fails gives 0.
int ComputeHullUpperBound(const Matriz* E, int N)
{
    MatrixScope scope;
    const int p = E->m_cols;
    Matriz* values = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    // No eigenvalues of the sample, no dimension to advise.
    if (E->EigenSymmetric(&values, &vectors) != kStatusOk) return 0;
    std::vector<double> sample(p), mean(p, 0.0);
    for (int j = 0; j < p; ++j) sample[j] = values->m_elements[j][0];
    const RandomCorrelations random(nullptr, N, p, false);
    // Replicate b writes only cells b*p to b*p + p - 1, so no two replicates share a cell, and the
    // sums below run in a fixed order.
    std::vector<double> drawn(static_cast<size_t>(kUpperBoundSamples) * p);
    RunReplicates("Hull upper bound", kUpperBoundSamples, [&](int b) {
        MatrixScope replicate;
        Matriz* c = Matriz::Filled(p, p, 0.0);
        Matriz* e = Matriz::Filled(p, 1, 0.0);
        Matriz* v = Matriz::Filled(p, p, 0.0);
        random.Next(c);
        // A random correlation matrix is finite; a failure would leave NaN
        // in the means, above which no sample eigenvalue counts.
        static_cast<void>(c->EigenSymmetric(&e, &v));
        for (int j = 0; j < p; ++j) drawn[static_cast<size_t>(b) * p + j] = e->m_elements[j][0];
    });
    // Summed in replicate order.
    for (int b = 0; b < kUpperBoundSamples; ++b)
        for (int j = 0; j < p; ++j) mean[j] += drawn[static_cast<size_t>(b) * p + j];
    // Example: a sample eigenvalue of 2.1 against a random mean of 1.4 counts; the callers take
    // this count plus 1 as J.
    int count = 0;
    for (int j = 0; j < p; ++j)
        if (sample[j] > mean[j] / kUpperBoundSamples) ++count;
    return count;
}

HullResult FindHull(const std::vector<HullPoint>& table)
{
    HullResult result;
    // An empty table returns the default-constructed result, with no hull and no scree values.
    if (table.empty()) return result;
    std::vector<HullPoint>& h = result.hull;
    // The first row, the null model in the sequence's tables, always starts the boundary whatever
    // its fit.
    h.push_back(table[0]);
    // This pass keeps only points whose fit does not fall below the last kept one, so the
    // candidate list never loses fit from one point to the next.
    for (size_t m = 1; m < table.size(); ++m) {
        const HullPoint& point = table[m];
        if (point.df == h.back().df) {
            // Of two solutions with the same degrees of freedom only the
            // better fit can lie on the boundary (and no slope between them
            // exists).
            if (point.fit > h.back().fit) h.back() = point;
        } else if (point.fit >= h.back().fit) {
            // A tie is a candidate too. CFI and RMSEA are bounded, so every
            // solution from the true number of factors on can reach the
            // bound: the later tying solution becomes the end point and the
            // first one to reach the bound stays an interior point with a
            // scree value. A tie followed by a better fit lies below the
            // chord and goes again.
            h.push_back(point);
        }
    }
    // A point on or below the chord of its neighbours is not on the upper
    // boundary; after each removal the scan starts again.
    for (size_t i = 1; i + 1 < h.size();) {
        const HullPoint& a = h[i - 1];
        const HullPoint& b = h[i + 1];
        // Neighbours with equal degrees of freedom give no slope; the larger of their fits serves
        // as the chord.
        const double chord = b.df == a.df ? std::max(a.fit, b.fit)
                                          : a.fit + (h[i].df - a.df) * (b.fit - a.fit) / (b.df - a.df);
        if (h[i].fit <= chord) {
            h.erase(h.begin() + static_cast<long>(i));
            // Restarting at 1 re-examines points whose neighbour has just changed; the list only
            // shrinks, so the loop ends.
            i = 1;
        } else {
            ++i;
        }
    }
    // End points keep a scree value of 0, so only interior points can be advised.
    result.scree.assign(h.size(), 0.0);
    // best starts at 0, so a ratio at or below 0 is never chosen; with fewer than three hull
    // points no point is advised and advised stays as constructed.
    double best = 0.0;
    for (size_t i = 1; i + 1 < h.size(); ++i) {
        // Both slopes are fit gained per degree of freedom; when df falls as m grows both
        // denominators are negative. Example: .2, .5, .6 at df 10, 6, 2 give before -.075, after
        // -.025, ratio 3.
        const double before = (h[i].fit - h[i - 1].fit) / (h[i].df - h[i - 1].df);
        const double after = (h[i + 1].fit - h[i].fit) / (h[i + 1].df - h[i].df);
        // A point followed by a tie gains nothing further: its ratio is
        // unbounded (+inf), the sharpest elbow possible.
        result.scree[i] = after == 0.0 ? HUGE_VAL : before / after;
        // Strictly greater, so among equal ratios the point with the fewest factors is advised.
        if (result.scree[i] > best) {
            best = result.scree[i];
            result.advised = h[i].m;
            result.advisedPoint = static_cast<int>(i);
        }
    }
    return result;
}

namespace {

// The table, the hull and its advice, after the section's heading lines.
void WriteHullTable(const std::vector<HullPoint>& table, const HullResult& result, int fitIndex, bool robust,
                    int detailedOutput, ReportStream* report)
{
    // An advised value of 0 means no interior hull point was chosen; the table is then not
    // printed.
    if (result.advised == 0) {
        std::fprintf(*report, "       \n");
        std::fprintf(*report, "\nHULL failed to find an optimal number of factors. Please try to run HULL based on "
                              "another goodness-of-fit index\n\n");
        if (robust) std::fprintf(*report, "\n\n");
        return;
    }
    // The RMSEA enters the hull as 1 - RMSEA; the table shows the RMSEA.
    auto shown = [fitIndex](double fit) { return fitIndex == kHullRmsea ? 1.0 - fit : fit; };
    std::fprintf(*report, "Number of   Goodness-of-fit      Degrees of      Scree test   \n");
    std::fprintf(*report, "factors     values               freedom         values       \n\n");
    size_t next = 0;
    for (const HullPoint& row : table) {
        // The table and the hull are both in increasing m, so one cursor walks the hull while the
        // table rows are printed.
        const bool onHull = next < result.hull.size() && result.hull[next].m == row.m;
        // Rows on the hull always print with their scree value; rows off it print only when
        // detailedOutput is nonzero.
        if (onHull) {
            std::fprintf(*report, "%4.0f         %4.3f               %4.0f              ", static_cast<double>(row.m),
                         shown(row.fit), row.df);
            // The ratio of a point followed by a tie has no finite value.
            if (std::isfinite(result.scree[next]))
                std::fprintf(*report, "%6.3f", result.scree[next]);
            else
                std::fprintf(*report, "unbounded");
            // The star is placed by the advised point's position in the hull, not by its m.
            std::fprintf(*report, static_cast<int>(next) == result.advisedPoint ? "*\n" : "\n");
            ++next;
        } else if (detailedOutput) {
            // A fit that is not a number (an RMSEA without degrees of
            // freedom) is shown as not defined.
            if (std::isfinite(row.fit))
                std::fprintf(*report, "%4.0f         %4.3f               %4.0f\n", static_cast<double>(row.m),
                             shown(row.fit), row.df);
            else
                std::fprintf(*report, "%4.0f           ---               %4.0f\n", static_cast<double>(row.m),
                             row.df);
        }
    }
    std::fprintf(*report, "       \n");
    std::fprintf(*report, "\n*  Advised number of common factors: %4i", result.advised);
    std::fprintf(*report, "\n\n");
}

void WriteHullHeading(ReportStream* report)
{
    std::fprintf(*report, "HULL METHOD FOR SELECTING THE NUMBER OF COMMON FACTORS (HULL)\n");
    std::fprintf(*report, "%s\n\n", kHullCitation);
}

}  // namespace

std::vector<HullPoint> RunHullSequence(int p, int J, const HullSolver& solve, bool* fellBack)
{
    // Sized at least 1 so that the null row fits when p is 0; index m holds the m-factor solution.
    std::vector<double> fit(std::max(p, 1), 0.0), df(std::max(p, 1), 0.0);
    std::vector<bool> capped(std::max(p, 1), false);
    bool fallback = false;
    HullSolution null = solve(0, fallback);
    fit[0] = null.fit;
    df[0] = null.df;
    int m = 1;
    // At most p - 1 factors are fitted.
    while (m < p) {
        const HullSolution s = solve(m, fallback);
        // A solver can end the sequence outright with stop; that m is then not stored.
        if (s.stop) break;
        if (!s.ok) {
            // The run starts again with the fallback. The failed method's
            // rows are cleared first, so that none of them can keep the new
            // sequence going or end it by being the best so far.
            fallback = true;
            std::fill(fit.begin(), fit.end(), 0.0);
            std::fill(df.begin(), df.end(), 0.0);
            std::fill(capped.begin(), capped.end(), false);
            null = solve(0, fallback);
            fit[0] = null.fit;
            df[0] = null.df;
            m = 1;
            continue;
        }
        fit[m] = s.fit;
        df[m] = s.df;
        capped[m] = s.capped;
        // Example: J = 3 and fits .4, .7, .8, .85 for 0 to 3 factors: after m = 3 is stored, .85
        // is the largest, so the loop stops. A NaN fit never equals the largest, so a failed
        // solution never ends the run.
        ++m;
        // At least the solutions up to J factors; beyond J, until one is
        // the best so far.
        if (m > J && fit[m - 1] == LargestIgnoringNaN(fit)) break;
    }
    *fellBack = fallback;
    std::vector<HullPoint> table;
    // Only rows 0 to m - 1 are returned; later cells were never filled.
    for (int k = 0; k < std::max(m, 1); ++k) table.push_back({k, fit[k], df[k], capped[k]});
    return table;
}

// Lists in one warning sentence each m whose fit stopped at the iteration limit; nothing is
// written when none did.
void WriteHullIterationLimitWarning(const std::vector<HullPoint>& table, ReportStream* report)
{
    bool first = true;
    for (const HullPoint& row : table) {
        if (!row.capped) continue;
        if (first)
            std::fprintf(*report, "WARNING: The extraction reached its iteration limit before converging with");
        std::fprintf(*report, "%s %i", first ? "" : ",", row.m);
        first = false;
    }
    if (!first)
        std::fprintf(*report, " factor(s). Those goodness-of-fit values are based on the last iteration.\n\n");
}

void RunHullMethod(const Matriz* data, const Matriz* R, int N, int extraction, int matrixType, int fitIndex,
                   int detailedOutput, ReportStream* report)
{
    MatrixScope scope;
    const int p = R->m_cols;
    // E, the Pearson correlations of the data (the analysed matrix itself for
    // a user matrix), serves only the upper bound and the RMSEA baseline.
    const Matriz* E = matrixType == kUserMatrix || data == nullptr ? R : data->CorrelationMatrix();
    // RunHullSequence fits at least up to J factors before it looks for the best fit so far.
    const int J = ComputeHullUpperBound(E, N) + 1;
    // MORGANA and DWLS run their normal-theory Hull as ULS.
    const int first = (extraction == kExtractionMorgana || extraction == kExtractionDwls) ? kExtractionUls : extraction;

    // ML or MRFA failing switches the run to ULS and the CFI.
    auto solve = [&](int m, bool fallback) -> HullSolution {
        const int method = fallback ? kExtractionUls : first;
        const int index = fallback ? kHullCfi : fitIndex;
        // m = 0 is the independence model: no loadings, and for the CFI a null fit of 0.
        if (m == 0) {
            double nullFit = 0.0;
            if (index == kHullCaf)
                nullFit = 1.0 - ComputeKmo(*R);
            else if (index == kHullRmsea)
                nullFit = 1.0 - ComputeRmseaFromDiscrepancy(N, p, 0, SumOfSquaresAboveDiagonal(E));
            return {true, nullFit, static_cast<double>(IndependenceDegreesOfFreedom(p))};
        }
        MatrixScope step;
        // A shape-matching out-parameter; ML can replace it with null when the fit fails.
        Matriz* loadings = Matriz::Filled(p, m, 0.0);
        ExtractionStatus status = kExtractionConverged;
        if (method == kExtractionPca) {
            Matriz* weights = Matriz::Filled(p, m, 0.0);
            double explained = 0.0;
            status = ExtractPrincipalComponents(R, m, &weights, &loadings, &explained);
        } else if (method == kExtractionMl) {
            double f = 0.0;
            status = ExtractMaximumLikelihood(R, &loadings, m, &f);
        } else if (method == kExtractionMrfa) {
            Matriz* reproduced = Matriz::Filled(p, p, 0.0);
            double objective = 0.0;
            status = ExtractMrfa(R, m, kMrfaStarts, &loadings, &reproduced, &objective);
        } else {
            double chi = 0.0;
            status = ExtractUls(R, m, kUlsTolerance, N, &loadings, &chi);
        }
        // A null loadings matrix returns ok = false, which makes RunHullSequence restart the whole
        // run with ULS and the CFI.
        if (loadings == nullptr) return {false, 0.0, 0.0};
        // A failed ULS or PCA fit has no fallback: it is no candidate.
        if (!Succeeded(status)) return {true, NAN, static_cast<double>(FitDegreesOfFreedom(p, m))};
        // An iteration-limited fit is still used, and is marked for the warning.
        const bool capped = (status & kStatusIterationLimit) != 0;
        double fit = 0.0;
        if (index == kHullCaf)
            fit = CommonPartAccountedFor(R, loadings);
        else if (index == kHullCfi)
            fit = method == kExtractionMl ? ComputeHullCfiMl(R, FittedWithDiagonalOf(R, loadings), N, p, m)
                                          : ComputeHullCfiUls(loadings, R, N, p, m);
        else
            fit = 1.0 - ComputeHullRmseaMl(R, FittedWithDiagonalOf(R, loadings), N, p, m);
        return {true, fit, static_cast<double>(FitDegreesOfFreedom(p, m)), false, capped};
    };
    bool fellBack = false;
    const std::vector<HullPoint> table = RunHullSequence(p, J, solve, &fellBack);
    const HullResult result = FindHull(table);

    WriteHullHeading(report);
    std::fprintf(*report, "Implementation details:\n\n");
    WriteIndexLine(fitIndex, report);
    WriteMethodLine(extraction, report);
    if (fellBack) {
        std::fprintf(*report, "WARNING: Hull based on %s could not converge. It has been computed based on ULS.\n",
                     first == kExtractionMl ? "ML" : "MRFA");
        if (fitIndex == kHullCfi)
            std::fprintf(*report, "\n\n");
        else
            std::fprintf(*report, "         The goodness-of-fit index used is CFI.\n\n\n");
    }
    WriteHullIterationLimitWarning(table, report);
    // After a fallback the table is labelled with the CFI, the index actually used, while the
    // index line above shows the requested one.
    WriteHullTable(table, result, fellBack ? kHullCfi : fitIndex, false, detailedOutput, report);
    WriteSectionSeparator(report);
}

void RunRobustHullMethod(const Matriz* data, const Matriz* R, const Matriz* acv, const Matriz* pairIndex, int N,
                         int extraction, int matrixType, int fitIndex, int robustKind, int detailedOutput,
                         ReportStream* report)
{
    MatrixScope scope;
    const int p = R->m_cols;
    const Matriz* E = matrixType == kUserMatrix || data == nullptr ? R : data->CorrelationMatrix();
    const int J = ComputeHullUpperBound(E, N) + 1;
    // A robust run fits by ML, DWLS or ULS; every other extraction code runs as ULS.
    const int method = extraction == kExtractionMl ? kExtractionMl
                       : extraction == kExtractionDwls ? kExtractionDwls
                                                       : kExtractionUls;
    // Once set by any solution, notFinite makes every later call return stop, and the section then
    // prints only the advice to use CAF.
    bool notFinite = false;
    std::vector<int> mlFailures;
    auto solve = [&](int m, bool) -> HullSolution {
        if (m == 0) {
            if (fitIndex == kHullCaf) return {true, 1.0 - ComputeKmo(*R), static_cast<double>(IndependenceDegreesOfFreedom(p))};
            // As in the normal-theory run, the null model's CFI is 0.
            if (fitIndex == kHullCfi) return {true, 0.0, static_cast<double>(IndependenceDegreesOfFreedom(p))};
            int df = 0;
            const double f = SumOfSquaresAboveDiagonal(E);
            const double rmsea = method == kExtractionUls ? ComputeNullRobustRmseaUls(acv, N, p, 0, f, &df, robustKind)
                                                          : ComputeNullRobustRmsea(acv, N, p, 0, f, &df, robustKind);
            if (!std::isfinite(rmsea)) {
                notFinite = true;
                return {true, 0.0, 0.0, true};
            }
            return {true, 1.0 - rmsea, static_cast<double>(df)};
        }
        if (notFinite) return {true, 0.0, 0.0, true};
        MatrixScope step;
        Matriz* loadings = Matriz::Filled(p, m, 0.0);
        int fitted = method;
        ExtractionStatus status = kExtractionConverged;
        if (method == kExtractionDwls) {
            ExtractDwls(R, acv, pairIndex, m, kUlsTolerance, &loadings, &status);
        } else if (method == kExtractionMl) {
            double f = 0.0;
            status = ExtractMaximumLikelihood(R, &loadings, m, &f);
            // Unlike the normal-theory run, a failed ML solution does not restart the sequence;
            // only this m is refitted by ULS.
            if (loadings == nullptr) {
                // This solution only is fitted by ULS, and measured by the
                // ML statistic; the section lists the numbers of factors.
                mlFailures.push_back(m);
                loadings = Matriz::Filled(p, m, 0.0);
                fitted = kExtractionUls;
            }
        }
        // ULS runs for a ULS method and for an ML solution that failed; its status then replaces
        // ML's.
        if (method == kExtractionUls || fitted == kExtractionUls) {
            double chi = 0.0;
            status = ExtractUls(R, m, kUlsTolerance, N, &loadings, &chi);
        }
        if (!Succeeded(status)) return {true, NAN, static_cast<double>(FitDegreesOfFreedom(p, m))};
        const bool capped = (status & kStatusIterationLimit) != 0;
        int df = 0;
        double fit = 0.0;
        if (fitIndex == kHullCaf) {
            fit = CommonPartAccountedFor(R, loadings);
            df = FitDegreesOfFreedom(p, m);
        } else {
            // L, the fitted matrix with R's diagonal, is read only by the ML indices.
            const Matriz* L = FittedWithDiagonalOf(R, loadings);
            const bool cfi = fitIndex == kHullCfi;
            double value = 0.0;
            if (method == kExtractionUls)
                value = cfi ? ComputeHullRobustCfiUls(loadings, R, N, acv, pairIndex, p, m, &df, robustKind)
                            : ComputeHullRobustRmseaUls(loadings, R, N, acv, pairIndex, p, m, &df, robustKind);
            else if (method == kExtractionMl)
                value = cfi ? ComputeHullRobustCfiMl(loadings, R, L, acv, pairIndex, N, p, m, &df, robustKind)
                            : ComputeHullRobustRmseaMl(loadings, R, L, acv, pairIndex, N, p, m, &df, robustKind);
            else
                value = cfi ? ComputeHullRobustCfiDwls(loadings, R, N, acv, pairIndex, p, m, &df, robustKind)
                            : ComputeHullRobustRmseaDwls(loadings, R, N, acv, pairIndex, p, m, &df, robustKind);
            if (!std::isfinite(value)) {
                notFinite = true;
                return {true, 0.0, 0.0, true};
            }
            fit = cfi ? value : 1.0 - value;
        }
        return {true, fit, static_cast<double>(df), false, capped};
    };
    bool fellBack = false;
    // This solver ignores its fallback argument and never returns ok = false, so fellBack stays
    // false here.
    const std::vector<HullPoint> table = RunHullSequence(p, J, solve, &fellBack);

    WriteHullHeading(report);
    // A robust index that is not finite at any m replaces the table with a message; the heading is
    // still written.
    if (notFinite) {
        std::fprintf(*report, "\nHULL could not be computed based on %s. Please, select CAF instead.\n\n",
                     fitIndex == kHullCfi ? "CFI" : "RMSEA");
        WriteSectionSeparator(report);
        return;
    }
    std::fprintf(*report, "Implementation details:\n\n");
    if (fitIndex == kHullCaf)
        WriteIndexLine(kHullCaf, report);
    else if (fitIndex == kHullCfi)
        std::fprintf(*report, "\tGoodness-of-fit index:                  Robust CFI (Comparative Fit Index).\n");
    else
        std::fprintf(*report,
                     "\tGoodness-of-fit index:                  Robust RMSEA (Root Mean Square Error of Approximation).\n");
    const char* name = method == kExtractionMl ? "RMLE" : method == kExtractionDwls ? "DWLS" : "RULS";
    std::fprintf(*report, "\tMethod for dimensions extraction:       %s.\n\n\n", name);
    if (!mlFailures.empty()) {
        std::fprintf(*report, "WARNING: ML could not converge with");
        for (size_t k = 0; k < mlFailures.size(); ++k)
            std::fprintf(*report, "%s %i", k == 0 ? "" : ",", mlFailures[k]);
        std::fprintf(*report, " factor(s). Those solutions have been computed based on ULS.\n\n");
    }
    WriteHullIterationLimitWarning(table, report);
    WriteHullTable(table, FindHull(table), fitIndex, true, detailedOutput, report);
    WriteSectionSeparator(report);
}
