// Doublet detection at the sizes of its heaviest forms: robust EREC with 30
// variables and 500 bootstrap samples (501 x 435 refits), ENIDE with 20
// variables and 500 model-based replicates (501 x 191 refits), and one EREC
// pass with and without the warm start of the refits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "doublets/doublets.h"
#include "extraction/extraction.h"
#include "extraction/sectioned_fit.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

namespace {

constexpr int kCases = 1000;
constexpr int kSamples = 500;
constexpr int kReplicates = 500;

// Two correlated factors, loadings .45 to .75, one planted doublet.
Matriz* Population(int p)
{
    Matriz* l = Matriz::Filled(p, 2, 0.0);
    for (int i = 0; i < p; ++i) l->m_elements[i][i % 2] = 0.45 + 0.3 * (i % 5) / 4.0;
    Matriz* r = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            if (i == j) r->m_elements[i][j] = 1.0;
            else if (i % 2 != j % 2) r->m_elements[i][j] *= 0.0;
        }
    r->m_elements[0][2] += 0.15;
    r->m_elements[2][0] = r->m_elements[0][2];
    return r;
}

struct Sample {
    Matriz* data;
    Matriz* selected;
    std::vector<const Matriz*> boots;
};

Sample Draw(int p, int samples)
{
    SeedRandom(7);
    Sample s;
    s.data = Matriz::RandomNormal(kCases, p)->MultiplyBy(Population(p)->CholeskyUpper());
    s.selected = Matriz::Filled(p, 1, 0.0);
    for (int i = 0; i < p; ++i) s.selected->m_elements[i][0] = i + 1;
    for (int b = 0; b < samples; ++b) s.boots.push_back(s.data->BootstrapRows()->CorrelationMatrix());
    return s;
}

void Run(benchmark::State& state, DoubletIndex index, bool robust, int p)
{
    MatrixScope scope;
    const Sample s = Draw(p, robust ? kSamples : 0);
    DoubletVariant variant;
    variant.index = index;
    variant.robust = robust;
    DoubletInput in;
    in.data = s.data;
    in.dispersion = s.data->CorrelationMatrix();
    in.selectedVariables = s.selected;
    in.bootstrapDispersions = s.boots;
    in.numFactors = 2;
    in.matrixType = 2;
    in.replicates = kReplicates;
    for (auto _ : state) {
        const DoubletResult result = ComputeDoublets(variant, in);
        benchmark::DoNotOptimize(result.decision.countMean);
    }
}

void BM_ErecRobust30(benchmark::State& state) { Run(state, kDoubletErec, true, 30); }
void BM_EnideSample20(benchmark::State& state) { Run(state, kDoubletEnide, false, 20); }

// One pass of the 435 refits of 30 variables, from principal components
// (range 0) or warm from the full fit (range 1).
void BM_ErecPass30(benchmark::State& state)
{
    MatrixScope scope;
    const Sample s = Draw(30, 0);
    const Matriz* r = s.data->CorrelationMatrix();
    Matriz* full = Matriz::Filled(30, 2, 0.0);
    ExtractUls(r, 2, 1e-8, 0, &full, nullptr);
    const Matriz* start = state.range(0) ? full : nullptr;
    for (auto _ : state) {
        const SectionedResiduals result = ComputeSectionedResiduals(r, 2, 2, start);
        benchmark::DoNotOptimize(result.residual.data());
    }
}

}  // namespace

BENCHMARK(BM_ErecRobust30)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_EnideSample20)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ErecPass30)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
