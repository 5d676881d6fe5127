// Person fit of continuous responses under a one-factor linear model: the
// personal correlation rp, the weighted mean-squared index WMSI and the
// standardized residual statistic z, with the report section that
// summarises them and lists the participants of large misfit.
#pragma once

#include <vector>

#include "matrix/matriz.h"
#include "report/report_stream.h"

// Participants with a WMSI strictly above these are flagged.
constexpr double kWmsiCutoff = 2.00;
constexpr double kWmsiCutoffImputed = 1.75;
// Convergence tolerance of the one-factor ULS fit inside the section.
constexpr double kPersonFitUlsTolerance = 1e-8;

// The indices a solution supports: both (2) for one factor or an oblique
// rotation (codes 16 and above), the personal correlation alone (1) after an
// orthogonal rotation of several factors.
inline int PersonFitKind(int numFactors, int rotationCode)
{
    return numFactors == 1 || rotationCode >= 16 ? 2 : 1;
}

// N x 1: the Pearson correlation between each participant's p responses and
// the reference column (p x 1); NaN for a participant with one response
// throughout (a single-category responder) or a constant reference.
Matriz* ComputePersonalCorrelations(const Matriz* X, const Matriz* reference);

// N x 1: WMSI_i = p / (p - 1) sum_j e_ij^2 / sum_j psi_j with
// e_ij = x_ij - mean_j - lambda_j f_i. NaN when p < 2 or sum psi <= 0.
Matriz* ComputeWeightedMeanSquareIndex(const Matriz* X, const Matriz* means, const Matriz* psi,
                                       const Matriz* lambda, const Matriz* f);

// (x - L f)' Q^-1 (x - L f) for one centred row x (p x 1) and its scores f
// (m x 1); Q is p x p diagonal.
double PersonResidualQuadraticForm(const Matriz* x, const Matriz* L, const Matriz* Q, const Matriz* f);

// N x 1: z_i = sqrt(2 q_i) - sqrt(2 (p - m) - 1) on the centred columns of X;
// NaN throughout when p - m < 1 (no residual degrees of freedom).
Matriz* ComputePersonResidualZ(const Matriz* X, const Matriz* Q, const Matriz* L, const Matriz* F);

// One imputed data set as the imputation drivers keep it.
struct ImputedPersonFitSet {
    const Matriz* data = nullptr;  // N x p
    const Matriz* wmsi = nullptr;  // N x 1
};

// kind 1: rp only; kind 2: WMSI and rp. caseNumbers holds the 1-based row of
// each participant in the data file (empty: 1..N).
void WritePersonFitIndices(const Matriz* X, int kind, bool listing, const std::vector<int>& caseNumbers,
                           ReportStream* report);
// The same averaged over the imputed data sets, one row per case of the
// sets (caseNumbers align with them); X gives the item descriptives (the
// analysed data of the total data set, whose rows may be fewer).
void WritePersonFitIndicesImputed(const Matriz* X, int kind, bool listing,
                                  const std::vector<ImputedPersonFitSet>& sets,
                                  const std::vector<int>& caseNumbers, ReportStream* report);
