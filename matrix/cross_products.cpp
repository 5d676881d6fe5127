#include "matrix/cross_products.h"

#include <algorithm>
#include <cstddef>

#include "matrix/wide_vectors.h"

namespace {

// A tile of 4 x 8 sums stays in registers while the rows stream past; the
// rows are taken in chunks that stay in cache while every tile passes over
// them.
constexpr int kTileRows = 4;
constexpr int kTileColumns = kCrossProductColumnBlock;
constexpr int kChunkRows = 256;

}  // namespace

KALDER_WIDE_VECTORS void AccumulateCrossProducts(const double* z, int rows, int stride, double* c)
{
    for (int k0 = 0; k0 < rows; k0 += kChunkRows) {
        const int k1 = std::min(rows, k0 + kChunkRows);
        for (int i0 = 0; i0 < stride; i0 += kTileRows)
            for (int j0 = i0 / kTileColumns * kTileColumns; j0 < stride; j0 += kTileColumns) {
                double sums[kTileRows][kTileColumns];
                for (int ii = 0; ii < kTileRows; ++ii)
                    for (int jj = 0; jj < kTileColumns; ++jj)
                        sums[ii][jj] = c[static_cast<size_t>(i0 + ii) * stride + j0 + jj];
                for (int k = k0; k < k1; ++k) {
                    const double* zk = z + static_cast<size_t>(k) * stride;
                    for (int ii = 0; ii < kTileRows; ++ii) {
                        const double a = zk[i0 + ii];
                        for (int jj = 0; jj < kTileColumns; ++jj) sums[ii][jj] += a * zk[j0 + jj];
                    }
                }
                for (int ii = 0; ii < kTileRows; ++ii)
                    for (int jj = 0; jj < kTileColumns; ++jj)
                        c[static_cast<size_t>(i0 + ii) * stride + j0 + jj] = sums[ii][jj];
            }
    }
}
