// The resample sets drawn at Read Data: time, the memory the sets hold
// (growth of the resident set while they are made; the first iteration
// shows it, later ones reuse the memory freed before) and the peak resident
// memory of the process (getrusage). Bootstrap samples are kept as row lists
// and extended samples as one row number over the shared data, so the sets
// grow with B N + N p^2 rather than with B N p + N^2 p. Then the whole Read
// Data of large files, and of one file read again and again.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/scripted_services.h"

namespace {

double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double ResidentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A main dialog with scripted services, as the program has it at Read Data.
struct Session {
    Session() : previous(SetCurrentApp(&app))
    {
        app.m_mainDialog = &dialog;
        dialog.SetStartValues();
    }
    ~Session()
    {
        dialog.FreeDatasets(dialog.m_numGroups);
        FreeCfaModel(&dialog.m_cfaModel);
        SetCurrentApp(previous);
        FreeAllMatrices();
    }
    ScriptedServices services;
    CxKalderApp app;
    CxKalderDlg dialog;
    CxKalderApp* previous;
};

// Scores 1..5 with some common variance between the items.
Matriz* Scores(int n, int p)
{
    Matriz* x = Matriz::Zeros(n, p);
    for (int i = 0; i < n; ++i) {
        const int level = DrawRandom() % 3;
        for (int j = 0; j < p; ++j) x->m_elements[i][j] = 1 + (level + DrawRandom() % 3);
    }
    return x;
}

// 500 bootstrap samples and the N extended samples of one data set.
void BM_BootstrapAndExtendedSamples(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int p = static_cast<int>(state.range(1));
    double held = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        Session session;
        SeedRandom(1);
        session.dialog.AllocateDatasets(1);
        CGroupDataset* total = session.dialog.m_totalDataset;
        total->m_completeData = total->m_data = Scores(n, p);
        total->m_numRows = total->m_numCompleteRows = n;
        session.dialog.m_numVariables = p;
        session.dialog.m_numCategories = 5;
        session.dialog.m_bootstrapSamples = 500;
        session.dialog.m_bootstrapCiMethod = 2;
        const double before = ResidentMegabytes();
        state.ResumeTiming();
        benchmark::DoNotOptimize(session.dialog.BuildBootstrapSamples(total));
        state.PauseTiming();
        held = std::max(held, ResidentMegabytes() - before);
        state.ResumeTiming();
    }
    state.counters["sets_MB"] = held;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

std::string ScoresFile(int n, int p)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kalder_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n) + "x" +
                                                            std::to_string(p) + ".txt"))
            .string();
    SeedRandom(2);
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < n; ++i) {
        const int level = DrawRandom() % 3;
        for (int j = 0; j < p; ++j) file << 1 + (level + DrawRandom() % 3) << (j + 1 < p ? ' ' : '\n');
    }
    return path;
}

// The whole Read Data of one group of n x p scores with 500 bootstrap samples
// and BCa intervals: n >= 400 rows are split into two Solomon halves, so the
// halves get their own sets and the total pools them and extends its rows.
void BM_ReadDataWithBcaIntervals(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int p = static_cast<int>(state.range(1));
    const std::string path = ScoresFile(n, p);
    double held = 0.0;
    int extended = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Session session;
        CxKalderDlg& d = session.dialog;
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
        const double before = ResidentMegabytes();
        state.ResumeTiming();
        d.LoadData(0);
        state.PauseTiming();
        held = std::max(held, ResidentMegabytes() - before);
        extended = d.m_totalDataset->m_jackknifeSet ? d.m_totalDataset->m_jackknifeSet[0].m_count : 0;
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.counters["extended_samples"] = extended;
    state.counters["sets_MB"] = held;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

void PrepareRead(CxKalderDlg& d, const std::string& path, int n, int p, int bootstrap)
{
    d.m_dispersionMatrix = 0;
    d.m_groupsInUse = 0;
    d.m_multiGroup = 0;
    d.m_handleMissingValues = 0;
    d.m_dataFile = path;
    d.m_analysedSampleSize = d.m_sampleSize = n;
    d.m_numVariables = p;
    d.m_numGroups = 1;
    d.m_bootstrap = bootstrap;
    d.m_bootstrapSamples = 500;
    d.m_hasTarget = d.m_hasVariableLabels = d.m_hasGroupLabels = 0;
}

// Read Data of a large file, without bootstrap samples or with the dialog's
// 500 (third argument 0 or 1), through the application's progress service
// with its dialog open, so the cost of the progress reports shows. Goal:
// seconds for a million rows, peak memory a small multiple of the data
// (data_MB = 8 n p bytes) and of the sets' rows. Run each case alone
// (--benchmark_filter) for its own peak.
void BM_ReadDataLarge(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int p = static_cast<int>(state.range(1));
    const int bootstrap = static_cast<int>(state.range(2));
    const std::string path = ScoresFile(n, p);
    int read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Session session;
            PrepareRead(session.dialog, path, n, p, bootstrap);
            SeedRandom(3);
            state.ResumeTiming();
            session.dialog.LoadData(0);
            state.PauseTiming();
            read = session.dialog.m_dataRead;
        }
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.counters["data_read"] = read;
    state.counters["data_MB"] = 8.0 * n * p / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

// One file read three times in one session with 500 bootstrap samples and
// BCa intervals, as a user who reads the data again: the resident memory
// after each read (rss_MB_read1..3) must not grow from the second read on.
void BM_ReadDataThreeTimes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int p = static_cast<int>(state.range(1));
    const std::string path = ScoresFile(n, p);
    double rss[3] = {0, 0, 0};
    for (auto _ : state) {
        Session session;
        for (int read = 0; read < 3; ++read) {
            const int previousGroups = read == 0 ? 0 : session.dialog.m_numGroups;
            PrepareRead(session.dialog, path, n, p, 1);
            SeedRandom(3);
            session.dialog.LoadData(previousGroups);
            rss[read] = ResidentMegabytes();
        }
    }
    std::filesystem::remove(path);
    state.counters["rss_MB_read1"] = rss[0];
    state.counters["rss_MB_read2"] = rss[1];
    state.counters["rss_MB_read3"] = rss[2];
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

}  // namespace

BENCHMARK(BM_BootstrapAndExtendedSamples)->Args({2000, 30})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadDataWithBcaIntervals)->Args({3000, 40})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadDataLarge)
    ->Args({1000000, 10, 0})
    ->Args({1000000, 10, 1})
    ->Args({100000, 40, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadDataThreeTimes)->Args({3000, 40})->Args({3000, 80})->Unit(benchmark::kMillisecond)->Iterations(1);
