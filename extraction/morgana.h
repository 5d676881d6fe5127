// MORGANA factor analysis: m common factors with the residual correlations
// of a few variable pairs (doublets) freed. Step one scores every pair by its
// scaled residual correlation after refitting the model without the pair;
// step two refits the factors with the chosen pairs' residual correlations
// taken out of the matrix.
//
// Pairs here run through the upper triangle row by row, (0,1), (0,2), ...,
// (0,p-1), (1,2), ... (unlike the pair index of the ACV). A doublet list is
// a K x 3 matrix of rows (i, j, |t_ij|), i < j, 0-based.
#pragma once

#include "matrix/status.h"

class Matriz;

// The number of doublets the model can free: the truncated Ledermann bound
// trunc(((2p + 1) - sqrt(8p + 1)) / 2) minus m, and 0 when m is at or above
// the bound (no doublets rather than a negative count).
int MorganaDoubletCap(int p, int m);

// The K = MorganaDoubletCap(p, m) pairs with the largest scaled residuals,
// largest first; among equal magnitudes the later pair in pair order comes
// first. matrixType 1 (covariances) refits with unconstrained ULS, any other
// type with ULS bounded at communality 1. A pair whose refit gives no value
// (FitWithoutPair false) never ranks, so the list can be shorter than K; nor
// does a candidate whose refit does not determine its fitted correlation
// (checked from the top down for the candidates looked at only): the refit
// of a pair can converge without being identified, as when correlated
// factors keep one or two indicators each, and its residual is then an
// arbitrary finite number. An exact structure whose refits are all of that
// kind frees no doublet.
//
// Scaled residual of pair (i, j): ULS loadings L_O of the other p - 2
// variables (tolerance 1e-8); l_i, l_j regressed on L_O from their
// correlations with them; res_ij = R_ij - l_i' l_j. Each refit also gives
// e_k = 1/sqrt(1 - h_k) for every variable (1000 for a Heywood communality
// h_k >= 1); d_k is the smallest e_k over all refits and
// t_ij = d_i d_j res_ij.
Matriz* SelectMorganaDoublets(const Matriz* R, int m, int matrixType);

// The pairs of the given list, in its order and as many as it has rows, with
// their scaled residuals in R.
Matriz* EstimateGivenDoublets(const Matriz* R, int m, const Matriz* doublets, int matrixType);

// Iterated principal axes with the doublets' residual correlations taken
// out: B is the identity with B_ij = B_ji = sign(partial r_ij) |v| for each
// doublet (i, j, v); from principal-component loadings, repeatedly
// psi = diag(R - LL'), D = diag(sqrt(psi)) (0 for psi <= 0) and L = the m
// principal components of R - D B D, until trace(L'L) changes by at most
// tol, for at most 100 iterations. Returns a new p x p matrix: the identity
// with the standardised residual (R_ij - l_i'l_j) / (D_i D_j) of each
// doublet at (i, j) and (j, i) (0, and status Heywood, when D_i or D_j is
// 0). Fills the caller's p x m loadings. *statusOut, when given:
// IterationLimit when the change did not fall to tol; Failed, with NaN
// loadings and NaN off the fitted diagonal, when R or a doublet value is not
// finite (InvalidInput) or the components cannot be computed.
Matriz* FitMorganaModel(const Matriz* R, int m, double tol, Matriz** loadingsOut, const Matriz* doublets,
                        NumericalStatus* statusOut = nullptr);

// SelectMorganaDoublets, then FitMorganaModel with its list; the fitted
// matrix is copied into the caller's p x p matrix and the list returned.
Matriz* ExtractMorgana(const Matriz* R, int m, int matrixType, double tol, Matriz** loadingsOut,
                       Matriz** fittedOut, NumericalStatus* statusOut = nullptr);

// EstimateGivenDoublets with the given list (a sample's, reused for a
// resample), then the same fit with the new list, which is returned.
Matriz* ExtractMorganaGivenDoublets(const Matriz* R, int m, int matrixType, double tol, const Matriz* doublets,
                                    Matriz** loadingsOut, Matriz** fittedOut, NumericalStatus* statusOut = nullptr);
