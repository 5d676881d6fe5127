#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "extraction/hull.h"
#include "extraction/hull_fit.h"
#include "matrix/kmo.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/extraction/dimensionality_testing.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/printed_numbers.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::MakeMatrix;
using kalder_testing::ReferenceFixture;

// Closed forms evaluated in doubles.
constexpr double kExactTol = 1e-12;
// Values printed with three decimals.
constexpr double kPrintedTol = 0.5e-3;
// The random means of psych's 4000 normal samples and our 500 differ by a few
// thousandths; an eigenvalue this far from its random mean is counted alike.
constexpr double kCountMargin = 0.02;
constexpr int kSeed = 77;

const std::string kSeparator = std::string(80, '-') + "\n\n";

struct HullCase {
    const char* name;
    std::vector<HullPoint> table;
    std::vector<int> hull;  // the m of the hull points
    std::vector<double> scree;
    int advised;
};

TEST(FindHull, CandidatesEliminationAndScree)
{
    const HullCase cases[] = {
        {"candidates form a running maximum",
         {{0, 0.0, 45}, {1, 0.5, 35}, {2, 0.4, 26}, {3, 0.6, 18}},
         {0, 1, 3},
         {0.0, (0.5 / -10.0) / (0.1 / -17.0), 0.0},
         1},
        {"a point below the chord goes and the scan starts again",
         {{0, 0.0, 20}, {1, 0.3, 15}, {2, 0.8, 10}, {3, 0.85, 5}, {4, 0.87, 1}},
         {0, 2, 3, 4},
         {0.0, (0.8 / -10.0) / (0.05 / -5.0), (0.05 / -5.0) / (0.02 / -4.0), 0.0},
         2},
        {"a point on the chord is not a hull point",
         {{0, 0.0, 10}, {1, 0.5, 5}, {2, 1.0, 0}},
         {0, 2},
         {0.0, 0.0},
         0},
        {"two candidates give no elbow",
         {{0, 0.0, 45}, {1, 0.5, 35}, {2, 0.4, 26}},
         {0, 1},
         {0.0, 0.0},
         0},
        {"a tie ends the hull and keeps the first solution inside, with an unbounded ratio",
         {{0, 0.0, 45}, {1, 0.7, 35}, {2, 1.0, 26}, {3, 1.0, 18}},
         {0, 1, 2, 3},
         {0.0, (0.7 / -10.0) / (0.3 / -9.0), HUGE_VAL, 0.0},
         2},
        {"a tie followed by a better fit is not a hull point",
         {{0, 0.0, 45}, {1, 0.6, 35}, {2, 0.6, 26}, {3, 0.7, 18}},
         {0, 1, 3},
         {0.0, (0.6 / -10.0) / (0.1 / -17.0), 0.0},
         1},
        {"of two solutions with the same degrees of freedom the better fit stays",
         {{0, 0.0, 10}, {1, 0.5, 5}, {2, 0.8, 0}, {3, 0.9, 0}},
         {0, 1, 3},
         {0.0, (0.5 / -5.0) / (0.4 / -5.0), 0.0},
         1},
        {"a fit that is not a number never becomes a candidate",
         {{0, 0.2, 6}, {1, 0.7, 3}, {2, NAN, 1}, {3, 0.75, 0}},
         {0, 1, 3},
         {0.0, (0.5 / -3.0) / (0.05 / -3.0), 0.0},
         1},
    };
    for (const HullCase& c : cases) {
        const HullResult r = FindHull(c.table);
        std::vector<int> ms;
        for (const HullPoint& h : r.hull) ms.push_back(h.m);
        EXPECT_EQ(ms, c.hull) << c.name;
        ASSERT_EQ(r.scree.size(), c.scree.size()) << c.name;
        for (size_t i = 0; i < c.scree.size(); ++i) {
            if (std::isinf(c.scree[i]))
                EXPECT_EQ(r.scree[i], c.scree[i]) << c.name;
            else
                EXPECT_NEAR(r.scree[i], c.scree[i], kExactTol) << c.name;
        }
        EXPECT_EQ(r.advised, c.advised) << c.name;
    }
}

TEST(HullFit, BoundedCfiGivesNoCreditToAModelWorseThanTheNullModel)
{
    const struct {
        double chi, d, chi0, df0, cfi;
    } cases[] = {
        {0, 5, 100, 10, 1.0},             // perfect fit
        {50, 5, 100, 10, 1.0 - 45.0 / 90.0},
        {300, 5, 100, 10, 0.0},           // |(90 - 295) / 90| would be 2.28
        {3, 5, 8, 10, 1.0},               // neither misfits beyond its df
        {20, 5, 8, 10, 0.0},              // null model without misfit
    };
    for (const auto& c : cases) EXPECT_NEAR(ComparativeFitIndex(c.chi, c.d, c.chi0, c.df0), c.cfi, kExactTol) << c.chi;
}

using HullFitTest = ArenaTest;

TEST_F(HullFitTest, ClosedFormsOfTheFitMeasures)
{
    // Null-model RMSEA: N = 101 (Q = 100), p = 4 (df 6), F = 0.3:
    // sqrt((0.3 - 6/100) / 6) = 0.2; a discrepancy below df/Q gives 0.
    EXPECT_EQ(FitDegreesOfFreedom(4, 0), 6);
    EXPECT_EQ(FitDegreesOfFreedom(6, 2), 4);
    EXPECT_NEAR(ComputeRmseaFromDiscrepancy(101, 4, 0, 0.3), 0.2, kExactTol);
    EXPECT_EQ(ComputeRmseaFromDiscrepancy(101, 4, 0, 0.01), 0.0);
    // An exact one-factor structure: no misfit, so the CFIs reach their cap
    // and the RMSEA is 0.
    Matriz* l = kalder_testing::MakeColumn({.8, .7, .6, .5, .4, .3});
    Matriz* r = kalder_testing::ExactCorrelation(l);
    Matriz* fitted = r->Copy();
    EXPECT_NEAR(ComputeHullCfiUls(l, r, 200, 6, 1), 0.999, kExactTol);
    EXPECT_NEAR(ComputeHullCfiMl(r, fitted, 200, 6, 1), 0.999, kExactTol);
    EXPECT_NEAR(ComputeHullRmseaMl(r, fitted, 200, 6, 1), 0.0, 1e-6);
}

TEST_F(HullFitTest, MlRmseaAgreesWithTheExtractionDiscrepancy)
{
    // The same F_ML through the extraction's own discrepancy, written as
    // tr(R S^-1) - ln det(R S^-1) - p with S = LL' + diag(psi).
    ReferenceFixture fixture("dimensionality.txt");
    ASSERT_TRUE(fixture.Loaded());
    const Matriz* r = fixture.Get("items")->CorrelationMatrix();
    const int p = r->m_cols;
    const double n = 200;
    Matriz* l = Matriz::Filled(p, 1, 0.0);
    double f = 0.0;
    ASSERT_EQ(ExtractMaximumLikelihood(r, &l, 1, &f) & kExtractionFailed, 0u);
    Matriz* psi = Matriz::Filled(p, 1, 0.0);
    Matriz* fitted = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < p; ++i) {
        psi->m_elements[i][0] = 1.0 - fitted->m_elements[i][i];
        fitted->m_elements[i][i] = 1.0;
    }
    const double F = ComputeMlDiscrepancy(l, psi, r);
    const double df = FitDegreesOfFreedom(p, 1);
    EXPECT_NEAR(ComputeHullRmseaMl(r, fitted, n, p, 1), std::sqrt((F - df / (n - 1)) / df), 1e-9);
}

class HullTest : public kalder_testing::ItemsTest {
protected:
    std::string Run(const Matriz* data, const Matriz* r, int n, int extraction, int matrixType, int index,
                    int detailed)
    {
        SeedRandom(kSeed);
        return CaptureReport([&](ReportStream* report) {
            RunHullMethod(data, r, n, extraction, matrixType, index, detailed, report);
        });
    }
};

TEST_F(HullTest, UpperBoundCountsEigenvaluesAboveRandomMeansOfPsych)
{
    const Matriz* means = m_fixture.Get("means_normal");
    const int p = m_r->m_cols;
    Matriz* e = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    ASSERT_EQ(m_r->EigenSymmetric(&e, &vectors), kStatusOk);
    int expected = 0;
    for (int j = 0; j < p; ++j) {
        const double gap = e->m_elements[j][0] - means->m_elements[0][j];
        ASSERT_GT(std::fabs(gap), kCountMargin) << "position " << j << " too close to call";
        if (gap > 0) ++expected;
    }
    SeedRandom(kSeed);
    EXPECT_EQ(ComputeHullUpperBound(m_r, m_items->m_rows), expected);
}

TEST_F(HullTest, SectionsOnTheItems)
{
    const std::string heading = "HULL METHOD FOR SELECTING THE NUMBER OF COMMON FACTORS (HULL)\n"
                                "(Hull method for selecting the number of common factors, 2011)\n\n"
                                "Implementation details:\n\n";
    const std::string heads = "Number of   Goodness-of-fit      Degrees of      Scree test   \n"
                              "factors     values               freedom         values       \n\n";
    const struct {
        int extraction, index;
        const char* lines;
    } cases[] = {
        {kExtractionUls, kHullCaf,
         "\tGoodness-of-fit index:                  CAF (Common part Accounted For).\n"
         "\tMethod for dimensions extraction:       ULS.\n\n\n"},
        {kExtractionMl, kHullCfi,
         "\tGoodness-of-fit index:                  CFI (Comparative Fit Index).\n"
         "\tMethod for dimensions extraction:       ML.\n\n\n"},
        {kExtractionMrfa, kHullRmsea,
         "\tGoodness-of-fit index:                  RMSEA (Root Mean Square Error of Approximation).\n"
         "\tMethod for dimensions extraction:       MRFA.\n\n\n"},
        {kExtractionPca, kHullCfi,
         "\tGoodness-of-fit index:                  CFI (Comparative Fit Index).\n"
         "\tMethod for dimensions extraction:       PCA.\n\n\n"},
    };
    for (const auto& c : cases) {
        const std::string text = Run(m_items, m_r, m_items->m_rows, c.extraction, 2, c.index, 0);
        EXPECT_EQ(text.rfind(heading + c.lines + heads, 0), 0u) << text;
        // Agreeableness and conscientiousness: two factors.
        EXPECT_NE(text.find("       \n\n*  Advised number of common factors:    2\n\n" + kSeparator),
                  std::string::npos)
            << text;
    }
    // The null row: 1 - KMO for CAF; with RMSEA the table shows the RMSEA
    // of the null model, from SS of the correlations of the data.
    const std::string caf = Run(m_items, m_r, m_items->m_rows, kExtractionUls, 2, kHullCaf, 1);
    char row0[96];
    std::snprintf(row0, sizeof row0, "   0         %4.3f                 45               0.000\n",
                  1.0 - ComputeKmo(*m_r));
    EXPECT_NE(caf.find(heads + row0), std::string::npos) << caf;
    const std::string rmsea = Run(m_items, m_r, m_items->m_rows, kExtractionUls, 2, kHullRmsea, 1);
    std::snprintf(row0, sizeof row0, "   0         %4.3f                 45               0.000\n",
                  ComputeRmseaFromDiscrepancy(m_items->m_rows, 10, 0, SumOfSquaresAboveDiagonal(m_r)));
    EXPECT_NE(rmsea.find(heads + row0), std::string::npos) << rmsea;
}

TEST_F(HullTest, DetailedOutputListsEverySolution)
{
    // Without details only hull points are listed; with details every
    // computed solution, those off the hull without a scree value.
    const std::string brief = Run(m_items, m_r, m_items->m_rows, kExtractionPca, 2, kHullCaf, 0);
    const std::string detailed = Run(m_items, m_r, m_items->m_rows, kExtractionPca, 2, kHullCaf, 1);
    auto rows = [](const std::string& text) {
        std::istringstream in(text.substr(text.find("values       \n\n") + 15));
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line) && line != "       ") lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> hullRows = rows(brief);
    const std::vector<std::string> allRows = rows(detailed);
    ASSERT_GT(allRows.size(), hullRows.size());
    size_t next = 0;
    for (const std::string& row : allRows) {
        if (next < hullRows.size() && row == hullRows[next]) {
            ++next;
        } else {
            EXPECT_EQ(row.size(), 37u) << row;  // m, fit and df only
        }
    }
    EXPECT_EQ(next, hullRows.size());

    // Principal components judged by the RMSEA: the search runs on to
    // solutions without degrees of freedom, whose RMSEA is not defined.
    const std::string rmsea = Run(m_items, m_r, m_items->m_rows, kExtractionPca, 2, kHullRmsea, 1);
    EXPECT_NE(rmsea.find("   9           ---                 -9\n"), std::string::npos) << rmsea;
    EXPECT_FALSE(kalder_testing::PrintsNonFiniteValue(rmsea)) << rmsea;
}

// A scripted solver: fits by m for the run's method and for its fallback; a
// fit that is not a number stands for a failed extraction.
HullSolver Scripted(std::vector<double> primary, std::vector<double> fallback)
{
    return [primary, fallback](int m, bool useFallback) {
        const std::vector<double>& fits = useFallback ? fallback : primary;
        const double fit = fits.at(m);
        return HullSolution{!std::isnan(fit), fit, 100.0 - 10.0 * m};
    };
}

TEST(HullSequence, StopsBeyondTheUpperBoundAtTheBestSoFar)
{
    const double failed = NAN;
    const struct {
        const char* name;
        int p, J;
        std::vector<double> primary, fallback;
        int solutions;
        bool fellBack;
    } cases[] = {
        {"rising fits stop after J", 8, 3, {0, .1, .2, .3, .4, .5, .6, .7}, {}, 4, false},
        {"below an earlier fit at J goes on", 8, 2, {0, .5, .4, .45, .6, .7, .8, .9}, {}, 5, false},
        {"never the best runs to p - 1 factors", 5, 1, {.9, .5, .4, .3, .2}, {}, 5, false},
        // The failed method left rows 2 and 3 above the fallback's first
        // solution; cleared, they cannot keep the restarted run going.
        {"a fallback restarts with cleared rows", 8, 1, {.5, .4, .45, .48, failed}, {0, .3, .6, .7, .8}, 2, true},
    };
    for (const auto& c : cases) {
        bool fellBack = false;
        const std::vector<HullPoint> table = RunHullSequence(c.p, c.J, Scripted(c.primary, c.fallback), &fellBack);
        EXPECT_EQ(static_cast<int>(table.size()), c.solutions) << c.name;
        EXPECT_EQ(fellBack, c.fellBack) << c.name;
        const std::vector<double>& fits = c.fellBack ? c.fallback : c.primary;
        for (const HullPoint& row : table) EXPECT_EQ(row.fit, fits[row.m]) << c.name << " m = " << row.m;
    }
}

TEST(HullSequence, FitsAtTheirIterationCapAreNamedInOneWarning)
{
    // The primary method stops at its cap with 2 factors and then fails with
    // 3; the fallback's run stops at its cap with 1 factor only. The table is
    // the fallback's, and so is the warning.
    auto solve = [](int m, bool fallback) {
        if (!fallback) return HullSolution{m != 3, 0.1 * m, 100.0 - 10.0 * m, false, m == 2};
        return HullSolution{true, 0.2 * m, 100.0 - 10.0 * m, false, m == 1};
    };
    bool fellBack = false;
    const std::vector<HullPoint> table = RunHullSequence(6, 3, solve, &fellBack);
    ASSERT_TRUE(fellBack);
    const std::string text =
        CaptureReport([&](ReportStream* report) { WriteHullIterationLimitWarning(table, report); });
    EXPECT_EQ(text, "WARNING: The extraction reached its iteration limit before converging with 1 factor(s). "
                    "Those goodness-of-fit values are based on the last iteration.\n\n");
    std::vector<HullPoint> two = {{0, 0.0, 10}, {1, 0.5, 5, true}, {2, 0.9, 2, true}};
    EXPECT_NE(CaptureReport([&](ReportStream* report) { WriteHullIterationLimitWarning(two, report); })
                  .find("converging with 1, 2 factor(s)."),
              std::string::npos);
    two[1].capped = two[2].capped = false;
    EXPECT_EQ(CaptureReport([&](ReportStream* report) { WriteHullIterationLimitWarning(two, report); }), "");
}

TEST_F(HullTest, FailedMlWarnsAndNamesTheCfi)
{
    // The first correlations ask for a loading above 1: ML fails at once and
    // the run continues with ULS and the CFI.
    Matriz* heywood = MakeMatrix({{1, .9, .9}, {.9, 1, .5}, {.9, .5, 1}});
    const std::string warning = "\tMethod for dimensions extraction:       ML.\n\n\n"
                                "WARNING: Hull based on ML could not converge. It has been computed based on ULS.\n";
    const std::string cfi = Run(nullptr, heywood, 200, kExtractionMl, 4, kHullCfi, 0);
    const std::string uls = Run(nullptr, heywood, 200, kExtractionUls, 4, kHullCfi, 0);
    ASSERT_NE(cfi.find(warning + "\n\nNumber of"), std::string::npos) << cfi;
    EXPECT_EQ(cfi.substr(cfi.find("Number of")), uls.substr(uls.find("Number of")));
    const std::string caf = Run(nullptr, heywood, 200, kExtractionMl, 4, kHullCaf, 0);
    EXPECT_NE(caf.find(warning + "         The goodness-of-fit index used is CFI.\n\n\nNumber of"),
              std::string::npos)
        << caf;
}

TEST_F(HullTest, NoElbowWritesTheFailureLines)
{
    // Two variables: the null model and one solution, no elbow.
    Matriz* r = MakeMatrix({{1, .5}, {.5, 1}});
    const std::string text = Run(nullptr, r, 200, kExtractionUls, 4, kHullCaf, 0);
    EXPECT_EQ(text.substr(text.find("ULS.\n\n\n") + 7),
              "       \n\nHULL failed to find an optimal number of factors. Please try to run HULL based on "
              "another goodness-of-fit index\n\n" +
                  kSeparator);
}

}  // namespace
