/*
 * Exercises the writers of the loading, structure, inter-factor, Schmid-Leiman and IRT sections by
 * capturing their text through CaptureReport. Two tests compare whole reports with golden fixtures
 * built from solutions of the small data set. The rest feed small hand-made matrices and check
 * chosen substrings for each cell rule: covariance rescaling, the salient threshold, zero
 * omission, sign turning, bifactor layout and the variance blocks of each extraction method. The
 * extraction codes travel through the options and select labels and blocks, and most sections are
 * expected to end with Separator().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <cmath>

#include "matrix/distributions.h"
#include "report/loading_sections.h"
#include "tests/report/section_testing.h"

namespace {

using namespace kalder_testing;

class LoadingSectionsTest : public ArenaTest {};

// Extraction method codes as the options carry them; with kPca the expected labels change from F
// to C and from GF to GC.
constexpr int kUls = 2;
constexpr int kPca = 1;
constexpr int kMrfa = 4;
// The solution computed here agrees with the fixture the golden script read
// to well below the printed precision.
constexpr double kSolutionTolerance = 1e-6;

// The closing string most sections end with, used to build expected text.
std::string Separator() { return SectionSeparator; }

// The two-factor ULS solution of the small data set and its Promin
// rotation, printed by the four writers of a rotated factor solution,
// against the text fixtures/make_loading_golden.R derived independently.
TEST_F(LoadingSectionsTest, RotatedFactorSolutionMatchesTheIndependentGolden)
{
    const SmallSolution s = MakeSmallSolution();
    auto fixture = LoadMatrixFixture("report/fixtures/section_solution.txt");
    // The golden text only applies if the recomputed solution matches the one it was made from, so
    // these checks stop the test early.
    ASSERT_TRUE(MatricesNear(s.unrotated, fixture["unrotated"], kSolutionTolerance));
    ASSERT_TRUE(MatricesNear(s.rotated, fixture["rotated"], kSolutionTolerance));
    ASSERT_TRUE(MatricesNear(s.phi, fixture["phi"], kSolutionTolerance));

    const Naming names = FirstVariables(6);
    LoadingSectionOptions o;
    o.extractionMethod = kUls;
    o.rotationMethod = 28;
    // A salient threshold above zero asks for the second, thresholded rotated table.
    o.salientThreshold = 0.30f;
    // One value per factor, passed to the rotated writer as its ORION column.
    const Matriz* orion = MakeColumn({0.871, 0.802});
    // The structure matrix is the pattern post-multiplied by the factor correlations.
    const Matriz* structure = s.rotated->MultiplyBy(s.phi);
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteUnrotatedLoadings(s.r, nullptr, s.unrotated, nullptr, o, names.naming, r);
        WriteRotatedLoadingsWithOrion(s.r, nullptr, s.rotated, s.phi, orion, nullptr, o, names.naming, r);
        WriteStructureMatrix(structure, nullptr, o, names.naming, r);
        WriteInterFactorCorrelations(s.phi, o.extractionMethod, false, r);
    });
    EXPECT_EQ(text, ReadFixture("report/fixtures/loading_golden.txt"));
}

TEST_F(LoadingSectionsTest, OneFactorSolutionIsTurnedPositiveAndNamesItsReliabilityEap)
{
    const SmallSolution s = MakeSmallSolution(1);
    const Naming names = FirstVariables(6);
    // Negating the one-factor loadings must give the same text, since the writer turns the single
    // factor positive.
    const Matriz* negative = s.unrotated->MultiplyScalar(-1.0);
    LoadingSectionOptions o;
    o.extractionMethod = kUls;
    const Matriz* eap = MakeColumn({0.8});
    const std::string flipped = CaptureReport(
        [&](ReportStream* r) { WriteUnrotatedLoadingsWithEap(s.r, nullptr, negative, eap, nullptr, o, names.naming, r); });
    const std::string plain = CaptureReport(
        [&](ReportStream* r) { WriteUnrotatedLoadingsWithEap(s.r, nullptr, s.unrotated, eap, nullptr, o, names.naming, r); });
    EXPECT_EQ(flipped, plain);
    // The communality 0.127 is 0.356 squared, about 0.1267.
    EXPECT_TRUE(Contains(plain, "V   1        0.356       0.127\n"));
    EXPECT_TRUE(Contains(plain, "Factor      Variance        EAP Reliability    Factor Determinacy Index\n"));
    // 0.894 is the square root of the 0.800 reliability.
    EXPECT_TRUE(Contains(plain, "   1         1.582          0.800              0.894\n\n" + Separator()));

    // Rotated: "EAP Reliability" and no EAP paragraph with one factor.
    const std::string rotated = CaptureReport([&](ReportStream* r) {
        WriteRotatedLoadingsWithOrion(s.r, nullptr, s.unrotated, Matriz::Identity(1), eap, nullptr, o, names.naming, r);
    });
    EXPECT_TRUE(Contains(rotated, "Factor      Variance   EAP Reliability   Determinacy coefficient\n"));
    EXPECT_FALSE(Contains(rotated, "ORION"));
    EXPECT_FALSE(Contains(rotated, "appropriate implementation"));
}

// Table of the cell rules: covariance metric, salient threshold, zero
// omission of restricted solutions.
TEST_F(LoadingSectionsTest, CellRulesOfTheLoadingTables)
{
    const Naming names = FirstVariables(2);
    const Matriz* r = Matriz::Identity(2);
    // Standard deviations as a row, one per variable: 2 for V 1, 1 for V 2.
    const Matriz* sd = MakeMatrix({{2.0, 1.0}});

    // A loading of 0.5 on a variable of standard deviation 2 shows as 1.000
    // with covariances requested; its communality stays 0.250.
    LoadingSectionOptions covariance;
    covariance.requestedMatrixType = 1;
    const Matriz* half = MakeMatrix({{0.5}, {0.4}});
    std::string text = CaptureReport(
        [&](ReportStream* rs) { WriteUnrotatedLoadings(r, nullptr, half, sd, covariance, names.naming, rs); });
    // V 2 has standard deviation 1, so 0.4 and 0.16 print unchanged.
    EXPECT_TRUE(Contains(text, "V   1        1.000       0.250\nV   2        0.400       0.160\n"));

    // Threshold 0.30: -0.30 is shown, -0.2999 hidden; the test is made on
    // the loading before rescaling.
    LoadingSectionOptions rotated;
    rotated.salientThreshold = 0.30f;
    rotated.requestedMatrixType = 1;
    const Matriz* l = MakeMatrix({{-0.30, 0.8}, {-0.2999, 0.7}});
    const Matriz* eap = MakeColumn({0.9, 0.9});
    text = CaptureReport([&](ReportStream* rs) {
        WriteRotatedLoadingsWithOrion(r, nullptr, l, Matriz::Identity(2), eap, sd, rotated, names.naming, rs);
    });
    // -0.30 meets the threshold and prints doubled as -0.600. -0.2999 is hidden although its
    // doubled value -0.5998 would pass. Column 2 prints 0.8 × 2 = 1.600 and 0.7 × 1 = 0.700.
    EXPECT_TRUE(Contains(text, "omitted)\n\nVariable     F   1    F   2 \n\n"
                               "V   1       -0.600    1.600  \n"
                               "V   2                 0.700  \n\n"));
    // Threshold 0: no second table.
    rotated.salientThreshold = 0.0f;
    text = CaptureReport([&](ReportStream* rs) {
        WriteRotatedLoadingsWithOrion(r, nullptr, l, Matriz::Identity(2), eap, sd, rotated, names.naming, rs);
    });
    EXPECT_FALSE(Contains(text, "omitted"));

    // Restricted solution: a fixed zero and 0.0004 (and the tie 0.0005) are
    // blank in the second table, 0.0006 is shown.
    const Naming four = FirstVariables(4);
    const Matriz* restricted = MakeMatrix({{0.7, 0.0}, {0.6, 0.0004}, {0.0005, 0.5}, {0.0006, 0.6}});
    text = CaptureReport([&](ReportStream* rs) {
        WriteEstimatedLoadings(restricted, Matriz::Identity(2), eap, nullptr, LoadingSectionOptions{}, four.naming, rs);
    });
    // The first table prints the fixed zero as 0.000; only the second table blanks it.
    EXPECT_TRUE(Contains(text, "ESTIMATED LOADING MATRIX \n\nVariable     F   1    F   2 \n\nV   1        0.700    0.000  \n"));
    // 0.0006 is shown, printed rounded to 0.001.
    EXPECT_TRUE(Contains(text, "(loadings equal to zero omitted)\n\nVariable     F   1    F   2 \n\n"
                               "V   1        0.700           \n"
                               "V   2        0.600           \n"
                               "V   3                 0.500  \n"
                               "V   4        0.001    0.600  \n\n"));
    // Under the determinacy header comes a line of spaces, then the row for factor 1.
    EXPECT_TRUE(Contains(text, "Factor Determinacy Index\n                                               \n   1    "));
}

TEST_F(LoadingSectionsTest, BifactorLayoutWithTheGeneralFactorLast)
{
    const Naming names = FirstVariables(2);
    const Matriz* r = Matriz::Identity(2);
    LoadingSectionOptions o;
    o.extractionMethod = kUls;
    o.bifactor = true;

    // Two columns: no structure matrix, an inter-factor section of one
    // blank line.
    const Matriz* two = MakeMatrix({{0.4, 0.6}, {0.5, 0.5}});
    EXPECT_EQ(CaptureReport([&](ReportStream* rs) { WriteStructureMatrix(two, nullptr, o, names.naming, rs); }), "");
    EXPECT_EQ(CaptureReport([&](ReportStream* rs) { WriteInterFactorCorrelations(Matriz::Identity(2), kUls, true, rs); }),
              "       \n" + Separator());

    // Three columns: GF headers, bar cells and row labels.
    const Matriz* three = MakeMatrix({{0.4, -0.1, 0.6}, {0.05, 0.5, 0.5}});
    // One reliability per column, the last belonging to GF.
    const Matriz* eap = MakeColumn({0.7, 0.6, 0.9});
    std::string text = CaptureReport([&](ReportStream* rs) {
        WriteRotatedLoadingsWithOrion(r, nullptr, three, Matriz::Identity(3), eap, nullptr, o, names.naming, rs);
    });
    EXPECT_TRUE(Contains(text, "ROTATED LOADING MATRIX (EXPLORATORY BIFACTOR MODEL)\n\n"
                               "Variable     F   1    F   2         GF \n\n"
                               "V   1        0.400   -0.100    |    0.600\n"));
    // The GF summary row: 0.6² + 0.5² = 0.61 is the column's sum of squared loadings, and 0.949 is
    // the square root of its 0.900 reliability.
    EXPECT_TRUE(Contains(text, "  GF         0.610     0.900             0.949\n"));
    text = CaptureReport([&](ReportStream* rs) { WriteStructureMatrix(three, nullptr, o, names.naming, rs); });
    EXPECT_TRUE(Contains(text, "STRUCTURE MATRIX (EXPLORATORY BIFACTOR MODEL)\n\n"
                               "Variable     F   1    F   2         GF \n\nV   1        0.400   -0.100    |    0.600\n"));
    // Identity correlations print as a lower triangle with the GF row last.
    text = CaptureReport([&](ReportStream* rs) { WriteInterFactorCorrelations(Matriz::Identity(3), kUls, true, rs); });
    EXPECT_EQ(text, "INTER-FACTORS CORRELATION MATRIX\n\nFactor       F   1    F   2    GF \n\n"
                    "   1         1.000  \n   2         0.000    1.000  \n  GF         0.000    0.000    1.000  \n\n" +
                        Separator());
    text = CaptureReport([&](ReportStream* rs) { WriteInterFactorCorrelations(Matriz::Identity(3), kPca, true, rs); });
    EXPECT_TRUE(Contains(text, "Component    C   1    C   2    GC \n\nC   1       "));
    EXPECT_TRUE(Contains(text, "\n   GC         0.000"));

    // A general factor alone.
    text = CaptureReport([&](ReportStream* rs) { WriteInterFactorCorrelations(Matriz::Identity(1), kUls, true, rs); });
    EXPECT_TRUE(Contains(text, "Factor       GF \n\n  GF         1.000  \n"));

    // Rotated components of a bifactor solution: unsigned cells, GC.
    o.extractionMethod = kPca;
    o.rotationMethod = 1;
    text = CaptureReport([&](ReportStream* rs) {
        WriteRotatedLoadingsWithReliability(r, nullptr, three, Matriz::Identity(3), eap, o, names.naming, rs);
    });
    EXPECT_TRUE(Contains(text, "Variable     C   1    C   2         GC \n\nV   1        0.400   -0.100    |    0.600\n"
                               "V   2        0.050    0.500    |    0.500\n"));
    EXPECT_TRUE(Contains(text, "Reliability of principal components (1999)\n\n"));
    // 0.305 is 0.61 over the two variables, the general component's share of the total variance.
    EXPECT_TRUE(Contains(text, "  GC         0.610       0.305             0.900             0.949\n"));
    // Rotation method 20 switches the note from the principal components reliability to the factor
    // score estimates reliability.
    o.rotationMethod = 20;
    text = CaptureReport([&](ReportStream* rs) {
        WriteRotatedLoadingsWithReliability(r, nullptr, three, Matriz::Identity(3), eap, o, names.naming, rs);
    });
    EXPECT_TRUE(Contains(text, "Reliability of factor score estimates (1990)\n\n"));
}

TEST_F(LoadingSectionsTest, ExplainedVarianceBlocksByExtractionMethod)
{
    const SmallSolution s = MakeSmallSolution(1);
    const Naming names = FirstVariables(6);
    const Matriz* reliability = MakeColumn({0.75});
    LoadingSectionOptions o;
    // Minimum-rank factor analysis: communalities and the proportion of
    // common variance come from X.
    o.extractionMethod = kMrfa;
    Matriz* x = s.unrotated->MultiplyBy(s.unrotated->Transpose());
    // X holds LL' off the diagonal and 0.5 on it, so its trace is 6 × 0.5 = 3.
    for (int i = 0; i < 6; ++i) x->m_elements[i][i] = 0.5;
    std::string text = CaptureReport([&](ReportStream* rs) {
        WriteUnrotatedLoadingsWithReliability(s.r, x, s.unrotated, reliability, nullptr, o, names.naming, rs);
    });
    // V 1's communality is X's diagonal 0.500, not the squared loading 0.127.
    EXPECT_TRUE(Contains(text, "V   1        0.356       0.500\n"));
    // 0.527 is 1.582 / 3, the variance over X's trace.
    EXPECT_TRUE(Contains(text, "                        common variance               \n\n   1         1.582       0.527             0.750\n\n" + Separator()));
    // Principal components: proportion of the total variance, no extra line.
    o.extractionMethod = kPca;
    // With module 2 the expected heading reads ESTIMATED LOADING MATRIX, and the column is C 1.
    o.module = 2;
    text = CaptureReport([&](ReportStream* rs) {
        WriteUnrotatedLoadingsWithReliability(s.r, nullptr, s.unrotated, reliability, nullptr, o, names.naming, rs);
    });
    EXPECT_TRUE(Contains(text, "ESTIMATED LOADING MATRIX \n\nVariable     C   1    Communality\n\n"));
    // 0.264 is 1.582 / 6, the share of the six variables' total variance.
    EXPECT_TRUE(Contains(text, "   1         1.582       0.264             0.750\n" + Separator()));
    // Several factors of a rotated run: no variance block.
    const SmallSolution two = MakeSmallSolution(2);
    o.rotationMethod = 28;
    o.extractionMethod = kUls;
    text = CaptureReport([&](ReportStream* rs) {
        WriteUnrotatedLoadingsWithReliability(two.r, nullptr, two.unrotated, reliability, nullptr, o, names.naming, rs);
    });
    EXPECT_FALSE(Contains(text, "EXPLAINED VARIANCE"));
}

TEST_F(LoadingSectionsTest, EapReliabilitiesPerParticipantAreAveragedHarmonicallyAboveOneTenth)
{
    constexpr double kTol = 1e-12;
    // Column 1: 0.5 and 0.25 (0.05 left out): 2 / (2 + 4) = 1/3.
    const Matriz* perCase = MakeMatrix({{0.5, 0.8}, {0.25, 0.8}, {0.05, 0.8}});
    // Rows of perCase are participants and columns are factors; each row of the result is one
    // factor's average.
    const Matriz* perFactor = EapReliabilityPerFactor(perCase, 2);
    EXPECT_NEAR(perFactor->m_elements[0][0], 1.0 / 3.0, kTol);
    EXPECT_NEAR(perFactor->m_elements[1][0], 0.8, kTol);
    // A single column with two factors is expected to keep 0.7 in row 1.
    const Matriz* column = EapReliabilityPerFactor(MakeColumn({0.6, 0.7}), 2);
    EXPECT_NEAR(column->m_elements[1][0], 0.7, kTol);
}

TEST_F(LoadingSectionsTest, SchmidLeimanAndIrtSections)
{
    const Naming names = FirstVariables(2);
    const Matriz* g = MakeColumn({0.7, 0.6});
    const Matriz* first = MakeMatrix({{0.5, 0.1}, {0.2, 0.4}});
    const Matriz* second = MakeColumn({0.45, 0.38});
    std::string text = CaptureReport([&](ReportStream* rs) { WriteSchmidLeimanSolution(g, first, second, names.naming, rs); });
    // Second-order loadings come first under G 1, then the first- and second-order parts side by
    // side, split by a bar, and a legend.
    EXPECT_EQ(text, "SCHMID-LEIMAN SOLUTION \n(1957)\n\nSecond order factor solution (ULS)\n\n"
                    "Factor       G   1 \n\nF   1        0.700  \nF   2        0.600  \n\n\n"
                    "Schmid-Leiman solution\n\nVariable     F   1    F   2     G   1 \n\n"
                    "V   1        0.500    0.100  |  0.450  \nV   2        0.200    0.400  |  0.380  \n\n"
                    "F = First-Order Factors  \nG = Second-Order Factor  \n\n" + Separator());

    // Two-category items: one b column; five categories: b1 to b4.
    const Matriz* a = MakeColumn({1.2, -0.8});
    // Two-category items: b is a single column headed b without a number.
    text = CaptureReport([&](ReportStream* rs) { WriteIrtParameters(a, MakeColumn({0.5, -1.5}), names.naming, rs); });
    EXPECT_TRUE(Contains(text, "Lord's parameterization (1952)\n\nItem         a        b    \n\n"
                               "V   1        1.200    0.500  \nV   2       -0.800   -1.500  \n\n"
                               "a: item discrimination\nb: item difficulty\n\n\n"));
    const Matriz* b4 = MakeMatrix({{-2, -1, 0, 1}, {-1.5, -0.5, 0.5, 1.5}});
    text = CaptureReport([&](ReportStream* rs) { WriteIrtParameters(a, b4, names.naming, rs); });
    EXPECT_TRUE(Contains(text, "Item         a        b   1    b   2    b   3    b   4 \n\n"));
    EXPECT_TRUE(Contains(text, "b: category difficulties\n"));

    // Multidimensional, bifactor: the last discrimination is headed GF.
    const Matriz* am = MakeMatrix({{1.0, 0.2, 0.8}, {0.1, 0.9, 0.7}});
    text = CaptureReport([&](ReportStream* rs) {
        WriteMultidimensionalIrtParameters(am, MakeColumn({0.3, -0.2}), MakeColumn({-0.4, 0.3}), MakeColumn({1.3, 1.1}),
                                           true, names.naming, rs);
    });
    // With the bifactor flag true, the third discrimination column is headed a GF and MDISC
    // follows.
    EXPECT_TRUE(Contains(text, "Item         a   1    a   2    a  GF    MDISC    \n\n"
                               "V   1        1.000    0.200    0.800    1.300  \n"));
    EXPECT_TRUE(Contains(text, "ITEMS INTERCEPTS AND DIFFICULTIES\n\nItem         d        MDIFF    \n\n"
                               "V   1       -0.400    0.300  \n"));
}

TEST_F(LoadingSectionsTest, EmptySolutionsWriteTheirFrameOnly)
{
    const Naming names = FirstVariables(1);
    // A 0 × 0 solution: only headings and frames are expected, no rows.
    const Matriz* none = Matriz::Zeros(0, 0);
    LoadingSectionOptions o;
    const std::string text = CaptureReport([&](ReportStream* rs) {
        WriteUnrotatedLoadingsWithEap(none, nullptr, none, none, nullptr, o, names.naming, rs);
        WriteRotatedLoadingsWithOrion(none, nullptr, none, none, none, nullptr, o, names.naming, rs);
        WriteEstimatedLoadings(none, none, none, nullptr, o, names.naming, rs);
        WriteInterFactorCorrelations(none, kUls, false, rs);
    });
    EXPECT_TRUE(Contains(text, "UNROTATED LOADING MATRIX \n\nVariable     Communality\n\n\n"));
    EXPECT_TRUE(Contains(text, "INTER-FACTORS CORRELATION MATRIX\n\nFactor    \n\n\n" + Separator()));
}

}  // namespace

namespace {

using namespace kalder_testing;

// p/(p - 1) (1 - w'w / w'Rw) of each column of the weights W.
Matriz* ComponentReliabilities(const Matriz* r, const Matriz* w)
{
    const int p = w->m_rows;
    Matriz* rel = Matriz::Zeros(w->m_cols, 1);
    for (int j = 0; j < w->m_cols; ++j) {
        double ww = 0.0, wrw = 0.0;
        for (int a = 0; a < p; ++a) {
            ww += w->m_elements[a][j] * w->m_elements[a][j];
            for (int b = 0; b < p; ++b) wrw += w->m_elements[a][j] * r->m_elements[a][b] * w->m_elements[b][j];
        }
        rel->m_elements[j][0] = p / (p - 1.0) * (1.0 - ww / wrw);
    }
    return rel;
}

// The category thresholds of each item: the normal quantiles of its
// cumulative proportions below categories 2 to 5.
Matriz* CategoryThresholds(const Matriz* data)
{
    // Four thresholds per item, so items are taken as scored 1 to 5; each row of t is one item.
    Matriz* t = Matriz::Zeros(data->m_cols, 4);
    for (int j = 0; j < data->m_cols; ++j)
        for (int k = 1; k <= 4; ++k) {
            int below = 0;
            for (int i = 0; i < data->m_rows; ++i) below += data->m_elements[i][j] <= k ? 1 : 0;
            // For example, 100 rows with 30 at or below k give InverseNormal(0.3), about -0.524.
            t->m_elements[j][k - 1] = InverseNormal(static_cast<double>(below) / data->m_rows);
        }
    return t;
}

// The writers of the other solutions the drivers report, each on a
// solution of the small data set: one factor with EAP reliabilities, two
// principal components unrotated and varimax-rotated, a restricted solution
// (the Promin pattern with the loadings below 0.2 fixed at zero), its
// Schmid-Leiman solution, and the IRT parameters of the one-factor and the
// two-factor solutions.
TEST_F(LoadingSectionsTest, OtherSolutionWritersOnTheSmallDataSet)
{
    const SmallSolution one = MakeSmallSolution(1);
    const SmallSolution two = MakeSmallSolution(2);
    const Naming names = FirstVariables(6);
    const int p = 6;

    LoadingSectionOptions factors;
    factors.extractionMethod = kUls;

    Matriz* weights = Matriz::Zeros(p, 2);
    Matriz* components = Matriz::Zeros(p, 2);
    double explained = 0.0;
    // Two principal components of the two-factor data; the weights feed the reliabilities and the
    // components are the loadings shown.
    ExtractPrincipalComponents(two.r, 2, &weights, &components, &explained);
    LoadingSectionOptions pca;
    pca.extractionMethod = kPca;
    Matriz* t = Matriz::Zeros(2, 2);
    Matriz* target = Matriz::Zeros(p, 2);
    // Seeding fixes the rotation's random draws, so the varimax result and the golden text repeat.
    SeedRandom(kSectionRotationSeed);
    // The ASSERT stops the test if the rotation fails, since t and target feed FinishRotation.
    ASSERT_TRUE(Succeeded(RunRotationMethod(components, nullptr, CRotationSettings{}, 5, 0, &t, &target)));
    Matriz* varimax = Matriz::Zeros(p, 2);
    Matriz* identity = Matriz::Zeros(2, 2);
    Matriz* transformation = Matriz::Zeros(2, 2);
    Matriz* targetOut = Matriz::Zeros(p, 2);
    // FinishRotation gives the rotated loadings, the matrix passed on as factor correlations, and
    // the transformation later applied to the weights.
    ASSERT_TRUE(Succeeded(FinishRotation(components, t, target, &varimax, &identity, &transformation, &targetOut)));
    LoadingSectionOptions rotatedPca = pca;
    rotatedPca.rotationMethod = 5;
    // A threshold of 0.40 asks for the thresholded second table of the rotated components.
    rotatedPca.salientThreshold = 0.40f;

    Matriz* restricted = two.rotated->Copy();
    // Every rotated loading below 0.2 in absolute value is zeroed, for example 0.15 or -0.19.
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < 2; ++j)
            if (std::fabs(restricted->m_elements[i][j]) < 0.2) restricted->m_elements[i][j] = 0.0;

    // One second-order factor of two correlated factors: g = sqrt(phi12).
    const double g = std::sqrt(two.phi->m_elements[0][1]);
    const Matriz* second = MakeColumn({g, g});
    // First-order part: each rotated loading times sqrt(1 - g²); phi12 = 0.36 gives g = 0.6 and a
    // factor of 0.8.
    const Matriz* firstPart = two.rotated->MultiplyScalar(std::sqrt(1.0 - g * g));
    // Second-order part: each variable's rotated loadings summed through g, giving its loading on
    // the general factor.
    const Matriz* secondPart = two.rotated->MultiplyBy(second);

    // Thresholds from the one-factor data set, used for both the unidimensional and the
    // multidimensional parameters.
    const Matriz* thresholds = CategoryThresholds(one.data);
    Matriz* a = Matriz::Zeros(p, 1);
    Matriz* b = Matriz::Zeros(p, 4);
    // Communalities of the oblique two-factor solution are the diagonal of L Φ L'.
    const Matriz* h = two.rotated->MultiplyBy(two.phi)->MultiplyBy(two.rotated->Transpose());
    Matriz* am = Matriz::Zeros(p, 2);
    Matriz* mdisc = Matriz::Zeros(p, 1);
    Matriz* d = Matriz::Zeros(p, 1);
    Matriz* mdiff = Matriz::Zeros(p, 1);
    for (int i = 0; i < p; ++i) {
        const double l = one.unrotated->m_elements[i][0];
        // Discrimination is l / sqrt(1 - l²); a loading of 0.6 gives 0.6 / 0.8 = 0.75.
        a->m_elements[i][0] = l / std::sqrt(1.0 - l * l);
        // Difficulties are thresholds over the loading, clamped to [-5, 5]; 1.0 / 0.1 = 10 becomes
        // 5.
        for (int k = 0; k < 4; ++k) b->m_elements[i][k] = std::clamp(thresholds->m_elements[i][k] / l, -5.0, 5.0);
        // The unique standard deviation comes from the communality; loadings divided by it give
        // the multidimensional discriminations.
        const double u = std::sqrt(1.0 - h->m_elements[i][i]);
        double sum = 0.0;
        for (int j = 0; j < 2; ++j) {
            am->m_elements[i][j] = two.rotated->m_elements[i][j] / u;
            sum += am->m_elements[i][j] * am->m_elements[i][j];
        }
        // MDISC is the Euclidean norm of the item's discriminations.
        mdisc->m_elements[i][0] = std::sqrt(sum);
        d->m_elements[i][0] = -thresholds->m_elements[i][1] / u;  // two categories: 1-2 against 3-5
        // MDIFF = -d / MDISC; d = 0.5 and MDISC = 1.25 give -0.4.
        mdiff->m_elements[i][0] = -d->m_elements[i][0] / mdisc->m_elements[i][0];
    }

    // Seven writers go into one report, in the order the golden file lists them.
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteUnrotatedLoadingsWithEap(one.r, nullptr, one.unrotated, MakeColumn({0.78}), nullptr, factors, names.naming, r);
        WriteUnrotatedLoadingsWithReliability(two.r, nullptr, components, ComponentReliabilities(two.r, weights), nullptr,
                                              pca, names.naming, r);
        WriteRotatedLoadingsWithReliability(two.r, nullptr, varimax, identity,
                                            ComponentReliabilities(two.r, weights->MultiplyBy(transformation)),
                                            rotatedPca, names.naming, r);
        WriteEstimatedLoadings(restricted, two.phi, MakeColumn({0.80, 0.75}), nullptr, factors, names.naming, r);
        WriteSchmidLeimanSolution(second, firstPart, secondPart, names.naming, r);
        WriteIrtParameters(a, b, names.naming, r);
        // False means no general factor, so there is no a GF column.
        WriteMultidimensionalIrtParameters(am, mdiff, d, mdisc, false, names.naming, r);
    });
    EXPECT_EQ(text, ReadFixture("report/fixtures/other_solutions_golden.txt"));
}

}  // namespace
