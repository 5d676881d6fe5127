// Closeness to unidimensionality: how close item data come to a single
// factor, per item and overall. The two-factor assessment works on the
// unrotated two-factor solution of the analysed matrix (I-UniCo, UniCo,
// I-ECV, ECV, I-REAL, MIREAL); the bifactor form on the exploratory bifactor
// pattern, general factor last (I-UniCo, UniCo, I-ECV, ECV).
#pragma once

#include <vector>

#include "indices/replicate_intervals.h"
#include "report/report_stream.h"

class Matriz;

// Smallest sample size the two-factor assessment works with.
constexpr int kUnidimensionalityMinimumN = 100;

// What a computation did beside its result; written as note lines.
struct UnidimensionalityNotes {
    bool smoothed = false;           // R was not positive definite and was smoothed
    bool ulsFallback = false;        // the minimum-rank solution failed; ULS was used
    std::vector<int> zeroCommunality;  // 0-based items without common variance
};

// The two-factor assessment of R with n' = max(N, 100) (the caller passes
// n'). Outputs: UniCo, I-UniCo (caller's p x 1), ECV, I-ECV with I-REAL
// (caller's p x 2: I-ECV in column 0, I-REAL in column 1), MIREAL. An item
// with zero communality has no direction: its I-UniCo and I-ECV are 0 and it
// is listed in the notes.
void AssessUnidimensionality(const Matriz* r, int n, double* uniCo, Matriz** itemUniCo, double* ecv,
                             Matriz** itemEcvReal, double* mireal, UnidimensionalityNotes* notes = nullptr);

// The bifactor form from the pattern P (p x m, general factor last) and the
// communalities h (p x 1). Outputs UniCo, I-UniCo (p x 1), ECV, I-ECV
// (p x 1); the zero-communality rule as above.
void AssessBifactorUnidimensionality(const Matriz* pattern, const Matriz* h, double* uniCo, Matriz** itemUniCo,
                                     double* ecv, Matriz** itemEcv, UnidimensionalityNotes* notes = nullptr);

struct UnidimensionalityLayout {
    IndexSectionLayout rows;
    double salientThreshold = 0.3;
};

// The two-factor section. N: the sample size (N' = max(N, 100) is used);
// the interval forms read every bootstrap sample's dispersion.
void WriteUnidimensionality(IntervalForm form, const Matriz* r, int n, const BootstrapSolutions& bootstrap,
                            const UnidimensionalityLayout& layout, ReportStream* report);
// The bifactor section: P, Phi, the reproduced matrix M of the extraction
// (its diagonal gives the communalities for minimum-rank analysis, code 4;
// P Phi P' otherwise); the interval forms read every bootstrap sample's
// rotated loadings, factor correlations and, for code 4, reproduced matrix.
void WriteBifactorUnidimensionality(IntervalForm form, const Matriz* pattern, const Matriz* phi,
                                    const Matriz* reproduced, const BootstrapSolutions& bootstrap,
                                    const UnidimensionalityLayout& layout, ReportStream* report);
