// The BIC dimensionality test: the factor model with 0, 1, 2, ... factors,
// each scored by a chi-square-type misfit plus ln N per free parameter; the
// advised number is the one with the smallest criterion. The test stops once
// the criterion has risen twice.
#pragma once

#include <vector>

#include "report/report_stream.h"

class Matriz;

// Normal theory. R: the analysed p x p matrix; N: the sample size;
// extraction 2 (ULS) or 3 (ML; any other code is fitted as ULS); matrixType 1
// (covariances) fits ULS without the bound on the communalities. An ML fit
// that fails is replaced by ULS from that number of factors on, and the
// section says so. Writes the BIC section.
void WriteBicDimensionalityTest(const Matriz* R, double N, int extraction, int matrixType, ReportStream* report);

// Robust: the statistic of each fit (ULS, ML or, for extraction 5, DWLS) is
// replaced by its robust chi-square from the ACV matrix and its pair index,
// corrected by robustKind. A robust value at or below 0 (a scaled-and-shifted
// statistic of a model that fits well) counts as 0 and the test goes on.
void WriteRobustBicDimensionalityTest(const Matriz* R, double N, int extraction, int matrixType, const Matriz* acv,
                                      const Matriz* pairIndex, int robustKind, ReportStream* report);

// Parameters of m factors: p(p + 1)/2 for the null model, (m + 1) p otherwise
// (loadings and unique variances, no deduction for rotation).
double BicParameterCount(int p, int m);

// Appends BIC_m to the criteria so far and tells whether the test goes on: a
// value above the previous one is a rise (a value that is not a number never
// rises, nor does the one after it), and the second rise ends the test.
bool RecordCriterion(std::vector<double>& bic, double value, int* rises);

// The section from the criteria of m = 0 .. last; switchedAt > 0 is the
// number of factors at which ML failed and ULS took over; capped lists the
// numbers of factors whose fit stopped at its iteration cap (a warning
// line). A fit that failed enters as NaN.
void WriteBicSection(const std::vector<double>& bic, int switchedAt, ReportStream* report,
                     const std::vector<int>& capped = {});
