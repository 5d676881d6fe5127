// What the pipeline benchmarks share: a run host that shows nothing, a file
// of simulated item scores and the peak resident memory of the process.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "matrix/random.h"
#include "pipeline/run_host.h"

namespace kalder_bench {

inline double PeakResidentMegabytes()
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

}  // namespace kalder_bench
