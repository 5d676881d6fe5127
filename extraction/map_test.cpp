#include "extraction/map_test.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "extraction/extraction.h"
#include "matrix/matriz.h"

namespace {

// A residual variance at or below this fraction of the variable's variance
// is rounding of an exact reproduction (eigenvectors are accurate to about
// p * 1e-16): the variable has no partial correlations.
constexpr double kExactlyReproduced = 1e-12;

}  // namespace

Matriz* ComputeMapTest(const Matriz* r, NumericalStatus* status)
{
    assert(status != nullptr);
    *status = kStatusOk;
    const int p = r->m_rows;
    if (p < 2) return Matriz::Filled(1, 1, 0.0);
    Matriz* result = Matriz::Filled(p - 1, 1, 0.0);
    const double pairs = p * (p - 1) / 2.0;
    for (int k = 1; k < p; ++k) {
        MatrixScope step;
        Matriz* weights = Matriz::Filled(p, k, 0.0);
        Matriz* loadings = Matriz::Filled(p, k, 0.0);
        double explained = 0.0;
        if (!Succeeded(ExtractPrincipalComponents(r, k, &weights, &loadings, &explained))) {
            *status = kStatusFailed;
            for (int d = 0; d < p - 1; ++d) result->m_elements[d][0] = std::numeric_limits<double>::quiet_NaN();
            return result;
        }
        // Rk = R - LL' is the partial covariance matrix; D Rk D with
        // D = diag(1 / sqrt(diag Rk)) turns it into partial correlations.
        const Matriz* partial = r->Subtract(loadings->MultiplyBy(loadings->Transpose()));
        const Matriz* d = partial->Diag()->SqrtElements()->DivideScalarByElements(1.0)->Diag();
        const Matriz* correlations = d->MultiplyBy(partial)->MultiplyBy(d);
        double sum = 0.0;
        for (int i = 0; i < p; ++i)
            for (int j = i + 1; j < p; ++j) sum += correlations->m_elements[i][j] * correlations->m_elements[i][j];
        result->m_elements[k - 1][0] = sum / pairs;
        bool reproduced = false;
        for (int i = 0; i < p; ++i)
            reproduced = reproduced || !(partial->m_elements[i][i] > kExactlyReproduced * r->m_elements[i][i]);
        if (reproduced || !std::isfinite(sum)) {
            result->m_elements[k - 1][0] = std::numeric_limits<double>::quiet_NaN();
            *status |= kStatusNumericalIssue;
        }
    }
    return result;
}
