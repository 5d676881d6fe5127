// One data set with two external criteria through the three validity
// sections: the external validity study, UNIVAL and the nested comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "fit/nested_comparison.h"
#include "indices/construct_replicability.h"
#include "indices/external_validity.h"
#include "indices/factor_scores.h"
#include "indices/unival.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/printed_numbers.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

constexpr int kCases = 300;
constexpr int kItems = 8;
constexpr double kPhi = 0.4;

TEST(ValiditySections, OneDataSetWithTwoCriteria)
{
    MatrixScope scope;
    SeedRandom(20261212);
    // Two correlated factors, four items each; criterion 1 follows factor 1,
    // criterion 2 both factors and misses every seventh case.
    Matriz* l = Matriz::Filled(kItems, 2, 0.0);
    for (int j = 0; j < kItems; ++j) l->m_elements[j][j < 4 ? 0 : 1] = 0.6 + 0.05 * (j % 4);
    Matriz* phi = kalder_testing::MakeMatrix({{1.0, kPhi}, {kPhi, 1.0}});
    const Matriz* factors = Matriz::RandomNormal(kCases, 2)->MultiplyBy(phi->CholeskyUpper());
    Matriz* x = factors->MultiplyBy(l->Transpose());
    const Matriz* e = Matriz::RandomNormal(kCases, kItems + 2);
    Matriz* psi = Matriz::Filled(kItems, kItems, 0.0);
    for (int j = 0; j < kItems; ++j) {
        const double h = l->m_elements[j][0] * l->m_elements[j][0] + l->m_elements[j][1] * l->m_elements[j][1];
        psi->m_elements[j][j] = 1.0 - h;
        for (int i = 0; i < kCases; ++i) x->m_elements[i][j] += std::sqrt(1.0 - h) * e->m_elements[i][j];
    }
    Matriz* rowMap = Matriz::Filled(kCases, 1, 0.0);
    Matriz* values = Matriz::Filled(kCases, 2, 0.0);
    Matriz* missing = Matriz::Filled(kCases, 2, 0.0);
    for (int i = 0; i < kCases; ++i) {
        rowMap->m_elements[i][0] = i + 1;
        values->m_elements[i][0] = factors->m_elements[i][0] + 0.8 * e->m_elements[i][kItems];
        values->m_elements[i][1] = 50.0 + 10.0 * (0.5 * factors->m_elements[i][0] + 0.5 * factors->m_elements[i][1] +
                                                  0.7 * e->m_elements[i][kItems + 1]);
        if (i % 7 == 3) missing->m_elements[i][1] = 1.0;
    }
    const Matriz* r = x->CorrelationMatrix();

    // Primary scores and the general scores of a one-factor solution.
    Matriz* psd = Matriz::Filled(2, 1, 0.0);
    Matriz* rel = Matriz::Filled(2, 1, 0.0);
    Matriz* lower = Matriz::Filled(kCases, 2, 0.0);
    Matriz* upper = Matriz::Filled(kCases, 2, 0.0);
    const Matriz* scores = ComputeLinearEapScores(x, l, phi, r, psi, 1, &psd, &rel, &lower, &upper);
    Matriz* l1 = Matriz::Filled(kItems, 1, 0.0);
    double unused = 0.0;
    ASSERT_TRUE(Succeeded(ExtractUls(r, 1, 1e-8, 0, &l1, &unused)));
    Matriz* psi1 = Matriz::Filled(kItems, kItems, 0.0);
    for (int j = 0; j < kItems; ++j) psi1->m_elements[j][j] = 1.0 - l1->m_elements[j][0] * l1->m_elements[j][0];
    Matriz* psdG = Matriz::Filled(1, 1, 0.0);
    Matriz* relG = Matriz::Filled(1, 1, 0.0);
    Matriz* lowerG = Matriz::Filled(kCases, 1, 0.0);
    Matriz* upperG = Matriz::Filled(kCases, 1, 0.0);
    const Matriz* general =
        ComputeLinearEapScores(x, l1, Matriz::Identity(1), r, psi1, 1, &psdG, &relG, &lowerG, &upperG);

    const ExternalCriteria criteria{values, missing, kalder_testing::MakeColumn({0.8, 0.75}), 2, nullptr, false};
    UnivalInput in;
    in.rowMap = rowMap;
    in.scores = scores;
    in.reliabilities = rel;
    in.phi = phi;
    in.generalScores = general;
    in.generalReliability = relG->m_elements[0][0];
    in.criteria = criteria;

    const std::string text = kalder_testing::CaptureReport([&](ReportStream* report) {
        WriteNestedComparisonLinear(r, 2, 1, report);
        WriteExternalValidityStudy(rowMap, scores, rel, criteria, nullptr, 0, report);
        WriteUnivalTwoFactors(in, report);
    });
    EXPECT_FALSE(kalder_testing::PrintsNonFiniteValue(text)) << text;
    EXPECT_NE(text.find("NON-INFERENTIAL GOF INDICES FOR NESTED COMPARISONS\nBASED ON LINEAR FACTOR ANALYSIS\n"),
              std::string::npos);
    EXPECT_NE(text.find("EXTERNAL VALIDITY STUDY\n\n"), std::string::npos);
    EXPECT_NE(text.find("V   2      257    "), std::string::npos) << text;  // 300 less the 43 missing
    EXPECT_NE(text.find("UNIVAL: To assess Essential Unidimensionality"), std::string::npos);

    // The data were made with two distinct factors: the second adds a
    // substantial share of common variance, above its threshold.
    SeedRandom(20261212);
    const NestedComparison nested = ComputeNestedComparison(r, 1, 2, nullptr, nullptr, 90);
    ASSERT_TRUE(nested.estimated && nested.thresholdsComputed);
    EXPECT_GT(nested.emd, nested.emdThreshold);
    // Criterion 1 follows factor 1 only: factor 1's validity exceeds what its
    // relation with the general factor predicts, factor 2's falls short.
    const UnivalResult unival = ComputeUnival(in, 0, 0);
    ASSERT_TRUE(unival.computed);
    EXPECT_GT(unival.rows[0].differential[0], unival.rows[0].differential[1]);
    EXPECT_GT(unival.rows[0].incremental, 0.0);

    // The non-linear form takes the item conversion of the construct
    // replicability index.
    const NestedOrdinalItems items{nullptr, nullptr, nullptr, nullptr, OrdinalItemFactorCorrelationClipped};
    EXPECT_NE(items.convert, nullptr);
}

}  // namespace
