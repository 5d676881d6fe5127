/*
 * Checks the writers of four report sections: the MAP test, the explained variance from
 * eigenvalues, the simplicity indices and the greatest-lower-bound reliability. The golden test
 * builds the shared two-cluster solution, adds one-factor ULS and MRFA loadings, the GLB
 * common-variance matrix and the simplicity values, then captures all four sections into one
 * string and compares it with a fixture. The other tests give one writer hand-made matrices or
 * values and check only the lines that the case changes. The golden test reseeds the generator
 * before each random step, so the order of the seeding and extraction calls decides the printed
 * percentile ranks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "extraction/map_test.h"
#include "extraction/mrfa.h"
#include "report/solution_sections.h"
#include "rotation/agreement_indices.h"
#include "tests/report/section_testing.h"

namespace {

using namespace kalder_testing;

class SolutionSectionsTest : public ArenaTest {};

// Returns the separator as a std::string, so the expectations can append it to literal text with
// +.
std::string Separator() { return SectionSeparator; }

// The four sections of the small data set against the text that
// fixtures/make_solution_golden.R computed independently (the percentile
// ranks, drawn from the program's random rotations, excepted).
TEST_F(SolutionSectionsTest, SmallDataSetMatchesTheIndependentGolden)
{
    const SmallSolution s = MakeSmallSolution();
    const Naming names = FirstVariables(6);

    Matriz* uls = Matriz::Zeros(6, 1);
    double chiSquare = 0.0;
    // Unlike MakeSmallSolution, this extraction asks for one factor; its loadings give omega and
    // the ULS column of the GLB section, so it must converge.
    ASSERT_EQ(ExtractUls(s.r, 1, kSectionUlsTolerance, 1000, &uls, &chiSquare), kExtractionConverged);
    // The random starts of the minimum-rank search and of the simplicity
    // ranks, seeded as when the fixture was written.
    SeedRandom(kSectionRotationSeed);
    Matriz* mrfa = Matriz::Zeros(6, 1);
    Matriz* reproduced = Matriz::Zeros(6, 6);
    Matriz* x = Matriz::Zeros(6, 6);
    double objective = 0.0;
    (void)ExtractMrfa(s.r, 1, 10, &mrfa, &reproduced, &objective);
    (void)ComputeGreatestLowerBound(s.r, &x, &objective);
    // Reseeding here keeps the simplicity percentiles independent of how many draws the MRFA and
    // GLB searches consumed.
    SeedRandom(kSectionRotationSeed);
    Matriz* l = nullptr;
    Matriz* phi = nullptr;
    // With false, no factor is dropped: both Promin factors and their correlations enter the
    // indices.
    ASSERT_TRUE(SimplicitySolution(s.rotated, s.phi, false, &l, &phi));
    SimplicityValues simplicity;
    ASSERT_TRUE(ComputeSimplicityIndices(l, phi, &simplicity.ls, &simplicity.lsPercentile, &simplicity.s,
                                         &simplicity.sPercentile));

    GlbValues glb;
    glb.r = s.r;
    // Matches the 24 cases of the data; being under 1000, it makes the section print its
    // small-sample warning.
    glb.analysedSampleSize = 24;
    glb.omega = uls->Omega();
    glb.mrfaLoadings = mrfa;
    glb.ulsLoadings = uls;
    glb.commonVariance = x;
    int advised = -1;
    NumericalStatus status = kStatusOk;
    // All four writers share one stream, so their order here is the order the fixture expects.
    const std::string text = CaptureReport([&](ReportStream* r) {
        advised = WriteMapTest(ComputeMapTest(s.r, &status), r);
        WriteEigenvalueVariance(s.r, 2, r);
        WriteSimplicityIndices(simplicity, 2, false, r);
        WriteGlbReliability(glb, names.naming, r);
    });
    EXPECT_EQ(advised, 1);
    EXPECT_EQ(text, ReadFixture("report/fixtures/solution_golden.txt"));
}

// WriteMapTest takes the averaged partial of each dimension in row order and prints only the
// positive ones, numbered by their row. It stars the smallest and returns its number. In the first
// case, 0.02 in row 2 is the smallest, so 2 is advised.
TEST_F(SolutionSectionsTest, MapListsPositiveValuesAndStarsTheSmallest)
{
    struct Case {
        std::vector<double> partials;
        int advised;
        std::string rows;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{0.04, 0.02, 0.03}, 2, "   1      0.04000  \n   2      0.02000* \n   3      0.03000  \n"},
        // A variable reproduced exactly leaves no partials to average.
        {{0.04, nan, 0.03}, 3, "   1      0.04000  \n   3      0.03000* \n"},
        // The smallest value not positive: nothing starred, 0 advised.
        {{0.04, 0.0, -0.01}, 0, "   1      0.04000  \n"},
        {{0.0}, 0, ""},
    };
    for (const Case& c : cases) {
        int advised = -1;
        const std::string text = CaptureReport([&](ReportStream* r) { advised = WriteMapTest(MakeColumn(c.partials), r); });
        EXPECT_EQ(advised, c.advised);
        // Matching from the header down to the advised line checks which rows are printed, their
        // order and the star together.
        EXPECT_TRUE(Contains(text, "Dimensions    Averaged Partial\n\n" + c.rows + "\n* Advised number of dimensions: "))
            << text;
    }
}

TEST_F(SolutionSectionsTest, CumulativeVarianceOnTheFirstMRowsOnly)
{
    const Matriz* r = MakeMatrix({{1, 0.5, 0.3, 0.2}, {0.5, 1, 0.4, 0.1}, {0.3, 0.4, 1, 0.2}, {0.2, 0.1, 0.2, 1}});
    for (int m : {0, 3}) {
        const std::string text = CaptureReport([&](ReportStream* s) { WriteEigenvalueVariance(r, m, s); });
        const std::vector<std::string> lines = Lines(text);
        int withCumulative = 0;
        for (const std::string& line : lines)
            if (line.size() == 48) ++withCumulative;  // 32 of "%4i    %9.5f    %9.5f  ", 16 of "     %9.5f  "
        EXPECT_EQ(withCumulative, m);
        // The fourth eigenvalue row is printed even when m stops the cumulative column earlier,
        // including m = 0.
        EXPECT_TRUE(Contains(text, "   4    "));
    }
    // An empty matrix: the frame only.
    EXPECT_EQ(CaptureReport([&](ReportStream* s) { WriteEigenvalueVariance(Matriz::Zeros(0, 0), 2, s); }),
              "EXPLAINED VARIANCE BASED ON EIGENVALUES\n\nVariable  Eigenvalue   Proportion of   Cumulative Proportion\n"
              "                       Variance        of Variance\n\n       \n" + Separator());
}

TEST_F(SolutionSectionsTest, SimplicityOfGroupFactorsAndPercentilesDecidedByS)
{
    const Matriz* l = MakeMatrix({{0.6, 0.1, 0.5}, {0.1, 0.7, 0.4}, {0.5, 0.0, 0.6}});
    const Matriz* phi = MakeMatrix({{1, 0.2, 0}, {0.2, 1, 0}, {0, 0, 1}});
    Matriz* groupL = nullptr;
    Matriz* groupPhi = nullptr;
    // With true, the last factor is taken as general and dropped, together with its row and column
    // of phi, leaving the group factors.
    ASSERT_TRUE(SimplicitySolution(l, phi, true, &groupL, &groupPhi));
    EXPECT_TRUE(MatricesNear(groupL, MakeMatrix({{0.6, 0.1}, {0.1, 0.7}, {0.5, 0.0}}), 0.0));
    EXPECT_TRUE(MatricesNear(groupPhi, MakeMatrix({{1, 0.2}, {0.2, 1}}), 0.0));
    // After the general factor is dropped, only two factors remain; removing another is refused.
    EXPECT_FALSE(SimplicitySolution(groupL, groupPhi, true, &groupL, &groupPhi));

    // Fields in order: S, its percentile, LS, its percentile. An S percentile of 0 hides both
    // percentiles, even LS's 70.
    SimplicityValues v{0.5, 0.0, 0.25, 70.0};
    std::string text = CaptureReport([&](ReportStream* r) { WriteSimplicityIndices(v, 3, true, r); });
    EXPECT_TRUE(Contains(text, "Bentler's simplicity index (S) =   0.50000 \nLoading simplicity index  (LS) =   0.25000 \n\n"));
    v.sPercentile = 12.0;
    text = CaptureReport([&](ReportStream* r) { WriteSimplicityIndices(v, 3, true, r); });
    EXPECT_TRUE(Contains(text, "(S) =   0.50000 (Percentile  12)\nLoading simplicity index  (LS) =   0.25000 (Percentile  70)\n"));
    // Two factors, one of them general, leave a single group factor, and the whole section is left
    // out.
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { WriteSimplicityIndices(v, 2, true, r); }), "");
}

TEST_F(SolutionSectionsTest, GlbSectionVariants)
{
    const SmallSolution s = MakeSmallSolution();
    const Naming names = FirstVariables(6);
    const Matriz* loadings = MakeColumn({0.5, 0.6, 0.7, 0.6, 0.5, 0.3});
    Matriz* x = s.r->Copy();
    // A copy of r with 0.5 on the diagonal acts as the GLB common-variance matrix.
    for (int i = 0; i < 6; ++i) x->m_elements[i][i] = 0.5;
    GlbValues v;
    v.r = s.r;
    v.omega = 0.7;
    v.ulsLoadings = loadings;
    v.mrfaLoadings = loadings;
    v.commonVariance = x;
    struct Case {
        int sampleSize;
        int matrixType;
        bool mrfa;
        bool glb;
        bool warnsSample;
        bool warnsGlb;
        const char* omegaLine;
    };
    // A sample below 1000 (999) warns and 1000 does not. Matrix type 3 names the ordinal omega. A
    // missing common variance warns of non-convergence only while MRFA loadings are present. The
    // GLB lines need both inputs.
    const Case cases[] = {
        {999, 2, true, true, true, false, "                   McDonald's Omega =   0.700000  \n"},
        {1000, 3, true, true, false, false, "           McDonald's ordinal Omega =   0.700000  \n"},
        {1000, 2, true, false, false, true, "                   McDonald's Omega =   0.700000  \n"},
        {1000, 2, false, false, false, false, "                   McDonald's Omega =   0.700000  \n"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of v, so a pointer cleared in one case does not carry
        // over to the next.
        GlbValues values = v;
        values.analysedSampleSize = c.sampleSize;
        values.matrixType = c.matrixType;
        if (!c.mrfa) values.mrfaLoadings = nullptr;
        if (!c.glb) values.commonVariance = nullptr;
        const std::string text = CaptureReport([&](ReportStream* r) { WriteGlbReliability(values, names.naming, r); });
        EXPECT_EQ(Contains(text, "1,000 cases or more"), c.warnsSample) << c.sampleSize;
        EXPECT_EQ(Contains(text, "fails to converge!"), c.warnsGlb);
        EXPECT_EQ(Contains(text, "Greatest Lower Bound to Reliability ="), c.mrfa && c.glb);
        EXPECT_EQ(Contains(text, "ASSOCIATED COMMUNALITIES"), c.mrfa && c.glb);
        EXPECT_TRUE(Contains(text, c.omegaLine));
        EXPECT_TRUE(Contains(text, "Standardized Cronbach's alpha ="));
        EXPECT_TRUE(Contains(text, "indicators are a subset (test theory, 1999, p. 89).\n\n" + Separator()));
    }
}

// Items loading against the first are reflected before the ratio; an item
// with a zero loading never is.
TEST_F(SolutionSectionsTest, GlbRatioReflectsItemsThatLoadAgainstTheFirst)
{
    constexpr double kTol = 1e-12;
    const Matriz* r = MakeMatrix({{1, -0.4, 0.3, -0.2}, {-0.4, 1, -0.5, 0.1}, {0.3, -0.5, 1, -0.3}, {-0.2, 0.1, -0.3, 1}});
    Matriz* x = r->Copy();
    const double communalities[] = {0.4, 0.5, 0.6, 0.3};
    for (int i = 0; i < 4; ++i) x->m_elements[i][i] = communalities[i];
    // Items 2 and 4 load negatively: D = diag(1, -1, 1, -1).
    const Matriz* signed_ = MakeColumn({0.6, -0.7, 0.8, -0.4});
    const Matriz* d = MakeMatrix({{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, -1}});
    const Matriz* ones = Matriz::Filled(4, 1, 1.0);
    // The expected ratio is 1'DXD1 / 1'DRD1. With D turning items 2 and 4, every off-diagonal term
    // becomes positive: 0.4+0.3+0.2+0.5+0.1+0.3 = 1.8, doubled 3.6. The ratio is (1.8+3.6)/(4+3.6)
    // = 5.4/7.6 ≈ 0.711.
    const double expected = ones->Transpose()->MultiplyBy(d)->MultiplyBy(x)->MultiplyBy(d)->MultiplyBy(ones)->m_elements[0][0] /
                            ones->Transpose()->MultiplyBy(d)->MultiplyBy(r)->MultiplyBy(d)->MultiplyBy(ones)->m_elements[0][0];
    EXPECT_NEAR(GlbCoefficient(r, x, signed_), expected, kTol);
    // A zero loading keeps its item's sign: only item 2 is turned.
    const Matriz* zero = MakeColumn({0.6, -0.7, 0.8, 0.0});
    const Matriz* d2 = MakeMatrix({{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    // With only item 2 turned, the off-diagonal sum is 0.4+0.3-0.2+0.5-0.1-0.3 = 0.6, doubled 1.2.
    // The ratio is (1.8+1.2)/(4+1.2) = 3.0/5.2 ≈ 0.577.
    const double expected2 = ones->Transpose()->MultiplyBy(d2)->MultiplyBy(x)->MultiplyBy(d2)->MultiplyBy(ones)->m_elements[0][0] /
                             ones->Transpose()->MultiplyBy(d2)->MultiplyBy(r)->MultiplyBy(d2)->MultiplyBy(ones)->m_elements[0][0];
    EXPECT_NEAR(GlbCoefficient(r, x, zero), expected2, kTol);
}

}  // namespace
