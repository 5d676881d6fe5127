/*
 * Checks that building an ACV estimate reports its progress through the progress service. The
 * fixture installs a recording service for the life of each test, and the tests read back the
 * percentages per stage and the detail lines. The analytic estimate reports per case for the
 * variances and per band of rows for the whole matrix. The bootstrap estimate reports once per
 * sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "extraction/acv.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "platform/scripted_services.h"
#include "tests/support/matrix_testing.h"

namespace {

class AcvProgress : public kalder_testing::ArenaTest {
protected:
    RecordingProgress m_progress;
    // Declared after m_progress, so the recorder is built before it is installed and outlives the
    // installation.
    ScopedService<ProgressService> m_installed{m_progress};
};

}  // namespace

TEST_F(AcvProgress, AnalyticEstimateReportsItsPercentageAndEndsWithABlankDetail)
{
    SeedRandom(3);
    Matriz* data = Matriz::RandomNormal(40, 4);
    const std::unique_ptr<AcvEstimate> estimate = PrepareAcvPearson(data, data->CorrelationMatrix());
    // The variances: a percentage per case, estimates after the 11th, 22nd
    // and 33rd case, then the blank line.
    estimate->Variances();
    // One percentage per case for 40 cases. The first case, at 2.5%, is reported as 2.
    ASSERT_EQ(m_progress.Percents(ProgressStage::AnalyticAcv).size(), 40u);
    EXPECT_EQ(m_progress.Percents(ProgressStage::AnalyticAcv).front(), 2);
    EXPECT_EQ(m_progress.Percents(ProgressStage::AnalyticAcv).back(), 100);
    // The three time estimates plus the blank line make four detail lines.
    ASSERT_EQ(m_progress.m_details.size(), 4u);
    EXPECT_EQ(m_progress.m_details[0].rfind("Estimated time to finish this analysis: ", 0), 0u);
    EXPECT_EQ(m_progress.m_details.back(), " ");

    // The whole matrix: a percentage and an estimate per band of its rows,
    // rising to 100, then the blank line.
    m_progress = RecordingProgress();
    estimate->Whole();
    const std::vector<int> percents = m_progress.Percents(ProgressStage::AnalyticAcv);
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    // Each band's percentage comes with one estimate, and the blank line adds one more.
    ASSERT_EQ(m_progress.m_details.size(), percents.size() + 1);
    EXPECT_EQ(m_progress.m_details[0].rfind("Estimated time to finish this analysis: ", 0), 0u);
    EXPECT_EQ(m_progress.m_details.back(), " ");
}

TEST_F(AcvProgress, BootstrapEstimateReportsEachSample)
{
    Matriz* r = Matriz::Identity(3);
    const Matriz* samples[] = {r, r, r, r};
    Matriz* index = Matriz::Zeros(3, 2);
    EstimateAcvBootstrap(samples, 4, 100, &index);
    // Four samples give steps of 25 percent. The analytic stage stays silent.
    EXPECT_EQ(m_progress.Percents(ProgressStage::BootstrapAcv), (std::vector<int>{25, 50, 75, 100}));
    EXPECT_TRUE(m_progress.Percents(ProgressStage::AnalyticAcv).empty());
}
