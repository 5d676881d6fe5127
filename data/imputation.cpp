#include "data/imputation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <vector>

#include "data/group_dataset.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"
#include "rotation/congruence.h"

namespace {

// Most frequent observed value of each column (ties to the smallest); cells
// marked missing never count, so the missing-value code is never imputed.
std::vector<double> ObservedColumnModes(const Matriz* x, const Matriz* m)
{
    std::vector<double> modes(x->m_cols, 0.0);
    for (int j = 0; j < x->m_cols; ++j) {
        std::map<double, int> counts;
        for (int i = 0; i < x->m_rows; ++i)
            if (m->m_elements[i][j] == 0) ++counts[x->m_elements[i][j]];
        int best = 0;
        for (const auto& [value, count] : counts)
            if (count > best) {
                best = count;
                modes[j] = value;
            }
    }
    return modes;
}

bool RowIsComplete(const Matriz* m, int i)
{
    for (int j = 0; j < m->m_cols; ++j)
        if (m->m_elements[i][j] != 0) return false;
    return true;
}

}  // namespace

Matriz* ImputeCaseFromDonors(const Matriz* caseValues, const Matriz* caseMissing, const Matriz* others,
                             const Matriz* othersMissing)
{
    const int p = caseValues->m_cols;
    std::vector<int> donors;
    for (int d = 0; d < others->m_rows; ++d)
        if (RowIsComplete(othersMissing, d)) donors.push_back(d);
    if (donors.size() < static_cast<size_t>(kImputations)) return nullptr;

    // Every value that enters a difference is first taken in one unit common
    // to all the columns: the power of two that brings the largest of them
    // into [1, 2) (none for data in ordinary units, which keep every bit).
    // Differences of values of 1e-170 have squares that underflow to 0, and
    // of values of 2^540 squares that overflow: every distance 0 or inf, the
    // first five donors taken whatever their values. A common power of two
    // scales every distance by the same exact factor, so their order is
    // that of the data's own unit; a scale of each column's own would weigh
    // the columns anew.
    const double* own = caseValues->m_elements[0];
    const double* missing = caseMissing->m_elements[0];
    double largest = 0.0;
    for (int j = 0; j < p; ++j)
        if (missing[j] == 0) largest = std::max(largest, std::fabs(own[j]));
    for (const int d : donors)
        for (int j = 0; j < p; ++j)
            if (missing[j] == 0) largest = std::max(largest, std::fabs(others->m_elements[d][j]));
    const PowerOfTwoScale scale = PowerOfTwoScale::ForProducts(largest);

    std::vector<double> distance(donors.size());
    for (size_t k = 0; k < donors.size(); ++k) {
        double s = 0.0;
        const double* row = others->m_elements[donors[k]];
        for (int j = 0; j < p; ++j) {
            if (missing[j] != 0) continue;
            const double diff = scale(own[j]) - scale(row[j]);
            s += diff * diff;
        }
        distance[k] = std::sqrt(s);
    }
    std::vector<size_t> order(donors.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distance[a] < distance[b]; });

    Matriz* result = Matriz::Filled(kImputations, p, 0.0);
    for (int k = 0; k < kImputations; ++k) {
        const double* row = others->m_elements[donors[order[k]]];
        std::copy(row, row + p, result->m_elements[k]);
    }
    return result;
}

bool ImputeHotDeckMultiple(const Matriz* x, const Matriz* m, Matriz* completed[kImputations],
                           std::string* message)
{
    const int n = x->m_rows;
    const int p = x->m_cols;
    // Cases imputed from donors need five complete cases besides themselves.
    int completeCases = 0;
    bool needsDonors = false;
    for (int i = 0; i < n; ++i) {
        int missing = 0;
        for (int j = 0; j < p; ++j) missing += m->m_elements[i][j] != 0;
        if (missing == 0) ++completeCases;
        else if (missing <= p * 0.5) needsDonors = true;
    }
    if (needsDonors && completeCases < kImputations) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Multiple imputation needs at least %d participants without missing values;\n"
                      "the data have %d. The missing values could not be imputed.",
                      kImputations, completeCases);
        if (message) *message = text;
        for (int k = 0; k < kImputations; ++k) completed[k] = nullptr;
        return false;
    }

    for (int k = 0; k < kImputations; ++k) completed[k] = x->Copy();
    MatrixScope scope;
    const std::vector<double> modes = ObservedColumnModes(x, m);
    const std::time_t start = std::time(nullptr);
    int counter = 0;

    // Each case is a replicate with a stream of its own.
    RunReplicates(
        "hot-deck imputation", n,
        [&](int i) {
            int q = 0;
            for (int j = 0; j < p; ++j) q += m->m_elements[i][j] != 0;
            if (q > 0 && q <= p * 0.5) {
                MatrixScope caseScope;
                Matriz* caseValues = Matriz::Filled(1, p, 0.0);
                Matriz* caseMissing = Matriz::Filled(1, p, 0.0);
                Matriz* others = Matriz::Filled(std::max(n - 1, 0), p, 0.0);
                Matriz* othersMissing = Matriz::Filled(std::max(n - 1, 0), p, 0.0);
                std::copy(x->m_elements[i], x->m_elements[i] + p, caseValues->m_elements[0]);
                std::copy(m->m_elements[i], m->m_elements[i] + p, caseMissing->m_elements[0]);
                for (int r = 0, o = 0; r < n; ++r) {
                    if (r == i) continue;
                    std::copy(x->m_elements[r], x->m_elements[r] + p, others->m_elements[o]);
                    std::copy(m->m_elements[r], m->m_elements[r] + p, othersMissing->m_elements[o]);
                    ++o;
                }
                Matriz* donors = ImputeCaseFromDonors(caseValues, caseMissing, others, othersMissing)->PermuteRows();
                for (int j = 0; j < p; ++j) {
                    if (m->m_elements[i][j] == 0) continue;
                    for (int k = 0; k < kImputations; ++k) completed[k]->m_elements[i][j] = donors->m_elements[k][j];
                }
            } else if (q > 0) {
                for (int j = 0; j < p; ++j) {
                    if (m->m_elements[i][j] == 0) continue;
                    for (int k = 0; k < kImputations; ++k) completed[k]->m_elements[i][j] = modes[j];
                }
            }
        },
        [&](int i) {
            if (++counter <= 30) return;
            counter = 0;
            const double elapsed = static_cast<double>(static_cast<long long>(std::difftime(std::time(nullptr), start)));
            const double remaining = i > 0 ? (n - i) * elapsed / i : 0.0;
            ProgressDetail(RemainingTimeText(remaining));
        });
    return true;
}

void MatchFactorsByCongruence(const Matriz* a, const Matriz* b, const Matriz* phiB, Matriz* alignedLoadings,
                              Matriz* alignedPhi)
{
    const int m = b->m_cols;
    const int p = b->m_rows;
    MatrixScope scope;
    Matriz* s = ComputeCongruenceMatrix(a, b)->Abs();

    // Greedy pairing over the reference factors and factors not yet used.
    // Every pass pairs one unused row with one unused column, even when all
    // remaining congruences are 0, so no factor is paired twice or lost.
    std::vector<int> partner(m, -1);
    std::vector<bool> rowUsed(m, false), colUsed(m, false);
    for (int t = 0; t < m; ++t) {
        int bestRow = -1, bestCol = -1;
        double best = -1.0;
        for (int j = 0; j < m; ++j) {
            if (rowUsed[j]) continue;
            for (int k = 0; k < m; ++k) {
                if (colUsed[k]) continue;
                const double v = s->m_elements[j][k];
                if (v > best || bestRow < 0) {
                    best = v;
                    bestRow = j;
                    bestCol = k;
                }
            }
        }
        rowUsed[bestRow] = colUsed[bestCol] = true;
        partner[bestRow] = bestCol;
    }

    Matriz* reordered = Matriz::Filled(p, m, 0.0);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < p; ++i) reordered->m_elements[i][j] = b->m_elements[i][partner[j]];
    Matriz* c = ComputeCongruenceMatrix(a, reordered);
    std::vector<double> sign(m, 1.0);
    for (int j = 0; j < m; ++j)
        if (c->m_elements[j][j] < 0) sign[j] = -1.0;

    // D F' D, F the factor correlations with rows and columns reordered.
    Matriz* phi = Matriz::Filled(m, m, 0.0);
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k)
            phi->m_elements[j][k] = sign[j] * sign[k] * phiB->m_elements[partner[k]][partner[j]];
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j) alignedLoadings->m_elements[i][j] = reordered->m_elements[i][j] * sign[j];
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) alignedPhi->m_elements[j][k] = phi->m_elements[j][k];
}

bool ImputeHotDeckMultiple(CGroupDataset* dataset, std::string* message)
{
    Matriz* completed[kImputations];
    if (!ImputeHotDeckMultiple(dataset->m_analysedRawData, dataset->m_analysedMissingIndicator, completed, message))
        return false;
    for (int k = 0; k < kImputations; ++k) dataset->m_imputations[k].m_data = completed[k];
    return true;
}
