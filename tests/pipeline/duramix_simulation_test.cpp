// A small version of the DURAMIX simulation (simulation/duramix_simulation.h,
// run in full by simulation/run_duramix_simulation.sh): a few data sets of
// the continuous designs with a short reference distribution. The P a
// report gives is that of the corrected statistic or, where DURAMIX cannot
// learn its transform, that of the robust statistic written in its place
// (scaled and shifted). Under the correct model it must look uniform (few
// rejections at .05, mean near 1/2); against the confirmatory model that
// omits a cross-loading of .40 it must reject most data sets. The bounds
// come from the binomial and uniform laws at these sizes, loose enough to
// hold for any stream of random numbers (about 1 in 500 to fail by chance).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/pipeline/simulation/duramix_simulation.h"
#include "tests/support/matrix_testing.h"

namespace {

using namespace kalder_simulation;

constexpr int kDataSets = 30;
constexpr int kReplicates = 300;
constexpr uint32_t kSeedBase = 7770000;

struct Rejections {
    int rejected = 0;
    double meanP = 0.0;
};

Rejections RunDesign(const Design& d)
{
    Rejections r;
    for (int i = 0; i < kDataSets; ++i) {
        const Outcome o = AnalyseOneDataSet(d, kSeedBase + i);
        EXPECT_TRUE(o.analysed) << i;
        const double p = o.ReportedP();
        r.rejected += p < 0.05 ? 1 : 0;
        r.meanP += p / kDataSets;
    }
    return r;
}

using DuramixSimulation = kalder_testing::ArenaTest;

TEST_F(DuramixSimulation, CorrectedPIsUniformUnderACorrectModelAndSmallUnderAnOmittedCrossLoading)
{
    Design d;
    d.replicates = kReplicates;
    struct Case {
        Analysis analysis;
        bool misspecified;
        // X, the data sets rejected at .05, is Binomial(30, .05) under a
        // correct model: P(X > 6) = .0006. Against the omitted cross-loading
        // the full simulation (4000 replicates) rejects 85 in 100:
        // P(X < 15) < .0001 for any power of .8 or more.
        int mostRejected;
        int fewestRejected;
        // 1/2 give or take 3.4 SD of the mean of 30 uniform values.
        double lowestMeanP;
        double highestMeanP;
    };
    const Case cases[] = {
        {Analysis::kConfirmatory, false, 6, 0, 0.32, 0.68},
        {Analysis::kExploratory, false, 6, 0, 0.32, 0.68},
        {Analysis::kConfirmatory, true, kDataSets, 15, 0.0, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.analysis == Analysis::kConfirmatory ? "confirmatory" : "exploratory") +
                     (c.misspecified ? ", misspecified" : ", correct"));
        d.analysis = c.analysis;
        d.misspecified = c.misspecified;
        const Rejections r = RunDesign(d);
        EXPECT_LE(r.rejected, c.mostRejected);
        EXPECT_GE(r.rejected, c.fewestRejected);
        EXPECT_GE(r.meanP, c.lowestMeanP);
        EXPECT_LE(r.meanP, c.highestMeanP);
    }
}

}  // namespace
