#include "matrix/cross_products.h"

#include <algorithm>
#include <cstring>

#include "matrix/wide_vectors.h"

namespace {

// A tile of 4 x 8 sums stays in registers while a chunk of rows streams
// past; the chunk's rows of a block of 256 columns (256 KB) stay in cache
// while every tile of the block passes over them, and c is visited once a
// chunk.
constexpr int kTileRows = 4;
constexpr int kTileColumns = kCrossProductColumnBlock;
constexpr int kChunkRows = 128;
constexpr int kBlockColumns = 32 * kTileColumns;

using Lanes = double __attribute__((vector_size(kTileColumns * sizeof(double))));

// Always inlined: a separate function would be built for the baseline
// processor only, whichever variant of the caller runs. The tile's rows are
// vectors of kTileColumns sums, so that each variant keeps them in its
// registers.
__attribute__((always_inline)) inline void AccumulateTile(const double* z, int k0, int k1, int stride, int i0,
                                                          int j0, int n, int bandRows, double* c,
                                                          size_t ldc)
{
    Lanes sums[kTileRows];
    for (int ii = 0; ii < kTileRows; ++ii) {
        double row[kTileColumns];
        for (int jj = 0; jj < kTileColumns; ++jj) {
            const int i = i0 + ii, j = j0 + jj;
            row[jj] = i < bandRows && j < n ? c[static_cast<size_t>(i) * ldc + j] : 0.0;
        }
        std::memcpy(&sums[ii], row, sizeof row);
    }
    for (int k = k0; k < k1; ++k) {
        const double* zk = z + static_cast<size_t>(k) * stride;
        Lanes b;
        std::memcpy(&b, zk + j0, sizeof b);
        for (int ii = 0; ii < kTileRows; ++ii) sums[ii] += zk[i0 + ii] * b;
    }
    for (int ii = 0; ii < kTileRows; ++ii) {
        double row[kTileColumns];
        std::memcpy(row, &sums[ii], sizeof row);
        for (int jj = 0; jj < kTileColumns; ++jj) {
            const int i = i0 + ii, j = j0 + jj;
            if (i < bandRows && j < n) c[static_cast<size_t>(i) * ldc + j] = row[jj];
        }
    }
}

}  // namespace

KALDER_WIDE_VECTORS void AccumulateCrossProductBand(const double* z, int rows, int stride, int n, int bandRows,
                                                    double* c, size_t ldc)
{
    bandRows = std::min(bandRows, n);
    for (int k0 = 0; k0 < rows; k0 += kChunkRows) {
        const int k1 = std::min(rows, k0 + kChunkRows);
        for (int jb = 0; jb < n; jb += kBlockColumns) {
            const int jEnd = std::min(n, jb + kBlockColumns);
            const int iEnd = std::min(jEnd, bandRows);
            for (int i0 = 0; i0 < iEnd; i0 += kTileRows)
                for (int j0 = std::max(jb, i0 / kTileColumns * kTileColumns); j0 < jEnd; j0 += kTileColumns)
                    AccumulateTile(z, k0, k1, stride, i0, j0, n, bandRows, c, ldc);
        }
    }
}

void AccumulateCrossProducts(const double* z, int rows, int stride, int n, double* c, size_t ldc)
{
    AccumulateCrossProductBand(z, rows, stride, n, n, c, ldc);
}
