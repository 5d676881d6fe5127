#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "indices/adequacy.h"
#include "matrix/kmo.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/printed_numbers.h"

using kalder_testing::ArenaTest;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::MakeMatrix;

namespace {

// psych's overall MSA leaves out the 1e-6 of the denominator.
constexpr double kPsychKmoTolerance = 1e-6;
// Inverses of a 12 x 12 correlation matrix agree to rounding.
constexpr double kInverseTolerance = 1e-10;

struct Ordinal12 {
    Matriz* data = nullptr;
    std::vector<const Matriz*> resamples;
    std::map<std::string, Matriz*> reference;
};

Ordinal12 LoadOrdinal12()
{
    Ordinal12 d;
    d.reference = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    d.data = d.reference["data"];
    const Matriz* rows = d.reference["bootstrap_rows"];
    for (int b = 0; b < rows->m_rows; ++b) {
        Matriz* x = Matriz::Filled(d.data->m_rows, d.data->m_cols, 0.0);
        for (int i = 0; i < x->m_rows; ++i)
            for (int j = 0; j < x->m_cols; ++j)
                x->m_elements[i][j] = d.data->m_elements[static_cast<int>(rows->m_elements[b][i])][j];
        d.resamples.push_back(x);
    }
    return d;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a section into a temporary file of this test and returns its text.
template <typename Writer>
std::string CaptureReport(Writer write)
{
    char name[] = "/tmp/kalder_adequacy_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    ReportStream report = fdopen(fd, "w");
    write(&report);
    std::fclose(report);
    std::string text = ReadFile(name);
    std::remove(name);
    return text;
}

using Adequacy = ArenaTest;

TEST_F(Adequacy, KmoMsaAndBartlettAgreeWithPsych)
{
    Ordinal12 d = LoadOrdinal12();
    const Matriz* R = d.data->CorrelationMatrix();
    EXPECT_NEAR(ComputeKmo(*R), d.reference["pearson_kmo_psych"]->m_elements[0][0], kPsychKmoTolerance);
    EXPECT_TRUE(kalder_testing::MatricesNear(NormedMsa(*R), d.reference["pearson_msa_psych"], kInverseTolerance));
    const BartlettTest t = ComputeBartlettTest(*R, d.data->m_rows);
    ASSERT_TRUE(t.defined);
    EXPECT_NEAR(t.chiSquare, d.reference["bartlett_chisq_psych"]->m_elements[0][0], 1e-8);
    EXPECT_EQ(t.df, d.reference["bartlett_df_psych"]->m_elements[0][0]);
}

TEST_F(Adequacy, BartlettUsesTheLogDeterminantOfManyItems)
{
    // p = 30 equicorrelated items, r = .4: det = .6^29 (1 + 29 * .4), about
    // 4.7e-6, below the 1e-5 that a clamped determinant would take instead.
    const int p = 30;
    Matriz* R = Matriz::Filled(p, p, 0.4);
    for (int i = 0; i < p; ++i) R->m_elements[i][i] = 1.0;
    const double logDet = 29 * std::log(0.6) + std::log(1 + 29 * 0.4);
    const BartlettTest t = ComputeBartlettTest(*R, 300);
    ASSERT_TRUE(t.defined);
    EXPECT_NEAR(t.chiSquare, -(299 - 65.0 / 6) * logDet, 1e-8);
    EXPECT_NEAR(t.chiSquare, 3538.8, 0.05);
    EXPECT_EQ(t.df, 435);

    // Not positive definite: no statistic rather than one from a clamp.
    Matriz* singular = Matriz::Filled(3, 3, 1.0);
    EXPECT_FALSE(ComputeBartlettTest(*singular, 300).defined);
    EXPECT_TRUE(ComputeBartlettTest(*singular, 300).requested);
    EXPECT_FALSE(ComputeBartlettTest(*R, 0).requested);
}

TEST_F(Adequacy, DegenerateMatrices)
{
    const Matriz* I = Matriz::Identity(4);
    EXPECT_EQ(ComputeKmo(*I), 0.0);
    const Matriz* msa = NormedMsa(*I);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(msa->m_elements[j][0], 0.0);
    // Partial correlations beyond 1 make the KMO with partials 0.
    const Matriz* R = MakeMatrix({{1, .5, .4}, {.5, 1, .3}, {.4, .3, 1}});
    const Matriz* notCorrelation = MakeMatrix({{1, .99, -.99}, {.99, 1, .99}, {-.99, .99, 1}});
    EXPECT_EQ(ComputeKmoWithPartials(*R, *notCorrelation), 0.0);
    EXPECT_NEAR(ComputeKmoWithPartials(*R, *R), ComputeKmo(*R), 1e-15);
    // A covariance matrix is rescaled to unit diagonal; a correlation matrix
    // is kept.
    const Matriz* S = MakeMatrix({{4, 1}, {1, 0.25}});
    const Matriz* r = RescaledToUnitDiagonal(*S);  // trace 4.25 >= 2: kept
    EXPECT_EQ(r->m_elements[0][1], 1.0);
    const Matriz* small = RescaledToUnitDiagonal(*MakeMatrix({{0.25, 0.1}, {0.1, 0.64}}));
    EXPECT_NEAR(small->m_elements[0][1], 0.1 / (0.5 * 0.8), 1e-15);
    EXPECT_NEAR(small->m_elements[1][1], 1.0, 1e-15);
}

TEST_F(Adequacy, KmoVerdicts)
{
    struct Case {
        double kmo;
        const char* verdict;
    };
    const Case cases[] = {{0.90, "(very good)\n"}, {0.8999, "(good)\n"}, {0.80, "(good)\n"}, {0.70, "(fair)\n"},
                          {0.60, "(mediocre)\n"},  {0.50, "(bad)\n"},    {0.4999, "(inaceptable)\n"}};
    for (const Case& c : cases) EXPECT_STREQ(KmoVerdict(c.kmo), c.verdict) << c.kmo;
}

TEST_F(Adequacy, ItemLocationPutsPersonsAndItemsOnOneScale)
{
    // Codes 1..5; item 2 has mean 2, the persons' means centre on 2 too. On
    // one scale the item lies among the middle persons; dividing the
    // persons' means by the largest code alone (.4 for a mean of 2) against
    // the item's RDI (.25) would put it in the first quartile.
    Matriz* X = MakeMatrix({{1, 1, 1}, {1, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {3, 2, 2}, {3, 3, 2}, {2, 2, 5}});
    const Matriz* loc = ItemLocationIndices(*X);
    const Matriz* rdi = RelativeDifficultyIndex(*X);
    EXPECT_EQ(rdi->m_elements[1][0], 0.25);
    EXPECT_NEAR(rdi->m_elements[2][0], (18.0 / 8 - 1) / 4, 1e-15);
    for (int r = 0; r < 3; ++r) {
        const int j = static_cast<int>(loc->m_elements[r][0]);
        EXPECT_EQ(loc->m_elements[r][2], rdi->m_elements[j][0]);
        if (j == 1) {
            EXPECT_EQ(loc->m_elements[r][1], 3.0);
        }
    }
    // Rows follow ascending RDI, ties in item order.
    EXPECT_LE(loc->m_elements[0][2], loc->m_elements[1][2]);
    EXPECT_LE(loc->m_elements[1][2], loc->m_elements[2][2]);

    // All values equal: every RDI 0.
    const Matriz* flat = RelativeDifficultyIndex(*Matriz::Filled(5, 3, 2.0));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(flat->m_elements[j][0], 0.0);
    // Two participants leave the third cut point at 4: no item in quartile 4.
    const Matriz* tiny = ItemLocationIndices(*MakeMatrix({{1, 5}, {5, 5}}));
    for (int r = 0; r < 2; ++r) EXPECT_LT(tiny->m_elements[r][1], 4.0);
}

struct GoldenCase {
    AdequacyForm form;
    bool labels;
    const char* file;
};

TEST_F(Adequacy, SectionsMatchTheirIndependentLayout)
{
    const GoldenCase cases[] = {
        {AdequacyForm::kPercentile, false, "adequacy_percentile.golden"},
        {AdequacyForm::kSmoothedPercentile, true, "adequacy_smoothed_percentile.golden"},
        {AdequacyForm::kSmoothedBc, false, "adequacy_smoothed_bc.golden"},
    };
    Ordinal12 d = LoadOrdinal12();
    const int p = d.data->m_cols;
    Matriz* variables = Matriz::Filled(p, 1, 0.0);
    std::vector<std::string> labels;
    for (int j = 0; j < p; ++j) {
        variables->m_elements[j][0] = j + 1;
        labels.push_back("Item number " + std::to_string(j + 1));
    }
    // The smoothed forms get a stand-in smoothed matrix: .9 P + .1 I.
    auto shrink = [](const Matriz* P) {
        Matriz* s = P->MultiplyScalar(0.9);
        for (int i = 0; i < s->m_rows; ++i) s->m_elements[i][i] += 0.1;
        return s;
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.file);
        const bool smoothed = c.form != AdequacyForm::kPercentile;
        AdequacyInput in;
        Matriz* P = d.data->CorrelationMatrix();
        in.pearson = P;
        in.dispersion = smoothed ? shrink(P) : P;
        in.data = d.data;
        in.numCompleteRows = d.data->m_rows;
        in.confidenceLevel = 90;
        for (const Matriz* x : d.resamples) {
            const Matriz* pb = x->CorrelationMatrix();
            in.replicateDispersions.push_back(smoothed ? shrink(pb) : pb);
        }
        in.replicateData = [&d](int b) -> const Matriz* { return d.resamples[b]; };
        const AdequacyValues v = ComputeMatrixAdequacy(in, c.form);
        VariableNaming naming{variables, c.labels ? 1 : 0, &labels};
        const std::string text =
            CaptureReport([&](ReportStream* r) { WriteMatrixAdequacy(v, c.form, 2, 90, naming, r); });
        const std::string golden = ReadFile(std::string(KALDER_TEST_DATA) + "/indices/fixtures/" + c.file);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(text.substr(0, golden.size()), golden);
        EXPECT_EQ(text.substr(text.size() - 82), SectionSeparator);
    }
}

TEST_F(Adequacy, SampleAndReplicatesFallBackAlike)
{
    // A matrix with KMO 0 sends the sample to the Pearson matrix of its data;
    // every replicate follows, so the interval belongs to the same index.
    Ordinal12 d = LoadOrdinal12();
    const int p = d.data->m_cols;
    AdequacyInput in;
    in.dispersion = Matriz::Identity(p);
    in.data = d.data;
    in.numCompleteRows = d.data->m_rows;
    for (int b = 0; b < 10; ++b) in.replicateDispersions.push_back(Matriz::Identity(p));
    in.replicateData = [&d](int b) -> const Matriz* { return d.resamples[b]; };
    AdequacyValues v = ComputeMatrixAdequacy(in, AdequacyForm::kPercentile);
    EXPECT_TRUE(v.samplePearsonFallback);
    EXPECT_EQ(v.replicatesPearsonFallback, 10);
    EXPECT_NEAR(v.kmo, ComputeKmo(*d.data->CorrelationMatrix()), 1e-15);
    EXPECT_LT(v.kmoLower, v.kmo);
    EXPECT_GT(v.kmoLower, 0.5);  // replicate KMOs of real data, not of the identity
    VariableNaming naming{nullptr, 0, nullptr};
    std::string text = CaptureReport([&](ReportStream* r) {
        WriteMatrixAdequacy(v, AdequacyForm::kPercentile, 2, 90, naming, r);
    });
    EXPECT_EQ(text.find("NOTE:"), std::string::npos);

    // Without the replicates' raw data they cannot follow: the section says so.
    in.replicateData = nullptr;
    v = ComputeMatrixAdequacy(in, AdequacyForm::kPercentile);
    EXPECT_EQ(v.replicatesWithoutFallbackData, 10);
    text = CaptureReport([&](ReportStream* r) { WriteMatrixAdequacy(v, AdequacyForm::kPercentile, 2, 90, naming, r); });
    EXPECT_NE(text.find("NOTE: The KMO of the sample was computed from the Pearson correlations"), std::string::npos);
    EXPECT_NE(text.find("NOTE: 10 of 10 bootstrap samples had a KMO below .01 and no raw data"), std::string::npos);
}

TEST_F(Adequacy, ASingularMatrixFallsBackOrCouldNotBeComputed)
{
    // Items 1 and 2 identical: the analysed matrix is singular and its KMO not
    // a number, which is below no bound; the Pearson correlations of the raw
    // data take its place as for a KMO below .01.
    Ordinal12 d = LoadOrdinal12();
    const int p = d.data->m_cols;
    Matriz* singular = d.data->CorrelationMatrix();
    for (int j = 0; j < p; ++j) singular->m_elements[1][j] = singular->m_elements[j][1] = singular->m_elements[0][j];
    singular->m_elements[1][1] = 1.0;
    ASSERT_TRUE(std::isnan(ComputeKmo(*singular)));
    AdequacyInput in;
    in.dispersion = singular;
    in.data = d.data;
    in.numCompleteRows = d.data->m_rows;
    for (int b = 0; b < 10; ++b) in.replicateDispersions.push_back(singular);
    in.replicateData = [&d](int b) -> const Matriz* { return d.resamples[b]; };
    AdequacyValues v = ComputeMatrixAdequacy(in, AdequacyForm::kPercentile);
    EXPECT_TRUE(v.samplePearsonFallback);
    EXPECT_EQ(v.replicatesPearsonFallback, 10);
    EXPECT_NEAR(v.kmo, ComputeKmo(*d.data->CorrelationMatrix()), 1e-15);

    // Raw data as singular as the matrix: nothing to fall back on.
    Matriz* twin = d.data->Copy();
    for (int i = 0; i < twin->m_rows; ++i) twin->m_elements[i][1] = twin->m_elements[i][0];
    in.data = twin;
    in.replicateData = [twin](int) -> const Matriz* { return twin; };
    v = ComputeMatrixAdequacy(in, AdequacyForm::kPercentile);
    EXPECT_TRUE(std::isnan(v.kmo));
    // The replicates tried the fallback and have no KMO either: they are
    // undefined, neither fallbacks to the Pearson correlations nor short of
    // raw data.
    EXPECT_EQ(v.replicatesUndefined, 10);
    EXPECT_EQ(v.replicatesPearsonFallback + v.replicatesAnalysedMatrix + v.replicatesWithoutFallbackData, 0);
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteMatrixAdequacy(v, AdequacyForm::kPercentile, 2, 90, VariableNaming{nullptr, 0, nullptr}, r);
    });
    EXPECT_NE(text.find("Kaiser-Meyer-Olkin (KMO) and MSA could not be computed\n\n"), std::string::npos) << text;
    EXPECT_FALSE(kalder_testing::PrintsNonFiniteValue(text)) << text;
}

// Two items correlated 1 + 2^-52, as a bootstrap sample of two distinct
// rows gives them: the matrix is singular within rounding and has neither
// a KMO nor an MSA (its inverse, as LAPACK still returns it, has a negative
// diagonal and made the MSA 1). When no sample has an index its interval
// is "--", not the estimate.
TEST_F(Adequacy, AnIntervalThatNoSampleHasIsPrintedAsDashes)
{
    const Matriz* R = MakeMatrix({{1, 0.5}, {0.5, 1}});
    const double beyondOne = std::nextafter(1.0, 2.0);
    const Matriz* singular = MakeMatrix({{1, beyondOne}, {beyondOne, 1}});
    AdequacyInput in;
    in.dispersion = R;
    in.replicateDispersions.assign(5, singular);
    const AdequacyValues v = ComputeMatrixAdequacy(in, AdequacyForm::kPercentile);
    EXPECT_EQ(v.replicatesUndefined, 5);
    EXPECT_TRUE(std::isnan(v.kmoLower) && std::isnan(v.kmoUpper));
    for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(v.msa[j], 0.5, 1e-15);
        EXPECT_TRUE(std::isnan(v.msaLower[j]) && std::isnan(v.msaUpper[j])) << v.msaLower[j] << " " << v.msaUpper[j];
    }
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteMatrixAdequacy(v, AdequacyForm::kPercentile, 2, 90, VariableNaming{nullptr, 0, nullptr}, r);
    });
    EXPECT_NE(text.find("Bootstrap  90% confidence interval of KMO = (     --         --)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   1      0        0.00000      0.50000        (     --         --)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   2      0        0.00000      0.50000        (     --         --)\n"), std::string::npos) << text;
    EXPECT_FALSE(kalder_testing::PrintsNonFiniteValue(text)) << text;
}

}  // namespace
