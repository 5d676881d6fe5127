// Simplimax: the oblique rotation that makes a chosen number of loadings as
// close to 0 as possible and leaves the others free. It alternates between
// choosing the loadings to be made small (the smallest ones of the current
// pattern: the mask) and an oblique rotation that makes those small, from
// several starts, the first of which is another rotation's solution (the
// clever start).
//
// Mask W (p x m): 1 salient (free), 0 to be made small. Loss of a pattern L
// under W: f = sum_ij ((1 - w_ij) l_ij)^2. Results passed as Matriz** are
// made by the caller and filled over their own rows and columns.
#pragma once

#include "matrix/matriz.h"
#include "matrix/status.h"

// The mask of L for k: the pm - k + 1 cells with the largest squared loadings
// get 1, the others 0; among equal squares the earlier cell in row order
// (row by row, columns left to right) is salient. A count outside 0..pm is
// clamped to it.
void BuildSimplimaxMask(const Matriz* l, int k, Matriz** w);
double ComputeSimplimaxLoss(const Matriz* l, const Matriz* w);

// Oblique rotation of A that minimises the loss under the fixed mask W,
// starting from the caller's T and Phi (m x m), which receive the result.
// P and S (p x m) receive the pattern A T and the structure P Phi; every
// column of P is turned to a non-negative sum. *status: kStatusOk, or
// kStatusIterationLimit when the sweeps stopped at their cap of 51.
void SimplimaxFromStart(const Matriz* a, const Matriz* w, Matriz** p, Matriz** t, Matriz** phi, Matriz** s,
                        double tolerance, NumericalStatus* status = nullptr);

// Starting transformation of the first run for a clever-start code (a
// rotation code; 0, 29 and codes outside 1..28 give the identity). The
// family's fixed member is used whatever the code's settings: kappa = 0 for
// the orthomax codes 10 to 12, gamma = 0 for the oblimin codes, k = 4 for
// Promax, the weighted form for every third member. maxIterations caps every
// rotation run here (Promin's iterations among them).
Matriz* ComputeSimplimaxCleverStart(const Matriz* a, int cleverStart, int maxIterations, double tolerance, int starts);

// Simplimax for k (the pm - k + 1 largest loadings are free): starts + 1 runs,
// run 0 from the clever start, the others from random orientations; the run
// with the least loss wins, the earlier one on ties. Writes T (the
// least-squares transformation of A to the best pattern), Phi, the best mask
// and *loss. *status: kStatusOk; kStatusIterationLimit when the best run's
// masks were still changing after 49 updates; kStatusFailed, with T and Phi
// the identity, when A'A is singular (a factor without loadings).
void RotateSimplimax(const Matriz* a, int k, Matriz** t, Matriz** phi, Matriz** w, int maxIterations,
                     double tolerance, double* loss, int starts, int cleverStart, NumericalStatus* status = nullptr);
// The same with run 0 started from a transformation computed beforehand
// (ComputeSimplimaxCleverStart), so that a series of counts rotates once.
void RotateSimplimaxFrom(const Matriz* a, const Matriz* cleverStartT, int k, Matriz** t, Matriz** phi, Matriz** w,
                         double tolerance, double* loss, int starts, NumericalStatus* status = nullptr);
