#include "indices/bifactor.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <ctime>
#include <limits>

#include "extraction/extraction.h"
#include "indices/replicate_intervals.h"
#include "matrix/matriz.h"
#include "platform/progress.h"
#include "rotation/promax.h"
#include "rotation/rotation_dispatcher.h"
#include "rotation/rotation_support.h"
#include "rotation/target_rotation.h"

namespace {

// The group-factor extraction of the simplicity search: ULS with a tight
// stopping rule; the sample size only feeds the statistic, which is unused.
constexpr double kGroupExtractionTolerance = 1e-8;
constexpr int kGroupExtractionSampleSize = 1000;
// The one-group-factor rotation and its search settings.
constexpr int kOneGroupIterations = 1000;
constexpr int kOneGroupStarts = 100;
constexpr double kOneGroupTolerance = 1e-15;
// The orthogonal rotation to the free-cell target of every pass.
constexpr int kFreeTargetIterations = 1000;
constexpr int kFreeTargetStarts = 2;
constexpr double kFreeTargetTolerance = 1e-10;
// The oblique group rotation towards a target runs with these multiples of
// the user's iterations and starts and this fraction of the tolerance.
constexpr int kTargetEffortFactor = 100;
constexpr double kTargetToleranceFactor = 1e-5;

// Smallest column sum of squares of the first k columns of B: a search pass
// whose weakest group factor keeps most variance is preferred.
double SmallestColumnSumOfSquares(const Matriz* b, int k)
{
    MatrixScope scope;
    const Matriz* sums = b->ColumnSumsOfSquares();
    double smallest = std::numeric_limits<double>::infinity();
    for (int j = 0; j < k; ++j) smallest = std::min(smallest, sums->m_elements[0][j]);
    return smallest;
}

// The orthogonal rotation of A to a target whose 9 cells are free: only the
// zeros of the group columns are asked for. (A Procrustes fit that took the
// 9 cells as values would pull every free loading towards one size and miss
// even an exact bifactor structure.)
Matriz* RotateTowardsFreeTarget(const Matriz* a, const Matriz* target, NumericalStatus* status)
{
    Matriz* t = Matriz::Identity(a->m_cols);
    Matriz* unused = Matriz::Identity(a->m_cols);
    double loss = 0.0;
    NumericalStatus rotation = kStatusOk;
    RotateToTargetRandomStarts(a, target, &t, &unused, 0, kFreeTargetIterations, kFreeTargetStarts,
                               kFreeTargetTolerance, &loss, &rotation);
    *status |= rotation;
    return t;
}

// Tbig: the m x m identity with the g x g block in its top-left corner.
Matriz* EmbedGroupBlock(const Matriz* block, int m)
{
    Matriz* big = Matriz::Identity(m);
    for (int i = 0; i < block->m_rows; ++i)
        for (int j = 0; j < block->m_cols; ++j) big->m_elements[i][j] = block->m_elements[i][j];
    return big;
}

void ShowPassProgress(int pass, int passes, std::time_t start, int* sinceEstimate)
{
    ProgressPercent(ProgressStage::BifactorRotation, 100 * pass / passes);
    if (++*sinceEstimate > 10 && pass > 0) {
        *sinceEstimate = 0;
        const double elapsed = std::difftime(std::time(nullptr), start);
        ProgressDetail(RemainingTimeText((passes - pass) * elapsed / pass));
    }
}

// One group factor: the group column is free on the items of the lighter
// side of the second unrotated factor and fixed at zero on the heavier side;
// the general column is free everywhere.
Matriz* OneGroupTarget(const Matriz* a, bool* fixedEverywhere)
{
    const int p = a->m_rows;
    Matriz* g = Matriz::Zeros(p, 2);
    double positive = 0.0, negative = 0.0;
    for (int i = 0; i < p; ++i) {
        const double x = a->m_elements[i][1];
        g->m_elements[i][1] = kFreeTargetCell;
        g->m_elements[i][0] = x > 0.0 ? kFreeTargetCell : 0.0;
        (x > 0.0 ? positive : negative) += x * x;
    }
    if (positive > negative)
        for (int i = 0; i < p; ++i) g->m_elements[i][0] = g->m_elements[i][0] == 0.0 ? kFreeTargetCell : 0.0;
    // With every loading on one side no cell of the group column is free.
    *fixedEverywhere = positive == 0.0 || negative == 0.0;
    return g;
}

}  // namespace

LoadingRotator SettingsRotator(const CRotationSettings* settingsTable)
{
    return [settingsTable](const Matriz* a, const Matriz* w, int code, int robust, Matriz** pattern, Matriz** phi,
                           Matriz** t, Matriz** target, NumericalStatus* status) {
        MatrixScope scope;
        const int m = a->m_cols;
        Matriz* rotation = Matriz::Identity(m);
        Matriz* methodTarget = Matriz::Zeros(a->m_rows, m);
        NumericalStatus outcome = kStatusOk;
        if (code >= 1 && code < kSimplicityRotationCodes && code != kRotationSimplimax)
            outcome = RunRotationMethod(a, w, settingsTable[code], code, robust, &rotation, &methodTarget);
        outcome |= FinishRotation(a, rotation, methodTarget, pattern, phi, t, target);
        if (status != nullptr) *status = outcome;
        return 0;
    };
}

int ComputeExploratoryBifactor(const Matriz* r, const Matriz* a, const Matriz* w, Matriz** pattern, Matriz** phi,
                               Matriz** t, Matriz** target, int code, int robust, int cleverStart,
                               const LoadingRotator& rotate, BifactorNotes* notes)
{
    const int p = a->m_rows, m = a->m_cols, g = m - 1;
    assert(m >= 2 && r->m_rows == p);
    BifactorNotes local;
    BifactorNotes& out = notes != nullptr ? *notes : local;
    out = BifactorNotes{};
    MatrixScope scope;

    if (m == 2) {
        Matriz* groupTarget = OneGroupTarget(a, &out.groupFactorFixedAtZero);
        Matriz* rotation = Matriz::Identity(2);
        Matriz* unused = Matriz::Identity(2);
        double loss = 0.0;
        RotateToTargetRandomStarts(a, groupTarget, &rotation, &unused, 0, kOneGroupIterations, kOneGroupStarts,
                                   kOneGroupTolerance, &loss, &out.rotationStatus);
        a->MultiplyBy(rotation)->CopyTo(pattern);
        Matriz::Identity(2)->CopyTo(phi);
        rotation->CopyTo(t);
        groupTarget->CopyTo(target);
        out.passes = 1;
        return 0;
    }

    // The g-factor extraction of R is the same in every pass: done once.
    Matriz* groupLoadings = Matriz::Zeros(p, g);
    double unusedChi = 0.0;
    (void)ExtractUls(r, g, kGroupExtractionTolerance, kGroupExtractionSampleSize, &groupLoadings, &unusedChi);

    const int passes = code == 0 ? 1 : kBifactorSimplicityPasses;
    const std::time_t start = std::time(nullptr);
    int sinceEstimate = 0;
    double kept = -std::numeric_limits<double>::infinity();
    for (int pass = 0; pass < passes; ++pass) {
        MatrixScope passScope;
        ShowPassProgress(pass, passes, start, &sinceEstimate);

        // Salient cells of the Promin solution of the group factors.
        Matriz* prominPattern = Matriz::Zeros(p, g);
        Matriz* scratchPhi = Matriz::Zeros(g, g);
        Matriz* scratchT = Matriz::Zeros(g, g);
        Matriz* scratchTarget = Matriz::Zeros(p, g);
        NumericalStatus status = kStatusOk;
        const int cancelled = rotate(groupLoadings, w, kRotationPromin, robust, &prominPattern, &scratchPhi,
                                     &scratchT, &scratchTarget, &status);
        out.rotationStatus |= status;
        if (cancelled != 0) return 1;
        const Matriz* salient = BuildSalientTarget(prominPattern);
        Matriz* full = Matriz::Zeros(p, m);
        for (int i = 0; i < p; ++i) {
            for (int j = 0; j < g; ++j)
                full->m_elements[i][j] = salient->m_elements[i][j] != 0.0 ? kFreeTargetCell : 0.0;
            full->m_elements[i][g] = kFreeTargetCell;
        }
        const Matriz* procrustes = RotateTowardsFreeTarget(a, full, &out.rotationStatus);
        const Matriz* first = a->MultiplyBy(procrustes);

        Matriz* block = Matriz::Identity(g);
        if (code >= 1) {
            Matriz* startPattern = LeadingColumns(first, g);
            Matriz* cleverT = Matriz::Identity(g);
            if (cleverStart != 0 && code != kRotationSimplimax) {
                Matriz* rotated = Matriz::Zeros(p, g);
                status = kStatusOk;
                const int stopped =
                    rotate(startPattern, w, cleverStart, robust, &rotated, &scratchPhi, &cleverT, &scratchTarget, &status);
                out.rotationStatus |= status;
                if (stopped != 0) return 1;
                startPattern = rotated;
            }
            Matriz* mainT = Matriz::Identity(g);
            Matriz* rotated = Matriz::Zeros(p, g);
            status = kStatusOk;
            const int stopped = rotate(startPattern, w, code, robust, &rotated, &scratchPhi, &mainT, &scratchTarget, &status);
            out.rotationStatus |= status;
            if (stopped != 0) return 1;
            block = cleverT->MultiplyBy(mainT);
        }
        const Matriz* total = procrustes->MultiplyBy(EmbedGroupBlock(block, m));
        const Matriz* final = a->MultiplyBy(total);
        // A pass is scored on the group block it delivers.
        const double criterion = SmallestColumnSumOfSquares(final, g);
        if (pass == 0 || criterion > kept) {
            kept = criterion;
            out.keptPass = pass;
            final->CopyTo(pattern);
            full->CopyTo(target);
            total->CopyTo(t);
            FactorCorrelationsOf(total)->CopyTo(phi);
        }
        out.passes = pass + 1;
    }
    ProgressDetail(" ");
    return 0;
}

void ComputeExploratoryBifactorToTarget(const Matriz* a, const Matriz* u, Matriz** t, Matriz** phi,
                                        Matriz** target, int oblique, int maxIterations, int starts,
                                        double tolerance, double* loss, BifactorNotes* notes)
{
    const int p = a->m_rows, m = a->m_cols, g = m - 1;
    assert(m >= 2 && u->m_rows == p && u->m_cols >= g);
    BifactorNotes local;
    BifactorNotes& out = notes != nullptr ? *notes : local;
    out = BifactorNotes{};
    MatrixScope scope;

    // The reported target: the group columns of U and a free general column.
    Matriz* reported = Matriz::Zeros(p, m);
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < g; ++j) {
            const double x = u->m_elements[i][j];
            reported->m_elements[i][j] = x;
        }
        reported->m_elements[i][g] = kFreeTargetCell;
    }

    if (m == 2) {
        Matriz* rotation = Matriz::Identity(2);
        Matriz* unused = Matriz::Identity(2);
        RotateToTargetRandomStarts(a, reported, &rotation, &unused, 0, maxIterations, starts, tolerance, loss,
                                   &out.rotationStatus);
        rotation->CopyTo(t);
        Matriz::Identity(2)->CopyTo(phi);
        reported->CopyTo(target);
        out.passes = 1;
        return;
    }

    const Matriz* procrustes = RotateTowardsFreeTarget(a, reported, &out.rotationStatus);
    const Matriz* first = a->MultiplyBy(procrustes);
    reported->CopyTo(target);
    if (!oblique) {
        // The Procrustes fit is deterministic: every pass would repeat it.
        procrustes->CopyTo(t);
        Matriz::Identity(m)->CopyTo(phi);
        *loss = 0.0;
        out.passes = 1;
        return;
    }

    const Matriz* groupTarget = LeadingColumns(u, g);
    const Matriz* groups = LeadingColumns(first, g);
    double kept = -std::numeric_limits<double>::infinity();
    for (int pass = 0; pass < kBifactorTargetPasses; ++pass) {
        MatrixScope passScope;
        ProgressPercent(ProgressStage::BifactorRotation, 100 * pass / kBifactorTargetPasses);
        Matriz* block = Matriz::Identity(g);
        Matriz* blockPhi = Matriz::Identity(g);
        double passLoss = 0.0;
        NumericalStatus status = kStatusOk;
        RotateToTargetRandomStarts(groups, groupTarget, &block, &blockPhi, 1, kTargetEffortFactor * maxIterations,
                                   kTargetEffortFactor * starts, tolerance * kTargetToleranceFactor, &passLoss,
                                   &status);
        out.rotationStatus |= status;
        const Matriz* total = procrustes->MultiplyBy(EmbedGroupBlock(block, m));
        const double criterion = SmallestColumnSumOfSquares(a->MultiplyBy(total), m);
        if (pass == 0 || criterion > kept) {
            kept = criterion;
            out.keptPass = pass;
            total->CopyTo(t);
            FactorCorrelationsOf(total)->CopyTo(phi);
            *loss = passLoss;
        }
        out.passes = pass + 1;
    }
    ProgressDetail(" ");
}

void WriteBifactorNotes(const BifactorNotes& notes, ReportStream* report)
{
    if (notes.rotationStatus & kStatusFailed)
        std::fprintf(*report, "WARNING: A rotation of the bifactor search found no transformation.\n\n");
    else if (notes.rotationStatus & kStatusIterationLimit)
        std::fprintf(*report,
                     "WARNING: A rotation of the bifactor search stopped at its maximum number of iterations.\n\n");
    if (notes.groupFactorFixedAtZero)
        std::fprintf(*report,
                     "WARNING: All loadings on the second unrotated factor have the same sign: the group factor\n"
                     "         is fixed at zero for every item and only the general factor is estimated.\n\n");
}
