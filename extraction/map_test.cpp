#include "extraction/map_test.h"

#include "extraction/extraction.h"
#include "matrix/matriz.h"

Matriz* ComputeMapTest(const Matriz* r)
{
    const int p = r->m_rows;
    if (p < 2) return Matriz::Filled(1, 1, 0.0);
    Matriz* result = Matriz::Filled(p - 1, 1, 0.0);
    const double pairs = p * (p - 1) / 2.0;
    for (int k = 1; k < p; ++k) {
        MatrixScope step;
        Matriz* weights = Matriz::Filled(p, k, 0.0);
        Matriz* loadings = Matriz::Filled(p, k, 0.0);
        double explained = 0.0;
        ExtractPrincipalComponents(r, k, &weights, &loadings, &explained);
        // Rk = R - LL' is the partial covariance matrix; D Rk D with
        // D = diag(1 / sqrt(diag Rk)) turns it into partial correlations.
        const Matriz* partial = r->Subtract(loadings->MultiplyBy(loadings->Transpose()));
        const Matriz* d = partial->Diag()->SqrtElements()->DivideScalarByElements(1.0)->Diag();
        const Matriz* correlations = d->MultiplyBy(partial)->MultiplyBy(d);
        double sum = 0.0;
        for (int i = 0; i < p; ++i)
            for (int j = i + 1; j < p; ++j) sum += correlations->m_elements[i][j] * correlations->m_elements[i][j];
        result->m_elements[k - 1][0] = sum / pairs;
    }
    return result;
}
