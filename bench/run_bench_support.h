// What the pipeline benchmarks share: a run host that shows nothing, a file
// of simulated item scores and the peak resident memory of the process.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/read_data.h"
#include "data/cfa_model.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "platform/scripted_services.h"
#include "pipeline/run_host.h"

namespace kalder_bench {

// The machine's load over the last minute (other processes share it).
inline double LoadAverage()
{
    double load = 0.0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
        std::fclose(f);
    }
    return load;
}

inline double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The CPU time of the whole process so far (every thread, user and system),
// in seconds.
inline double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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
inline std::string ScoresFile(const std::string& tag, int n, int p)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kalder_" + tag + "_" + std::to_string(n) + "x" + std::to_string(p) + ".txt"))
                                 .string();
    SeedRandom(11);
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < n; ++i) {
        const int level = static_cast<int>(DrawRandom() % 3);
        for (int j = 0; j < p; ++j) file << 1 + level + static_cast<int>(DrawRandom() % 3) << (j + 1 < p ? ' ' : '\n');
    }
    return path;
}

// The main dialog with simulated scores read (n x p, file named by `tag`),
// 500 bootstrap samples and otherwise its start values.
struct ScoresRead {
    ScoresRead(const std::string& tag, int n, int p) : path(ScoresFile(tag, n, p))
    {
        previous = SetCurrentApp(&app);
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
    }
    ~ScoresRead()
    {
        d.FreeDatasets(d.m_numGroups);
        FreeCfaModel(&d.m_cfaModel);
        SetCurrentApp(previous);
        FreeAllMatrices();
        std::filesystem::remove(path);
    }
    std::string path;
    ScriptedServices services;
    CxKalderApp app;
    CxKalderDlg d;
    CxKalderApp* previous = nullptr;
};

}  // namespace kalder_bench
