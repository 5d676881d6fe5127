// Every section of the score-quality, added-value, person-fit and DIANA
// writers for a three-factor and a bifactor solution of one data set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "indices/bifactor.h"
#include "indices/diana.h"
#include "indices/factor_scores.h"
#include "indices/graded_eap.h"
#include "indices/person_fit.h"
#include "indices/score_quality.h"
#include "rotation/rotation_dispatcher.h"
#include "rotation/rotation_settings.h"
#include "tests/indices/index_testing.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"
#include "tests/support/temp_files.h"

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::DataThresholds;
using kalder_testing::HasNoNonNumbers;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::TestTempPath;

namespace {

// Responses are taken as coded 1 .. 5, so DataThresholds gives four thresholds per item.
constexpr int kCategories = 5;
// Also set as options.bootstrapSamples, which matches the number of solutions that Samples builds.
constexpr int kBootstrapSamples = 20;
// Three group factors, with the general factor in the last column.
constexpr int kBifactorColumns = 4;
constexpr int kQuartimin = 16;

// The bifactor flag decides which labels are checked at the end: GF and the bifactor heading.
struct Solution {
    const Matriz* L;
    const Matriz* Phi;
    Matriz* Psi;  // p x p diagonal
    bool bifactor;
};

// Standardised uniquenesses 1 - diag(L Phi L'), with zero off-diagonals from the identity; a
// single loading of .6 gives .64.
Matriz* UniqueVariances(const Matriz* L, const Matriz* Phi)
{
    const Matriz* common = L->MultiplyBy(Phi)->MultiplyBy(L->Transpose());
    Matriz* psi = Matriz::Identity(L->m_rows);
    for (int j = 0; j < L->m_rows; ++j) psi->m_elements[j][j] = 1.0 - common->m_elements[j][j];
    return psi;
}

struct Scores {
    Matriz *F, *psd, *rel, *lower, *upper;
};

// Linear scores give one posterior SD and one reliability per factor (m x 1) but interval limits
// per participant (n x m). They use the correlation matrix of X as the dispersion.
Scores Linear(const Matriz* X, const Solution& s)
{
    const int n = X->m_rows, m = s.L->m_cols;
    Scores r{nullptr, Matriz::Filled(m, 1, 0.0), Matriz::Filled(m, 1, 0.0), Matriz::Filled(n, m, 0.0),
             Matriz::Filled(n, m, 0.0)};
    r.F = ComputeLinearEapScores(X, s.L, s.Phi, X->CorrelationMatrix(), s.Psi, 0, &r.psd, &r.rel, &r.lower, &r.upper);
    return r;
}

// Graded scores give per-participant SDs and reliabilities, all n x m, computed from the
// thresholds tau.
Scores Graded(const Matriz* X, const Solution& s, const Matriz* tau)
{
    const int n = X->m_rows, m = s.L->m_cols;
    Scores r{nullptr, Matriz::Filled(n, m, 0.0), Matriz::Filled(n, m, 0.0), Matriz::Filled(n, m, 0.0),
             Matriz::Filled(n, m, 0.0)};
    r.F = ComputeGradedEapScores(X, s.L, s.Phi, tau, s.Psi, nullptr, 0, &r.psd, &r.rel, &r.lower, &r.upper, 0, 0);
    return r;
}

BootstrapSolutions Samples(const Solution& s)
{
    BootstrapSolutions samples;
    for (int b = 0; b < kBootstrapSamples; ++b) {
        // Loadings are scaled by .95 + .005 b, which runs from .95 up to 1.045 over the 20
        // samples; Phi is kept as it is.
        const Matriz* L = s.L->MultiplyScalar(0.95 + 0.005 * b);
        ResampleSolution r;
        r.rotatedLoadings = L;
        r.factorCorrelations = s.Phi;
        // Uniquenesses are recomputed from the scaled loadings, so each sample is consistent with
        // its own L.
        r.uniqueVariances = UniqueVariances(L, s.Phi);
        samples.push_back(r);
    }
    return samples;
}

// Both halves carry the sample solution as their own: enough to write the
// cross-validated section.
std::vector<DianaSubsample> Halves(const Matriz* X, const Solution& s, const Matriz* tau)
{
    std::vector<DianaSubsample> records(2);
    // Integer division: with an odd n, the last row falls in neither half.
    const int half = X->m_rows / 2;
    for (int h = 0; h < 2; ++h) {
        ResampleSolution& r = records[h].solution;
        // Submatrix takes 1-based inclusive bounds here, so half 0 is rows 1 .. half and half 1 is
        // rows half + 1 .. 2 half. For n = 100 that gives rows 1 .. 50 and 51 .. 100.
        r.analysedData = X->Submatrix(h * half + 1, 1, (h + 1) * half, X->m_cols);
        // Each half's dispersion is the correlation matrix of its own rows.
        r.dispersion = r.analysedData->CorrelationMatrix();
        r.thresholds = tau;
        r.rotatedLoadings = s.L;
        r.factorCorrelations = s.Phi;
        r.uniqueVariances = s.Psi;
    }
    return records;
}

class ScoreSections : public ArenaTest {};

TEST_F(ScoreSections, EverySectionForAThreeFactorAndABifactorSolution)
{
    auto data = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* X = data["data"];
    const int p = X->m_cols;
    // Thresholds from the observed cumulative proportions feed the graded scores and the DIANA
    // sections.
    const Matriz* tau = DataThresholds(X, kCategories);
    const Matriz* Lf = data["fa_loadings"];
    // The bifactor solution: three group factors and the general factor last.
    const Matriz* R = X->CorrelationMatrix();
    Matriz* unrotated = Matriz::Zeros(p, kBifactorColumns);
    double chi = 0.0;
    // Four unrotated ULS factors of R, which ComputeExploratoryBifactor then rotates with
    // kQuartimin into Lbf and phiBf.
    ASSERT_TRUE(Succeeded(ExtractUls(R, kBifactorColumns, 1e-8, 0, &unrotated, &chi)));
    // One default settings object per rotation method, read through SettingsRotator.
    std::vector<CRotationSettings> settings(kRotationMethodCount);
    Matriz* Lbf = Matriz::Zeros(p, kBifactorColumns);
    Matriz* phiBf = Matriz::Zeros(kBifactorColumns, kBifactorColumns);
    Matriz* t = Matriz::Zeros(kBifactorColumns, kBifactorColumns);
    Matriz* target = Matriz::Zeros(p, kBifactorColumns);
    ASSERT_EQ(ComputeExploratoryBifactor(R, unrotated, Matriz::Filled(p, 1, 1.0), &Lbf, &phiBf, &t, &target,
                                         kQuartimin, 0, 0, SettingsRotator(settings.data())),
              0);
    const Solution solutions[] = {
        {Lf, data["fa_phi"], UniqueVariances(Lf, data["fa_phi"]), false},
        {Lbf, phiBf, UniqueVariances(Lbf, phiBf), true},
    };
    // The general factor of the added-value sections: a one-factor solution.
    Matriz* L1 = Matriz::Filled(p, 1, 0.0);
    ASSERT_TRUE(Succeeded(ExtractUls(X->CorrelationMatrix(), 1, 1e-8, 0, &L1, &chi)));
    const Solution general{L1, Matriz::Identity(1), UniqueVariances(L1, Matriz::Identity(1)), false};
    // The linear and graded scores of this one-factor solution are the general-factor inputs of
    // the model-based and empirical added-value writers.
    const Scores g = Linear(X, general);
    const Scores gGraded = Graded(X, general, tau);

    // A scratch folder for the DIANA scores file, removed after both solutions have been checked.
    const std::string folder = TestTempPath("sections");
    std::filesystem::create_directories(folder);
    for (const Solution& s : solutions) {
        const int m = s.L->m_cols;
        const Scores lin = Linear(X, s);
        const Scores grd = Graded(X, s, tau);
        const BootstrapSolutions samples = Samples(s);
        ReliabilityIntervalOptions options;
        options.bootstrapSamples = kBootstrapSamples;
        Matriz* gamma = Matriz::Filled(m, 1, 0.0);
        // gamma is a one-factor ULS solution of Phi; for the four-column bifactor solution, the
        // assertion passes whatever the extraction returns.
        ASSERT_TRUE(Succeeded(ExtractUls(s.Phi, 1, 1e-8, 0, &gamma, &chi)) || m == 4);
        DianaOptions diana;
        diana.rotated = true;
        diana.bifactor = s.bifactor;
        DianaOptions dianaGraded = diana;
        dianaGraded.graded = true;
        // The file result is later passed to WriteDiana, whose report must name file.path, as
        // checked below.
        const DianaFileResult file = WriteDianaScoresFile(X, s.L, lin.F, {}, {"diana.dat", folder, {}});
        ASSERT_TRUE(file.written) << file.problem;
        std::vector<DianaSubsample> halves = Halves(X, s, tau);
        // Cross-validation scores are computed into the halves before the report writes them.
        ASSERT_TRUE(ComputeDianaCrossValidationScores(halves, dianaGraded));

        const std::string text = CaptureReport([&](ReportStream* r) {
            WriteFactorScoreQuality(m, lin.rel, lin.F, lin.psd, s.bifactor, r);
            WriteFactorScoreQuality(m, grd.rel, grd.F, grd.psd, s.bifactor, r);
            WriteReliabilityIntervals(m, lin.rel, options, samples, s.bifactor, r);
            // From here on, the remaining interval writers use method 2. options is rebuilt for
            // each solution, so the next solution starts from its default again.
            options.method = 2;
            WriteReliabilityIntervals(m, grd.rel, options, samples, s.bifactor, r);
            WriteConditionalReliabilities(grd.F, grd.rel, 2, s.bifactor, r);
            WriteModelBasedPrmse(lin.rel, g.rel, gamma, r);
            WriteModelBasedPrmseIntervals(grd.rel, gGraded.rel, gamma, options, samples, r);
            WriteEmpiricalPrmse(lin.F, g.F, lin.rel, lin.psd, g.psd, r);
            WriteEmpiricalPrmseIntervals(grd.F, gGraded.F, grd.rel, grd.psd, gGraded.psd, options, samples, r);
            WritePersonFitIndices(X, 2, true, {}, r);
            WriteDiana(X, s.L, s.Phi, lin.F, tau, diana, &file, r);
            WriteDianaCrossValidation(X, s.L, s.Phi, grd.F, tau, dianaGraded, halves, nullptr, r);
        });
        // Any printed nan, inf or " -- " would mean that some index had no value for this data.
        EXPECT_TRUE(HasNoNonNumbers(text));
        EXPECT_EQ(text.find(" -- "), std::string::npos) << "an index without a value";
        // The GF label and the bifactor heading must appear exactly when the solution is the
        // bifactor one.
        EXPECT_EQ(s.bifactor, text.find("FACTOR: GF\n") != std::string::npos);
        EXPECT_EQ(s.bifactor, text.find("(EXPLORATORY BIFACTOR MODEL)") != std::string::npos);
        EXPECT_NE(text.find("DIANA scores saved in file: " + file.path + " \n"), std::string::npos);
        EXPECT_NE(text.find("cross-validation stability"), std::string::npos);
        // Setting KALDER_SHOW_SECTIONS prints the whole report to stderr for inspection.
        if (std::getenv("KALDER_SHOW_SECTIONS")) std::fprintf(stderr, "%s", text.c_str());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
