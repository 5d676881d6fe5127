// The Hull method for the number of common factors: solutions with 0, 1, 2,
// ... factors are points (degrees of freedom, goodness of fit); the points on
// the upper convex boundary of the cloud form the hull, and the advised
// solution is the hull point with the sharpest elbow by the scree-test ratio.
#pragma once

#include <functional>
#include <vector>

#include "report/report_stream.h"

class Matriz;

// Codes of the goodness-of-fit index the Hull routines receive (the
// configuration resolves the "suits the method" code 3 before).
enum HullFitIndex : int {
    kHullCaf = 0,
    kHullCfi = 1,
    kHullRmsea = 2,
    kHullIndexForMethod = 3,
};

// The number of positions j at which the j-th eigenvalue of E exceeds the
// mean j-th eigenvalue of the correlation matrices of 500 normal samples of
// n x p; every position counts, not only the leading run.
int ComputeHullUpperBound(const Matriz* E, int N);

// One solution of the table: m factors, its fit (larger is better) and its
// degrees of freedom.
struct HullPoint {
    int m = 0;
    double fit = 0.0;
    double df = 0.0;
    bool capped = false;  // the fit stopped at its iteration cap
};

struct HullResult {
    std::vector<HullPoint> hull;  // in increasing m
    std::vector<double> scree;    // one per hull point; 0 at both ends
    int advised = 0;              // 0: no elbow, the method failed
    int advisedPoint = -1;        // index into hull of the advised point
};

// The hull of a table of solutions in increasing m (row 0 the null model):
// candidates by a running maximum of the fit, points on or below the chord of
// their neighbours removed, then the scree ratios; the first largest ratio
// above 0 gives the advised number.
HullResult FindHull(const std::vector<HullPoint>& table);

// One solution for the sequence: ok is false when the extraction failed.
struct HullSolution {
    bool ok = true;
    double fit = 0.0;
    double df = 0.0;
    bool stop = false;  // the run ends here, without this solution
    bool capped = false;  // the fit stopped at its iteration cap
};
// Fits m factors (m = 0: the null model) with the run's method, or with its
// fallback once fallback is true.
using HullSolver = std::function<HullSolution(int m, bool fallback)>;

// The table of solutions m = 0 .. T - 1: at least up to J factors, then until
// a solution is the best so far, or up to p - 1 factors. A failed solution
// switches the run to the fallback and restarts it at one factor with every
// earlier row cleared. *fellBack tells whether that happened.
std::vector<HullPoint> RunHullSequence(int p, int J, const HullSolver& solve, bool* fellBack);

// The warning line that names the rows of the table whose fit stopped at its
// iteration cap; nothing when none did.
void WriteHullIterationLimitWarning(const std::vector<HullPoint>& table, ReportStream* report);

// Normal theory. data: N x p scores (may be null when matrixType is 4, a
// user-supplied matrix); R: the analysed p x p matrix; extraction: 1 PCA,
// 2 and 9 ULS, 3 ML, 4 MRFA (5, DWLS without robust estimates, is fitted and
// reported as ULS); fitIndex 0 CAF, 1 CFI, 2 RMSEA. Writes the Hull section.
void RunHullMethod(const Matriz* data, const Matriz* R, int N, int extraction, int matrixType, int fitIndex,
                   int detailedOutput, ReportStream* report);

// Robust estimation. acv and pairIndex: the ACV matrix of the correlations and
// its pair index; extraction 2 and 9 RULS, 3 RML (an ML solution that fails is
// fitted by ULS for that number of factors, and the section lists them), 5
// DWLS; robustKind the correction of the robust chi-squares. A robust CFI or
// RMSEA that is not a finite number ends the run with a short section.
void RunRobustHullMethod(const Matriz* data, const Matriz* R, const Matriz* acv, const Matriz* pairIndex, int N,
                         int extraction, int matrixType, int fitIndex, int robustKind, int detailedOutput,
                         ReportStream* report);
