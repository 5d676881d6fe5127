// The confirmatory example at the size a user waits for: examples/
// cfa_items.dat (300 cases, 9 variables, three clusters of three), its
// mild-restricted solution and the default DURAMIX run (4000 replicates,
// each refitted by MORGANA and rotated to the pattern, then 600000 draws of
// each close-fit distribution); and 400 replicates without the close-fit
// simulation, the per-replicate cost alone.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "data/cfa_model.h"
#include "fit/duramix.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "pipeline/cfa_driver.h"
#include "tests/support/cluster_model.h"

namespace {

constexpr int kCases = 300;
constexpr int kVariables = 9;
constexpr int kFactors = 3;

Matriz* ExampleData()
{
    std::ifstream in(std::string(KALDER_SOURCE_DIR) + "/examples/cfa_items.dat");
    Matriz* x = Matriz::Zeros(kCases, kVariables);
    for (int i = 0; i < kCases; ++i)
        for (int j = 0; j < kVariables; ++j) in >> x->m_elements[i][j];
    return x;
}

void RunConfirmatory(benchmark::State& state, int replicates, int closeFit)
{
    MatrixScope scope;
    CCfaModel* model = nullptr;
    kalder_testing::SetClusterModel(&model, kalder_testing::ThreeClustersOfThree(), kFactors);
    const Matriz* r = ExampleData()->CorrelationMatrix();
    CfaSolution solution;
    if (!EstimateCfaSolution(r, kFactors, 2, model, solution)) state.SkipWithError("no solution");
    const DuramixCfaInput input = DuramixInputOf(solution, r, model, 2, kCases);
    for (auto _ : state) {
        MatrixScope pass;
        SeedRandom(2026);
        CDuramixRecord record;
        record.m_replicates = replicates;
        record.m_closeFitTest = closeFit;
        benchmark::DoNotOptimize(RunDuramixCfa(input, &record));
        state.counters["T"] = record.m_chiSquare;
        state.counters["T*"] = record.m_correctedChiSquare;
    }
    FreeCfaModel(&model);
}

void BM_DuramixConfirmatoryExample(benchmark::State& state) { RunConfirmatory(state, 4000, 1); }
void BM_DuramixConfirmatoryReplicates400(benchmark::State& state) { RunConfirmatory(state, 400, 0); }

}  // namespace

BENCHMARK(BM_DuramixConfirmatoryExample)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DuramixConfirmatoryReplicates400)->Unit(benchmark::kMillisecond)->Iterations(1);
