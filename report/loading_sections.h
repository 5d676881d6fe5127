// The sections of the factor solution: the unrotated (or estimated) loading
// matrix with communalities, explained variance and reliabilities, the
// rotated loadings with their copy that hides small loadings, the estimated
// loadings of a restricted solution, the structure matrix, the inter-factor
// correlations, the Schmid-Leiman second-order solution and the item
// response theory (IRT) parameters of the loadings.
//
// L is p x m (one row per analysed variable, one column per factor); in a
// bifactor solution the general factor is its last column. Phi is m x m.
// R is the dispersion matrix analysed; X the matrix minimum-rank factor
// analysis (code 4) leaves beside L, whose diagonal holds the communalities.
// Reliabilities come computed by the drivers (component, factor-score or EAP
// reliabilities); the writers derive only what the matrices give directly:
// variances, proportions, communalities and determinacy indices.
#pragma once

#include "report/report_layout.h"
#include "report/report_stream.h"

class Matriz;

// The options the loading sections read.
struct LoadingSectionOptions {
    // ExtractionMethod code: 1 components; 2, 3, 4, 5 and 9 factors.
    int extractionMethod = 2;
    // Rotation code of the run (0 = none; up to 15 orthogonal).
    int rotationMethod = 0;
    // Matrix type the user requested: 1 (covariances) shows the loadings of
    // each variable multiplied by its standard deviation.
    int requestedMatrixType = 2;
    // 1 exploratory, 2 confirmatory.
    int module = 1;
    // Rotated loadings below this in absolute value are hidden in a second
    // table; 0 writes no second table.
    float salientThreshold = 0.0f;
    // A pure bifactor solution: the general factor is the last column.
    bool bifactor = false;
};

// The per-factor value of the EAP reliabilities: an m x 1 column as it is,
// or, for one column per factor and one row per participant, each column's
// harmonic mean of its values above 0.1. A new m x 1 column.
Matriz* EapReliabilityPerFactor(const Matriz* eapReliabilities, int numFactors);

// Unrotated solution before a rotation: loadings and communalities.
// sd: 1 x p standard deviations (may be null when the loadings are not
// rescaled).
void WriteUnrotatedLoadings(const Matriz* r, const Matriz* x, const Matriz* l, const Matriz* sd,
                            const LoadingSectionOptions& options, const VariableNaming& naming, ReportStream* report);

// Unrotated (or one-factor) solution with the explained variance and the
// m x 1 reliabilities (component reliabilities for code 1; otherwise the
// factor-score reliabilities of LL', or for code 4 of LL' with the diagonal
// of X), the variance block when m = 1 or unrotated. Module 1 heads the
// table "UNROTATED", any other "ESTIMATED".
void WriteUnrotatedLoadingsWithReliability(const Matriz* r, const Matriz* x, const Matriz* l,
                                           const Matriz* reliabilities, const Matriz* sd,
                                           const LoadingSectionOptions& options, const VariableNaming& naming,
                                           ReportStream* report);

// Unrotated factor solution of raw data with the reliabilities of its EAP
// scores (EapReliabilityPerFactor rule).
void WriteUnrotatedLoadingsWithEap(const Matriz* r, const Matriz* x, const Matriz* l, const Matriz* eapReliabilities,
                                   const Matriz* sd, const LoadingSectionOptions& options,
                                   const VariableNaming& naming, ReportStream* report);

// Rotated principal components with their m x 1 reliabilities: the
// component reliabilities for an orthogonal rotation (code up to 15), the
// factor-score reliabilities of L Phi L' for an oblique one.
void WriteRotatedLoadingsWithReliability(const Matriz* r, const Matriz* x, const Matriz* l, const Matriz* phi,
                                         const Matriz* reliabilities, const LoadingSectionOptions& options,
                                         const VariableNaming& naming, ReportStream* report);

// Rotated factor solution with the EAP (ORION) reliabilities.
void WriteRotatedLoadingsWithOrion(const Matriz* r, const Matriz* x, const Matriz* l, const Matriz* phi,
                                   const Matriz* eapReliabilities, const Matriz* sd,
                                   const LoadingSectionOptions& options, const VariableNaming& naming,
                                   ReportStream* report);

// Loadings of a restricted solution (confirmatory or Procrustes-estimated),
// in full and with the zero loadings omitted.
void WriteEstimatedLoadings(const Matriz* l, const Matriz* phi, const Matriz* eapReliabilities, const Matriz* sd,
                            const LoadingSectionOptions& options, const VariableNaming& naming,
                            ReportStream* report);

// Structure matrix S = L Phi.
void WriteStructureMatrix(const Matriz* s, const Matriz* sd, const LoadingSectionOptions& options,
                          const VariableNaming& naming, ReportStream* report);

// Lower triangle of the inter-factor correlations.
void WriteInterFactorCorrelations(const Matriz* phi, int extractionMethod, bool bifactor, ReportStream* report);

// Second-order loadings G (m x k) and the Schmid-Leiman first-order (p x m)
// and second-order (p x k) parts.
void WriteSchmidLeimanSolution(const Matriz* secondOrder, const Matriz* firstOrderPart,
                               const Matriz* secondOrderPart, const VariableNaming& naming, ReportStream* report);

// IRT parameters of a one-factor solution: discriminations a (p x 1) and
// difficulties b (p x c; c = 1 for two-category items).
void WriteIrtParameters(const Matriz* a, const Matriz* b, const VariableNaming& naming, ReportStream* report);

// Multidimensional IRT parameters: discriminations A (p x m), MDIFF (p x 1),
// intercepts D (p x c), MDISC (p x 1).
void WriteMultidimensionalIrtParameters(const Matriz* a, const Matriz* mdiff, const Matriz* d, const Matriz* mdisc,
                                        bool bifactor, const VariableNaming& naming, ReportStream* report);
