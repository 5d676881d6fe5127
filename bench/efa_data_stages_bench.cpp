// The data stages of the default robust exploratory run (500 bootstrap
// samples, BCa intervals with their N extended samples, the bootstrap ACV,
// adequacy with intervals) on 1000 x 30 five-category scores: time per run
// and the peak resident memory of the process (getrusage). Each iteration
// clears the reuse flags, so every resample matrix is computed again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/read_data.h"
#include "bench/run_bench_support.h"
#include "data/cfa_model.h"
#include "data/group_dataset.h"
#include "data/resampling_sets.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/run_frame.h"
#include "platform/scripted_services.h"

namespace {

using kalder_bench::PeakResidentMegabytes;
using kalder_bench::QuietHost;

void BM_EfaDataStagesDefaultRobustRun(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const int n = 1000;
    const int p = 30;
    kalder_bench::ScoresRead setup("stages_bench", n, p);
    CxKalderDlg& d = setup.d;
    FILE* report = std::fopen("/dev/null", "w");
    int extended = 0;
    for (auto _ : state) {
        d.m_dispersionMatrix = type;
        d.m_requestedDispersionMatrix = type;
        d.m_bootstrapCovariancesReady = d.m_bootstrapPearsonReady = d.m_bootstrapPolychoricReady = 0;
        QuietHost host(d);
        RunResults results;
        RunContext run{d, d.m_totalDataset, &report, host, results};
        MakeResampleMatricesForRun(d);
        PushMatrixMark();
        RunSelectionStage(run);
        benchmark::DoNotOptimize(RunEfaDataStages(run));
        ForgetRunMatrices(d);
        PopMatrixMark();
        d.m_dispersionMatrix = type;
        extended = d.m_totalDataset->m_jackknifeSet ? d.m_totalDataset->m_jackknifeSet[0].m_count : 0;
    }
    std::fclose(report);
    state.counters["extended_samples"] = extended;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

}  // namespace

// 2 Pearson correlations (the default), 3 polychoric correlations.
BENCHMARK(BM_EfaDataStagesDefaultRobustRun)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
