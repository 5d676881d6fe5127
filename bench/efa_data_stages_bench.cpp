// The data stages of the default robust exploratory run (500 bootstrap
// samples, BCa intervals with their N extended samples, the bootstrap ACV,
// adequacy with intervals) on 1000 x 30 five-category scores: time per run
// and the peak resident memory of the process (getrusage). Each iteration
// clears the reuse flags, so every resample matrix is computed again.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/read_data.h"
#include "data/cfa_model.h"
#include "data/group_dataset.h"
#include "data/resampling_sets.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/run_frame.h"
#include "platform/scripted_services.h"

namespace {

double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

class QuietHost : public RunHost {
public:
    explicit QuietHost(KalderOptions& options) : m_options(options) {}
    KalderOptions& Options() override { return m_options; }
    void SetStatusLines(const std::string&, const std::string&, const std::string&) override {}
    void OpenProgressDialog() override {}
    void CloseProgressDialog() override {}
    bool ProgressDialogOpen() const override { return false; }
    void HideProgressDialog() override {}
    void ShowProgressStatus(const std::string*, const std::string*) override {}
    void ResetProgress() override {}
    uint64_t MatricesMade() const override { return 0; }
    void ResetMatricesMade() override {}
    KalderOptions& m_options;
};

// n x p scores 1..5 of one common factor with loadings about 0.6.
std::string ScoresFile(int n, int p)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kalder_stages_bench_" + std::to_string(n) + "x" + std::to_string(p) + ".txt"))
                                 .string();
    SeedRandom(11);
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < n; ++i) {
        const int level = static_cast<int>(DrawRandom() % 3);
        for (int j = 0; j < p; ++j) file << 1 + level + static_cast<int>(DrawRandom() % 3) << (j + 1 < p ? ' ' : '\n');
    }
    return path;
}

void BM_EfaDataStagesDefaultRobustRun(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const int n = 1000;
    const int p = 30;
    const std::string path = ScoresFile(n, p);
    ScriptedServices services;
    CxKalderApp app;
    CxKalderDlg d;
    CxKalderApp* previous = SetCurrentApp(&app);
    app.m_mainDialog = &d;
    d.SetStartValues();
    d.m_dispersionMatrix = 0;
    d.m_groupsInUse = 0;
    d.m_handleMissingValues = 0;
    d.m_dataFile = path;
    d.m_analysedSampleSize = d.m_sampleSize = n;
    d.m_numVariables = p;
    d.m_numGroups = 1;
    d.m_bootstrap = 1;
    d.m_bootstrapSamples = 500;
    SeedRandom(3);
    d.LoadData(0);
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
    d.FreeDatasets(d.m_numGroups);
    FreeCfaModel(&d.m_cfaModel);
    SetCurrentApp(previous);
    FreeAllMatrices();
    std::filesystem::remove(path);
}

}  // namespace

// 2 Pearson correlations (the default), 3 polychoric correlations.
BENCHMARK(BM_EfaDataStagesDefaultRobustRun)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
