// Read Data of large files and repeated reads: time and memory.
//
// BM_ReadDataLarge reads n x p scores without bootstrap samples, through the
// application's progress service as the program runs it (the progress dialog
// open), so the cost of progress reports shows. Goal: seconds for a million
// rows, peak memory a small multiple of the data (data_MB = 8 n p bytes).
//
// BM_ReadDataThreeTimes reads one n x p file three times in one session with
// 500 bootstrap samples and BCa intervals, as a user who reads the data
// again does; rss_MB_read1..3 are the resident memory after each read, which
// must not grow from the second read on.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "data/cfa_model.h"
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
std::string ScoresFile(int n, int p)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kalder_read_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n) + "x" +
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

void Prepare(CxKalderDlg& d, const std::string& path, int n, int p, int bootstrap)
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

void BM_ReadDataLarge(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int p = static_cast<int>(state.range(1));
    const std::string path = ScoresFile(n, p);
    int read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Session session;
            Prepare(session.dialog, path, n, p, 0);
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

void BM_ReadDataThreeTimes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int p = static_cast<int>(state.range(1));
    const std::string path = ScoresFile(n, p);
    double rss[3] = {0, 0, 0};
    for (auto _ : state) {
        Session session;
        for (int read = 0; read < 3; ++read) {
            const int previousGroups = session.dialog.m_numGroups;
            Prepare(session.dialog, path, n, p, 1);
            SeedRandom(3);
            session.dialog.LoadData(read == 0 ? 0 : previousGroups);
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

BENCHMARK(BM_ReadDataLarge)->Args({1000000, 10})->Args({100000, 40})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadDataThreeTimes)->Args({3000, 40})->Args({3000, 80})->Unit(benchmark::kMillisecond)->Iterations(1);
