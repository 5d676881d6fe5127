// The Hull advice on simulated data of known structure. CFI and RMSEA are
// bounded (CFI at 1, RMSEA at 0), so every solution from the true number of
// factors on can reach the bound: their fits tie. The table ends at the
// first solution beyond the upper bound that is the best so far, which is
// then a tie with the true solution. Before ties became candidates, in ten
// samples of each structure below (ULS), the CFI advised the true number in
// none (mostly one factor fewer), the RMSEA in three to five (else 0, no
// elbow); with them both advised it in 79 of the 80 runs. The test runs
// five samples of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "extraction/hull.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/printed_numbers.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;

constexpr int kPearsonMatrix = 2;
constexpr int kReplicates = 5;
constexpr uint32_t kSeed = 20261212;

struct Structure {
    const char* name;
    int p;
    int m;
    double loading;  // every variable loads one factor, variables in blocks
    int n;
};

// N x p scores of an independent-clusters model: x = lambda f_k + sqrt(1 -
// lambda^2) e, the variables in m equal blocks, orthogonal factors.
Matriz* Simulate(const Structure& s)
{
    const Matriz* f = Matriz::RandomNormal(s.n, s.m);
    const Matriz* e = Matriz::RandomNormal(s.n, s.p);
    Matriz* x = Matriz::Filled(s.n, s.p, 0.0);
    const double unique = std::sqrt(1.0 - s.loading * s.loading);
    for (int c = 0; c < s.n; ++c)
        for (int j = 0; j < s.p; ++j)
            x->m_elements[c][j] = s.loading * f->m_elements[c][j * s.m / s.p] + unique * e->m_elements[c][j];
    return x;
}

int Advised(const std::string& text)
{
    const std::string key = "Advised number of common factors:";
    const size_t at = text.find(key);
    if (at == std::string::npos) return 0;
    return std::stoi(text.substr(at + key.size()));
}

}  // namespace

using HullTies = ArenaTest;

TEST_F(HullTies, BoundedIndicesAdviseTheTrueNumberOfFactors)
{
    int unbounded = 0;
    const Structure structures[] = {
        {"p 8, two factors", 8, 2, 0.7, 300},
        {"p 12, three factors", 12, 3, 0.6, 400},
        {"p 10, two factors, weak", 10, 2, 0.5, 500},
        {"p 9, three factors", 9, 3, 0.7, 300},
    };
    for (const int index : {kHullCfi, kHullRmsea}) {
        for (const Structure& s : structures) {
            SeedRandom(kSeed);
            int correct = 0;
            std::vector<int> advice;
            for (int rep = 0; rep < kReplicates; ++rep) {
                MatrixScope scope;
                const Matriz* x = Simulate(s);
                const Matriz* r = x->CorrelationMatrix();
                const std::string text = CaptureReport([&](ReportStream* report) {
                    RunHullMethod(x, r, s.n, kExtractionUls, kPearsonMatrix, index, 0, report);
                });
                // A point followed by a tie has an unbounded ratio, and says so.
                EXPECT_FALSE(kalder_testing::PrintsNonFiniteValue(text)) << text;
                unbounded += text.find("unbounded*\n") != std::string::npos;
                const int a = Advised(text);
                advice.push_back(a);
                if (a == s.m) ++correct;
            }
            std::string list;
            for (int a : advice) list += std::to_string(a) + " ";
            EXPECT_GE(correct, kReplicates - 1) << s.name << " index " << index << ": " << list;
        }
    }
    EXPECT_GT(unbounded, 0);
}
