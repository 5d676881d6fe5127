// Three descriptions of a rotated solution: factor simplicity (Bentler's S
// and the loading simplicity LS, with their percentiles among random
// rotations and, over the bootstrap samples, intervals), Pratt's importance
// measures of each factor for each item, and the row weights of the robust
// rotations.
#pragma once

#include <vector>

#include "indices/replicate_intervals.h"
#include "report/report_stream.h"

class Matriz;

// Pratt's measures of the pattern P (p x m) with factor correlations Phi and
// communalities h (p x 1). Products P(i,k) S(i,k) with S = P Phi, negative
// ones set to 0; standardised C = product / h_i capped at 1, each row scaled
// to sum 1; unstandardised E = C h_i; Eta = sqrt(E). An item with zero
// communality or with no positive product has no share to divide: its row
// is 0 in every table and its 0-based index is listed in *guardedItems.
struct PrattMeasures {
    Matriz* unstandardized = nullptr;  // p x m, E
    Matriz* standardized = nullptr;    // p x m, C
    Matriz* eta = nullptr;             // p x m
    std::vector<int> guardedItems;
};
PrattMeasures ComputePrattMeasures(const Matriz* pattern, const Matriz* phi, const Matriz* h);

// The simplicity section of P with Phi; with generalFactor the last column
// is left out, and nothing is written for a single group factor. The
// interval forms read every bootstrap sample's rotated loadings.
void WriteSimplicityIndices(IntervalForm form, const Matriz* pattern, const Matriz* phi,
                            const BootstrapSolutions& bootstrap, int generalFactor, int confidenceLevel,
                            ReportStream* report);

// The importance section. M: the reproduced matrix of the extraction, whose
// diagonal gives the communalities for minimum-rank analysis (code 4); P Phi
// P' otherwise. Nothing is written for a bifactor solution with a single
// group factor.
void WritePrattMeasures(const Matriz* pattern, const Matriz* phi, const Matriz* reproduced, int extractionMethod,
                        int generalFactor, const VariableNaming& naming, ReportStream* report);

// The table of the robust-rotation weights: h (mean asymptotic variance of
// each variable's correlations) and w, labelled by variable number.
void WriteRobustRotationWeights(const Matriz* h, const Matriz* w, const Matriz* selectedVariables,
                                ReportStream* report);
