// The example data sets shipped in examples/, read with the program's data
// readers and analysed with the routines a run calls (correlations, KMO,
// ML and ULS extraction, the rotation dispatcher, the chi-square indices,
// parallel analysis), against the figures of R's psych, GPArotation and
// stats in fixtures/example_references.txt (fixtures/
// make_example_references.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "data/data_readers.h"
#include "extraction/extraction.h"
#include "extraction/fit_statistics.h"
#include "extraction/parallel_analysis.h"
#include "fit/fit_indices.h"
#include "matrix/kmo.h"
#include "matrix/matriz.h"
#include "matrix/polychoric.h"
#include "matrix/random.h"
#include "rotation/rotation_dispatcher.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::CaptureReport;
using kalder_testing::FactorsNear;
using kalder_testing::MatricesNear;

const std::string kExamples = std::string(KALDER_TEST_DATA) + "/../examples/";

// KMO: ours adds 1e-6 to the denominator (kmo.h), R does not.
constexpr double kKmoTol = 1e-5;
// Loadings and factor correlations: a tenth of the report's last printed
// decimal. The extractions agree to about 1e-6; the quartimin pattern to
// about 2e-5 (our rotation stops on the change of its criterion, 1e-10
// here; GPArotation on the gradient norm, 1e-9).
constexpr double kLoadingTol = 1e-4;
// The chi-square compared relative to its size.
constexpr double kRelativeChiSquareTol = 1e-5;
// Polychoric correlations: both are two-step estimates (thresholds from the
// margins, then the ML correlation), to the precision of each optimiser.
constexpr double kPolychoricTol = 1e-4;
constexpr double kUlsTol = 1e-12;
constexpr double kRotationTol = 1e-10;
constexpr int kRotationMaxIterations = 100000;

// The examples are read without messages; any box is a failure.
class FailOnMessage : public ReaderMessages {
public:
    void Show(const std::string& text, ReaderIcon, const std::string&) override { ADD_FAILURE() << text; }
    bool AskYesNo(const std::string& text, const std::string&) override
    {
        ADD_FAILURE() << text;
        return false;
    }
};

class ExampleDataTest : public kalder_testing::ArenaTest {
protected:
    Matriz* ReadExample(const std::string& file, int rows, int variables)
    {
        DataFileRequest request;
        request.numRows = rows;
        request.numVariables = variables;
        DataFileContents contents;
        FailOnMessage messages;
        EXPECT_EQ(ReadDataFile(kExamples + file, request, messages, contents), 1) << file;
        EXPECT_EQ(contents.droppedRows, 0);
        return contents.data;
    }

    // Quartimin (direct oblimin, gamma 0, raw) from the dispatcher, finished
    // as a run finishes it: pattern and inter-factor correlations.
    static void Quartimin(const Matriz* loadings, Matriz** pattern, Matriz** phi)
    {
        const int m = loadings->m_cols;
        Matriz* t = Matriz::Zeros(m, m);
        Matriz* target = Matriz::Zeros(loadings->m_rows, m);
        constexpr int kDirectQuartimin = 16;
        ASSERT_STREQ(RotationMethodName(kDirectQuartimin), "Direct Quartimin");
        EXPECT_EQ(RunRotationMethodWith(loadings, nullptr, kDirectQuartimin, 0, 0.0, kRotationTol, 1,
                                        kRotationMaxIterations, &t, &target),
                  kStatusOk);
        *pattern = Matriz::Zeros(loadings->m_rows, m);
        *phi = Matriz::Zeros(m, m);
        Matriz* transformation = Matriz::Zeros(m, m);
        Matriz* targetOut = Matriz::Zeros(loadings->m_rows, m);
        EXPECT_EQ(FinishRotation(loadings, t, target, pattern, phi, &transformation, &targetOut), kStatusOk);
    }

    // The off-diagonal inter-factor correlations of two-factor solutions
    // agree in size; their sign follows the factors' order and reflection,
    // which FactorsNear allows for.
    static void ExpectSameFactorCorrelation(const Matriz* phi, const Matriz* reference)
    {
        EXPECT_NEAR(std::fabs(phi->m_elements[0][1]), std::fabs(reference->m_elements[0][1]), kLoadingTol);
    }

    // The blocks of the reference file; each Get makes its matrix in the
    // test's arena scope.
    class References {
    public:
        bool Loaded() const { return !m_blocks.empty(); }
        Matriz* Get(const std::string& name) const
        {
            const auto it = m_blocks.find(name);
            EXPECT_NE(it, m_blocks.end()) << name;
            return it == m_blocks.end() ? Matriz::Zeros(0, 0) : it->second.ToMatrix();
        }
        double Scalar(const std::string& name) const { return Get(name)->m_elements[0][0]; }

    private:
        std::map<std::string, kalder_testing::FixtureBlock> m_blocks =
            kalder_testing::ReadFixtureBlocks("examples/fixtures/example_references.txt");
    };
    References m_reference;
};

TEST_F(ExampleDataTest, ContinuousItemsMatchR)
{
    ASSERT_TRUE(m_reference.Loaded());
    constexpr int kN = 400;
    constexpr int kP = 10;
    constexpr int kM = 2;
    Matriz* data = ReadExample("continuous_items.dat", kN, kP);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->m_rows, kN);
    ASSERT_EQ(data->m_cols, kP);
    Matriz* r = data->CorrelationMatrix();

    EXPECT_NEAR(ComputeKmo(*r), m_reference.Scalar("continuous_kmo"), kKmoTol);

    // The extraction routines write into the caller's p x m matrix.
    Matriz* loadings = Matriz::Zeros(kP, kM);
    double f = 0.0;
    ASSERT_EQ(ExtractMaximumLikelihood(r, &loadings, kM, &f), kExtractionConverged);
    const double fR = m_reference.Scalar("continuous_ml_f");
    EXPECT_NEAR(f, fR, kRelativeChiSquareTol * fR);

    // The run's normal-theory statistic is (N - 1) F without Bartlett's
    // correction (R's factanal prints the corrected one), so the figure
    // checked is R's F at its minimum turned into T, df and RMSEA.
    const int df = FitDegreesOfFreedom(kP, kM);
    EXPECT_EQ(df, 26);
    const ChiSquareFit fit = ComputeChiSquareFit((kN - 1.0) * f, df, IndependenceChiSquare(r, kN),
                                                 IndependenceDegreesOfFreedom(kP), kN, 0);
    const double tR = (kN - 1.0) * fR;
    EXPECT_NEAR(fit.t, tR, kRelativeChiSquareTol * tR);
    EXPECT_NEAR(fit.rmsea, std::sqrt(std::max(0.0, (tR - df) / (kN - 1.0)) / df), kLoadingTol);

    Matriz* pattern = nullptr;
    Matriz* phi = nullptr;
    Quartimin(loadings, &pattern, &phi);
    EXPECT_TRUE(FactorsNear(pattern, m_reference.Get("continuous_ml_quartimin_pattern"), kLoadingTol));
    ExpectSameFactorCorrelation(phi, m_reference.Get("continuous_ml_quartimin_phi"));
}

TEST_F(ExampleDataTest, ContinuousItemsParallelAnalysisAdvisesAsR)
{
    // Our random data come from our own generator, R's from R's, so the
    // random eigenvalues differ in their last digits; the advice is what
    // both must give. Both draw normal samples and compare with the mean.
    constexpr int kN = 400;
    constexpr int kP = 10;
    constexpr int kReplicates = 200;
    constexpr int kNormalSamples = 0;  // any code other than 5 and 15
    Matriz* data = ReadExample("continuous_items.dat", kN, kP);
    ASSERT_NE(data, nullptr);
    Matriz* r = data->CorrelationMatrix();
    SeedRandom(20261212);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteParallelAnalysisPca(data, r, kNormalSamples, kN, kReplicates, report);
    });
    // "*  Advised number of dimensions[ when mean is considered]: N"
    const std::size_t line = text.find("*  Advised number of dimensions");
    ASSERT_NE(line, std::string::npos) << text;
    const std::size_t colon = text.find(':', line);
    ASSERT_NE(colon, std::string::npos) << text;
    EXPECT_EQ(std::stoi(text.substr(colon + 1)), static_cast<int>(m_reference.Scalar("continuous_pa_components")))
        << text;
}

TEST_F(ExampleDataTest, OrdinalItemsMatchR)
{
    ASSERT_TRUE(m_reference.Loaded());
    constexpr int kN = 500;
    constexpr int kP = 8;
    constexpr int kM = 2;
    Matriz* data = ReadExample("ordinal_items.dat", kN, kP);
    ASSERT_NE(data, nullptr);
    PolychoricCounts counts;
    Matriz* r = data->PolychoricCorrelations(Matriz::Filled(kP, 1, 1.0), Matriz::Filled(kP, 1, 5.0), &counts);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(counts.pearsonPairs, 0);
    EXPECT_EQ(counts.boundaryPairs, 0);
    EXPECT_TRUE(MatricesNear(r, m_reference.Get("ordinal_polychoric"), kPolychoricTol));

    // The remaining figures start from R's polychoric matrix, so that they
    // check the extraction and rotation alone.
    Matriz* rR = m_reference.Get("ordinal_polychoric");
    EXPECT_NEAR(ComputeKmo(*rR), m_reference.Scalar("ordinal_kmo"), kKmoTol);

    Matriz* loadings = Matriz::Zeros(kP, kM);
    double chi = 0.0;
    ASSERT_EQ(ExtractUls(rR, kM, kUlsTol, 0, &loadings, &chi), kExtractionConverged);
    EXPECT_TRUE(FactorsNear(loadings, m_reference.Get("ordinal_uls_loadings"), kLoadingTol));

    Matriz* pattern = nullptr;
    Matriz* phi = nullptr;
    Quartimin(loadings, &pattern, &phi);
    EXPECT_TRUE(FactorsNear(pattern, m_reference.Get("ordinal_uls_quartimin_pattern"), kLoadingTol));
    ExpectSameFactorCorrelation(phi, m_reference.Get("ordinal_uls_quartimin_phi"));
}

TEST_F(ExampleDataTest, CorrelationMatrixGivesItsPopulationBack)
{
    // The file is the population matrix of an independent-cluster structure;
    // every cell (a product of two-decimal loadings and correlations) has at
    // most six decimals, so the file holds it exactly and the oracle is
    // closed-form: ML fits it
    // exactly (F = 0, RMSEA 0) and direct quartimin, whose criterion is 0
    // at a pattern with one loading a row, recovers the population pattern
    // and factor correlations (make_examples.R).
    ASSERT_TRUE(m_reference.Loaded());
    constexpr int kP = 9;
    constexpr int kM = 3;
    constexpr int kN = 300;
    // Only the iterations' stopping rules separate the fit from the
    // population (observed: below 1e-12).
    constexpr double kPopulationTol = 1e-8;
    Matriz* s = nullptr;
    FailOnMessage messages;
    ASSERT_EQ(ReadCovarianceFile(kExamples + "correlation_matrix.dat", kP, messages, &s), 1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->m_rows, kP);

    EXPECT_NEAR(ComputeKmo(*s), m_reference.Scalar("matrix_kmo"), kKmoTol);

    Matriz* loadings = Matriz::Zeros(kP, kM);
    double f = -1.0;
    ASSERT_EQ(ExtractMaximumLikelihood(s, &loadings, kM, &f), kExtractionConverged);
    EXPECT_NEAR(f, 0.0, kPopulationTol);
    const int df = FitDegreesOfFreedom(kP, kM);
    const ChiSquareFit fit = ComputeChiSquareFit((kN - 1.0) * std::max(f, 0.0), df, IndependenceChiSquare(s, kN),
                                                 IndependenceDegreesOfFreedom(kP), kN, 0);
    EXPECT_NEAR(fit.t, 0.0, (kN - 1.0) * kPopulationTol);
    EXPECT_EQ(fit.rmsea, 0.0);

    Matriz* pattern = nullptr;
    Matriz* phi = nullptr;
    Quartimin(loadings, &pattern, &phi);
    Matriz* lambda = Matriz::Zeros(kP, kM);
    const double population[kP] = {.75, .70, .65, .70, .60, .55, .70, .65, .60};
    for (int i = 0; i < kP; ++i) lambda->m_elements[i][i / 3] = population[i];
    EXPECT_TRUE(FactorsNear(pattern, lambda, kPopulationTol));
    // Phi in the population's factor order: population factor k is the
    // column where variable 3k loads most. FinishRotation's sign rule (every
    // column sums above 0) leaves the positive population signs.
    const double phiPopulation[kM][kM] = {{1, .30, .20}, {.30, 1, .25}, {.20, .25, 1}};
    int column[kM];
    for (int k = 0; k < kM; ++k) {
        column[k] = 0;
        for (int c = 1; c < kM; ++c)
            if (std::fabs(pattern->m_elements[3 * k][c]) > std::fabs(pattern->m_elements[3 * k][column[k]]))
                column[k] = c;
    }
    for (int k = 0; k < kM; ++k)
        for (int l = 0; l < kM; ++l)
            EXPECT_NEAR(phi->m_elements[column[k]][column[l]], phiPopulation[k][l], kPopulationTol) << k << ", " << l;
}

}  // namespace
