/*
 * Converts factor solutions of polychoric correlations into IRT parameters. The one-factor path
 * reflects the loadings by the sign of the first one and turns each loading and its thresholds
 * into a discrimination and clamped locations. The several-factor path divides loadings and
 * thresholds by each item's unique standard deviation. ComputeBootstrapIrtParameters allocates
 * each sample's result matrices and picks the path by the sample's factor count. Both converters
 * write into caller-made matrices and return kStatusHeywood when a unique variance is not
 * positive.
 */
#include "indices/irt.h"

#include <algorithm>
#include <cmath>

#include "indices/factor_scores.h"

namespace {

// Psi may be p x p or a single p x 1 column, and a single column is read as the diagonal.
double Diagonal(const Matriz* psi, int i) { return psi->m_cols == 1 ? psi->m_elements[i][0] : psi->m_elements[i][i]; }

}  // namespace

NumericalStatus LoadingsToIrt(const Matriz* loadings, const Matriz* thresholds, Matriz** discriminations,
                              Matriz** locations)
{
    NumericalStatus status = kStatusOk;
    const int p = loadings->m_rows;
    const int K = thresholds->m_cols;
    const double g = loadings->m_elements[0][0] < 0.0 ? -1.0 : 1.0;
    for (int i = 0; i < p; ++i) {
        const double l = g * loadings->m_elements[i][0];
        double u = 1.0 - l * l;
        // The negated test also takes a NaN u, so a NaN loading sets the Heywood status too. For
        // example, l = 0.8 gives u = 0.36 and a = 0.8 / 0.6 = 1.3333, and tau = 0.4 then gives b =
        // 0.5.
        if (!(u > 0.0)) {
            status |= kStatusHeywood;
            u = kUniqueVarianceFloor;
        }
        (*discriminations)->m_elements[i][0] = l / std::sqrt(u);
        for (int k = 0; k < K; ++k) {
            const double tau = thresholds->m_elements[i][k];
            // A zero loading puts every location at the bound of its sign.
            const double b = l != 0.0 ? tau / l : (tau > 0.0 ? kIrtLocationBound : tau < 0.0 ? -kIrtLocationBound : 0.0);
            (*locations)->m_elements[i][k] = std::clamp(b, -kIrtLocationBound, kIrtLocationBound);
        }
    }
    return status;
}

NumericalStatus LoadingsToIrtMultidimensional(const Matriz* loadings, const Matriz* thresholds, const Matriz* psi,
                                              Matriz** discriminations, Matriz** mdiff, Matriz** intercepts,
                                              Matriz** mdisc)
{
    NumericalStatus status = kStatusOk;
    const int p = loadings->m_rows;
    const int m = loadings->m_cols;
    const int K = thresholds->m_cols;
    for (int i = 0; i < p; ++i) {
        double u = Diagonal(psi, i);
        if (!(u > 0.0)) {
            status |= kStatusHeywood;
            u = kUniqueVarianceFloor;
        }
        const double sigma = std::sqrt(u);
        double sum = 0.0;
        for (int j = 0; j < m; ++j) {
            const double a = loadings->m_elements[i][j] / sigma;
            (*discriminations)->m_elements[i][j] = a;
            sum += a * a;
        }
        (*mdisc)->m_elements[i][0] = std::sqrt(sum);
        for (int k = 0; k < K; ++k)
            (*intercepts)->m_elements[i][k] = (K == 1 ? -1.0 : 1.0) * thresholds->m_elements[i][k] / sigma;
        // With loadings 0.3 and 0.4, sigma 0.5 and tau 0.5: a = 0.6 and 0.8, MDISC = 1, d = -1 and
        // MDIFF = 1. For graded items the MDIFF matrix keeps whatever the caller filled it with.
        if (K == 1) (*mdiff)->m_elements[i][0] = -(*intercepts)->m_elements[i][0] / (*mdisc)->m_elements[i][0];
    }
    return status;
}

std::vector<IrtParameters> ComputeBootstrapIrtParameters(const std::vector<IrtSampleSolution>& samples,
                                                         int rotationCode)
{
    std::vector<IrtParameters> result;
    result.reserve(samples.size());
    for (const IrtSampleSolution& s : samples) {
        IrtParameters r;
        const int p = s.loadings->m_rows;
        const int m = s.loadings->m_cols;
        const int K = s.thresholds->m_cols;
        if (m == 1) {
            r.discriminations = Matriz::Filled(p, 1, 0.0);
            r.locations = Matriz::Filled(p, K, 0.0);
            r.status = LoadingsToIrt(s.loadings, s.thresholds, &r.discriminations, &r.locations);
        } else {
            r.discriminations = Matriz::Filled(p, m, 0.0);
            // The p x 1 locations is passed as the mdiff argument, so for graded items it stays at
            // the zeros set here.
            r.locations = Matriz::Filled(p, 1, 0.0);
            r.intercepts = Matriz::Filled(p, K, 0.0);
            r.mdisc = Matriz::Filled(p, 1, 0.0);
            // The rotated loadings are used only when a rotation was asked for and the sample
            // holds them; otherwise the unrotated loadings are used.
            const Matriz* l = rotationCode != 0 && s.rotatedLoadings ? s.rotatedLoadings : s.loadings;
            r.status = LoadingsToIrtMultidimensional(l, s.thresholds, s.uniqueVariances, &r.discriminations,
                                                     &r.locations, &r.intercepts, &r.mdisc);
        }
        result.push_back(r);
    }
    return result;
}
