// Four short sections of the exploratory report and the warning on Heywood
// cases of a solution: the minimum average
// partial (MAP) test with the advised number of dimensions, the explained
// variance of the eigenvalues of the dispersion matrix, the indices of
// factor simplicity of a rotated solution, and the greatest lower bound
// (GLB) to reliability with omega and the standardised alpha.
#pragma once

#include <vector>

#include "report/report_layout.h"
#include "report/report_stream.h"

class Matriz;

// The MAP listing of the averaged squared partials (element d - 1 for d
// dimensions, as ComputeMapTest gives them). Values at or below 0, and
// values that are not numbers, are not listed; the smallest listed value is
// starred. Returns the advised number of dimensions (0 when none).
int WriteMapTest(const Matriz* averagedPartials, ReportStream* report);

// The WARNING of a solution with Heywood cases: the variables (0-based rows)
// whose communality reaches their variance, named by their row labels.
// Nothing when there are none.
void WriteHeywoodWarning(const std::vector<int>& rows, const VariableNaming& naming, ReportStream* report);

// Eigenvalues of R in descending order with their proportions of the trace
// and, on the first numFactors rows, the cumulative proportion.
void WriteEigenvalueVariance(const Matriz* r, int numFactors, ReportStream* report);

// Bentler's simplicity S and the loading simplicity LS with their
// percentile ranks (a rank at or below 0: not computed).
struct SimplicityValues {
    double s = 0.0;
    double sPercentile = -1.0;
    double ls = 0.0;
    double lsPercentile = -1.0;
};

// The solution the simplicity indices are computed on: L and Phi, or in a
// bifactor solution its group factors (the first m - 1 columns and the
// leading block of Phi). New matrices in *lOut and *phiOut; false, with
// nothing made, for a bifactor solution of one group factor, which has no
// simplicity section.
bool SimplicitySolution(const Matriz* l, const Matriz* phi, bool bifactor, Matriz** lOut, Matriz** phiOut);

// The simplicity section of a solution of numFactors columns; nothing for a
// bifactor solution with two columns.
void WriteSimplicityIndices(const SimplicityValues& values, int numFactors, bool bifactor, ReportStream* report);

// What the GLB section prints, from the one-factor solutions of R.
struct GlbValues {
    // The analysed p x p matrix and its type (3 polychoric).
    const Matriz* r = nullptr;
    int matrixType = 2;
    // Cases analysed: below 1000 the section warns of the sampling bias.
    int analysedSampleSize = 0;
    // McDonald's omega of the one-factor ULS loadings.
    double omega = 0.0;
    // One-factor loadings (p x 1) of the minimum-rank solution; null when the
    // minimum-rank search failed, so that no GLB is reported.
    const Matriz* mrfaLoadings = nullptr;
    // The one-factor ULS loadings, which stand in for the alpha when the
    // minimum-rank search failed.
    const Matriz* ulsLoadings = nullptr;
    // R with the GLB communalities on its diagonal; null when the GLB search
    // failed (the section then says so).
    const Matriz* commonVariance = nullptr;
};

// GLB = (1'DXD1) / (1'DRD1), D the signs that turn every item whose loading
// has the opposite strict sign of the first item's.
double GlbCoefficient(const Matriz* r, const Matriz* commonVariance, const Matriz* loadings);

void WriteGlbReliability(const GlbValues& values, const VariableNaming& naming, ReportStream* report);
