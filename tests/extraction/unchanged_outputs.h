// The outputs of the simulation hot paths (normal draws, polychoric
// matrix, minimum-rank fits, parallel-analysis reports) on the benchmark data
// sets, as named blocks of numbers and as report texts. The same functions
// wrote tests/extraction/fixtures/unchanged/ from the code before
// these paths were made faster; the test compares today's values with it.
// The parallel-analysis reports were written again when every replicate
// came to draw from a stream of its own, and again when those streams moved
// from the 15-bit congruential generator to xoshiro256** (their random
// columns changed by sampling error, nothing else). The minimum-rank blocks,
// the GLB and the minimum-rank reports were written again when the fits
// came to draw their starts from a stream of their own and to polish the
// best of several starts (a fit of one start on 30 variables lands in
// another local optimum, and the random columns moved with it).
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/benchmark_data.h"
#include "extraction/mrfa.h"
#include "extraction/parallel_analysis.h"
#include "extraction/random_correlations.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

namespace kalder_unchanged {

struct Block {
    int rows = 0;
    int cols = 0;
    std::vector<double> values;
};

inline Block FromMatrix(const Matriz* m)
{
    Block b{m->m_rows, m->m_cols, {}};
    for (int i = 0; i < m->m_rows; ++i)
        for (int j = 0; j < m->m_cols; ++j) b.values.push_back(m->m_elements[i][j]);
    return b;
}

// One minimum-rank fit as the parallel analysis uses it: the objective and
// the percentage of common variance of each eigenvalue of the reproduced
// matrix; -1 and zeros when the fit fails.
inline std::vector<double> MinimumRankRow(const Matriz* c, int factors, int starts)
{
    MatrixScope scope;
    const int p = c->m_cols;
    std::vector<double> row(p + 1, 0.0);
    Matriz* loadings = Matriz::Filled(p, factors, 0.0);
    Matriz* reproduced = Matriz::Filled(p, p, 0.0);
    double objective = -1.0;
    static_cast<void>(ExtractMrfa(c, factors, starts, &loadings, &reproduced, &objective));
    row[0] = objective;
    if (!reproduced) return row;
    Matriz* values = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    static_cast<void>(reproduced->EigenSymmetric(&values, &vectors));
    double total = 0.0;
    for (int j = 0; j < p; ++j) total += values->m_elements[j][0];
    for (int j = 0; j < p; ++j) row[j + 1] = 100.0 * values->m_elements[j][0] / total;
    return row;
}

inline Block MinimumRankReplicates(const Matriz* data, bool permutation, int replicates)
{
    MatrixScope scope;
    const int p = data->m_cols;
    RandomCorrelations random(data, data->m_rows, p, permutation);
    Matriz* c = Matriz::Filled(p, p, 0.0);
    Block b{replicates, p + 1, {}};
    for (int k = 0; k < replicates; ++k) {
        random.Next(c);
        const std::vector<double> row = MinimumRankRow(c, 5, 1);
        b.values.insert(b.values.end(), row.begin(), row.end());
    }
    return b;
}

inline std::map<std::string, Block> NumericOutputs()
{
    MatrixScope scope;
    std::map<std::string, Block> blocks;

    SeedRandom(20261212);
    blocks["normal_draws"] = FromMatrix(Matriz::RandomNormal(250, 4));
    blocks["normal_next_draw"] = Block{1, 1, {static_cast<double>(DrawRandom())}};
    {
        SeedRandom(99);
        RandomCorrelations random(nullptr, 150, 6, false);
        Matriz* c = Matriz::Filled(6, 6, 0.0);
        Block b{12, 6, {}};
        for (int k = 0; k < 2; ++k) {
            random.Next(c);
            const Block one = FromMatrix(c);
            b.values.insert(b.values.end(), one.values.begin(), one.values.end());
        }
        blocks["normal_correlations"] = b;
    }

    const Matriz* ordinal = kalder_bench::OrdinalData();
    const int items = ordinal->m_cols;
    const Matriz* minima = Matriz::Filled(items, 1, 1);
    const Matriz* maxima = Matriz::Filled(items, 1, kalder_bench::kOrdinalCategories);
    blocks["polychoric"] = FromMatrix(ordinal->PolychoricCorrelations(minima, maxima));
    Matriz* thresholds = Matriz::Zeros(items, kalder_bench::kOrdinalCategories - 1);
    Matriz* tables = Matriz::Zeros(kalder_bench::kOrdinalCategories * items * (items - 1) / 2,
                                   kalder_bench::kOrdinalCategories);
    blocks["polychoric_with_tables"] = FromMatrix(ordinal->PolychoricWithTables(minima, maxima, &thresholds, &tables));
    blocks["polychoric_thresholds"] = FromMatrix(thresholds);

    const Matriz* data = kalder_bench::FiveFactorData();
    const Matriz* r = data->CorrelationMatrix();
    SeedRandom(11);
    const std::vector<double> sample = MinimumRankRow(r, 5, 10);
    blocks["mrfa_sample"] = Block{1, static_cast<int>(sample.size()), sample};
    SeedRandom(12);
    blocks["mrfa_permutation"] = MinimumRankReplicates(data, true, 8);
    SeedRandom(13);
    blocks["mrfa_normal"] = MinimumRankReplicates(data, false, 4);
    SeedRandom(14);
    Matriz* common = Matriz::Filled(r->m_rows, r->m_cols, 0.0);
    double glb = -1.0;
    static_cast<void>(ComputeGreatestLowerBound(r, &common, &glb));
    Block g{1, r->m_cols + 1, {glb}};
    for (int i = 0; i < r->m_cols; ++i) g.values.push_back(common ? common->m_elements[i][i] : 0.0);
    blocks["glb"] = g;
    return blocks;
}

// The parallel-analysis reports (variant, replicates), each from its own seed.
struct ReportCase {
    const char* name;
    int variant;
    int replicates;
};

inline const std::vector<ReportCase>& ReportCases()
{
    static const std::vector<ReportCase> cases = {
        {"pa_components_permutation", kPaComponentsPermutation, 100},
        {"pa_components_normal", kPaComponentsNormal, 100},
        {"pa_components_polychoric", kPaComponentsPolychoric, 5},
        {"pa_mrfa_permutation", kPaMinimumRankPermutation, 10},
        {"pa_mrfa_normal", kPaMinimumRankNormal, 6},
    };
    return cases;
}

// Runs the case's writer on the benchmark data and hands its stream to
// capture, which returns the text written.
inline std::string ParallelAnalysisReport(const ReportCase& c,
                                          const std::function<std::string(std::function<void(ReportStream*)>)>& capture)
{
    MatrixScope scope;
    const bool polychoric = c.variant == kPaComponentsPolychoric;
    const Matriz* data = polychoric ? kalder_bench::OrdinalData() : kalder_bench::FiveFactorData();
    const int p = data->m_cols;
    const Matriz* minima = Matriz::Filled(p, 1, 1);
    const Matriz* maxima = Matriz::Filled(p, 1, kalder_bench::kOrdinalCategories);
    const Matriz* r = polychoric ? data->PolychoricCorrelations(minima, maxima) : data->CorrelationMatrix();
    SeedRandom(static_cast<uint32_t>(c.variant) * 1000u + static_cast<uint32_t>(c.replicates));
    return capture([&](ReportStream* report) {
        WriteParallelAnalysis(c.variant, data, r, minima, maxima, data->m_rows, c.replicates, 5, report);
    });
}

}  // namespace kalder_unchanged
