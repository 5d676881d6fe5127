// The DURAMIX simulation as a program of its own (not run by the test
// suite): one line per simulated data set of one design, to be summarised by
// run_duramix_simulation.sh, which runs the designs in parallel processes.
//
//   duramix_simulation cfa|efa continuous|ordinal correct|misfit FIRST COUNT REPLICATES
//
// Data set i is drawn from the program's generator seeded with
// kSeedBase + i, so that a range of data sets gives the same lines whatever
// process computes it. Each line: i, df, T, and the P values of T, of its
// mean-scaled, mean-and-variance-adjusted and scaled-and-shifted
// corrections and of the DURAMIX T* (with T* itself and the DURAMIX failure
// code); "nan" where a statistic could not be computed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/pipeline/simulation/duramix_simulation.h"

namespace {

constexpr uint32_t kSeedBase = 20260000;

int Usage()
{
    std::fprintf(stderr, "usage: duramix_simulation cfa|efa continuous|ordinal correct|misfit FIRST COUNT REPLICATES\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace kalder_simulation;
    if (argc != 7) return Usage();
    Design d;
    const std::string analysis = argv[1], scale = argv[2], model = argv[3];
    if ((analysis != "cfa" && analysis != "efa") || (scale != "continuous" && scale != "ordinal") ||
        (model != "correct" && model != "misfit"))
        return Usage();
    d.analysis = analysis == "cfa" ? Analysis::kConfirmatory : Analysis::kExploratory;
    d.scale = scale == "ordinal" ? Scale::kFiveCategories : Scale::kContinuous;
    d.misspecified = model == "misfit";
    const int first = std::atoi(argv[4]);
    const int count = std::atoi(argv[5]);
    d.replicates = std::atoi(argv[6]);
    if (count < 1 || d.replicates < 2) return Usage();
    for (int i = first; i < first + count; ++i) {
        const Outcome o = AnalyseOneDataSet(d, kSeedBase + static_cast<uint32_t>(i));
        std::printf("%d %d %.6f %.6g %.6g %.6g %.6g %.6f %.6g %d\n", i, o.df, o.t, o.pRaw, o.pMeanScaled,
                    o.pMeanVarianceAdjusted, o.pScaledShifted, o.tStar, o.pDuramix, o.analysed ? o.duramixFailure : -1);
        std::fflush(stdout);
    }
    return 0;
}
