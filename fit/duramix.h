// DURAMIX: the simulation-based scaled chi-square of a factor solution.
//
// A population of 100000 normal cases is drawn from the fitted model's
// correlation matrix; samples of the analysed size are drawn from it with
// replacement, the model is refitted in each, and the replicate statistics
// (N - 1) SS(R_b - L_b L_b') give the reference distribution of the fit
// statistic under a correct model. Two transforms fitted to that
// distribution (a normalising quadratic of the standardised cube roots, then
// the power-method cubic onto chi-square(df)) map the observed statistic to
// the corrected chi-square T*, from which every index of the section is
// computed with the definitions of fit/fit_indices.h. The close-fit test and
// its power are then taken from simulated noncentral chi-squares.
//
// Random numbers come from the program's generator (matrix/random.h).
#pragma once

#include <functional>
#include <vector>

#include "fit/duramix_record.h"
#include "report/report_stream.h"

class Matriz;

// Rows of the simulated population.
inline constexpr int kDuramixPopulationSize = 100000;

// ---- the simulated population (shared with the nested comparisons) ----

// L L' with a unit diagonal: the correlation matrix a solution implies.
Matriz* PopulationCorrelations(const Matriz* loadings);
// The confirmatory model's matrix L Phi L' + G (Theta - I) G.
Matriz* ConfirmatoryFitted(const Matriz* loadings, const Matriz* phi, const Matriz* theta);
// The upper Cholesky factor U of a population correlation matrix P
// (P = U'U); a P without one is ridge-smoothed for samples of n first and
// *smoothed set to 1. Null when even the smoothed matrix has none.
Matriz* PopulationFactor(const Matriz* p, int n, int* smoothed);
// Normal cases cut at each variable's thresholds (p x (K - 1), a row per
// variable) into category codes starting at the variable's lowest code.
void CategorizePopulation(Matriz** population, const Matriz* thresholds, const Matriz* minima);

// What an exploratory runner needs of the total sample's solution.
struct DuramixEfaInput {
    const Matriz* loadings = nullptr;    // L, p x m
    const Matriz* dispersion = nullptr;  // S, the analysed p x p matrix
    const Matriz* reproduced = nullptr;  // L L' with the communalities (MORGANA: its fitted matrix)
    const Matriz* fitted = nullptr;      // L L' with the diagonal of S (MRFA: of its reproduced matrix)
    int extractionCode = 2;              // ExtractionMethod
    int matrixType = 2;                  // 1 covariances, 2 Pearson, 3 polychoric
    const Matriz* thresholds = nullptr;  // p x (K - 1), each variable's thresholds in its row (type 3)
    const Matriz* minima = nullptr;      // p x 1 lowest codes (type 3)
    const Matriz* maxima = nullptr;      // p x 1 highest codes (type 3)
    int sampleSize = 0;                  // N, the complete rows of the total sample
    int numParameters = 0;               // free parameters counted by BIC, p (m + 1)
    const Matriz* doublets = nullptr;    // the MORGANA doublet list of the total sample (code 9)
};

// One bootstrap sample as the driver leaves it: its analysed matrix, its
// L L' and its L L' with the diagonal of its analysed matrix.
struct DuramixResample {
    const Matriz* dispersion = nullptr;
    const Matriz* reproduced = nullptr;
    const Matriz* fitted = nullptr;
};

// The runners fill the record and return 1 on success, 0 on failure (the
// reason in record->m_failure). With m_closeFitTest set a successful run
// ends with SimulateCloseFitAndPower.
int RunDuramixEfa(const DuramixEfaInput& input, CDuramixRecord* record);
// The same with bootstrap intervals of the indices and T* held at or above
// the lower 5 % point of chi-square(df); MORGANA selects its doublets anew
// in every replicate.
int RunDuramixEfaBootstrap(const DuramixEfaInput& input, int confidenceLevel,
                           const std::vector<DuramixResample>& bootstrapSet, CDuramixRecord* record);

// The confirmatory target rotation of a replicate's loadings to the
// hypothesised pattern (the data layer's, bound to the run's model): fills
// the caller-made loadings (p x m), factor correlations (m x m) and residual
// correlations (p x p, unit diagonal); false when it cannot.
using DuramixCfaRotation = std::function<bool(const Matriz* loadings, const Matriz* fitted, Matriz** loadingsOut,
                                              Matriz** phiOut, Matriz** thetaOut)>;

// What a confirmatory runner needs of the total sample's solution.
struct DuramixCfaInput {
    const Matriz* loadings = nullptr;    // L, p x m
    const Matriz* phi = nullptr;         // factor correlations, m x m
    const Matriz* theta = nullptr;       // residual correlations, p x p, unit diagonal
    const Matriz* dispersion = nullptr;  // S
    const Matriz* fitted = nullptr;      // the fitted confirmatory matrix
    int matrixType = 2;
    const Matriz* thresholds = nullptr;
    const Matriz* minima = nullptr;
    const Matriz* maxima = nullptr;
    int sampleSize = 0;
    int numParameters = 0;
    const Matriz* doublets = nullptr;    // MORGANA doublet list of the total sample's estimation
    int degreesOfFreedom = 0;            // the model's
    DuramixCfaRotation rotation;
};

// Confirmatory runs: every replicate is estimated as the sample was, by
// MORGANA with the sample's doublet list (the residual pairs the model
// frees; none when null) and the rotation to the pattern; GFI comes from the
// RMSEA.
int RunDuramixCfa(const DuramixCfaInput& input, CDuramixRecord* record);
int RunDuramixCfaBootstrap(const DuramixCfaInput& input, int confidenceLevel,
                           const std::vector<DuramixResample>& bootstrapSet, CDuramixRecord* record);

// The largest number of rejected replicates a run of `replicates` tolerates:
// 100 for the default 4000, in proportion for other counts, never fewer
// than 10.
int DuramixRejectionLimit(int replicates);

// ---- the transforms (exposed for their tests) ----

// The normalising quadratic y = -c + b z + c z^2 of standardised values z
// with moments as below: the root (b, c) of its two moment equations, by
// Newton's method (forward-difference Jacobian, 100 steps from b = .95,
// c = .15); when that gives no root increasing over [lowest, highest] (the
// range of the replicates), damped Newton from a grid of starts, and of the
// increasing roots found the one nearest the identity.
struct NormalizingMoments {
    double s3, k4, m2, m3, m4;           // E z^3, E z^4, E w^2, E w^3, E w^4; w = z^2 - 1
    double c1, c2, c3, c4, c5, c6;       // 2cov(z,w), cov(z^2,w), cov(z,w^2), cov(z^3,w), cov(z,w^3), cov(z^2,w^2)
};
NormalizingMoments ComputeNormalizingMoments(const std::vector<double>& z);
enum class QuadraticSearch {
    kIncreasing,  // (b, c) is the transform
    kNoRoot,      // no start reached a root
    kTurnsBack,   // every root found turns back inside the range: (b, c) the nearest, at its vertex `turn`
};
struct NormalizingQuadratic {
    QuadraticSearch outcome = QuadraticSearch::kNoRoot;
    double b = 0.0;
    double c = 0.0;
    double turn = 0.0;
};
NormalizingQuadratic SolveNormalizingQuadratic(const NormalizingMoments& moments, double lowest, double highest);

// Gauss-Newton for the power-method cubic onto chi-square(df): skewness
// sqrt(8/df), excess kurtosis 12/df. False when it does not converge to a
// finite root or the cubic is not increasing for every y >= lowest (the
// smallest normalised replicate value).
bool SolvePowerMethodCubic(int df, double lowest, double* b, double* c, double* d);

// The observed statistic's corrected value: the standardised cube root,
// the normalising quadratic (held on its increasing side), then the power
// cubic (its argument held at or above m_lowestNormalised), or the chi-square quantile of Phi(y) when the record's
// m_quantileTransform is set.
double DuramixCorrectedStatistic(const CDuramixRecord& record, double t);

// ---- close-fit test and power ----

// m_closeFitP = the share of draws of the noncentral chi-square with df
// degrees of freedom and noncentrality (N - 1) df .05^2 at or above T*;
// m_beta = the share of draws with noncentrality (N - 1) df .08^2 at or above
// the H0 distribution's (1 - alpha) point. Each distribution has m_draws
// draws, each drawn as chi-square(df - 1) + (z + sqrt(lambda))^2 (the law of
// the sum of df squared normals that share the noncentrality).
void SimulateCloseFitAndPower(CDuramixRecord* record);

// ---- report ----

// A bootstrap interval moved so that it strictly contains its estimate (a
// tenth of its width inside); a bound that is not finite becomes the
// estimate.
void AdjustIntervalToEstimate(double estimate, double lower, double upper, double* lowerOut, double* upperOut);

// Writes the robust section that stands in for DURAMIX when its run failed
// (the driver's robust writer for the solution); may be empty.
using DuramixFallbackWriter = std::function<void(ReportStream* report)>;

// The exploratory DURAMIX part of the report: after a successful run the fit
// section (with intervals when `bootstrap`) and, with m_closeFitTest, the
// close-fit section; after a failed one a WARNING line that says why, then
// the fallback section.
void WriteDuramixEfaSections(const CDuramixRecord& record, bool bootstrap, int confidenceLevel, int equivalenceTesting,
                             int extractionMethod, const DuramixFallbackWriter& fallback, ReportStream* report);
// The warning line of a failed run.
void WriteDuramixFailureWarning(const CDuramixRecord& record, ReportStream* report);
