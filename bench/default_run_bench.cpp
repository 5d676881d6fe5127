// The default robust exploratory run as a user starts it, on 1000
// participants x 30 five-category items of five factors: Read Data with the
// dialog's defaults (500 bootstrap samples), Configure Analysis with five
// factors typed in and everything else as the frame shows it (optimal
// parallel analysis with 500 permuted data sets, robust ULS, BCa intervals,
// the DURAMIX correction with 4000 replicates, robust Promin, the default
// studies), then Compute. The whole Compute is timed; each stage's share is
// the time from its announcement in the progress window to the next one,
// printed as a table after the run. Peak memory is the process's maximum
// resident set (getrusage).
//
// Arguments: the dispersion matrix, 2 Pearson correlations (the default) or
// 3 polychoric correlations; the threads of the replicate loops (0: the
// machine's cores). The counters give the wall time of Compute and the CPU
// time of the whole process over it (every thread); the CPU column is the
// calling thread's alone, the part of the run that no thread shares.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchmark_data.h"
#include "bench/run_bench_support.h"
#include "config/efa_model_page.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "tests/support/user_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using kalder_bench::PeakResidentMegabytes;

// The main dialog, recording when the progress window announces each stage.
class TimedDialog : public CxKalderDlg {
public:
    void ShowProgressStatus(const std::string* line1, const std::string* line2) override
    {
        if (line1 && (m_stages.empty() || m_stages.back().text != *line1)) m_stages.push_back({*line1, Clock::now()});
        CxKalderDlg::ShowProgressStatus(line1, line2);
    }
    struct Stage {
        std::string text;
        Clock::time_point start;
    };
    std::vector<Stage> m_stages;
};

// 1000 x 30 codes 1-5: the five-factor scores of the benchmark data (six
// items per factor, loadings .50 to .75) cut at -1.5, -0.5, 0.5 and 1.5.
std::string OrdinalFiveFactorFile()
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kalder_default_run_" + std::to_string(::getpid()) + ".dat")).string();
    const Matriz* x = kalder_bench::FiveFactorData(kalder_bench::kFactorItems, kalder_bench::kFactorCases);
    const double cuts[] = {-1.5, -0.5, 0.5, 1.5};
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < x->m_rows; ++i)
        for (int j = 0; j < x->m_cols; ++j) {
            int code = 1;
            for (double c : cuts) code += x->m_elements[i][j] > c;
            file << code << (j + 1 < x->m_cols ? ' ' : '\n');
        }
    FreeAllMatrices();
    return path;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DefaultRobustRun(benchmark::State& state)
{
    const int dispersion = static_cast<int>(state.range(0));
    SetReplicateThreads(static_cast<int>(state.range(1)));
    const std::string data = OrdinalFiveFactorFile();
    double readSeconds = 0;
    double computeSeconds = 0;
    double cpuSeconds = 0;
    std::vector<TimedDialog::Stage> stages;
    Clock::time_point end;
    for (auto _ : state) {
        state.PauseTiming();
        kalder_testing::UserSession<TimedDialog> session("default_run_bench", 1797066307);
        const Clock::time_point read = Clock::now();
        const bool dataRead = session.ReadData({data, false, kalder_bench::kFactorCases, kalder_bench::kFactorItems});
        readSeconds = Seconds(Clock::now() - read);
        kalder_testing::AnalysisToConfigure analysis{IDC_MODULE_EFA, 5, {}};
        if (dispersion == 3)
            analysis.configure = [](ScriptedDialogHost&, CConfigurationFrame& frame) {
                frame.Page(kModelTab)->Click(IDC_EFA_POLYCHORIC);
            };
        if (!dataRead || !session.Configure(analysis)) {
            state.SkipWithError("the data could not be read or the analysis configured");
            break;
        }
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const double cpuStart = kalder_bench::ProcessCpuSeconds();
        const std::string report = session.Compute();
        end = Clock::now();
        cpuSeconds = kalder_bench::ProcessCpuSeconds() - cpuStart;
        state.PauseTiming();
        computeSeconds = Seconds(end - start);
        stages = session.m_dialog.m_stages;
        if (report.empty()) state.SkipWithError("no report");
        state.ResumeTiming();
    }
    std::filesystem::remove(data);
    state.counters["read_data_s"] = readSeconds;
    state.counters["compute_s"] = computeSeconds;
    state.counters["compute_cpu_s"] = cpuSeconds;
    state.counters["threads"] = ReplicateThreads();
    SetReplicateThreads(0);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();

    std::fprintf(stderr, "\nStages of the run (%s correlations), seconds from each announcement to the next:\n",
                 dispersion == 3 ? "polychoric" : "Pearson");
    for (size_t i = 0; i < stages.size(); ++i) {
        const Clock::time_point next = i + 1 < stages.size() ? stages[i + 1].start : end;
        std::fprintf(stderr, "  %8.3f  %s\n", Seconds(next - stages[i].start), stages[i].text.c_str());
    }
}

}  // namespace

BENCHMARK(BM_DefaultRobustRun)
    ->Args({2, 0})
    ->Args({3, 1})
    ->Args({3, 8})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
