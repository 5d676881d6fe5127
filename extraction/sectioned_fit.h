// Sectioned fits of variable pairs: the m-factor model fitted to the p - 2
// variables other than a pair (i, j), and the pair's loadings estimated from
// that fit by least squares, so that neither variable's own correlations
// enter the fit that judges them. Doublet indices (the scaled residual of
// MORGANA's first step and of the doublet detection, the communality change)
// are built on it.
//
// Pairs run through the upper triangle row by row: (0,1), (0,2), ...,
// (0,p-1), (1,2), ..., (p-2,p-1), k = 0 .. p(p-1)/2 - 1.
#pragma once

#include <vector>

class Matriz;

// Scaling factor of a variable whose communality reaches 1 in a refit (its
// unique standard deviation is not positive). The smallest factor over all
// refits ignores it unless every refit is a Heywood case for the variable.
constexpr double kSectionedHeywoodScaling = 1000.0;

// Convergence tolerance of the refits without each pair.
constexpr double kPairRefitTolerance = 1e-8;

struct SectionedPair {
    int i;
    int j;
};

// The pairs of p variables in the order above.
std::vector<SectionedPair> SectionedPairs(int p);

// Refit without the pair: m factors (ULS; unconstrained for matrixType 1,
// covariances) on R restricted to the others at tolerance tol, started from
// the others' rows of start (p x m, e.g. the full fit) or from principal
// components when start is null. Writes the pair's regressed loadings
// l_t = (L_O'L_O)^-1 L_O' r_t into li and lj (m each) and, when othersOut
// is given, the others' loadings into a new (p - 2) x m matrix of the
// caller's scope. False, with li and lj NaN, when the refit fails or its
// loadings are not determined (ULS NumericalIssue), or L_O'L_O is not
// positive definite (a factor no other variable loads, as when a pair
// holds two of a factor's three indicators at an exact fit).
bool FitWithoutPair(const Matriz* R, int m, int matrixType, double tol, const Matriz* start, int i, int j,
                    std::vector<double>& li, std::vector<double>& lj, Matriz** othersOut = nullptr);

// Every pair's sectioned residual and the variables' scaling factors.
struct SectionedResiduals {
    // rho_ij = R_ij - l_i'l_j, in pair order; NaN for a pair whose refit
    // failed (FitWithoutPair false), which then counts for no scaling.
    std::vector<double> residual;
    // d_t: the smallest 1/sqrt(1 - h_t) over all refits, h_t the communality
    // of t in a refit's assembled loadings (refitted rows for the others,
    // regressed rows for the pair); kSectionedHeywoodScaling when h_t >= 1
    // in every refit.
    std::vector<double> scaling;
};

// The refit of every pair at tolerance 1e-8. onPair, when given, is called
// with k before pair k (progress).
SectionedResiduals ComputeSectionedResiduals(const Matriz* R, int m, int matrixType, const Matriz* start,
                                             void (*onPair)(int k, int h) = nullptr);
