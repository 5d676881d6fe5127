// Every index section on the bifactor solution of one simulated data set,
// with bootstrap samples re-estimated and aligned as the analysis does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "indices/bifactor.h"
#include "indices/construct_replicability.h"
#include "indices/simplicity_importance.h"
#include "indices/target_agreement.h"
#include "indices/unidimensionality.h"
#include "matrix/random.h"
#include "rotation/resample_alignment.h"
#include "rotation/rotation_dispatcher.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::LoadMatrixFixture;

namespace {

using BifactorSections = ArenaTest;

// Cases per simulated data set; 600 rows keep the sample correlations close to the population
// matrix, so the 0.9 congruence bound at the end holds.
constexpr int kCases = 600;
constexpr int kReplicates = 20;
// Rotation code passed both to the bifactor fit and to the alignment of its bootstrap solutions;
// the target-rotated solution is aligned with code 0 instead.
constexpr int kQuartimin = 16;

// Extracts m factors from r by ULS with tolerance 1e-8; the returned status and the chi value are
// discarded.
Matriz* UlsLoadings(const Matriz* r, int m)
{
    Matriz* a = Matriz::Zeros(r->m_rows, m);
    double chi = 0.0;
    (void)ExtractUls(r, m, 1e-8, 0, &a, &chi);
    return a;
}

TEST_F(BifactorSections, EverySectionOfOneDataSet)
{
    auto fixture = LoadMatrixFixture("indices/fixtures/bifactor_reference.txt");
    const Matriz* population = fixture.at("full_rank_r");
    const int p = population->m_rows, m = 4;
    // A fixed seed makes the data and every bootstrap row draw reproducible, so the text checks
    // below are deterministic.
    SeedRandom(27);
    // Independent normal draws times the upper Cholesky factor give rows whose expected
    // correlation matrix is the population matrix.
    const Matriz* data = Matriz::RandomNormal(kCases, p)->MultiplyBy(population->CholeskyUpper());
    const Matriz* r = data->CorrelationMatrix();
    // One default settings entry per rotation method, so the rotator covers any rotation code.
    std::vector<CRotationSettings> settings(kRotationMethodCount);
    const LoadingRotator rotator = SettingsRotator(settings.data());
    // Unit weights, one per item.
    const Matriz* w = Matriz::Filled(p, 1, 1.0);

    Matriz* pattern = Matriz::Zeros(p, m);
    Matriz* phi = Matriz::Zeros(m, m);
    Matriz* t = Matriz::Zeros(m, m);
    Matriz* target = Matriz::Zeros(p, m);
    // ASSERT rather than EXPECT: every later section reads pattern and phi, which are only
    // meaningful when the fit returns 0.
    ASSERT_EQ(ComputeExploratoryBifactor(r, UlsLoadings(r, m), w, &pattern, &phi, &t, &target, kQuartimin, 0, 0,
                                         rotator),
              0);

    // The rotation towards the user's target, for the agreement sections.
    const Matriz* populationPattern = fixture.at("full_rank_pattern");
    // The target has m - 1 columns, one per group factor; cells nonzero in the population pattern
    // become 9 and the others 0.
    Matriz* userTarget = Matriz::Zeros(p, m - 1);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m - 1; ++j) userTarget->m_elements[i][j] = populationPattern->m_elements[i][j] != 0 ? 9 : 0;
    const Matriz* a = UlsLoadings(r, m);
    Matriz* targetT = Matriz::Zeros(m, m);
    Matriz* targetPhi = Matriz::Zeros(m, m);
    Matriz* targetUsed = Matriz::Zeros(p, m);
    double loss = 0.0;
    ComputeExploratoryBifactorToTarget(a, userTarget, &targetT, &targetPhi, &targetUsed, 0, 100, 2, 1e-6, &loss);
    // The target-rotated pattern is the unrotated loadings a times the transformation found above.
    const Matriz* targetPattern = a->MultiplyBy(targetT);

    // Bootstrap samples re-estimated and aligned with a reference solution.
    std::vector<const Matriz*> samples;
    // Resamples are drawn once and shared, so both bootstrap sets come from the same rows.
    for (int b = 0; b < kReplicates; ++b) samples.push_back(data->BootstrapRows()->CorrelationMatrix());
    // Re-extracts each resample and aligns its loadings and factor correlations with the given
    // reference under the given rotation code.
    auto aligned = [&](const Matriz* reference, int code) {
        BootstrapSolutions set(kReplicates);
        for (int b = 0; b < kReplicates; ++b) {
            Matriz* loadings = Matriz::Zeros(p, m);
            Matriz* phiB = Matriz::Zeros(m, m);
            AlignSolutionWithReference(UlsLoadings(samples[b], m), reference, code, 0, nullptr, kAlignmentControl,
                                       &loadings, &phiB);
            set[b].dispersion = samples[b];
            set[b].rotatedLoadings = loadings;
            set[b].factorCorrelations = phiB;
        }
        return set;
    };
    const BootstrapSolutions bootstrap = aligned(pattern, kQuartimin);
    const BootstrapSolutions targetBootstrap = aligned(targetPattern, 0);

    Matriz* selected = Matriz::Zeros(p, 1);
    for (int i = 0; i < p; ++i) selected->m_elements[i][0] = i + 1;
    IndexSectionLayout layout;
    layout.naming.selectedVariables = selected;
    UnidimensionalityLayout uni;
    uni.rows = layout;
    const std::string text = CaptureReport([&](ReportStream* report) {
        // Every bootstrap section is written once per interval form, percentile then BC.
        for (IntervalForm form : {IntervalForm::kPercentile, IntervalForm::kBc}) {
            WriteConstructReplicabilityLinear(form, pattern, phi, r, bootstrap, 1, 90, report);
            WriteBifactorUnidimensionality(form, pattern, phi, nullptr, bootstrap, uni, report);
            WriteTargetCongruence(form, targetPattern, targetUsed, targetBootstrap, 1, layout, report);
            WriteTargetRmsd(form, targetPattern, targetUsed, targetBootstrap, 1, layout, report);
            WriteSimplicityIndices(form, pattern, phi, bootstrap, 1, 90, report);
        }
        // Pratt's measures take no bootstrap set, so they are written once, outside the loop.
        WritePrattMeasures(pattern, phi, nullptr, 2, 1, layout.naming, report);
    });
    for (const char* heading :
         {"CONSTRUCT REPLICABILITY: GENERALIZED H (G-H) INDEX", "EXPLORATORY BIFACTOR MODEL: CLOSENESS TO UNIDIMENSIONALITY",
          "CONGRUENCE BETWEEN ROTATED LOADING MATRIX AND TARGET MATRIX", "ROOT MEAN SQUARE DISCREPANCY (RMSD)",
          "INDICES OF FACTOR SIMPLICITY", "PRATT'S IMPORTANCE MEASURES (EXPLORATORY BIFACTOR MODEL)"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
    // Any undefined index printed as nan or inf in any section fails the test.
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);

    // The rotation towards the population's zero pattern finds the group
    // factors: each group column agrees with its target column (the free
    // cells read as 1 keep the coefficient of a perfect recovery below 1).
    const TargetAgreement agreement = ComputeTargetAgreement(targetPattern, targetUsed, m - 1);
    // Each group column's congruence with its target column must exceed 0.9.
    for (int k = 0; k < m - 1; ++k) EXPECT_GT(agreement.factorCongruence->m_elements[k][0], 0.9);
}

}  // namespace
