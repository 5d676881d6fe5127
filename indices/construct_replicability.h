// Construct replicability: the generalized H index of every factor, how well
// the factor is determined by its items (0 to 1). Linear model: H; graded
// items (polychoric analysis): H-Latent, from the latent response variables,
// and H-Observed, from the observed item scores.
#pragma once

#include "indices/replicate_intervals.h"
#include "report/report_stream.h"

class Matriz;

// Correlation between the score of a graded item and a factor: a times the
// sum of the standard normal densities at the item's c thresholds (c x 1)
// over the item's standard deviation s, clipped to [-.99, .99].
double OrdinalItemFactorCorrelationClipped(double a, const Matriz* thresholds, double s);

// H_k = (Phi L' R^-1 L Phi)_kk into the caller's m x 1 *h.
void ComputeGeneralizedH(const Matriz* l, const Matriz* phi, const Matriz* r, Matriz** h);

// Graded model. Q: p x p Pearson correlations of the item scores; T: p x c
// thresholds (row j those of item j); s: p x 1 item standard deviations.
// H-Latent_k = (Phi L' R*^-1 L Phi)_kk with R* = L Phi L' on a unit
// diagonal; H-Observed_k = (E' Q^-1 E)_kk with E the item score/factor
// correlations of the structure L Phi.
void ComputeGeneralizedHOrdinal(const Matriz* l, const Matriz* phi, const Matriz* q, const Matriz* thresholds,
                                const Matriz* s, Matriz** hLatent, Matriz** hObserved);

// The section of the linear model. R is the analysed matrix; with
// generalFactor the last factor is labelled GF. The interval forms read per
// bootstrap sample its dispersion and, for one factor, its unrotated
// loadings with Phi = 1, else its rotated loadings and factor correlations.
void WriteConstructReplicabilityLinear(IntervalForm form, const Matriz* l, const Matriz* phi, const Matriz* r,
                                       const BootstrapSolutions& bootstrap, int generalFactor, int confidenceLevel,
                                       ReportStream* report);

// The section of the graded model from the item scores X (n x p) and the
// thresholds; the bootstrap samples supply their own scores and thresholds.
void WriteConstructReplicabilityGraded(IntervalForm form, const Matriz* x, const Matriz* l, const Matriz* phi,
                                       const Matriz* thresholds, const BootstrapSolutions& bootstrap,
                                       int generalFactor, int confidenceLevel, ReportStream* report);

// The six writers by their names: linear (GH) and graded (H), each without
// intervals, with percentile and with bias-corrected intervals.
void WriteConstructReplicabilityGH(const Matriz* l, const Matriz* phi, const Matriz* r, int generalFactor,
                                   ReportStream* report);
void WriteConstructReplicabilityGHPercentile(const Matriz* l, const Matriz* phi, const Matriz* r,
                                             const BootstrapSolutions& bootstrap, int generalFactor,
                                             int confidenceLevel, ReportStream* report);
void WriteConstructReplicabilityGHBc(const Matriz* l, const Matriz* phi, const Matriz* r,
                                     const BootstrapSolutions& bootstrap, int generalFactor, int confidenceLevel,
                                     ReportStream* report);
void WriteConstructReplicabilityH(const Matriz* x, const Matriz* l, const Matriz* phi, const Matriz* thresholds,
                                  int generalFactor, ReportStream* report);
void WriteConstructReplicabilityHPercentile(const Matriz* x, const Matriz* l, const Matriz* phi,
                                            const Matriz* thresholds, const BootstrapSolutions& bootstrap,
                                            int generalFactor, int confidenceLevel, ReportStream* report);
void WriteConstructReplicabilityHBc(const Matriz* x, const Matriz* l, const Matriz* phi, const Matriz* thresholds,
                                    const BootstrapSolutions& bootstrap, int generalFactor, int confidenceLevel,
                                    ReportStream* report);
