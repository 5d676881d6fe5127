#include "matrix/kmo.h"

namespace {

// Added to the denominator so that an identity matrix gives 0, not 0/0.
constexpr double kKmoDenominatorGuard = 0.000001;

}  // namespace

double ComputeKmo(const Matriz& R)
{
    if (R.m_cols == 0) return 0.0;
    MatrixScope scope;
    const Matriz* Q = R.PartialCorrelations();
    double sumR = 0.0, sumQ = 0.0;
    for (int i = 0; i < R.m_cols; ++i)
        for (int j = 0; j < R.m_cols; ++j) {
            if (i == j) continue;
            sumR += R.m_elements[i][j] * R.m_elements[i][j];
            sumQ += Q->m_elements[i][j] * Q->m_elements[i][j];
        }
    return sumR / (sumR + sumQ + kKmoDenominatorGuard);
}
