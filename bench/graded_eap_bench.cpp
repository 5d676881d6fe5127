// Graded-model EAP scores of 1000 participants on 20 five-category items,
// with 20 nodes per factor: 8000 grid points for three factors and 160000
// for four. The data come from an m-factor model with simple structure, so
// that almost every response pattern is distinct (no saving from repeated
// patterns).
#include <benchmark/benchmark.h>

#include <cmath>

#include "indices/graded_eap.h"
#include "matrix/matriz.h"

namespace {

constexpr int kItems = 20;
constexpr int kCases = 1000;
constexpr int kNodes = 20;

struct Model {
    Matriz* data;
    Matriz* loadings;
    Matriz* phi;
    Matriz* thresholds;
    Matriz* psi;
};

Model MakeModel(int m)
{
    unsigned s = 2026;
    // A 32-bit linear congruential step; the top 24 bits scaled by 2^-24, plus half a step, keep
    // each draw strictly inside (0, 1), so the log in normal never sees zero.
    auto uniform = [&s] {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0 + 0.5 / 16777216.0;
    };
    // Box-Muller: each call consumes two uniforms and returns one standard normal.
    auto normal = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
    Model model;
    model.loadings = Matriz::Zeros(kItems, m);
    model.psi = Matriz::Zeros(kItems, 1);
    model.thresholds = Matriz::Zeros(kItems, 4);
    model.phi = Matriz::Filled(m, m, 0.3);
    for (int k = 0; k < m; ++k) model.phi->m_elements[k][k] = 1.0;
    const double cuts[4] = {-1.2, -0.4, 0.3, 1.1};
    for (int j = 0; j < kItems; ++j) {
        const double l = 0.5 + 0.3 * j / (kItems - 1);
        // Each item loads only on factor j % m, with a loading rising linearly from .5 (j = 0) to
        // .8 (j = 19); psi is 1 - l^2, so each item has unit variance.
        model.loadings->m_elements[j][j % m] = l;
        model.psi->m_elements[j][0] = 1 - l * l;
        for (int t = 0; t < 4; ++t) model.thresholds->m_elements[j][t] = cuts[t];
    }
    model.data = Matriz::Zeros(kCases, kItems);
    for (int i = 0; i < kCases; ++i) {
        // Holds one case's factor scores, so m must not exceed 8.
        double f[8];
        const double common = normal();
        // The shared normal, weighted sqrt(.3), plus the factor's own normal, weighted sqrt(.7),
        // gives each factor unit variance and each pair a correlation of .3, which matches phi.
        for (int k = 0; k < m; ++k) f[k] = std::sqrt(0.3) * common + std::sqrt(0.7) * normal();
        for (int j = 0; j < kItems; ++j) {
            const double l = model.loadings->m_elements[j][j % m];
            const double z = l * f[j % m] + std::sqrt(1 - l * l) * normal();
            // The code is one plus the number of cuts that z exceeds, from 1 to 5; for example, z
            // = 0 exceeds -1.2 and -0.4 and gets code 3.
            int code = 1;
            for (double c : cuts) code += z > c;
            model.data->m_elements[i][j] = code;
        }
    }
    return model;
}

void BM_GradedEapScores(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    MatrixScope scope;
    const Model model = MakeModel(m);
    // The output matrices are made once, outside the timed loop, and passed by address to each
    // call.
    Matriz* psd = Matriz::Zeros(kCases, m);
    Matriz* rel = Matriz::Zeros(kCases, m);
    Matriz* lo = Matriz::Zeros(kCases, m);
    Matriz* hi = Matriz::Zeros(kCases, m);
    for (auto _ : state) {
        MatrixScope pass;
        GradedEapDiagnostics d;
        benchmark::DoNotOptimize(ComputeGradedEapScores(model.data, model.loadings, model.phi, model.thresholds,
                                                        model.psi, nullptr, 1, &psd, &rel, &lo, &hi, 0, kNodes,
                                                        nullptr, &d));
        // The number of response patterns the scorer reports through its diagnostics.
        state.counters["patterns"] = d.patterns;
    }
}
// One iteration each, at three and at four factors; the four-factor grid is twenty times the size
// of the three-factor one.
BENCHMARK(BM_GradedEapScores)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
