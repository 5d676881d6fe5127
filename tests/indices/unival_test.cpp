#include "indices/unival.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/printed_numbers.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::CaptureReport;
using kalder_testing::MakeColumn;

constexpr double kTolerance = 1e-10;

// Three mutually orthogonal, centred +-1 columns of eight cases (Hadamard
// columns): sample correlations exactly 0 and equal variances.
const double kH[3][8] = {{1, -1, 1, -1, 1, -1, 1, -1}, {1, 1, -1, -1, 1, 1, -1, -1}, {1, 1, 1, 1, -1, -1, -1, -1}};

struct Population {
    Matriz* rowMap = Matriz::Filled(8, 1, 0.0);
    Matriz* scores = nullptr;
    Matriz* values = Matriz::Filled(8, 2, 0.0);
    Matriz* missing = Matriz::Filled(8, 2, 0.0);
    Matriz* general = Matriz::Filled(8, 1, 0.0);
    UnivalInput in;

    // m orthogonal scores; criterion 1 = their sum, criterion 2 = 10 times it
    // plus 3 (another unit); general scores = sum of generalWeights x scores.
    Population(int m, const std::vector<double>& generalWeights, Matriz* phi)
    {
        scores = Matriz::Filled(8, m, 0.0);
        for (int i = 0; i < 8; ++i) {
            rowMap->m_elements[i][0] = i + 1;
            double y = 0.0, u = 0.0;
            for (int k = 0; k < m; ++k) {
                scores->m_elements[i][k] = kH[k][i];
                y += kH[k][i];
                u += generalWeights[k] * kH[k][i];
            }
            values->m_elements[i][0] = y;
            values->m_elements[i][1] = 10.0 * y + 3.0;
            general->m_elements[i][0] = u;
        }
        in.rowMap = rowMap;
        in.scores = scores;
        in.reliabilities = Matriz::Filled(m, 1, 1.0);
        in.phi = phi;
        in.generalScores = general;
        in.generalReliability = 1.0;
        in.criteria = ExternalCriteria{values, missing, Matriz::Filled(2, 1, 1.0), 2, nullptr, false};
    }
};

Matriz* EqualCorrelations(int m, double rho)
{
    Matriz* phi = Matriz::Filled(m, m, rho);
    for (int k = 0; k < m; ++k) phi->m_elements[k][k] = 1.0;
    return phi;
}

// Two factors, criterion y = f1 + f2, general scores u = f1 + 2 f2, all
// reliabilities 1, scores uncorrelated: v = (1, 1)/sqrt 2, g = (1, 2)/sqrt 5.
// I is the multiple correlation of y on the latent primaries, sqrt(v'Phi^-1 v),
// minus the correlation of y with the best general composite,
// |v'Phi^-1 g| / sqrt(g'Phi^-1 g); worked out by hand for two phi.
TEST(Unival, TwoFactorsMatchTheRegressionClosedForm)
{
    struct Case {
        double phi;
        double incremental;
    };
    // phi = 0: 1 - 3/sqrt(10). phi = .5: Phi^-1 v = (2/3)(1, 1)/sqrt 2 and
    // Phi^-1 g = (0, 2)/sqrt 5, so sqrt(2/3) - (2/sqrt 10)/(2/sqrt 5).
    const Case cases[] = {{0.0, 1.0 - 3.0 / std::sqrt(10.0)}, {0.5, std::sqrt(2.0 / 3.0) - std::sqrt(0.5)}};
    for (const Case& c : cases) {
        MatrixScope scope;
        Population pop(2, {1.0, 2.0}, EqualCorrelations(2, c.phi));
        const UnivalResult res = ComputeUnival(pop.in, 0, 0);
        ASSERT_TRUE(res.computed);
        ASSERT_EQ(res.rows.size(), 2u);
        for (const UnivalRow& row : res.rows) {
            EXPECT_EQ(row.n, 8);
            EXPECT_NEAR(row.differential[0], std::sqrt(5.0 / 2.0), kTolerance);
            EXPECT_NEAR(row.differential[1], std::sqrt(5.0 / 2.0) / 2.0, kTolerance);
            EXPECT_NEAR(row.incremental, c.incremental, kTolerance) << c.phi;
        }
    }
}

// Three factors with equal correlations .25: second-order loadings .5, the
// equally weighted composite correlates 3(.5)/sqrt(3 + 6(.25)) = 1/sqrt 2
// with the general factor. y = f1 + f2 + f3 is predicted perfectly by the
// primaries (R = 1) and u = y, so I = 1 - 1/sqrt 2 and d_k = (1/sqrt 3)/.5;
// criterion 2 (10 y + 3) gives the same values.
TEST(Unival, ThreeFactorsMatchTheSecondOrderClosedFormInAnyUnit)
{
    MatrixScope scope;
    Population pop(3, {1.0, 1.0, 1.0}, EqualCorrelations(3, 0.25));
    const UnivalResult res = ComputeUnival(pop.in, 0, 0);
    ASSERT_TRUE(res.computed);
    for (const UnivalRow& row : res.rows) {
        for (double d : row.differential) EXPECT_NEAR(d, 2.0 / std::sqrt(3.0), kTolerance);
        EXPECT_NEAR(row.incremental, 1.0 - std::sqrt(0.5), kTolerance);
    }
}

// The ULS fit stops on a loss decrease of 1e-8, which leaves the loadings
// about 1e-5 from the exact ones.
constexpr double kUlsLoadingTolerance = 3e-5;

TEST(Unival, SecondOrderLoadingsOfEqualCorrelationsAreTheirRoot)
{
    MatrixScope scope;
    for (int m : {3, 4, 5}) {
        const std::vector<double> lambda = SecondOrderLoadings(EqualCorrelations(m, 0.36));
        for (double l : lambda) EXPECT_NEAR(l, 0.6, m == 3 ? kTolerance : kUlsLoadingTolerance) << m;
    }
}

// Vanishing denominators print "--", never nan or inf.
TEST(Unival, GuardsPrintDashes)
{
    struct Case {
        const char* what;
        int m;
        double rho;
        double rel1;
        std::vector<double> generalWeights;
    };
    const Case cases[] = {
        {"phi = 1", 2, 1.0, 1.0, {1.0, 2.0}},
        {"reliability 0", 2, 0.3, 0.0, {1.0, 2.0}},
        {"g_2 = 0", 2, 0.3, 1.0, {1.0, 0.0}},
        {"lambda = 1", 3, 1.0, 1.0, {1.0, 1.0, 1.0}},
        {"lambda = 0", 3, 0.0, 1.0, {1.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        MatrixScope scope;
        Population pop(c.m, c.generalWeights, EqualCorrelations(c.m, c.rho));
        pop.in.reliabilities->m_elements[0][0] = c.rel1;
        for (int replicates : {0, 20}) {
            SeedRandom(7);
            const std::string text = CaptureReport([&](ReportStream* report) {
                WriteUnivalSection(ComputeUnival(pop.in, replicates, 90), pop.in, 90, report);
            });
            EXPECT_FALSE(kalder_testing::PrintsNonFiniteValue(text)) << c.what << "\n" << text;
            EXPECT_NE(text.find("--"), std::string::npos) << c.what << "\n" << text;
        }
    }
}

// Participants with missing items have no general score of their own: they
// get imputed ones, and only those cells are flagged for the imputer.
TEST(Unival, GeneralScoresOfIncompleteParticipantsAreImputed)
{
    MatrixScope scope;
    Population pop(2, {1.0, 2.0}, EqualCorrelations(2, 0.0));
    Matriz* indicator = Matriz::Filled(8, 3, 0.0);
    indicator->m_elements[2][1] = 1.0;
    indicator->m_elements[5][0] = 1.0;
    Matriz* complete = Matriz::Filled(6, 1, 0.0);
    for (int i = 0, t = 0; i < 8; ++i)
        if (i != 2 && i != 5) complete->m_elements[t++][0] = pop.general->m_elements[i][0];
    pop.in.generalScores = complete;
    pop.in.missingIndicator = indicator;
    std::vector<int> flagged;
    pop.in.imputer = [&](const Matriz* data, const Matriz* flags) {
        Matriz* out = Matriz::Filled(data->m_rows, data->m_cols, 0.0);
        for (int i = 0; i < data->m_rows; ++i)
            for (int j = 0; j < data->m_cols; ++j) {
                if (flags->m_elements[i][j] != 0.0) flagged.push_back(i * 10 + j);
                // The true general score, as a perfect imputation would give.
                out->m_elements[i][j] =
                    flags->m_elements[i][j] != 0.0 ? data->m_elements[i][0] + 2.0 * data->m_elements[i][1]
                                                   : data->m_elements[i][j];
            }
        return out;
    };
    const UnivalResult res = ComputeUnival(pop.in, 0, 0);
    ASSERT_TRUE(res.computed);
    EXPECT_EQ(flagged, (std::vector<int>{22, 52}));
    EXPECT_NEAR(res.rows[0].incremental, 1.0 - 3.0 / std::sqrt(10.0), kTolerance);
}

// Bootstrap intervals: percentiles of the replicates' d and I, so every
// interval is ordered; the layout of the two-factor table.
TEST(Unival, BootstrapIntervalsAreOrdered)
{
    MatrixScope scope;
    SeedRandom(20261212);
    const int n = 60;
    Matriz* scores = Matriz::RandomNormal(n, 2);
    Matriz* noise = Matriz::RandomNormal(n, 2);
    Matriz* values = Matriz::Filled(n, 1, 0.0);
    Matriz* general = Matriz::Filled(n, 1, 0.0);
    Matriz* rowMap = Matriz::Filled(n, 1, 0.0);
    for (int i = 0; i < n; ++i) {
        rowMap->m_elements[i][0] = i + 1;
        values->m_elements[i][0] = scores->m_elements[i][0] - 0.5 * scores->m_elements[i][1] + noise->m_elements[i][0];
        general->m_elements[i][0] = scores->m_elements[i][0] + scores->m_elements[i][1] + 0.3 * noise->m_elements[i][1];
    }
    UnivalInput in;
    in.rowMap = rowMap;
    in.scores = scores;
    in.reliabilities = MakeColumn({0.85, 0.8});
    in.phi = EqualCorrelations(2, 0.4);
    in.generalScores = general;
    in.generalReliability = 0.9;
    in.criteria = ExternalCriteria{values, Matriz::Filled(n, 1, 0.0), MakeColumn({0.7}), 1, nullptr, false};
    const UnivalResult res = ComputeUnival(in, 200, 90);
    ASSERT_EQ(res.rows.size(), 1u);
    const UnivalRow& row = res.rows[0];
    ASSERT_TRUE(row.intervals);
    for (int k = 0; k < 2; ++k) EXPECT_LE(row.differentialLower[k], row.differentialUpper[k]);
    EXPECT_LE(row.incrementalLower, row.incrementalUpper);
    const std::string text = CaptureReport([&](ReportStream* report) { WriteUnivalSection(res, in, 90, report); });
    EXPECT_NE(text.find("                    v       BOOTSTRAP  90%  CI      v       BOOTSTRAP  90%  CI     v        "
                        "BOOTSTRAP  90%  CI\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("V   1        60     "), std::string::npos) << text;
}

}  // namespace
