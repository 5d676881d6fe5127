// The bootstrap estimate of the asymptotic covariance of the correlations,
// read from a data set's bootstrap records.
#pragma once

#include <memory>

class AcvEstimate;
class Matriz;
struct CResample;

// The same estimate kept in the form its variances and its whole matrix are
// built from (extraction/acv.h).
std::unique_ptr<AcvEstimate> PrepareAcvBootstrap(const CResample* bootstrapSamples, int B);

// From the dispersion matrices (m_dispersion) of the first B records, each
// computed from a sample of N cases; the pair index is filled. A new q x q
// matrix, N times the covariance of the sampled correlations.
Matriz* EstimateAcvBootstrap(CResample* bootstrapSamples, Matriz** pairIndexOut, int B);
