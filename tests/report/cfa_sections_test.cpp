/*
 * Tests the confirmatory report sections and the exploratory residual and consensus blocks by
 * capturing the text they write and matching fixed fragments of it. TwoFactorModel supplies one
 * model view that the tests share. Its variable list drops the second variable, so variable-list
 * indices 0, 2 and 3 map to analysed positions 0, 1 and 2 for variables 1, 3 and 4. Every matrix
 * of residuals or replicates is therefore read at those positions. Each test opens a MatrixScope
 * before it creates matrices, and the sections are expected to end with the dashed separator.
 */
#include "report/cfa_sections.h"

#include <gtest/gtest.h>

#include <cmath>

#include "matrix/kmo.h"
#include "platform/text_files.h"
#include "rotation/target_rotation.h"
#include "tests/report/section_testing.h"

namespace kalder_testing {
namespace {

// Separator expected at the end of a section: 80 dashes followed by a blank line.
const std::string kDashes = std::string(80, '-') + "\n\n";

// Adapts IsFreeTargetCell to the model's free-cell predicate; in the pattern below both 9 and -9
// print as FREE, while 0 and 0.3 print as numbers.
bool FreeCell(double cell) { return IsFreeTargetCell(cell); }

// Four variables in the pattern, the second left out of the model; two
// factors with a fixed correlation; a free pair (1, 4) and a fixed (3, 4).
CfaModelView TwoFactorModel()
{
    CfaModelView model;
    model.numFactors = 2;
    model.loadingPattern = MakeMatrix({{9, 0}, {9, 9}, {0.3, 9}, {-9, 9}});
    // Each row pairs a pattern row with an inclusion flag; the zero on the second row leaves
    // variable 2 out, so the printed table and the analysed pattern both have three rows.
    model.variableList = MakeMatrix({{0, 1}, {1, 0}, {2, 1}, {3, 1}});
    // One factor pair, factors 0 and 1 with value 0.30, printed as f 1 -- f 2.
    model.factorPairs = MakeMatrix({{0, 1, 1, 0.30}});
    // As the tests read a row, the first two entries are variable-list indices and a 9 in the
    // fourth marks the pair free; the fifth is the estimate the residual section prints for a free
    // pair, and the fixed pair carries 0.10 in both.
    model.residualPairs = MakeMatrix({{0, 3, 0, 9, 0.20}, {2, 3, 0, 0.10, 0.10}});
    // The count, not the matrix size, decides how many pairs are read, so setting it to zero later
    // gives the no-pairs output without touching the matrix.
    model.numResidualPairs = 2;
    model.isFreeCell = FreeCell;
    return model;
}

TEST(CfaModelSection, ListsTheIncludedVariablesFreeCellsAndPairsAndFillsTheAnalysedPattern)
{
    MatrixScope scope;
    const CfaModelView model = TwoFactorModel();
    // File numbers of the included variables, which become the V 1, V 3 and V 4 row labels.
    Naming naming({1, 3, 4});
    // Receives the pattern rows of the included variables only, hence 3 by 2.
    Matriz* analysed = Matriz::Zeros(3, 2);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteMildRestrictedCfaModel(model, naming.naming, analysed, report);
    });
    EXPECT_TRUE(text.starts_with("CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL\n"
                                 "Mild-restricted confirmatory factor analysis (2024)\n\n"
                                 "FACTOR MODEL: PROPOSED LOADING MATRIX\n\n"
                                 "Variable     F   1    F   2 \n\n"
                                 "V   1         FREE    0.000  \n"
                                 "V   3        0.300     FREE  \n"
                                 "V   4         FREE     FREE  \n"
                                 "\n\nFACTOR MODEL: INTER-FACTOR CORRELATION MATRIX\n\n"
                                 "Pair of factors   Correlation value  \n\n"
                                 "  f 1 -- f 2       0.30  \n"
                                 "\n\nFACTOR MODEL: ERROR CORRELATION VALUES\n\n"
                                 "Pair of variables   Correlation value  \n\n"
                                 " v 1  --  v 4        FREE  \n"
                                 " v 3  --  v 4        0.10  \n"
                                 "\n\nMild-Restricted Confirmatory Factor Analysis"))
        << text;
    EXPECT_TRUE(text.ends_with("factor model.\n\n" + kDashes));
    // Row 1 is variable 3 and row 2 is variable 4; the raw pattern values are copied, so -9 stays
    // -9 here though the table prints FREE.
    EXPECT_EQ(analysed->m_elements[1][0], 0.3);
    EXPECT_EQ(analysed->m_elements[2][0], -9.0);

    // One factor: no inter-factor table and no zero-residuals line; two
    // factors without residual pairs: that line.
    CfaModelView oneFactor = model;
    oneFactor.numFactors = 1;
    oneFactor.numResidualPairs = 0;
    CfaModelView noPairs = model;
    noPairs.numResidualPairs = 0;
    const std::string one = CaptureReport([&](ReportStream* r) {
        WriteMildRestrictedCfaModel(oneFactor, naming.naming, analysed, r);
    });
    const std::string two = CaptureReport([&](ReportStream* r) {
        WriteMildRestrictedCfaModel(noPairs, naming.naming, analysed, r);
    });
    EXPECT_FALSE(Contains(one, "INTER-FACTOR"));
    EXPECT_FALSE(Contains(one, "ALL ERROR CORRELATIONS SET TO ZERO"));
    // The zero-residuals heading follows the inter-factor table directly and is itself followed by
    // three newlines.
    EXPECT_TRUE(Contains(two, "  f 1 -- f 2       0.30  \n\nFACTOR MODEL: ALL ERROR CORRELATIONS SET TO ZERO\n\n\n"));
}

TEST(CfaResidualPairs, ShiftTheIntervalToContainTheEstimateAndReadTheModelPositions)
{
    MatrixScope scope;
    CfaModelView model = TwoFactorModel();
    // Ten replicates from 0.25 to 0.45 at the model positions (0, 2) of
    // variables 1 and 4: with B = 10 the interval is (0.25, 0.45).
    ResampleMatrices bootstrap;
    for (int s = 0; s < 10; ++s) {
        Matriz* r = Matriz::Zeros(3, 3);
        // Steps of 0.2/9, so replicate 0 holds 0.25 and replicate 9 holds 0.45; every other cell
        // stays zero.
        r->m_elements[0][2] = 0.25 + 0.2 * s / 9.0;
        bootstrap.push_back(r);
    }
    // Expected intervals per estimate: 0.30 lies inside and leaves (0.25, 0.45) unchanged, while
    // 0.20 and 0.25 move it down to (0.18, 0.38) and (0.07, 0.27).
    const struct Case {
        double estimate;
        const char* line;
    } cases[] = {
        {0.20, "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR:   0.200  (  0.180     0.380)\n\n"},
        {0.25, "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR:   0.250  (  0.070     0.270)\n\n"},
        {0.30, "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR:   0.300  (  0.250     0.450)\n\n"},
    };
    for (const Case& c : cases) {
        // A fresh pair matrix per case changes only the estimate of the free pair; the fixed pair
        // keeps 0.10.
        Matriz* pairs = MakeMatrix({{0, 3, 0, 9, c.estimate}, {2, 3, 0, 0.10, 0.10}});
        model.residualPairs = pairs;
        const std::string text = CaptureReport([&](ReportStream* r) { WriteResidualPairsCfa(model, &bootstrap, 95, r); });
        EXPECT_TRUE(Contains(text, std::string("PAIRS OF VARIABLES \n\nPAIR:   V   1  --   V   4\n") + c.line)) << text;
        // The fixed pair prints its value without an interval, and the block closes with the
        // separator.
        EXPECT_TRUE(Contains(text, "PAIR:   V   3  --   V   4\nFIXED RESIDUAL CORRELATION VALUE OF THE PAIR:       0.100  \n\n\n" +
                                       kDashes));
    }
    model.numResidualPairs = 0;
    // With no pairs the section writes nothing, and a null bootstrap is accepted in that case.
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { WriteResidualPairsCfa(model, nullptr, 95, r); }), "");
}

TEST(EfaResidualPairs, NameThePairsByNumberOrByLabelsCutAt120Characters)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(1);
    // Residual correlations are the sample correlations minus the reproduced ones, the one-factor
    // loadings times their transpose.
    Matriz* residuals = s.r->Subtract(s.unrotated->MultiplyBy(s.unrotated->Transpose()));
    // A pair of analysed positions 0 and 2, named through Naming as file numbers 2 and 5.
    Matriz* pairs = MakeMatrix({{0, 2}});
    Naming numbered({2, 3, 5, 6, 7, 8});
    const std::string plain = CaptureReport([&](ReportStream* r) {
        // Without a bootstrap the estimate line carries no interval.
        WriteResidualPairsEfa(pairs, residuals, nullptr, 95, numbered.naming, r);
    });
    EXPECT_TRUE(Contains(plain, StringPrintf("PAIRS OF VARIABLES \n\nPAIR:   V   2  --   V   5\n"
                                             "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR: % 7.3f  \n\n\n",
                                             residuals->m_elements[0][2])));
    // 119 characters and then two-byte ones: the cut keeps one of them whole.
    std::string longLabel = std::string(119, 'x');
    for (int k = 0; k < 5; ++k) longLabel += "\xc3\xa4";
    // Only the first label is long; its partner label "short" is padded to the same 120-character
    // width.
    Naming labelled({1, 2, 3, 4, 5, 6}, {longLabel, "b", "short", "d", "e", "f"});
    ResampleMatrices bootstrap(20, residuals);
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteResidualPairsEfa(pairs, residuals, &bootstrap, 95, labelled.naming, r);
    });
    // The cut keeps 119 x's plus one whole two-byte character; the partner line is indented seven
    // spaces and padded with 115 spaces after "short".
    EXPECT_TRUE(Contains(text, "PAIR:  " + std::string(119, 'x') + "\xc3\xa4 \n       short" + std::string(115, ' ') +
                                   " \nESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR: "))
        << text;
}

TEST(ConsensusSolution, PrintsTheLoadingsRescaledTheLowerTriangleAndTheFreePairs)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(2);
    Naming naming = FirstVariables(6);
    // A scale of 2.0 for every variable, so the first call expects each loading doubled.
    Matriz* scale = Matriz::Filled(1, 6, 2.0);
    Matriz* residuals = Matriz::Identity(6);
    // One off-diagonal cell of the identity, read by the pair (1, 4) as V 2 -- V 5.
    residuals->m_elements[1][4] = 0.125;
    Matriz* pairs = MakeMatrix({{1, 4}});
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteConsensusSolutionEfa(s.rotated, s.phi, scale, pairs, residuals, false, true, 9, naming.naming, r);
    });
    EXPECT_TRUE(Contains(text, " CONSENSUS LOADING MATRIX AMONG MULTIPLE IMPUTATED DATASETS\n\n"
                               " Variable     F   1    F   2 \n\n" +
                                   StringPrintf(" V   1      % 7.3f  % 7.3f  \n", 2 * s.rotated->m_elements[0][0],
                                                2 * s.rotated->m_elements[0][1])));
    // Inter-factor correlations print as a lower triangle with 1.000 on the diagonal.
    EXPECT_TRUE(Contains(text, StringPrintf(" Factor       F   1    F   2 \n\n F   1      %7.3f  \n F   2      %7.3f  %7.3f  \n",
                                            1.0, s.phi->m_elements[1][0], 1.0)));
    EXPECT_TRUE(Contains(text, "CONSENSUS ESTIMATED RESIDUAL CORRELATION BETWEEN PAIRS OF VARIABLES\n\n"
                               "PAIR:   V   2  --   V   5\nESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR:   0.125  \n\n\n\n" +
                                   kDashes));
    const std::string bifactor = CaptureReport([&](ReportStream* r) {
        // This call turns the bifactor flag on and the next flag off: its loadings print unscaled,
        // the last column is labelled GF behind a bar, and no residual block appears.
        WriteConsensusSolutionEfa(s.rotated, s.phi, scale, pairs, residuals, true, false, 3, naming.naming, r);
    });
    EXPECT_TRUE(Contains(bifactor, "(EXPLORATORY BIFACTOR MODEL)\n\n Variable     F   1         GF \n\n" +
                                       StringPrintf(" V   1      % 7.3f    |  %7.3f\n", s.rotated->m_elements[0][0],
                                                    s.rotated->m_elements[0][1])));
    EXPECT_TRUE(Contains(bifactor, " Factor       F   1    GF \n\n F   1        1.000  \n GF         "));
    EXPECT_FALSE(Contains(bifactor, "RESIDUAL"));

    // A confirmatory model whose pairs are all fixed: no residual block.
    CfaModelView model = TwoFactorModel();
    // A single pair, fixed at 0.1, so the model has no free pair to report.
    model.residualPairs = MakeMatrix({{0, 3, 0, 0.1, 0.1}});
    model.numResidualPairs = 1;
    const std::string cfa = CaptureReport([&](ReportStream* r) {
        WriteConsensusSolutionCfa(s.rotated, s.phi, residuals, scale, model, false, naming.naming, r);
    });
    EXPECT_FALSE(Contains(cfa, "RESIDUAL"));
    model = TwoFactorModel();
    residuals->m_elements[0][2] = 0.375;  // model positions of variables 1 and 4
    const std::string free = CaptureReport([&](ReportStream* r) {
        WriteConsensusSolutionCfa(s.rotated, s.phi, residuals, scale, model, false, naming.naming, r);
    });
    // The free pair (0, 3) of the model reads the cell at analysed positions 0 and 2.
    EXPECT_TRUE(Contains(free, "Pairs of variables\n\nPAIR:   V   1  --   V   4\n"
                               "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR:   0.375  \n\n\n\n" + kDashes));
}

TEST(SolomonSection, RatioOfTheHalvesKmo)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(1);
    // The two halves of the 24 cases, rows 1 to 12 and 13 to 24, each reduced to its correlation
    // matrix.
    Matriz* first = s.data->Submatrix(1, 1, 12, 6)->CorrelationMatrix();
    Matriz* second = s.data->Submatrix(13, 1, 24, 6)->CorrelationMatrix();
    const double k1 = ComputeKmo(*first);
    const double k2 = ComputeKmo(*second);
    const std::string text = CaptureReport([&](ReportStream* r) { WriteSolomonSplit(k1, k2, r); });
    // The index is the smaller KMO over the larger, so equal halves give exactly 1.
    EXPECT_TRUE(Contains(text, StringPrintf("Ratio Communatily Index = %7.6f\n\n", std::min(k1, k2) / std::max(k1, k2)) +
                                   kDashes));
    EXPECT_TRUE(Contains(CaptureReport([&](ReportStream* r) { WriteSolomonSplit(k1, k1, r); }),
                         "Ratio Communatily Index = 1.000000\n\n"));
    // A half without a KMO (a constant variable) gives no ratio, never "nan".
    for (const double undefined : {0.0, std::nan("")}) {
        const std::string failed = CaptureReport([&](ReportStream* r) { WriteSolomonSplit(k1, undefined, r); });
        EXPECT_TRUE(Contains(failed, "Ratio Communatily Index could not be computed"));
        EXPECT_FALSE(Contains(failed, "nan"));
    }
}

}  // namespace
}  // namespace kalder_testing
