/*
 * Measures, for each variable pair, how far their correlation departs from what an m-factor model
 * fitted without them predicts. SectionedPairs fixes the pair order, and ComputeSectionedResiduals
 * walks it. For each pair it calls FitWithoutPair, which refits ULS on the other p - 2 variables
 * and regresses the pair's loadings on that refit. Each residual goes into its pair's own slot,
 * while the scaling factors are a running minimum over every successful refit. li and lj are
 * reused across pairs and overwritten by each call.
 */
#include "extraction/sectioned_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "extraction/extraction.h"
#include "matrix/matriz.h"
#include "rotation/rotation_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::vector<SectionedPair> SectionedPairs(int p)
{
    std::vector<SectionedPair> pairs;
    // p = 4 gives the 6 pairs (0,1), (0,2), (0,3), (1,2), (1,3), (2,3); p <= 1 gives none.
    if (p > 1) pairs.reserve(static_cast<size_t>(p) * (p - 1) / 2);
    for (int i = 0; i < p - 1; ++i)
        for (int j = i + 1; j < p; ++j) pairs.push_back({i, j});
    return pairs;
}

bool FitWithoutPair(const Matriz* R, int m, int matrixType, double tol, const Matriz* start, int i, int j,
                    std::vector<double>& li, std::vector<double>& lj, Matriz** othersOut)
{
    const int p = R->m_rows;
    const int q = p - 2;
    // lo is created before this function's scope opens, so that scope does not take it.
    Matriz* lo = Matriz::Filled(q, m, 0.0);
    if (othersOut != nullptr) *othersOut = lo;
    li.assign(m, 0.0);
    lj.assign(m, 0.0);
    MatrixScope scope;
    Matriz* others = Matriz::Filled(q, 1, 0.0);
    // others holds the remaining indices in ascending order, e.g. p = 5, pair (1, 3): 0, 2, 4; row
    // o of lo and of warm belongs to variable others[o].
    for (int v = 0, o = 0; v < p; ++v)
        if (v != i && v != j) others->m_elements[o++][0] = v;
    const Matriz* ro = R->SelectRowsAndColumns(others, others);
    Matriz* warm = nullptr;
    if (start != nullptr) {
        warm = Matriz::Filled(q, m, 0.0);
        for (int o = 0; o < q; ++o)
            for (int f = 0; f < m; ++f)
                warm->m_elements[o][f] = start->m_elements[static_cast<int>(others->m_elements[o][0])][f];
    }
    // The refit's statistic is not wanted (sample size 0).
    const ExtractionStatus refit = ExtractUlsFromStart(ro, m, tol, 0, matrixType, warm, &lo, nullptr);
    auto fail = [&]() {
        li.assign(m, kNaN);
        lj.assign(m, kNaN);
        return false;
    };
    // A refit that failed, or whose loadings are not determined (a factor
    // that only one of the others loads), judges no pair.
    if (!Succeeded(refit) || (refit & kStatusNumericalIssue) != 0) return fail();

    // l_t = (L_O'L_O)^-1 L_O' r_t. Without the others' loadings spanning m
    // dimensions (a factor no other variable loads) the pair's loadings are
    // not determined.
    const Matriz* gram = lo->Transpose()->MultiplyBy(lo);
    if (gram->CholeskyUpper() == nullptr) return fail();
    const Matriz* projector = gram->Inverse()->MultiplyBy(lo->Transpose());
    if (!AllFinite(projector)) return fail();
    // Each loading of the pair is the projector applied to that variable's correlations with the
    // others, taken in the order of others.
    for (int t : {i, j}) {
        std::vector<double>& out = t == i ? li : lj;
        for (int f = 0; f < m; ++f) {
            double s = 0.0;
            for (int o = 0; o < q; ++o)
                s += projector->m_elements[f][o] * R->m_elements[t][static_cast<int>(others->m_elements[o][0])];
            out[f] = s;
        }
    }
    return true;
}

SectionedResiduals ComputeSectionedResiduals(const Matriz* R, int m, int matrixType, const Matriz* start,
                                             void (*onPair)(int k, int h))
{
    const int p = R->m_rows;
    const std::vector<SectionedPair> pairs = SectionedPairs(p);
    SectionedResiduals result;
    result.residual.assign(pairs.size(), 0.0);
    // Starting at infinity, a variable's factor is set by the first successful refit and
    // afterwards only lowered.
    result.scaling.assign(p, INFINITY);
    std::vector<double> li;
    std::vector<double> lj;
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (onPair != nullptr) onPair(static_cast<int>(k), static_cast<int>(pairs.size()));
        MatrixScope scope;
        const int i = pairs[k].i;
        const int j = pairs[k].j;
        Matriz* lo = nullptr;
        if (!FitWithoutPair(R, m, matrixType, kPairRefitTolerance, start, i, j, li, lj, &lo)) {
            result.residual[k] = kNaN;
            continue;
        }
        // h is the variable's communality in this refit; h = .75 gives 1 / sqrt(.25) = 2, and h >=
        // 1 gives the Heywood value.
        auto scale = [&](int v, const double* row) {
            double h = 0.0;
            for (int f = 0; f < m; ++f) h += row[f] * row[f];
            const double e = h < 1.0 ? 1.0 / std::sqrt(1.0 - h) : kSectionedHeywoodScaling;
            result.scaling[v] = std::min(result.scaling[v], e);
        };
        // o advances only for the others, following the row order of lo.
        for (int v = 0, o = 0; v < p; ++v) {
            if (v == i) scale(v, li.data());
            else if (v == j) scale(v, lj.data());
            else scale(v, lo->m_elements[o++]);
        }
        // Example: li = (.6, .3) and lj = (.5, .4) share .30 + .12 = .42, so R_ij = .50 leaves a
        // residual of .08.
        double shared = 0.0;
        for (int f = 0; f < m; ++f) shared += li[f] * lj[f];
        result.residual[k] = R->m_elements[i][j] - shared;
    }
    return result;
}
