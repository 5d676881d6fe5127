// Confirmatory models of independent clusters for tests, benchmarks and the
// DURAMIX simulation: each variable loads freely on the factor of its
// cluster and is fixed at 0 on the others, every factor correlation is
// free, and no residual correlation is; extra free cells may be added.
#pragma once

#include <utility>
#include <vector>

#include "data/cfa_model.h"
#include "matrix/matriz.h"

namespace kalder_testing {

// cluster[i] is the factor of variable i (0 .. m - 1); every (variable,
// factor) of `alsoFree` is a free loading too. The degrees of freedom count
// the free loadings and the m(m - 1)/2 factor correlations.
inline void SetClusterModel(CCfaModel** model, const std::vector<int>& cluster, int m,
                            const std::vector<std::pair<int, int>>& alsoFree = {})
{
    const int p = static_cast<int>(cluster.size());
    FreeCfaModel(model);
    AllocCfaModel(model, p);
    CCfaModel* c = *model;
    int free = 0;
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < c->m_loadingPattern->m_cols; ++k) {
            bool isFree = k == cluster[i];
            for (const auto& [v, f] : alsoFree) isFree = isFree || (v == i && f == k);
            c->m_loadingPattern->m_elements[i][k] = isFree ? kFreeParameter : 0.0;
            free += isFree ? 1 : 0;
        }
    for (int k = 0; k < c->m_factorList->m_rows; ++k) c->m_factorList->m_elements[k][1] = k < m ? 1.0 : 0.0;
    for (int r = 0; r < c->m_factorPairs->m_rows; ++r) {
        const bool inModel = c->m_factorPairs->m_elements[r][1] < m;
        c->m_factorPairs->m_elements[r][2] = inModel ? 1.0 : 0.0;
        c->m_factorPairs->m_elements[r][3] = kFreeParameter;
    }
    c->m_modelFactors = m;
    c->m_freeParameters = free + m * (m - 1) / 2;
    c->m_degreesOfFreedom = c->m_observedMoments - c->m_freeParameters;
}

// Three factors of three variables each: 0-2, 3-5 and 6-8.
inline std::vector<int> ThreeClustersOfThree() { return {0, 0, 0, 1, 1, 1, 2, 2, 2}; }

}  // namespace kalder_testing
