// The simulation hot paths give the numbers they gave before they were made
// faster: the normal sampler the same draws, the polychoric step the same
// matrix, the minimum-rank fits the same objectives and eigenvalues, the
// parallel analyses the same reports (fixture header: why this reference is
// the code's earlier output).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/extraction/unchanged_outputs.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using namespace kalder_testing;

// Tolerances by block: draws and sample correlations are the same numbers;
// the polychoric estimates are bisection points, equal unless a decision
// changed (a changed decision moves an estimate by at least 2^-17 of the
// bracket); the fits to 1e-10, far below the tolerance of their search.
struct Case {
    const char* block;
    double tolerance;
};
constexpr double kSameNumber = 0.0;
constexpr double kPolychoricTolerance = 1e-9;
constexpr double kFitTolerance = 1e-10;
const Case kCases[] = {
    {"normal_draws", kSameNumber},           {"normal_next_draw", kSameNumber},
    {"normal_correlations", kSameNumber},    {"polychoric", kPolychoricTolerance},
    {"polychoric_with_tables", kPolychoricTolerance}, {"polychoric_thresholds", kSameNumber},
    {"mrfa_sample", kFitTolerance},          {"mrfa_permutation", kFitTolerance},
    {"mrfa_normal", kFitTolerance},          {"glb", kFitTolerance},
};

TEST(UnchangedOutputs, NumbersMatchThoseBeforeTheSpeedUp)
{
    const auto fixture = ReadFixtureBlocks("extraction/fixtures/unchanged/numeric.txt");
    const auto today = kalder_unchanged::NumericOutputs();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.block);
        ASSERT_EQ(fixture.count(c.block), 1u);
        ASSERT_EQ(today.count(c.block), 1u);
        const auto& expected = fixture.at(c.block);
        const auto& actual = today.at(c.block);
        ASSERT_EQ(expected.rows, actual.rows);
        ASSERT_EQ(expected.cols, actual.cols);
        double worst = 0.0;
        for (size_t k = 0; k < expected.values.size(); ++k)
            worst = std::max(worst, std::fabs(expected.values[k] - actual.values[k]));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(UnchangedOutputs, ParallelAnalysisReportsMatchThoseBeforeTheSpeedUp)
{
    for (const auto& c : kalder_unchanged::ReportCases()) {
        SCOPED_TRACE(c.name);
        const std::string text = kalder_unchanged::ParallelAnalysisReport(
            c, [](std::function<void(ReportStream*)> write) { return CaptureReport(write); });
        EXPECT_EQ(text, ReadFixture(std::string("extraction/fixtures/unchanged/") + c.name + ".txt"));
    }
}

}  // namespace
