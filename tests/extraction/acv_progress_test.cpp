#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extraction/acv.h"
#include "matrix/matriz.h"
#include "matrix/progress.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

namespace {

class RecordingSink : public ProgressSink {
public:
    void ShowProgressAnalyticAcv(int percent) override { analytic.push_back(percent); }
    void ShowProgressBootstrapAcv(int percent) override { bootstrap.push_back(percent); }
    void ShowProgressDetail(std::string text) override { details.push_back(text); }
    std::vector<int> analytic, bootstrap;
    std::vector<std::string> details;
};

class AcvProgress : public kalder_testing::ArenaTest {
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        SetProgressSink(&m_sink);
    }
    void TearDown() override
    {
        SetProgressSink(nullptr);
        ArenaTest::TearDown();
    }
    RecordingSink m_sink;
};

}  // namespace

TEST_F(AcvProgress, AnalyticEstimateReportsItsPercentageAndEndsWithABlankDetail)
{
    SeedRandom(3);
    Matriz* data = Matriz::RandomNormal(40, 4);
    Matriz* index = Matriz::Zeros(6, 2);
    EstimateAcvPearson(data, data->CorrelationMatrix(), &index);
    ASSERT_EQ(m_sink.analytic.size(), 40u);
    EXPECT_EQ(m_sink.analytic.front(), 2);
    EXPECT_EQ(m_sink.analytic.back(), 100);
    // Estimates after the 11th, 22nd and 33rd case, then the blank line.
    ASSERT_EQ(m_sink.details.size(), 4u);
    EXPECT_EQ(m_sink.details[0].rfind("Estimated time to finish this analysis: ", 0), 0u);
    EXPECT_EQ(m_sink.details.back(), " ");
}

TEST_F(AcvProgress, BootstrapEstimateReportsEachSample)
{
    Matriz* r = Matriz::Identity(3);
    const Matriz* samples[] = {r, r, r, r};
    Matriz* index = Matriz::Zeros(3, 2);
    EstimateAcvBootstrap(samples, 4, 100, &index);
    EXPECT_EQ(m_sink.bootstrap, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_TRUE(m_sink.analytic.empty());
}
