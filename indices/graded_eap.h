// EAP factor scores of the graded response model of a polychoric solution
// (ORION scores of ordinal items): the posterior of the m factors, with the
// inter-factor correlations as the normal prior, integrated on a product grid
// of Q nodes per factor.
#pragma once

#include <string>

#include "matrix/matriz.h"
#include "report/report_stream.h"

// Q x 2: nodes from min(a, b) to max(a, b) by equal steps (each node the
// previous one plus the step), and 0.398942258 exp(-x^2 / 2) h.
Matriz* QuadratureGrid(double a, double b, int count);
// Q^m x m: row r holds the m base-Q digits of r, most significant first.
Matriz* QuadratureProductGrid(int q, int m);
// Nodes per factor: the option when it is 4 or more, otherwise 21 for one or
// two factors, 17 for three, 11 for four and 7 for five or more.
int GradedNodeCount(int nodeOption, int numFactors);
// The nodes per factor the scores are computed with: GradedNodeCount, lowered
// until the product grid has at most 2^18 points (the cost of a participant
// is points x items); 0 when not even three nodes per factor fit.
int GradedGridNodes(int nodeOption, int numFactors);

// P(response below threshold tau | eta) in the logistic form of the normal
// ogive: z = (tau - eta) / c (not divided when c < 1e-4), e = exp(1.702 z),
// P = e / (1 + e), an exact 0 raised to 1e-4, at most 0.9999.
double LogisticResponse(double eta, double tau, double c);

// exp(-x' S^-1 x / 2) / ((2 pi)^(k/2) sqrt(det S)) for the k x 1 column x.
double MultivariateNormalDensity(const Matriz* x, const Matriz* sigma);

// What the scoring met in the data; WriteGradedEapWarnings turns it into
// report lines.
struct GradedEapDiagnostics {
    // Responses that could not index an item's categories (not a number, not
    // an integer, below the item's lowest code or above its K-th category);
    // they were left out of that participant's likelihood.
    int invalidResponses = 0;
    int itemsWithInvalidResponses = 0;
    // Items with an empty category between their lowest and highest code.
    int itemsWithGaps = 0;
    // Participants whose EAP could not be computed; their scores are NaN
    // (missing) in every output.
    int missingScores = 0;
    // Distinct response patterns scored.
    int patterns = 0;
    // Nodes per factor asked for (GradedNodeCount) and used (GradedGridNodes),
    // for a grid of `factors` dimensions.
    int nodesRequested = 0;
    int nodesUsed = 0;
    int factors = 0;
};

// N x m graded EAP scores of the data X (N x p integer codes).
//   L p x m loadings, Phi m x m, tau p x K thresholds (row j: item j's
//   ascending thresholds), Psi unique variances (p x p diagonal or p x 1),
//   Theta p x p residual correlations (null or the identity: none).
//   minima: p x 1, the code each item's thresholds start from (category 0);
//   null takes each item's own lowest observed code.
//   scoreType 0/1: EAPs; 2: T-scores (10 z + 50 over the scored participants),
//   posterior SDs scaled by 10 / SD(EAP) to the T metric.
//   Caller-made N x m outputs: psd, reliabilities, lower and upper 90 %
//   bounds (equal to the score when the posterior SD is below 1e-5).
//   imputationIndex selects the progress text (0 the sample); nodeOption is
//   the nodes-per-factor option, bounded by GradedGridNodes (no grid: every
//   score missing).
// Identical response patterns are scored once. The percentage moves once
// per participant, the bar once per block of grid points.
Matriz* ComputeGradedEapScores(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* tau,
                               const Matriz* Psi, const Matriz* Theta, int scoreType, Matriz** psd,
                               Matriz** reliabilities, Matriz** lower, Matriz** upper, int imputationIndex,
                               int nodeOption, const Matriz* minima = nullptr,
                               GradedEapDiagnostics* diagnostics = nullptr);

// One warning line per kind of trouble; nothing when there was none.
void WriteGradedEapWarnings(const GradedEapDiagnostics& diagnostics, ReportStream* report);
