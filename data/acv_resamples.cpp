/*
 * Adapts bootstrap records to the dispersion-matrix overloads of extraction/acv.h. Both functions
 * gather the m_dispersion pointers of the first B records and pass the case count of record 0 as
 * N, so B must be at least 1.
 */
#include "data/acv_resamples.h"

#include <vector>

#include "data/resampling_sets.h"
#include "extraction/acv.h"
#include "matrix/matriz.h"

std::unique_ptr<AcvEstimate> PrepareAcvBootstrap(const CResample* bootstrapSamples, int B)
{
    std::vector<const Matriz*> dispersions(B);
    for (int b = 0; b < B; ++b) dispersions[b] = bootstrapSamples[b].m_dispersion;
    return PrepareAcvBootstrap(dispersions.data(), B, ResampleRowCount(bootstrapSamples[0]));
}

Matriz* EstimateAcvBootstrap(CResample* bootstrapSamples, Matriz** pairIndexOut, int B)
{
    std::vector<const Matriz*> dispersions(B);
    for (int b = 0; b < B; ++b) dispersions[b] = bootstrapSamples[b].m_dispersion;
    // Every bootstrap sample has as many cases as the data it was drawn from.
    const int n = ResampleRowCount(bootstrapSamples[0]);
    return EstimateAcvBootstrap(dispersions.data(), B, n, pairIndexOut);
}
