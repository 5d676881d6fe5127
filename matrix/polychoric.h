// Building blocks of the polychoric and tetrachoric correlations that are not
// members of Matriz: the maximum-likelihood bisection on one contingency
// table, the tetrachoric series and the grid search. The drivers are members
// of Matriz (matriz.h).
#pragma once

class Matriz;

// What the polychoric drivers tell their caller besides the matrix, so that a
// report can say how many pairs were not estimated by the bivariate model.
struct PolychoricCounts {
    // Pairs whose table had a missing category and got their Pearson
    // correlation instead.
    int pearsonPairs = 0;
    // Pairs whose likelihood kept rising towards a correlation of +-1 (or whose
    // bisection reached its step cap); their estimate is the bound.
    int boundaryPairs = 0;
};

// The most categories (largest code - smallest code + 1) the polychoric
// drivers tabulate: each pair's table has that many rows and columns, and
// the thresholds as many columns less one.
constexpr int kMaxPolychoricCategories = 1000;

// Returned by PolychoricBisection when the table and its thresholds do not
// describe the same shape.
constexpr double kPolychoricShapeMismatch = -2.0;
// Returned by TetrachoricAs116 when the series cannot be used.
constexpr double kTetrachoricFailure = -10.0;
// The largest magnitude an iterative estimate may take: a correlation of
// exactly +-1 makes the bivariate normal density singular.
constexpr double kPolychoricRhoBound = 0.9999;

// Maximum-likelihood correlation of one table (rows: categories of y from the
// highest down; columns: categories of x from the lowest up) by bisection on
// the score. Returns kPolychoricShapeMismatch when the shape pair (columns,
// rows) does not match the table. *converged, when given, tells whether the
// score reached the tolerance; otherwise the estimate lies on
// +-kPolychoricRhoBound or the step cap was reached.
double PolychoricBisection(const Matriz* table, const Matriz* columnThresholds, const Matriz* rowThresholds,
                           const Matriz* shape, double tolerance, bool* converged = nullptr);

// Magnitude of the tetrachoric correlation of the 2 x 2 table with counts
// II (y low, x low), JJ (y high, x low), KK (y low, x high), LL (y high,
// x high), by the series of the bivariate normal distribution in Hermite
// polynomials solved with Newton steps. -1 or 1 for the two degenerate tables,
// kTetrachoricFailure on a negative count, zeros on both diagonals or when the
// Newton steps do not converge.
double TetrachoricAs116(int ii, int jj, int kk, int ll);

// The best of 40 correlations around r0 (clamped to [-1, 1]) by the
// multinomial log-likelihood of the table, optionally penalised by a normal
// prior centred on r0 (prior 0: none; 1: sd 0.33; 3: sd 3; any other: sd 1).
// kPolychoricShapeMismatch when the shape pair does not match the table.
double PolychoricGridSearch(const Matriz* table, const Matriz* columnThresholds, const Matriz* rowThresholds,
                            const Matriz* shape, int prior, double r0);
