#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "extraction/parallel_analysis.h"
#include "extraction/random_correlations.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "platform/scripted_services.h"
#include "tests/extraction/dimensionality_testing.h"
#include "tests/extraction/unchanged_outputs.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::ReferenceFixture;

// The mean of B = 500 random first eigenvalues at N = 200, p = 10 has a
// standard error of about .002 (psych's 4000 replicates add .001); .015 is
// more than five standard errors of the difference. Resampling columns with
// replacement (psych) and permuting them (here) give the same limit.
constexpr double kMonteCarloTol = 0.015;
// Values are printed with five decimals.
constexpr double kPrintedTol = 0.5e-5;
constexpr int kReplicates = 500;
constexpr int kSeed = 4321;

const std::string kSeparator = std::string(80, '-') + "\n\n";

struct TableRow {
    double sample, mean, percentile;
    std::string mark;
};

// The rows of a section's table (between the column heads and the line of
// seven blanks).
std::vector<TableRow> ParseRows(const std::string& text)
{
    std::vector<TableRow> rows;
    std::istringstream in(text.substr(text.find("\n\n", text.find("Variable  Real-data")) + 2));
    std::string line;
    while (std::getline(in, line) && line != "       ") {
        TableRow row;
        const size_t stars = line.find('*');
        row.mark = stars == std::string::npos ? "" : line.substr(stars, line.find_last_of('*') - stars + 1);
        for (char& ch : line)
            if (ch == '*') ch = ' ';
        int position = 0;
        std::istringstream fields(line);
        fields >> position >> row.sample >> row.mean >> row.percentile;
        rows.push_back(row);
    }
    return rows;
}

// Records the progress of a run whose replicates take secondsPerReplicate
// each on the clock the run reads; installed as both services while it lives.
class TimedProgress : public RecordingProgress, public ClockService {
public:
    explicit TimedProgress(int secondsPerReplicate) : m_step(secondsPerReplicate) {}
    void Percent(ProgressStage stage, int percent, unsigned value) override
    {
        RecordingProgress::Percent(stage, percent, value);
        m_now += m_step;
    }
    std::time_t Now() override { return m_now; }
    uint64_t MonotonicMillis() override { return 0; }
    void Sleep(int) override {}
    std::vector<int> Replicates() const { return Percents(ProgressStage::OptimalParallelAnalysis); }

private:
    int m_step;
    std::time_t m_now = 0;
    ScopedService<ProgressService> m_asProgress{*this};
    ScopedService<ClockService> m_asClock{*this};
};

class ParallelAnalysisTest : public kalder_testing::ItemsTest {
protected:
    Matriz* Column(double value) const { return Matriz::Filled(m_items->m_cols, 1, value); }
};

struct TableCase {
    const char* name;
    bool minimumRank;
    bool polychoricLayout;
    std::vector<double> sample, mean, percentile;
    int limit;
    const char* expected;
};

TEST(ParallelAnalysisTable, MarksAndAdvice)
{
    const TableCase cases[] = {
        {"components count every position above the mean",
         false, false, {3, 2, 0.5, 1.2}, {1.5, 1.2, 1.0, 1.1}, {1.6, 2.5, 1.1, 1.3}, 4,
         "   1      3.00000**      1.50000          1.60000\n"
         "   2      2.00000*       1.20000          2.50000\n"
         "   3      0.50000        1.00000          1.10000\n"
         "   4      1.20000*       1.10000          1.30000\n"
         "       \n"
         "\n** Advised number of dimensions when 95 percentile is considered:    1"
         "\n*  Advised number of dimensions when mean is considered:             3\n\n"},
        {"minimum rank counts leading runs and stops marking at the first unmarked row",
         true, false, {3, 2, 0.5, 1.2}, {1.5, 1.2, 1.0, 1.1}, {1.6, 2.5, 1.1, 1.3}, 4,
         "   1        3.0000**      1.5000          1.6000\n"
         "   2        2.0000*       1.2000          2.5000\n"
         "   3        0.5000        1.0000          1.1000\n"
         "   4        1.2000        1.1000          1.3000\n"
         "       \n"
         "\n** Advised number of dimensions when 95 percentile is considered:    1"
         "\n*  Advised number of dimensions when mean is considered:             2\n\n"},
        {"equal advice never uses the percentile mark",
         false, false, {3, 1.5}, {1, 1}, {2, 1.2}, 2,
         "   1      3.00000*       1.00000          2.00000\n"
         "   2      1.50000*       1.00000          1.20000\n"
         "       \n"
         "\n*  Advised number of dimensions:    2\n\n"},
        {"minimum rank below the mean at the first position advises 0 without a star",
         true, false, {1, 0.5, 0.2}, {2, 1, 0.1}, {3, 2, 0.3}, 2,
         "   1        1.0000        2.0000          3.0000\n"
         "   2        0.5000        1.0000          2.0000\n"
         "       \n"
         "\n   Advised number of dimensions:    0\n\n"},
        {"the polychoric minimum-rank rows widen when the mean advises nothing",
         true, true, {1, 1.5}, {2, 1}, {0.5, 2}, 2,
         "   1        1.0000**       2.0000           0.5000\n"
         "   2        1.5000         1.0000           2.0000\n"
         "       \n"
         "\n** Advised number of dimensions when 95 percentile is considered:    1\n\n"},
        {"a negative last value is printed and compared as 0 after the counts",
         true, false, {5, -0.001}, {1, -0.002}, {2, 0.5}, 2,
         "   1        5.0000**      1.0000          2.0000\n"
         "   2        0.0000        0.0000          0.5000\n"
         "       \n"
         "\n** Advised number of dimensions when 95 percentile is considered:    1"
         "\n*  Advised number of dimensions when mean is considered:             2\n\n"},
    };
    for (const TableCase& c : cases) {
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteParallelAnalysisTable(report, c.minimumRank, c.polychoricLayout, c.sample, c.mean, c.percentile,
                                       c.limit);
        });
        EXPECT_EQ(text, c.expected + kSeparator) << c.name;
    }
}

TEST_F(ParallelAnalysisTest, RandomEigenvalueMeansAgreeWithPsychAndSumToP)
{
    const struct {
        int code;
        const char* reference;
    } variants[] = {{kPaComponentsNormal, "means_normal"}, {kPaComponentsPermutation, "means_resampled"}};
    const int p = m_items->m_cols;
    for (const auto& v : variants) {
        SeedRandom(kSeed);
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteParallelAnalysisPca(m_items, m_r, v.code, m_items->m_rows, kReplicates, report);
        });
        const std::vector<TableRow> rows = ParseRows(text);
        ASSERT_EQ(static_cast<int>(rows.size()), p) << v.reference;
        const Matriz* reference = m_fixture.Get(v.reference);
        double sum = 0.0;
        for (int j = 0; j < p; ++j) {
            EXPECT_NEAR(rows[j].mean, reference->m_elements[0][j], kMonteCarloTol) << v.reference << " " << j;
            EXPECT_GE(rows[j].percentile, rows[j].mean) << v.reference << " " << j;
            sum += rows[j].mean;
        }
        // Every Pearson replicate's eigenvalues sum to its trace, p.
        EXPECT_NEAR(sum, p, p * kPrintedTol) << v.reference;
        // Agreeableness and conscientiousness items: two components.
        EXPECT_NE(text.find("\n*  Advised number of dimensions:    2\n\n"), std::string::npos) << text;
    }
}

TEST_F(ParallelAnalysisTest, SectionOfTwoReplicatesFromTheirOwnEigenvalues)
{
    // With B = 2 the mean is the average of the two replicates and the
    // percentile row (95 * 2 - 95) / 100 = 0 the smaller value. The
    // replicates are redrawn here from the same seed with the library's
    // services, each from its own stream of the loop, in the writer's order:
    // permute, correlate, decompose.
    const int p = m_items->m_cols;
    SeedRandom(kSeed);
    const ReplicateStreams streams("parallel analysis replicates");
    std::vector<double> sample(p), mean(p), low(p);
    std::vector<std::vector<double>> replicate(2, std::vector<double>(p));
    for (int b = 0; b < 2; ++b) {
        std::vector<double>& values = replicate[b];
        StartReplicateRandom(streams.Key(b));
        Matriz* e = Matriz::Filled(p, 1, 0.0);
        Matriz* vectors = Matriz::Filled(p, p, 0.0);
        ASSERT_EQ(m_items->PermuteEachColumn()->CorrelationMatrix()->EigenSymmetric(&e, &vectors), kStatusOk);
        for (int j = 0; j < p; ++j) values[j] = e->m_elements[j][0];
    }
    Matriz* e = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    ASSERT_EQ(m_r->EigenSymmetric(&e, &vectors), kStatusOk);
    for (int j = 0; j < p; ++j) {
        sample[j] = e->m_elements[j][0];
        mean[j] = (replicate[0][j] + replicate[1][j]) / 2.0;
        low[j] = std::min(replicate[0][j], replicate[1][j]);
    }
    const std::string expected =
        "PARALLEL ANALYSIS (PA) BASED ON PRINCIPAL COMPONENT ANALYSIS\n"
        "(Parallel analysis of eigenvalues of random data, 1965)\n\n"
        "Implementation details:\n\n"
        "\tCorrelation matrices analized:                Pearson correlation matrices\n"
        "\tNumber of random correlation matrices:        2\n"
        "\tMethod to obtain random correlation matrices: Permutation of the raw data "
        "(Permutation of the raw data as a source of random eigenvalues, 1992)\n\n\n"
        "Variable  Real-data      Mean of random   95 percentile of random\n"
        "          eigenvalues    eigenvalues      eigenvalues\n\n" +
        CaptureReport([&](ReportStream* report) {
            WriteParallelAnalysisTable(report, false, false, sample, mean, low, p);
        });
    SeedRandom(kSeed);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteParallelAnalysis(kPaComponentsPermutation, m_items, m_r, nullptr, nullptr, m_items->m_rows, 2, 1,
                              report);
    });
    EXPECT_EQ(text, expected);
}

TEST_F(ParallelAnalysisTest, ClassicalAndNormalSampleCodesWriteTheSameSection)
{
    std::string sections[2];
    const int codes[2] = {kPaClassical, kPaComponentsNormal};
    for (int k = 0; k < 2; ++k) {
        SeedRandom(kSeed);
        sections[k] = CaptureReport([&](ReportStream* report) {
            WriteParallelAnalysis(codes[k], m_items, m_r, nullptr, nullptr, m_items->m_rows, 20, 1, report);
        });
    }
    EXPECT_EQ(sections[0], sections[1]);
    EXPECT_NE(sections[0].find("Random samples from normal distribution (Parallel analysis of eigenvalues of "
                               "random data, 1965)\n\n\n"),
              std::string::npos);
    // An unknown variant writes nothing.
    EXPECT_EQ(CaptureReport([&](ReportStream* report) {
                  WriteParallelAnalysis(7, m_items, m_r, nullptr, nullptr, m_items->m_rows, 20, 1, report);
              }),
              "");
}

TEST_F(ParallelAnalysisTest, ProgressShowsEveryReplicateAndAnEstimateEveryElevenAndClears)
{
    TimedProgress progress(10);
    CaptureReport([&](ReportStream* report) {
        WriteParallelAnalysisPca(m_items, m_r, kPaComponentsNormal, m_items->m_rows, 22, report);
    });
    ASSERT_EQ(progress.Replicates().size(), 22u);
    EXPECT_EQ(progress.Replicates()[0], 0);
    EXPECT_EQ(progress.Replicates()[1], 4);  // 1 / 22 = 4.5 %, truncated
    EXPECT_EQ(progress.Replicates()[21], 95);
    // Estimates at b = 10 (110 s for 10 replicates, 12 to go: 132 s) and at
    // b = 21 (220 s for 21, one to go: 10.5 s).
    const std::vector<std::string> expected = {"Estimated time to finish this analysis: 2 minutes\n",
                                               "Estimated time to finish this analysis: 10 seconds\n", " "};
    EXPECT_EQ(progress.m_details, expected);
}

TEST_F(ParallelAnalysisTest, MinimumRankFindsTheTwoFactorsOfTheItemsByTheMean)
{
    constexpr int kLimit = 4;
    for (int code : {kPaMinimumRankPermutation, kPaMinimumRankNormal}) {
        SeedRandom(kSeed);
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteParallelAnalysisMrfa(m_items, m_r, code, m_items->m_rows, 100, kLimit, report);
        });
        EXPECT_EQ(text.rfind("PARALLEL ANALYSIS (PA) BASED ON MINIMUM RANK FACTOR ANALYSIS\n", 0), 0u) << text;
        EXPECT_NE(text.find("          % of variance  % of variance    % of variance\n\n"), std::string::npos);
        const std::vector<TableRow> rows = ParseRows(text);
        ASSERT_EQ(static_cast<int>(rows.size()), kLimit) << text;
        // The first factor stands out beyond the percentile, the second
        // beyond the mean only.
        EXPECT_EQ(rows[0].mark, "**");
        EXPECT_EQ(rows[1].mark, "*");
        EXPECT_EQ(rows[2].mark, "");
        EXPECT_NE(text.find("\n*  Advised number of dimensions when mean is considered:             2\n\n"),
                  std::string::npos)
            << text;
    }
}

TEST_F(ParallelAnalysisTest, MinimumRankFailuresWriteTheEarlyFailureSection)
{
    const std::string pearson = "PARALLEL ANALYSIS (PA) BASED ON FACTOR ANALYSIS (MRFA)\n"
                                "Parallel analysis of random data (1965)\n\n"
                                "WARNING: Parallel analysis could not converge. Please try an implementation of "
                                "Parallel Analysis based on Principal Components \n\n" +
                                kSeparator;
    const std::string polychoric = "PARALLEL ANALYSIS (PA) BASED ON FACTOR ANALYSIS (MRFA)\n"
                                   "\nWARNING: Parallel analysis could not converge. Please try an implementation "
                                   "of Parallel Analysis based on Principal Components \n\n" +
                                   kSeparator;
    // Uncorrelated variables have no common variance, so the sample's own
    // minimum-rank fit fails; two variables are too few for any fit.
    const Matriz* identity = Matriz::Identity(3);
    const Matriz* data3 = m_items->Submatrix(1, 1, m_items->m_rows, 3);
    const Matriz* data2 = m_items->Submatrix(1, 1, m_items->m_rows, 2);
    const Matriz* r2 = data2->CorrelationMatrix();
    const Matriz* ones = Matriz::Filled(3, 1, 1.0);
    const Matriz* sixes = Matriz::Filled(3, 1, 6.0);
    EXPECT_EQ(CaptureReport([&](ReportStream* report) {
                  WriteParallelAnalysisMrfa(data3, identity, kPaMinimumRankPermutation, 200, 10, 1, report);
              }),
              pearson);
    EXPECT_EQ(CaptureReport([&](ReportStream* report) {
                  WriteParallelAnalysisMrfa(data2, r2, kPaMinimumRankNormal, 200, 10, 1, report);
              }),
              pearson);
    EXPECT_EQ(CaptureReport([&](ReportStream* report) {
                  WriteParallelAnalysisMrfaPolychoric(data3, identity, ones, sixes, 200, 10, 1, report);
              }),
              polychoric);
}

TEST_F(ParallelAnalysisTest, PolychoricWritersFallBackToPearsonAndRestart)
{
    // Maxima below the highest code observed: no polychoric matrix can be
    // tabulated, so the first replicate fails 26 times and the run restarts
    // on Pearson correlations.
    const Matriz* minima = Column(1.0);
    const Matriz* maxima = Column(5.0);
    const int p = m_items->m_cols;
    const std::string warning = "\tMethod to obtain random correlation matrices: Permutation of the raw data "
                                "(Permutation of the raw data as a source of random eigenvalues, 1992)\n\n\n"
                                "WARNING: Parallel analysis based on polychoric correlation could not converge.\n"
                                "         It has been computed based on Pearson correlations\n\n"
                                "Variable  Real-data";
    {
        TimedProgress progress(1);
        SeedRandom(kSeed);
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteParallelAnalysisPcaPolychoric(m_items, m_r, minima, maxima, m_items->m_rows, 20, report);
        });
        EXPECT_NE(text.find("Polychoric correlation matrices\n\tNumber of random correlation matrices:        20\n"),
                  std::string::npos);
        EXPECT_NE(text.find(warning), std::string::npos) << text;
        const std::vector<TableRow> rows = ParseRows(text);
        ASSERT_EQ(static_cast<int>(rows.size()), p);
        double sum = 0.0;
        for (const TableRow& row : rows) sum += row.mean;
        EXPECT_NEAR(sum, p, p * kPrintedTol);
        // The polychoric pass shows its 20 replicates, and the percentage
        // starts again at 0 for the 20 of the Pearson pass.
        ASSERT_EQ(progress.Replicates().size(), 40u);
        EXPECT_EQ(progress.Replicates()[1], 5);
        EXPECT_EQ(progress.Replicates()[20], 0);
        EXPECT_EQ(progress.Replicates()[21], 5);
    }
    {
        SeedRandom(kSeed);
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteParallelAnalysisMrfaPolychoric(m_items, m_r, minima, maxima, m_items->m_rows, 20, 2, report);
        });
        EXPECT_EQ(text.rfind("PARALLEL ANALYSIS (PA) BASED ON MINIMUM RANK FACTOR ANALYSIS\n", 0), 0u) << text;
        EXPECT_NE(text.find(warning), std::string::npos) << text;
        EXPECT_EQ(ParseRows(text).size(), 2u);
    }
}

TEST_F(ParallelAnalysisTest, PolychoricComponentsOnOrdinalItems)
{
    const Matriz* minima = Column(1.0);
    const Matriz* maxima = Column(6.0);
    const Matriz* polychoric = m_items->PolychoricCorrelations(minima, maxima);
    ASSERT_NE(polychoric, nullptr);
    SeedRandom(kSeed);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteParallelAnalysisPcaPolychoric(m_items, polychoric, minima, maxima, m_items->m_rows, 20, report);
    });
    EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    const std::vector<TableRow> rows = ParseRows(text);
    ASSERT_EQ(static_cast<int>(rows.size()), m_items->m_cols);
    // The sample column holds the eigenvalues of the matrix passed in.
    Matriz* e = Matriz::Filled(m_items->m_cols, 1, 0.0);
    Matriz* vectors = Matriz::Filled(m_items->m_cols, m_items->m_cols, 0.0);
    ASSERT_EQ(polychoric->EigenSymmetric(&e, &vectors), kStatusOk);
    for (int j = 0; j < m_items->m_cols; ++j) EXPECT_NEAR(rows[j].sample, e->m_elements[j][0], kPrintedTol);
}

// The real-data column of the minimum-rank family with the default limit,
// p - 1 factors: the percentages of the GLB's R_h, whatever the seed. The
// Holzinger-Swineford tests (301 cases) and the ordinal example (500), with
// the percentages computed in R (fixtures/make_glb.R). The GLB search stops
// within 1e-6 of its trace, which moves a printed percentage by less than
// this.
constexpr double kGlbShareTol = 0.01;

using MinimumRankRealData = ArenaTest;

TEST_F(MinimumRankRealData, PercentagesAreThoseOfTheGreatestLowerBoundAtEverySeed)
{
    ReferenceFixture ref("glb_reference.txt");
    ASSERT_TRUE(ref.Loaded());
    const struct {
        const char* set;
        int n;
    } sets[] = {{"hs", 301}, {"ordinal", 500}};
    // The real-data column does not depend on the random data sets.
    constexpr int kFewReplicates = 2;
    for (const auto& c : sets) {
        const Matriz* r = ref.Get(std::string(c.set) + "_r");
        const Matriz* shares = ref.Get(std::string(c.set) + "_shares");
        const int p = r->m_rows;
        for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
            SeedRandom(seed);
            const std::string text = CaptureReport([&](ReportStream* report) {
                WriteParallelAnalysisMrfa(nullptr, r, kPaMinimumRankNormal, c.n, kFewReplicates, p - 1, report);
            });
            const std::vector<TableRow> rows = ParseRows(text);
            ASSERT_EQ(static_cast<int>(rows.size()), p - 1) << c.set << "\n" << text;
            for (int j = 0; j < p - 1; ++j)
                EXPECT_NEAR(rows[j].sample, shares->m_elements[j][0], kGlbShareTol)
                    << c.set << ", seed " << seed << ", dimension " << j + 1;
        }
    }
}

TEST_F(MinimumRankRealData, RandomDataAreThoseOfTheSeedWhateverTheRealDataFitDraws)
{
    // The real-data fit runs before the replicate loop, whose streams are
    // keyed by the calling thread's generator (matrix/parallel.h); with p - 1
    // factors it also picks the GLB among equal optima. Neither may move the
    // generator: the section's random columns are those of the seed alone.
    // Here replicate b draws its normal sample from stream b of a loop
    // started right after seeding, and is fitted as the writer fits it: one
    // start, percentages of the reproduced matrix's eigenvalues.
    ReferenceFixture ref("glb_reference.txt");
    ASSERT_TRUE(ref.Loaded());
    const Matriz* r = ref.Get("hs_r");
    const int p = r->m_rows;
    const int limit = p - 1;
    constexpr int kHsCases = 301;
    constexpr int kTwoReplicates = 2;
    const std::vector<double> fit = kalder_unchanged::MinimumRankRow(r, limit, 10);
    const std::vector<double> sample(fit.begin() + 1, fit.end());
    SeedRandom(kSeed);
    const ReplicateStreams streams("parallel analysis replicates");
    const RandomCorrelations random(nullptr, kHsCases, p, false);
    std::vector<double> mean(p, 0.0), low(p, INFINITY);
    for (int b = 0; b < kTwoReplicates; ++b) {
        StartReplicateRandom(streams.Key(b));
        Matriz* c = Matriz::Filled(p, p, 0.0);
        random.Next(c);
        // Positive definite: the writer fits it without the ridge repair.
        ASSERT_GT(c->MinEigenvalue(), 0.0);
        const std::vector<double> row = kalder_unchanged::MinimumRankRow(c, limit, 1);
        ASSERT_GE(row[0], 0.0) << "replicate " << b;
        for (int j = 0; j < p; ++j) {
            mean[j] += row[j + 1] / kTwoReplicates;
            low[j] = std::min(low[j], row[j + 1]);
        }
    }
    const std::string table = CaptureReport([&](ReportStream* report) {
        WriteParallelAnalysisTable(report, true, false, sample, mean, low, limit);
    });
    SeedRandom(kSeed);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteParallelAnalysisMrfa(nullptr, r, kPaMinimumRankNormal, kHsCases, kTwoReplicates, limit, report);
    });
    ASSERT_GE(text.size(), table.size());
    EXPECT_EQ(text.substr(text.size() - table.size()), table) << text;
}

TEST(DimensionalityMethod, StatusTexts)
{
    EXPECT_STREQ(DimensionalityStatusText(kDimensionalityMap), "Computing MAP...");
    EXPECT_STREQ(DimensionalityStatusText(kDimensionalityParallelAnalysis), "Computing PA...");
    EXPECT_STREQ(DimensionalityStatusText(kDimensionalityHull), "Computing HULL...");
    EXPECT_STREQ(DimensionalityStatusText(kDimensionalityBic), "Computing BIC dimesionality test...");
    EXPECT_EQ(DimensionalityStatusText(kDimensionalityNone), nullptr);
}

}  // namespace

TEST_F(ParallelAnalysisTest, RunsThatCannotStartWriteOneWarning)
{
    // Permuting needs raw scores: with a user matrix (no data) every
    // permuting variant refuses instead of reading through a null pointer.
    // A matrix holding NaN gives no eigenvalues and no advice.
    const Matriz* r = m_items->CorrelationMatrix();
    Matriz* withNaN = r->Copy();
    withNaN->m_elements[0][1] = withNaN->m_elements[1][0] = std::nan("");
    const Matriz* ones = Column(1.0);
    const Matriz* sixes = Column(6.0);
    const struct {
        int variant;
        const Matriz* data;
        const Matriz* r;
        const char* warning;
    } cases[] = {
        {kPaComponentsPermutation, nullptr, r, "needs the raw data"},
        {kPaMinimumRankPermutation, nullptr, r, "needs the raw data"},
        {kPaComponentsPolychoric, nullptr, r, "needs the raw data"},
        {kPaMinimumRankPolychoric, nullptr, r, "needs the raw data"},
        {kPaComponentsNormal, nullptr, withNaN, "values that are not numbers"},
        {kPaMinimumRankNormal, m_items, withNaN, "values that are not numbers"},
    };
    for (const auto& c : cases) {
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteParallelAnalysis(c.variant, c.data, c.r, ones, sixes, m_items->m_rows, 5, 2, report);
        });
        EXPECT_NE(text.find("WARNING: "), std::string::npos) << c.variant;
        EXPECT_NE(text.find(c.warning), std::string::npos) << c.variant << "\n" << text;
        EXPECT_EQ(text.find("Advised"), std::string::npos) << c.variant;
        EXPECT_EQ(text.find("nan"), std::string::npos) << c.variant;
    }
}
