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
// Goals on one core (KALDER_THREADS=1): the polychoric run of 1000 x 30
// (BM_DefaultRobustRun/3/1) under 15 s and the Pearson run of 100,000 x 10
// (BM_DefaultPearsonRunAtScale/100000/10/2/1) under 20 s; the goal_s counter
// shows them beside compute_s. Most of both is the 4000 DURAMIX replicates.
//
// Parallel analysis fits p - 1 minimum-rank factors to the data and to each
// random data set, and where those fits have many equal optima it takes the
// GLB communalities (one more search per fit). On one core, runs of the
// code before and after that choice alternating on a shared machine (load
// 12 to 21): the Pearson run's parallel analysis 0.50 - 0.73 s before,
// 1.08 - 1.59 s after, its Compute 4.1 - 6.1 s (median 5.5) before,
// 5.2 - 8.3 s (median 6.0) after, seven runs each; the polychoric run's
// parallel analysis 1.4 - 2.3 s before, 2.1 - 3.4 s after, its Compute
// 16.0 - 23.8 s (median 18.9) before, 17.3 - 24.5 s (median 22.7) after,
// five runs each.
//
// A minimum-rank fit then came to draw its starts from a stream of its own,
// to compare every fit with the GLB (whose search, m = 0, costs a few
// hundredths of an m-factor search) and to polish the best of several
// starts. On one core, the code before and after alternating (load 1 to 2):
// the Pearson run's Compute 3.46 - 4.79 s (median 3.62) before,
// 3.53 - 4.38 s (median 3.81) after, its parallel analysis median 0.93 s
// before, 0.97 s after, seven runs each; the polychoric run's Compute
// 13.5 - 14.6 s (median 13.95) before, 12.9 - 19.1 s (median 13.93) after,
// five runs each. Instructions (callgrind) of the parallel analysis of 30
// variables on one thread: with p - 1 factors and 100 data sets, as here,
// 5.680e9 before and 5.699e9 after; with Ledermann's 22 factors and 20
// data sets, 31.0e9 before and 36.5e9 after (the polished sample fit).
//
// Fits of several starts at Ledermann's bound then came to hop from their
// best start. The default run's fits are below the bound or have p - 1
// factors, whose minimum is zero, and do not hop. The code before and after
// alternating, seven runs each (load 1.8 to 3.4): the Pearson run on all
// cores (BM_DefaultRobustRun/2/0) Compute median 0.929 s before, 0.928 s
// after; the polychoric run on one core median 15.9 s before, 14.6 s after
// (13.6 - 20.4 s in all).
//
// The same run at the sizes of real data sets (BM_DefaultPearsonRunAtScale)
// and the confirmatory example as a user runs it, on one thread and on
// eight. Besides the wall time: the process's CPU time of Compute
// (every thread; the CPU column is the calling thread's alone, the part of
// the run that no thread shares) and the load of the machine when it
// started (the machine may be shared).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchmark_data.h"
#include "bench/run_bench_support.h"
#include "config/efa_model_page.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "tests/support/cfa_example_model.h"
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

// n x p codes 1-5: the scores of the benchmark data's factors (loadings .50
// to .75) cut at -1.5, -0.5, 0.5 and 1.5.
std::string OrdinalFactorFile(int items, int cases, int factors)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kalder_default_run_" + std::to_string(::getpid()) + "_" + std::to_string(cases) + "x" +
                               std::to_string(items) + ".dat"))
                                 .string();
    const Matriz* x = kalder_bench::FactorData(items, cases, factors);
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

// Read Data of `data` (cases x items) with the dialog's defaults, Configure
// Analysis as `analysis` says, then the timed Compute on `threads` threads
// (0: the machine's cores), with the stage table on stderr under `title`.
void RunAnalysis(benchmark::State& state, const std::string& data, int items, int cases,
                 const kalder_testing::AnalysisToConfigure& analysis, int threads, const std::string& title,
                 double goalSeconds = 0.0)
{
    SetReplicateThreads(threads);
    double readSeconds = 0;
    double computeSeconds = 0;
    double computeCpuSeconds = 0;
    double load = 0;
    std::vector<TimedDialog::Stage> stages;
    Clock::time_point end;
    for (auto _ : state) {
        state.PauseTiming();
        kalder_testing::UserSession<TimedDialog> session("default_run_bench", 1797066307);
        const Clock::time_point read = Clock::now();
        const bool dataRead = session.ReadData({data, false, cases, items});
        readSeconds = Seconds(Clock::now() - read);
        if (!dataRead || !session.Configure(analysis)) {
            state.SkipWithError("the data could not be read or the analysis configured");
            break;
        }
        load = kalder_bench::LoadAverage();
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const double cpuStart = kalder_bench::ProcessCpuSeconds();
        const std::string report = session.Compute();
        computeCpuSeconds = kalder_bench::ProcessCpuSeconds() - cpuStart;
        end = Clock::now();
        state.PauseTiming();
        computeSeconds = Seconds(end - start);
        stages = session.m_dialog.m_stages;
        if (report.empty()) state.SkipWithError("no report");
        state.ResumeTiming();
    }
    state.counters["read_data_s"] = readSeconds;
    state.counters["compute_s"] = computeSeconds;
    state.counters["compute_cpu_s"] = computeCpuSeconds;
    state.counters["load_1min"] = load;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    state.counters["threads"] = ReplicateThreads();
    if (goalSeconds > 0.0) state.counters["goal_s"] = goalSeconds;
    SetReplicateThreads(0);

    std::fprintf(stderr, "\nStages of the run (%s), seconds from each announcement to the next:\n", title.c_str());
    for (size_t i = 0; i < stages.size(); ++i) {
        const Clock::time_point next = i + 1 < stages.size() ? stages[i + 1].start : end;
        std::fprintf(stderr, "  %8.3f  %s\n", Seconds(next - stages[i].start), stages[i].text.c_str());
    }
}

// The exploratory run of `factors` factors on generated ordinal data
// (the polychoric choice when `dispersion` is 3).
// The one-core goals of the polychoric 1000 x 30 and the Pearson 100,000 x 10 runs.
constexpr double kPolychoricOneCoreGoal = 15.0;
constexpr double kLargePearsonOneCoreGoal = 20.0;

void RunDefaultAnalysis(benchmark::State& state, int items, int cases, int factors, int dispersion, int threads)
{
    double goal = 0.0;
    if (threads == 1 && dispersion == 3 && cases == 1000 && items == 30) goal = kPolychoricOneCoreGoal;
    if (threads == 1 && dispersion == 2 && cases == 100000 && items == 10) goal = kLargePearsonOneCoreGoal;
    const std::string data = OrdinalFactorFile(items, cases, factors);
    kalder_testing::AnalysisToConfigure analysis{IDC_MODULE_EFA, factors, {}};
    if (dispersion == 3)
        analysis.configure = [](ScriptedDialogHost&, CConfigurationFrame& frame) {
            frame.Page(kModelTab)->Click(IDC_EFA_POLYCHORIC);
        };
    RunAnalysis(state, data, items, cases, analysis, threads,
                std::to_string(cases) + " x " + std::to_string(items) + ", " +
                    (dispersion == 3 ? "polychoric" : "Pearson") + " correlations",
                goal);
    std::filesystem::remove(data);
}

// Arguments: the dispersion matrix, 2 Pearson correlations (the default) or
// 3 polychoric correlations; the threads of the replicate loops (0: the
// machine's cores); 1000 x 30, five factors.
void BM_DefaultRobustRun(benchmark::State& state)
{
    RunDefaultAnalysis(state, kalder_bench::kFactorItems, kalder_bench::kFactorCases, 5,
                       static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

// The default Pearson run at the sizes of real data sets. Arguments: cases,
// items, factors, threads. The cases of 10,000 rows and more, and of 200
// items, take minutes: run them one at a time with --benchmark_filter (the
// peak memory is the process's). The default run reads only the variances
// of the ACV (the robust rotation weights, the WRMR): at 200 items the
// whole matrix alone would be 3.2 GB.
//
// Measured on a shared machine (one BLAS thread):
//   5000 x 200, 8 threads: 213 s at load 27 (305 s CPU; the ACV 0.4 s),
//                          peak 2.5 GB
//   1000 x 120, 8 threads: 77 s at load 59 (48 s CPU), peak 477 MB;
//               1 thread:  63 s CPU (510 s at load 152), peak 443 MB
// What the peak holds then is the resamples' p x p matrices: the
// dispersions of the 500 bootstrap and N extended samples and two matrices
// of each bootstrap solution ((B + N) p^2 + 2 B p^2 doubles, 2 GB at 5000 x
// 200), and DURAMIX's population of 100,000 cases.
void BM_DefaultPearsonRunAtScale(benchmark::State& state)
{
    RunDefaultAnalysis(state, static_cast<int>(state.range(1)), static_cast<int>(state.range(0)),
                       static_cast<int>(state.range(2)), 2, static_cast<int>(state.range(3)));
}

// The confirmatory example as a user runs it: examples/cfa_items.dat (300 x
// 9) read with the dialog's defaults, the three clusters drawn, everything
// else as the frame shows it (robust ULS, the DURAMIX correction with its
// 4000 replicates). Argument: the threads.
void BM_ConfirmatoryExampleRun(benchmark::State& state)
{
    RunAnalysis(state, std::string(KALDER_SOURCE_DIR) + "/examples/cfa_items.dat", 9, 300,
                {IDC_MODULE_CFA, 0, kalder_testing::DrawThreeIndependentClusters}, static_cast<int>(state.range(0)), "the confirmatory example");
}

}  // namespace

BENCHMARK(BM_DefaultRobustRun)
    ->Args({2, 0})
    ->Args({3, 1})
    ->Args({3, 8})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_DefaultPearsonRunAtScale)
    ->ArgsProduct({{1000}, {60, 120}, {5}, {1, 8}})
    ->Args({10000, 30, 5, 1})
    ->Args({10000, 30, 5, 8})
    ->Args({100000, 10, 2, 1})
    ->Args({100000, 10, 2, 8})
    ->Args({100000, 30, 5, 1})
    ->Args({100000, 30, 5, 8})
    ->Args({5000, 200, 5, 1})
    ->Args({5000, 200, 5, 8})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_ConfirmatoryExampleRun)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);
