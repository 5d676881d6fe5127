// Random Pearson correlation matrices for the number-of-factors procedures,
// one per call, formed from standardized columns. The standardized sample is
// made once and only read afterwards, so that the replicates of a loop on
// several threads share one generator; each call has its own workspace.
//
// Permutation: permuting a column leaves its mean and standard deviation
// unchanged, so the sample is standardized once and its standardized columns
// are permuted. The keys are drawn as Matriz::PermuteEachColumn draws them
// (one per element, row by row) and each column is ordered by its keys with
// ties in row order, so a seeded run permutes exactly as the library does.
//
// Normal samples: drawn in Matriz::RandomNormal's order and by its rejection
// rule, then standardized with the divisor n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Matriz;

class RandomCorrelations {
public:
    // permutation: data (its rows) is permuted column by column; otherwise
    // n x p standard normal samples are drawn and data is not read.
    RandomCorrelations(const Matriz* data, int n, int p, bool permutation);

    // The correlation matrix of the next random data set of the calling
    // thread's generator, written into the caller's p x p matrix c.
    void Next(Matriz* c) const;

private:
    struct Workspace;
    std::size_t Index(int i, int j) const { return static_cast<std::size_t>(j) * m_n + i; }
    void Permute(Workspace& w) const;
    void DrawNormal(Workspace& w) const;

    int m_n;
    int m_p;
    int m_stride;  // row length of a data set, padded for the cross-product kernel
    bool m_permutation;
    std::vector<double> m_z;  // the standardized sample, column by column
};
