// The dimensionality, extraction and fit stages of the default robust
// exploratory run on 1000 x 30 five-category scores (Pearson correlations,
// ULS, optimal parallel analysis with 500 random data sets, 500 bootstrap
// samples and the BCa extended samples re-extracted, the fit section), after
// the data stages, which are not timed. A second benchmark times the
// re-extraction of the 500 bootstrap samples alone, from the
// principal-component start and from the sample solution.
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
#include "extraction/extraction.h"
#include "fit/duramix_record.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/efa_extraction_stages.h"
#include "pipeline/run_frame.h"
#include "platform/scripted_services.h"

namespace {

using kalder_bench::PeakResidentMegabytes;
using kalder_bench::QuietHost;

// Argument 1: with the DURAMIX correction (4000 replicates, bootstrap
// intervals) as the default options ask.
void BM_EfaExtractionStagesDefaultRun(benchmark::State& state)
{
    kalder_bench::ScoresRead setup("extraction_stages_bench", 1000, 30);
    CxKalderDlg& d = setup.d;
    d.m_dispersionMatrix = 2;
    d.m_numFactors = 2;
    // As the configuration dialog sets it.
    d.m_factorLimit = LedermannBound(30);
    CDuramixRecord record;
    d.m_duramix = &record;
    d.m_duramixRequested = static_cast<int>(state.range(0));
    FILE* report = std::fopen("/dev/null", "w");
    int bootstrap = 0;
    int extended = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QuietHost host(d);
        RunResults results;
        RunContext run{d, d.m_totalDataset, &report, host, results};
        MakeResampleMatricesForRun(d);
        PushMatrixMark();
        RunSelectionStage(run);
        RunEfaDataStages(run);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RunEfaExtractionStages(run));
        state.PauseTiming();
        bootstrap = results.bootstrapExtraction.extracted;
        extended = results.jackknifeExtraction.extracted;
        ForgetRunMatrices(d);
        PopMatrixMark();
        d.m_dispersionMatrix = 2;
        state.ResumeTiming();
    }
    std::fclose(report);
    state.counters["bootstrap_solutions"] = bootstrap;
    state.counters["extended_solutions"] = extended;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

// 500 bootstrap matrices refitted by ULS: 0 from the principal-component
// start, 1 from the sample solution.
void BM_BootstrapUlsRefit(benchmark::State& state)
{
    const bool warm = state.range(0) != 0;
    kalder_bench::ScoresRead setup("extraction_stages_bench", 1000, 30);
    CxKalderDlg& d = setup.d;
    d.m_dispersionMatrix = 2;
    d.m_duramixRequested = 0;
    d.m_numFactors = static_cast<int>(state.range(1));
    FILE* report = std::fopen("/dev/null", "w");
    QuietHost host(d);
    RunResults results;
    RunContext run{d, d.m_totalDataset, &report, host, results};
    MakeResampleMatricesForRun(d);
    PushMatrixMark();
    RunSelectionStage(run);
    RunEfaDataStages(run);
    const int m = d.m_numFactors;
    const int p = results.numAnalysed;
    const int n = d.m_totalDataset->m_numCompleteRows;
    Matriz* sample = Matriz::Zeros(p, m);
    double chi = 0.0;
    (void)ExtractUls(results.dispersion, m, 1e-8, n, &sample, &chi);
    const CResample* set = d.m_totalDataset->m_bootstrapSet;
    for (auto _ : state) {
        MatrixScope scope;
        for (int i = 0; i < 500; ++i) {
            Matriz* l = Matriz::Zeros(p, m);
            benchmark::DoNotOptimize(
                warm ? ExtractUlsFromStart(set[i].m_dispersion, m, 1e-8, n, 2, sample, &l, &chi)
                     : ExtractUlsForMatrixType(set[i].m_dispersion, m, 1e-8, n, 2, &l, &chi));
        }
    }
    ForgetRunMatrices(d);
    PopMatrixMark();
    std::fclose(report);
}

}  // namespace

BENCHMARK(BM_EfaExtractionStagesDefaultRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BootstrapUlsRefit)
    ->ArgsProduct({{0, 1}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
