// The twenty forms on samples of N = 1000 from populations with one planted
// doublet: two items whose unique parts correlate .3.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doublets/doublets.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;

namespace {

constexpr double kResidualCorrelation = .3;
constexpr int kCases = 1000;
constexpr int kBootstrapSamples = 60;
constexpr int kReplicates = 60;
constexpr uint32_t kSeed = 20261212;
// Items coded 0..3 from three cut points of the normal scores, so that the
// polychoric forms meet items coded from 0.
const double kCuts[] = {-1.0, 0.0, 1.0};
constexpr int kHighestCode = 3;

// One factor with loadings l and unique variances 1 - l^2; the unique parts
// of items a and b correlate .3.
Matriz* Population(const std::vector<double>& l, int a, int b)
{
    const int p = static_cast<int>(l.size());
    Matriz* r = Matriz::Identity(p);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j)
            if (i != j) r->m_elements[i][j] = l[i] * l[j];
    r->m_elements[a][b] += kResidualCorrelation * std::sqrt((1 - l[a] * l[a]) * (1 - l[b] * l[b]));
    r->m_elements[b][a] = r->m_elements[a][b];
    return r;
}

Matriz* Ordinal(const Matriz* x)
{
    Matriz* codes = Matriz::Filled(x->m_rows, x->m_cols, 0.0);
    for (int i = 0; i < x->m_rows; ++i)
        for (int j = 0; j < x->m_cols; ++j) {
            int c = 0;
            for (double cut : kCuts) c += x->m_elements[i][j] >= cut;
            codes->m_elements[i][j] = c;
        }
    return codes;
}

// A sample of the population as continuous scores and as items coded 0..3,
// with what the forms read.
struct PlantedSample {
    Matriz* continuous = nullptr;
    Matriz* ordinal = nullptr;
    Matriz* pearson = nullptr;
    Matriz* polychoric = nullptr;
    Matriz* thresholds = nullptr;
    Matriz* minima = nullptr;
    Matriz* maxima = nullptr;
    Matriz* selected = nullptr;
};

PlantedSample DrawSample(const Matriz* population)
{
    const int p = population->m_rows;
    PlantedSample s;
    s.continuous = Matriz::RandomNormal(kCases, p)->MultiplyBy(population->CholeskyUpper());
    s.ordinal = Ordinal(s.continuous);
    s.pearson = s.continuous->CorrelationMatrix();
    s.minima = Matriz::Filled(p, 1, 0.0);
    s.maxima = Matriz::Filled(p, 1, kHighestCode);
    s.thresholds = Matriz::Filled(p, kHighestCode, 0.0);
    s.polychoric = s.ordinal->PolychoricWithTables(s.minima, s.maxima, &s.thresholds, nullptr);
    s.selected = Matriz::Filled(p, 1, 0.0);
    for (int i = 0; i < p; ++i) s.selected->m_elements[i][0] = i + 1;
    return s;
}

DoubletResult RunForm(const DoubletVariant& variant, const PlantedSample& s)
{
    const bool poly = variant.polychoric;
    DoubletInput in;
    in.data = poly ? s.ordinal : s.continuous;
    in.dispersion = poly ? s.polychoric : s.pearson;
    in.minima = s.minima;
    in.maxima = s.maxima;
    in.thresholds = s.thresholds;
    in.selectedVariables = s.selected;
    in.numFactors = 1;
    in.matrixType = poly ? 3 : 2;
    in.replicates = kReplicates;
    if (variant.robust)
        for (int b = 0; b < kBootstrapSamples; ++b) {
            const Matriz* rows = in.data->BootstrapRows();
            in.bootstrapDispersions.push_back(poly ? rows->PolychoricCorrelations(s.minima, s.maxima)
                                                   : rows->CorrelationMatrix());
        }
    return ComputeDoublets(variant, in);
}

std::string FormName(const DoubletVariant& v)
{
    return "index " + std::to_string(v.index) + (v.polychoric ? " polychoric" : "") +
           (v.robust ? " robust" : " sample") + (v.percentile ? " mean and percentile" : " mean only");
}

std::vector<DoubletVariant> Forms(std::initializer_list<int> indices)
{
    std::vector<DoubletVariant> forms;
    for (int index : indices)
        for (int matrixType : {2, 3}) {
            if (matrixType == 3 && index != kDoubletEnide) continue;
            for (bool robust : {false, true})
                for (bool percentile : {true, false}) {
                    DoubletVariant v;
                    EXPECT_TRUE(ChooseDoubletVariant(index, matrixType, robust, percentile, &v));
                    forms.push_back(v);
                }
        }
    return forms;
}

}  // namespace

class PlantedDoublet : public ArenaTest {};

// Five items and one factor leave room for one doublet (Ledermann bound 2
// less 1), so "no other pair" is the whole listing. Loadings near .6 keep
// the partial correlation that a one-factor model with few items leaves
// between every two items (l^2 / (1 + (p - 2) l^2), about .17) well below
// the planted pair's.
TEST_F(PlantedDoublet, ImageErecAndEnideFormsListThePlantedPairAlone)
{
    SeedRandom(kSeed);
    constexpr int kFirst = 1;
    constexpr int kSecond = 4;
    const PlantedSample s = DrawSample(Population({.6, .65, .55, .6, .62}, kFirst, kSecond));
    ASSERT_NE(s.polychoric, nullptr);
    for (const DoubletVariant& variant : Forms({kDoubletAntiImage, kDoubletErec, kDoubletEnide})) {
        SCOPED_TRACE(FormName(variant));
        const DoubletResult result = RunForm(variant, s);
        ASSERT_FALSE(result.referenceFailed) << result.failureMessage;
        EXPECT_EQ(result.cap, 1);
        ASSERT_EQ(result.decision.rows.size(), 2u);
        const DoubletRow& top = result.decision.rows[0];
        EXPECT_EQ(top.first, kFirst + 1);
        EXPECT_EQ(top.second, kSecond + 1);
        // The robust polychoric ENIDE form's percentile threshold comes from
        // 60 simulated polychoric replicates, and the pair passes it in more
        // than 95 % of the bootstrap samples only in about three samples of
        // four at this N (the seeds 1 to 16 say so): that form may list the
        // pair by its mean column alone.
        const bool percentileMissed = variant.percentile && variant.polychoric && variant.robust &&
                                      top.label == DoubletLabel::MeanOnly;
        EXPECT_EQ(top.label, !variant.percentile ? DoubletLabel::Yes
                             : percentileMissed  ? DoubletLabel::MeanOnly
                                                 : DoubletLabel::Both);
        const DoubletLabel second = result.decision.rows[1].label;
        EXPECT_TRUE(second == DoubletLabel::Neither || second == DoubletLabel::Below || second == DoubletLabel::Capped);
        EXPECT_EQ(result.decision.countMean, 1);
        EXPECT_EQ(result.decision.count95, variant.percentile && !percentileMissed ? 1 : 0);
        const std::string text =
            kalder_testing::CaptureReport([&](ReportStream* r) { WriteDoubletSection(variant, result, r); });
        EXPECT_NE(text.find("\n  2 -   5    "), std::string::npos) << text;
        EXPECT_NE(text.find(percentileMissed ? "*  Number of doublets detected when mean is considered:             1\n"
                                             : "*  Number of doublets detected:    1\n"),
                  std::string::npos)
            << text;
    }
}

// The fitted residual needs more items: with five, one factor absorbs most
// of the planted covariance and spreads the rest over the other pairs. With
// eight items (room for three doublets) the planted pair leads; the mean
// threshold, the mean absolute correlation of independent variables (about
// .8 / sqrt(N) = .025), lies below the sampling residuals of some other
// pairs, so only the percentile column is held to the planted pair alone.
TEST_F(PlantedDoublet, FittedResidualFormsRankThePlantedPairFirst)
{
    SeedRandom(kSeed);
    constexpr int kFirst = 2;
    constexpr int kSecond = 5;
    const PlantedSample s = DrawSample(Population({.7, .6, .5, .8, .4, .65, .55, .75}, kFirst, kSecond));
    for (const DoubletVariant& variant : Forms({kDoubletFittedResidual})) {
        SCOPED_TRACE(FormName(variant));
        const DoubletResult result = RunForm(variant, s);
        ASSERT_FALSE(result.referenceFailed);
        EXPECT_EQ(result.cap, 3);
        ASSERT_FALSE(result.decision.rows.empty());
        const DoubletRow& top = result.decision.rows[0];
        EXPECT_EQ(top.first, kFirst + 1);
        EXPECT_EQ(top.second, kSecond + 1);
        EXPECT_EQ(top.label, variant.percentile ? DoubletLabel::Both : DoubletLabel::Yes);
        if (variant.percentile) {
            EXPECT_EQ(result.decision.count95, 1);
            for (size_t r = 1; r < result.decision.rows.size(); ++r)
                EXPECT_NE(result.decision.rows[r].label, DoubletLabel::Both);
        }
    }
}
