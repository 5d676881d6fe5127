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
//
// Because the reported P falls back to another statistic, those bounds
// alone would pass a DURAMIX that fails on many data sets (replicates that
// all draw the same numbers have statistics that do not vary, and the
// transform cannot be learnt): DURAMIX itself must run on all but a few
// data sets of each design, and its corrected statistics must differ from
// one data set to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/pipeline/simulation/duramix_simulation.h"
#include "tests/support/matrix_testing.h"

namespace {

using namespace kalder_simulation;

constexpr int kDataSets = 30;
constexpr int kReplicates = 300;
constexpr uint32_t kSeedBase = 7770000;

// DURAMIX may fail on at most this many of a design's data sets. At this
// test's 300 replicates its transform was learnt on 89 of the 90 data sets
// of the three designs (a rate under which more than 3 failures in 30 has a
// chance near 3 in 10,000); with every replicate of a run on one stream it
// failed on 14 to 17 of each design's 30, and several of the rest shared
// one T*.
constexpr int kMostFallbacks = 3;

struct Rejections {
    int rejected = 0;
    double meanP = 0.0;
    int fallbacks = 0;                   // data sets whose P is not DURAMIX's
    std::vector<double> correctedValues;  // T* of the data sets where DURAMIX ran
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
        if (o.duramixFailure != 0 || !std::isfinite(o.tStar))
            ++r.fallbacks;
        else
            r.correctedValues.push_back(o.tStar);
    }
    return r;
}

// How many of the values equal another one.
int Repeated(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    int repeated = 0;
    for (size_t i = 1; i < values.size(); ++i) repeated += values[i] == values[i - 1] ? 1 : 0;
    return repeated;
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
        EXPECT_LE(r.fallbacks, kMostFallbacks) << "DURAMIX failed on " << r.fallbacks << " of " << kDataSets
                                               << " data sets";
        EXPECT_EQ(Repeated(r.correctedValues), 0) << "data sets with one and the same T*";
        EXPECT_LE(r.rejected, c.mostRejected);
        EXPECT_GE(r.rejected, c.fewestRejected);
        EXPECT_GE(r.meanP, c.lowestMeanP);
        EXPECT_LE(r.meanP, c.highestMeanP);
    }
}

}  // namespace
