// Random Pearson correlation matrices for the number-of-factors procedures,
// one per call, without allocations per replicate: the workspace lives as long
// as the generator and the correlations are formed from standardized columns.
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

    // The correlation matrix of the next random data set, written into the
    // caller's p x p matrix c.
    void Next(Matriz* c);

private:
    std::size_t Index(int i, int j) const { return static_cast<std::size_t>(j) * m_n + i; }
    void Permute();
    void DrawNormal();

    int m_n;
    int m_p;
    int m_stride;  // row length of m_x, padded for the cross-product kernel
    bool m_permutation;
    std::vector<double> m_cross;   // Z'Z, upper triangle, row by row
    std::vector<double> m_x;       // the current data set, row by row (m_stride apart)
    std::vector<double> m_column;  // one column of normal draws
    std::vector<double> m_z;       // the standardized sample, column by column
    std::vector<uint16_t> m_keys;
    std::vector<int> m_order;
    std::vector<int> m_buffer;
};
