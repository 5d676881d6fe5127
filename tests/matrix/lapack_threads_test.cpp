// The linear algebra that the replicate loops call, called from several
// threads at once: every result must equal, bit for bit, the one the same
// call gives alone. A LAPACK/BLAS build whose work buffers are shared
// between callers without a lock (a serial OpenBLAS) fails here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;

extern "C" {
// OpenBLAS's own thread count (the build links its pthread form).
int openblas_get_num_threads(void);
}

namespace {

constexpr int kThreads = 8;
// Rounds of every call on every thread. A serial OpenBLAS hands two
// callers the same buffer only when both claim one at the same instant, so
// the test makes many calls: in a round each routine runs about as long as
// the others (the cheap ones more often), some 14 000 calls in all.
// The sanitizer builds, which look for races in our own code around the
// calls rather than in the library (not instrumented), make fewer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRounds = 4;
#else
constexpr int kRounds = 24;
#endif
constexpr int kSizes[] = {60, 120};

// A well-conditioned symmetric positive definite n x n matrix: X'X / m of
// an m x n uniform matrix plus the identity.
Matriz* PositiveDefinite(int n)
{
    const int m = 2 * n;
    Matriz* x = Matriz::RandomUniformRange(-1, 1, m, n);
    Matriz* r = x->Transposed()->MultiplyBy(x);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) r->m_elements[i][j] = r->m_elements[i][j] / m + (i == j ? 1.0 : 0.0);
    return r;
}

// Appends every element of a matrix (null: a marker) to out.
void Append(std::vector<double>& out, const Matriz* m)
{
    if (!m) {
        out.push_back(-1.0);
        return;
    }
    for (int i = 0; i < m->m_rows; ++i) out.insert(out.end(), m->m_elements[i], m->m_elements[i] + m->m_cols);
}

// One routine of the loops on one matrix, the result as a flat array; and
// how many times a round calls it on each size.
struct Call {
    std::string name;
    std::function<std::vector<double>(const Matriz*)> run;
    int times[2];
};

std::vector<Call> Calls()
{
    return {
        {"eigen decomposition", [](const Matriz* a) {
             const int n = a->m_rows;
             Matriz* values = Matriz::Zeros(n, 1);
             Matriz* vectors = Matriz::Zeros(n, n);
             std::vector<double> out{a->EigenSymmetric(&values, &vectors) == kStatusOk ? 0.0 : 1.0};
             Append(out, values);
             Append(out, vectors);
             return out;
         }, {2, 1}},
        {"eigenvalues", [](const Matriz* a) { return std::vector<double>{a->MinEigenvalue()}; }, {20, 8}},
        {"Cholesky", [](const Matriz* a) {
             std::vector<double> out;
             Append(out, a->CholeskyUpper());
             return out;
         }, {4, 12}},
        {"inverse", [](const Matriz* a) {
             std::vector<double> out;
             Append(out, a->Inverse());
             return out;
         }, {16, 4}},
        {"singular value decomposition", [](const Matriz* a) {
             const int n = a->m_rows;
             Matriz* u = Matriz::Zeros(n, n);
             Matriz* s = Matriz::Zeros(n, 1);
             Matriz* v = Matriz::Zeros(n, n);
             std::vector<double> out{a->Svd(&u, &s, &v) == kStatusOk ? 0.0 : 1.0};
             Append(out, u);
             Append(out, s);
             Append(out, v);
             return out;
         }, {2, 1}},
        {"product", [](const Matriz* a) {
             std::vector<double> out;
             Append(out, a->MultiplyBy(a)->MultiplyBy(a->Transposed()));
             return out;
         }, {4, 1}},
    };
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class LapackThreads : public ArenaTest {};

// Each call runs on its caller's thread alone: threads of the library's own
// would only compete with the replicate loops for the cores, and a run
// would take several times as long.
TEST_F(LapackThreads, TheLibraryRunsEachCallOnOneThread) { EXPECT_EQ(openblas_get_num_threads(), 1); }

TEST_F(LapackThreads, EightThreadsGiveTheSequentialResultsBitForBit)
{
    SeedRandom(55);
    std::vector<const Matriz*> matrices;
    for (const int n : kSizes) matrices.push_back(PositiveDefinite(n));
    const std::vector<Call> calls = Calls();
    // The sequential results, one call at a time.
    std::vector<std::vector<double>> expected;
    for (const Matriz* a : matrices)
        for (const Call& call : calls) {
            MatrixScope scope;
            expected.push_back(call.run(a));
        }
    const int jobs = static_cast<int>(expected.size());

    // Every thread runs every job each round, each thread starting at a
    // different job so that different routines overlap too.
    std::vector<std::atomic<int>> mismatches(jobs);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (int k = 0; k < jobs; ++k) {
                    const int job = (k + t) % jobs;
                    const int n = static_cast<int>(calls.size());
                    const Call& call = calls[job % n];
                    for (int k = 0; k < call.times[job / n]; ++k) {
                        MatrixScope scope;
                        if (!SameBits(call.run(matrices[job / n]), expected[job])) ++mismatches[job];
                    }
                }
        });
    for (std::thread& t : threads) t.join();

    for (int job = 0; job < jobs; ++job) {
        const int n = static_cast<int>(calls.size());
        EXPECT_EQ(mismatches[job].load(), 0)
            << calls[job % n].name << " of the " << matrices[job / n]->m_rows << " x " << matrices[job / n]->m_rows
            << " matrix: results that differ from the sequential one, of "
            << kThreads * kRounds * calls[job % n].times[job / n];
    }
}

}  // namespace
