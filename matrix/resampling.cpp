#include "matrix/resampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

int DrawRowIndex(int n) { return DrawRowIndex(random_detail::g_state, n); }

int DrawRowIndex(RandomStream& state, int n) { return RowIndexDraws(n).Next(state); }

Matriz* Matriz::BootstrapRowsWithIndex(Matriz** indexOut) const
{
    Matriz* r = ForOverwrite(m_rows, m_cols);
    for (int i = 0; i < m_rows; ++i) {
        const int source = DrawRowIndex(m_rows);
        std::copy(m_elements[source], m_elements[source] + m_cols, r->m_elements[i]);
        if (indexOut) (*indexOut)->m_elements[i][0] = source;
        TakeMatrixProgressStep();
    }
    return r;
}

Matriz* Matriz::BootstrapRows() const { return BootstrapRowsWithIndex(nullptr); }

namespace {

struct PercentileSetup {
    std::vector<double> sorted;
    double z = 0;   // lower-tail normal quantile of (1 - level) / 2
    double z0 = 0;  // bias correction
};

PercentileSetup PrepareReplicates(double estimate, Matriz* replicates, int level)
{
    PercentileSetup s;
    const int b = replicates->m_rows;
    s.z = InverseNormal((1.0 - level / 100.0) / 2.0);
    int below = 0, above = 0, atOrBelow = 0;
    s.sorted.resize(b);
    for (int i = 0; i < b; ++i) {
        double& v = replicates->m_elements[i][0];
        if (!std::isfinite(v)) v = estimate;
        if (v <= estimate) ++atOrBelow;
        if (v < estimate) ++below;
        if (v > estimate) ++above;
        s.sorted[i] = v;
    }
    const double p0 = (below > 0 && above > 0) ? static_cast<double>(atOrBelow) / b
                                               : static_cast<double>(atOrBelow) / (b + 1);
    s.z0 = InverseNormalAs241(p0);
    std::sort(s.sorted.begin(), s.sorted.end());
    return s;
}

void ReadBounds(const PercentileSetup& s, double estimate, double pLower, double pUpper, double* lower,
                double* upper)
{
    const int b = static_cast<int>(s.sorted.size());
    auto at = [&](double position) {
        const int k = std::clamp(static_cast<int>(position), 0, b - 1);
        const double v = s.sorted[k];
        return std::isfinite(v) ? v : estimate;
    };
    // Positions are clamped before conversion so that a non-finite
    // probability never reaches an integer conversion.
    auto clampPosition = [b](double x) { return std::isfinite(x) ? std::clamp(x, -1.0, static_cast<double>(b)) : -1.0; };
    *lower = at(clampPosition(std::floor(b * pLower) - 1));
    *upper = at(clampPosition(std::ceil(b * pUpper) - 1));
}

}  // namespace

void BootstrapIntervalBc(double estimate, Matriz* replicates, int level, double* lower, double* upper)
{
    const PercentileSetup s = PrepareReplicates(estimate, replicates, level);
    ReadBounds(s, estimate, NormalCdf(2 * s.z0 + s.z), NormalCdf(2 * s.z0 - s.z), lower, upper);
    // Move an interval that leaves out the estimate so that it holds it
    // again, keeping the width; an end equal to the estimate already holds it.
    if (*lower <= estimate && estimate <= *upper) return;
    const double margin = (*upper - *lower) / 10.0;
    if (*lower > estimate) {
        const double shift = *lower - estimate + margin;
        *lower -= shift;
        *upper -= shift;
    } else {
        const double shift = estimate - *upper + margin;
        *lower += shift;
        *upper += shift;
    }
}

void BootstrapIntervalBca(double estimate, Matriz* replicates, Matriz* jackknife, int level, double* lower,
                          double* upper)
{
    const PercentileSetup s = PrepareReplicates(estimate, replicates, level);
    const int j = jackknife->m_rows;
    double sum2 = 0, sum3 = 0;
    for (int i = 0; i < j; ++i) {
        const double t = jackknife->m_elements[i][0];
        const double d = std::isfinite(t) ? (t - estimate) / (j + 1) : 0.0;
        sum2 += d * d;
        sum3 += d * d * d;
    }
    // No spread among the extended-sample values: no acceleration.
    const double a = sum2 > 0 ? sum3 / (6.0 * std::pow(sum2, 1.5)) : 0.0;
    // z0 + w / (1 - a w); when 1 - a w <= 0 the adjusted point has run off
    // to the end of the distribution on w's side.
    auto adjusted = [&](double w) {
        const double den = 1.0 - a * w;
        if (den <= 0) return w < 0 ? 0.0 : 1.0;
        return NormalCdf(s.z0 + w / den);
    };
    ReadBounds(s, estimate, adjusted(s.z0 + s.z), adjusted(s.z0 - s.z), lower, upper);
}
