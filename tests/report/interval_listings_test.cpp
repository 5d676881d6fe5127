/*
 * Checks the bootstrap interval listings against golden text and against intervals recomputed
 * entry by entry. Replicate sets come from two sources. GridReplicates builds entries that are
 * exact permutations of an evenly spaced grid, so the percentile ranks can be worked out by hand.
 * BootstrapSmallSolution resamples the rows of the small data set, refits ULS and reflects each
 * column toward the sample solution; SmallIrt turns that run into IRT parameter replicates. Each
 * test captures a writer's output through CaptureReport and compares the whole text, a single
 * line, or the presence of headings and the closing 80-dash separator.
 */
#include "report/interval_listings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "extraction/extraction.h"
#include "indices/irt.h"
#include "platform/text_files.h"
#include "rotation/target_rotation.h"
#include "tests/report/section_testing.h"

namespace kalder_testing {
namespace {

// The replicates of the golden listings (fixtures/interval_listings.R): a
// permuted grid per entry, the pair of variables 1 and 2 moved up by 0.4.
ResampleMatrices GridReplicates(int b, int p)
{
    ResampleMatrices set;
    for (int s = 0; s < b; ++s) {
        Matriz* m = Matriz::Zeros(p, p);
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) {
                // Only cell (0, 1) takes the 0.4 shift, so its whole grid runs 0.4 higher, from
                // 0.1 up to 1.1 - 1/b.
                const double shift = (i == 0 && j == 1) ? 0.4 : 0.0;
                // Entry (i, j) walks the residues of 37 s + 11 (i p + j) modulo b. With b = 500 or
                // 10, 37 is coprime to b, so over the b replicates each entry takes every value k
                // / b - 0.3, k = 0..b-1, exactly once. For b = 10, entry (0, 0) runs 0, 7, 4, 1,
                // ... tenths, minus 0.3.
                m->m_elements[i][j] = ((s * 37 + (i * p + j) * 11) % b) / static_cast<double>(b) - 0.3 + shift;
            }
        set.push_back(m);
    }
    return set;
}

TEST(CorrelationIntervals, MatchTheGoldenListingsForALargeAndASmallNumberOfSamples)
{
    MatrixScope scope;
    Matriz* r = Matriz::Identity(3);
    // A fixed 3 × 3 correlation matrix with both triangles set; these are the sample values the
    // listing reports its intervals for.
    r->m_elements[0][1] = r->m_elements[1][0] = 0.42;
    r->m_elements[0][2] = r->m_elements[2][0] = 0.31;
    r->m_elements[1][2] = r->m_elements[2][1] = 0.27;
    Naming naming = FirstVariables(3);
    // B = 500: the 13th and the 489th values; B = 10: k = 0, the upper bound
    // is the largest value, not one past it.
    const struct Case {
        int b;
        const char* golden;
    } cases[] = {{500, "report/fixtures/correlation_intervals_b500.txt"},
                 {10, "report/fixtures/correlation_intervals_b10.txt"}};
    for (const Case& c : cases) {
        const ResampleMatrices replicates = GridReplicates(c.b, 3);
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteCorrelationIntervals(r, replicates, {IntervalKind::kPercentile, 95}, naming.naming, report);
        });
        // The B value is streamed into the failure message so a mismatch names the case.
        EXPECT_EQ(text, ReadFixture(c.golden)) << "B = " << c.b;
    }
}

// A bootstrap of the small solution: the resample's correlations and its
// ULS loadings, reflected to the sample's columns.
struct BootstrapRun {
    ResampleMatrices correlations;
    ResampleMatrices loadings;
};

BootstrapRun BootstrapSmallSolution(const SmallSolution& s, int b)
{
    BootstrapRun run;
    // Seeding before the loop makes the row resampling, and so every replicate, repeat from run to
    // run.
    SeedRandom(kSectionRotationSeed);
    for (int k = 0; k < b; ++k) {
        Matriz* r = s.data->BootstrapRows()->CorrelationMatrix();
        // Six rows for the small data set's variables; the column count follows the sample
        // solution, so one- and two-factor solutions both work.
        Matriz* l = Matriz::Zeros(6, s.unrotated->m_cols);
        double chiSquare = 0.0;
        (void)ExtractUls(r, s.unrotated->m_cols, kSectionUlsTolerance, 0, &l, &chiSquare);
        // Factors are defined only up to sign, so a column is flipped when its inner product with
        // the matching sample column is negative. A replicate column equal to minus the sample
        // column has a dot of minus its sum of squares and is negated. Without this, replicates of
        // one loading would mix two signs.
        for (int j = 0; j < l->m_cols; ++j) {
            double dot = 0.0;
            for (int i = 0; i < 6; ++i) dot += l->m_elements[i][j] * s.unrotated->m_elements[i][j];
            if (dot < 0)
                for (int i = 0; i < 6; ++i) l->m_elements[i][j] = -l->m_elements[i][j];
        }
        run.correlations.push_back(r);
        run.loadings.push_back(l);
    }
    return run;
}

TEST(LoadingIntervals, ListEveryLoadingOfARealSolutionInsideItsBlockWithRescalingAndReflection)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(1);
    const BootstrapRun run = BootstrapSmallSolution(s, 200);
    Naming naming = FirstVariables(6);
    // Every variable's scale is 2, so with rescale on, each printed loading and bound is twice the
    // unscaled one, as the loop below expects.
    Matriz* sd = Matriz::Filled(1, 6, 2.0);
    LoadingListingOptions options;
    options.extractionMethod = 3;
    options.rescale = true;
    options.scale = sd;
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteLoadingIntervals(s.unrotated, run.loadings, nullptr, options, {IntervalKind::kPercentile, 90},
                              naming.naming, report);
    });
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "BOOTSTRAP  90% CONFIDENCE INTERVALS FOR LOADING VALUES ");
    EXPECT_EQ(lines[3], "Variable     F   1    Confidence Interval");
    for (int i = 0; i < 6; ++i) {
        double lower = 0, upper = 0;
        // Expected bounds come from the same replicates and the same 90% percentile rule on column
        // 0, then are doubled to match the rescaled listing.
        ResampleEntryInterval(IntervalKind::kPercentile, 0, run.loadings, nullptr, i, 0, 90, &lower, &upper);
        EXPECT_EQ(lines[5 + i], StringPrintf("V%4i      % 7.3f    (% 7.3f   % 7.3f)", i + 1,
                                             2 * s.unrotated->m_elements[i][0], 2 * lower, 2 * upper));
    }
    // The listing closes with two blank lines and the 80-dash section separator.
    EXPECT_TRUE(text.ends_with("\n\n\n" + std::string(80, '-') + "\n\n"));

    // All loadings negative: listed positive, the smaller bound first.
    Matriz* negative = s.unrotated->MultiplyScalar(-1.0);
    ResampleMatrices negativeReplicates;
    // Every replicate is negated too, so the whole problem is the mirror image of the one above.
    for (const Matriz* l : run.loadings) negativeReplicates.push_back(l->MultiplyScalar(-1.0));
    // Rescaling is turned off so the reflected row can be compared with the unscaled loading.
    options.rescale = false;
    const std::string reflected = CaptureReport([&](ReportStream* report) {
        WriteLoadingIntervals(negative, negativeReplicates, nullptr, options, {IntervalKind::kPercentile, 90},
                              naming.naming, report);
    });
    double lower = 0, upper = 0;
    ResampleEntryInterval(IntervalKind::kPercentile, 0, run.loadings, nullptr, 0, 0, 90, &lower, &upper);
    // Reflecting the replicates swaps the percentile ranks by one element,
    // so the bounds are those of the negated column, turned and sorted.
    double nLower = 0, nUpper = 0;
    ResampleEntryInterval(IntervalKind::kPercentile, 0, negativeReplicates, nullptr, 0, 0, 90, &nLower, &nUpper);
    EXPECT_EQ(Lines(reflected)[5], StringPrintf("V   1      % 7.3f    (% 7.3f   % 7.3f)", s.unrotated->m_elements[0][0],
                                                -nUpper, -nLower));
}

TEST(LoadingIntervals, GeneralFactorBlockAndFixedCellsOfAnEstimatedPattern)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(2);
    const BootstrapRun run = BootstrapSmallSolution(s, 50);
    Naming naming = FirstVariables(6);
    LoadingListingOptions options;
    // General-factor listing of a bifactor solution; extraction method 1 gives the C and GC labels
    // the expected headers show.
    options.listing = LoadingListing::kGeneralFactor;
    options.bifactor = true;
    options.extractionMethod = 1;
    const std::string general = CaptureReport([&](ReportStream* report) {
        // BCa intervals with the replicates also passed as the fourth argument. The expected text
        // has a C 1 block and a GC block, each under its own header.
        WriteLoadingIntervals(s.unrotated, run.loadings, &run.loadings, options, {IntervalKind::kBca, 95},
                              naming.naming, report);
    });
    EXPECT_TRUE(Contains(general, "BIAS-CORRECTED AND ACCELERATED (BCa) BOOTSTRAP  95% CONFIDENCE INTERVALS FOR "
                                  "LOADING VALUES \n\n"));
    EXPECT_TRUE(Contains(general, "\nVariable     C   1    BCa Confidence Interval\n\n"));
    EXPECT_TRUE(Contains(general, "\nVariable       GC    BCa Confidence Interval\n\n"));

    // Every cell is 9.0 except (0, 1), which is zero. The test expects that cell listed as FIXED
    // VALUE, and V 2's factor 2 cell listed with a value.
    Matriz* pattern = Matriz::Filled(6, 2, 9.0);
    pattern->m_elements[0][1] = 0.0;
    // Options are reset so the bifactor and general-factor settings above don't carry into the
    // estimated listing.
    options = LoadingListingOptions{};
    options.listing = LoadingListing::kEstimated;
    options.extractionMethod = 1;  // the model's factors stay factors
    options.analysedPattern = pattern;
    options.isFreeCell = [](double cell) { return IsFreeTargetCell(cell); };
    const std::string estimated = CaptureReport([&](ReportStream* report) {
        WriteLoadingIntervals(s.unrotated, run.loadings, nullptr, options, {IntervalKind::kPercentile, 95},
                              naming.naming, report);
    });
    EXPECT_TRUE(Contains(estimated, "FOR ESTIMATED LOADING VALUES \n\n"));
    EXPECT_TRUE(Contains(estimated, "\nVariable     F   2    Confidence Interval\n\nV   1        FIXED VALUE\nV   2      "));
}

TEST(InterFactorCorrelationIntervals, PairsMarksListsAndTheCasesThatWriteNothing)
{
    MatrixScope scope;
    Matriz* phi = Matriz::Identity(3);
    phi->m_elements[0][1] = phi->m_elements[1][0] = 0.42;
    phi->m_elements[0][2] = phi->m_elements[2][0] = 0.31;
    phi->m_elements[1][2] = phi->m_elements[2][1] = 0.27;
    // With B = 500 the 95% bounds of an unshifted pair are 12/500 - 0.3 = -0.276 and 488/500 - 0.3
    // = 0.676. For the shifted pair 1--2 they are 0.124 and 1.076.
    const ResampleMatrices replicates = GridReplicates(500, 3);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteInterFactorCorrelationIntervals(phi, replicates, 5, false, false, {IntervalKind::kPercentile, 95}, report);
    });
    // Only pair 1--2 excludes zero, so only it is starred. Factor 3 has no significant pair and is
    // named in the closing list.
    EXPECT_EQ(text,
              "BOOTSTRAP  95% CONFIDENCE INTERVALS FOR INTER-FACTORS CORRELATION VALUES \n\n"
              "    Factors         Value    Confidence Interval\n\n"
              "   1  --   2        0.420*   (  0.124     1.076)\n"
              "   1  --   3        0.310    ( -0.276     0.676)\n"
              "   2  --   3        0.270    ( -0.276     0.676)\n"
              "\n* Significantly different from zero at population\n"
              "\nFactors with non significant inter-factor correlations:\n\n"
              "F   3      \n"
              "\n\n" + std::string(80, '-') + "\n\n");
    // A general factor takes no part: three columns give the single pair.
    const std::string bifactor = CaptureReport([&](ReportStream* report) {
        // Here the last of the three columns is the general factor. The argument 1 gives the
        // Components heading, and the BC kind is used.
        WriteInterFactorCorrelationIntervals(phi, replicates, 1, true, false, {IntervalKind::kBc, 95}, report);
    });
    EXPECT_TRUE(Contains(bifactor, "    Components      Value    BC Confidence Interval\n\n   1  --   2 "));
    EXPECT_FALSE(Contains(bifactor, "--   3"));
    Matriz* two = Matriz::Identity(2);
    const struct Case {
        const Matriz* phi;
        bool bifactor;
        bool orthogonal;
    } silent[] = {{two, true, false}, {phi, false, true}};
    for (const Case& c : silent)
        EXPECT_EQ(CaptureReport([&](ReportStream* report) {
                      WriteInterFactorCorrelationIntervals(c.phi, replicates, 2, c.bifactor, c.orthogonal,
                                                           {IntervalKind::kPercentile, 95}, report);
                  }),
                  "");
}

// The IRT parameters of the small solution and of its bootstrap samples,
// with the fixed thresholds of three-category items (or of binary items).
struct IrtRun {
    // Sample parameters from the conversion; intercepts and mdisc stay zero in the one-factor
    // case, since only the multidimensional branch fills them.
    Matriz* discriminations = nullptr;
    Matriz* locations = nullptr;
    Matriz* intercepts = nullptr;
    Matriz* mdisc = nullptr;
    // Four parallel lists with one entry per bootstrap sample, in the order
    // ComputeBootstrapIrtParameters returns them.
    IrtReplicates replicates;
};

IrtRun SmallIrt(const SmallSolution& s, const BootstrapRun& run, int numThresholds)
{
    const int m = s.unrotated->m_cols;
    Matriz* thresholds = Matriz::Zeros(6, numThresholds);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < numThresholds; ++c) thresholds->m_elements[i][c] = -0.5 + c;
    // Unique variances are the diagonal of I - L L'; with one factor, a loading of 0.6 gives 1 -
    // 0.36 = 0.64.
    Matriz* psi = Matriz::Identity(6)->Subtract(s.unrotated->MultiplyBy(s.unrotated->Transpose()))->Diag();
    IrtRun irt;
    irt.discriminations = Matriz::Zeros(6, m);
    // One factor gives one location per threshold; several factors give a single column.
    irt.locations = Matriz::Zeros(6, m == 1 ? numThresholds : 1);
    irt.intercepts = Matriz::Zeros(6, numThresholds);
    irt.mdisc = Matriz::Zeros(6, 1);
    if (m == 1)
        EXPECT_EQ(LoadingsToIrt(s.unrotated, thresholds, &irt.discriminations, &irt.locations), kStatusOk);
    else
        EXPECT_EQ(LoadingsToIrtMultidimensional(s.unrotated, thresholds, psi, &irt.discriminations, &irt.locations,
                                                &irt.intercepts, &irt.mdisc),
                  kStatusOk);
    std::vector<IrtSampleSolution> samples;
    for (const Matriz* l : run.loadings) {
        Matriz* samplePsi = Matriz::Identity(6)->Subtract(l->MultiplyBy(l->Transpose()))->Diag();
        // The replicate loading fills both of the first two fields. Each sample keeps the fixed
        // thresholds but gets its own unique variances.
        samples.push_back({l, l, thresholds, samplePsi});
    }
    for (const IrtParameters& p : ComputeBootstrapIrtParameters(samples, 0)) {
        irt.replicates.discriminations.push_back(p.discriminations);
        irt.replicates.locations.push_back(p.locations);
        irt.replicates.intercepts.push_back(p.intercepts);
        irt.replicates.mdisc.push_back(p.mdisc);
    }
    return irt;
}

std::string IrtLine(const Matriz* values, const ResampleMatrices& replicates, int row, int col)
{
    double lower = 0, upper = 0;
    // Unlike the loading test, the entry's own value is passed as the second argument.
    ResampleEntryInterval(IntervalKind::kPercentile, values->m_elements[row][col], replicates, nullptr, row, col, 95,
                          &lower, &upper);
    // Formatted like a listing row, value then bracketed bounds, so it can be spliced into the
    // expected text.
    return StringPrintf("% 7.3f    (% 7.3f   %7.3f)\n", values->m_elements[row][col], lower, upper);
}

TEST(IrtIntervals, OneFactorGradedItemsOfARealSolution)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(1);
    const BootstrapRun run = BootstrapSmallSolution(s, 100);
    // Two thresholds, so each item gets the difficulties b 1 and b 2.
    const IrtRun irt = SmallIrt(s, run, 2);
    Naming naming = FirstVariables(6);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteIrtParameterIntervals(irt.discriminations, irt.locations, irt.replicates, {IntervalKind::kPercentile, 95},
                                   naming.naming, report);
    });
    // The first item's discrimination line follows the section and table headings directly.
    EXPECT_TRUE(text.starts_with("BOOTSTRAP  95% CONFIDENCE INTERVALS FOR ITEM RESPONSE THEORY PARAMETERIZATION\n\n"
                                 "\nITEM DISCRIMINATION\n\nItem         Value    Confidence Interval\n\n"
                                 "V   1      " + IrtLine(irt.discriminations, irt.replicates.discriminations, 0, 0)));
    // The block for the last item, V 6 (row 5, columns 0 and 1), is expected right before the
    // separator.
    EXPECT_TRUE(Contains(text, "\n\nDIFFICULTIES OF ITEM: V   6     \n\n  b      Value    Confidence Interval\n\n"
                               "  1    " + IrtLine(irt.locations, irt.replicates.locations, 5, 0) +
                                   "  2    " + IrtLine(irt.locations, irt.replicates.locations, 5, 1) + "\n\n" +
                                   std::string(80, '-') + "\n\n"));
}

TEST(IrtIntervals, SeveralFactorsBinaryItemsWithAGeneralFactor)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(2);
    const BootstrapRun run = BootstrapSmallSolution(s, 60);
    // Binary items, with one threshold each.
    const IrtRun irt = SmallIrt(s, run, 1);
    Naming naming = FirstVariables(6);
    const std::string text = CaptureReport([&](ReportStream* report) {
        // The true flag marks a general factor, so the last discrimination column is headed a GF.
        WriteMultidimensionalIrtIntervals(irt.discriminations, irt.locations, irt.intercepts, irt.mdisc,
                                          irt.replicates, true, {IntervalKind::kBc, 95}, naming.naming, report);
    });
    EXPECT_TRUE(text.starts_with("BIAS-CORRECTED BOOTSTRAP  95% CONFIDENCE INTERVALS FOR ITEM RESPONSE THEORY "
                                 "PARAMETERIZATION\n\n\nITEM DISCRIMINATION\n\nItem         a  1    BC Confidence "
                                 "Interval\n\n"));
    EXPECT_TRUE(Contains(text, "\nItem         a GF    BC Confidence Interval\n\n"));
    EXPECT_TRUE(Contains(text, "\n\nITEM MULTIDIMENSIONAL DISCRIMINATION (MDISC)\n\nItem         Value    BC Confidence "
                               "Interval\n\n"));
    EXPECT_TRUE(Contains(text, "\n\nITEM INTERCEPT\n\n"));
    EXPECT_TRUE(Contains(text, "\nITEM MULTIDIMENSIONAL DIFFICULTY (MDIFF)\n\n"));
    EXPECT_TRUE(text.ends_with("\n\n\n" + std::string(80, '-') + "\n\n"));
}

}  // namespace
}  // namespace kalder_testing
