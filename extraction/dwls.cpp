#include "extraction/dwls.h"

#include <cassert>
#include <cmath>
#include <vector>

#include "extraction/acv.h"
#include "extraction/extraction.h"
#include "matrix/matriz.h"
#include "rotation/congruence.h"

namespace {

constexpr int kDwlsSweeps = 100;
// Largest root mean square difference from the ULS column for which the
// weighted column is kept.
constexpr double kDwlsLargestDeparture = 0.1;

}  // namespace

int ExtractDwls(const Matriz* R, const Matriz* acv, const Matriz* pairIndex, int m, double tol,
                Matriz** loadingsOut, ExtractionStatus* statusOut)
{
    const int p = R->m_rows;
    Matriz* loadings = *loadingsOut;
    assert(loadings->m_rows == p && loadings->m_cols == m);
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < m; ++k) loadings->m_elements[i][k] = 0.0;

    MatrixScope scope;
    // ACV variance of every pair, as found by scanning the index (the last
    // matching row counts); 0 for pairs the index does not hold.
    std::vector<double> w(static_cast<size_t>(p) * p, 0.0);
    for (int r = 0; r < pairIndex->m_rows; ++r) {
        const int i = static_cast<int>(pairIndex->m_elements[r][0]);
        const int j = static_cast<int>(pairIndex->m_elements[r][1]);
        w[static_cast<size_t>(i) * p + j] = w[static_cast<size_t>(j) * p + i] = AcvVariance(acv, r);
    }

    // The reference is the bounded ULS solution of the correlations: an
    // unbounded one with a Heywood row would let a weighted column with the
    // same impossible communality pass the closeness test.
    Matriz* uls = Matriz::Filled(p, m, 0.0);
    ExtractionStatus status = ExtractUls(R, m, tol, 0, &uls, nullptr);
    if (statusOut) *statusOut = status;
    if (!Succeeded(status)) {
        for (int i = 0; i < p; ++i)
            for (int k = 0; k < m; ++k) loadings->m_elements[i][k] = uls->m_elements[i][k];
        return m;
    }
    ExtractionStatus starts = kExtractionConverged;
    int replaced = 0;
    for (int k = 0; k < m; ++k) {
        MatrixScope factorScope;
        Matriz* residual = R->Subtract(loadings->MultiplyBy(loadings->Transpose()));
        Matriz* f = Matriz::Filled(p, 1, 0.0);
        starts |= ExtractUlsUnconstrained(residual, 1, tol, 0, &f, nullptr);
        std::vector<double> column(p);
        for (int i = 0; i < p; ++i) column[i] = f->m_elements[i][0];
        for (int sweep = 0; sweep < kDwlsSweeps; ++sweep) {
            for (int j = 0; j < p; ++j) {
                double numerator = 0.0;
                double denominator = 0.0;
                for (int i = 0; i < p; ++i) {
                    const double wij = w[static_cast<size_t>(j) * p + i];
                    if (i == j || wij == 0.0) continue;
                    numerator += column[i] * residual->m_elements[j][i] / wij;
                    denominator += column[i] * column[i] / wij;
                }
                column[j] = numerator / denominator;
            }
            TakeMatrixProgressStep();
        }
        Matriz* weighted = Matriz::Filled(p, 1, 0.0);
        Matriz* h = Matriz::Filled(p, 1, 0.0);
        for (int i = 0; i < p; ++i) {
            weighted->m_elements[i][0] = column[i];
            h->m_elements[i][0] = uls->m_elements[i][k];
        }
        const double sign = ComputeOverallCongruence(weighted, h) > 0 ? 1.0 : -1.0;
        double squares = 0.0;
        for (int i = 0; i < p; ++i) squares += std::pow(column[i] - sign * h->m_elements[i][0], 2);
        const double departure = std::sqrt(squares / p);
        Matriz* chosen = weighted;
        if (!(departure <= kDwlsLargestDeparture)) {
            chosen = h;
            ++replaced;
        }
        if (m == 1) chosen = ReflectLoadingColumn(chosen);
        for (int i = 0; i < p; ++i) loadings->m_elements[i][k] = chosen->m_elements[i][0];
    }
    // The one-factor starts only seed the sweeps; a start that failed leaves
    // the ULS column in its place, so only their cap is passed on.
    if (statusOut) *statusOut = status | (starts & kStatusIterationLimit);
    return replaced;
}
