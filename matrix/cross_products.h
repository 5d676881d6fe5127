// The cross-product kernel of the dispersion matrices and of the asymptotic
// covariances of the correlations.
#pragma once

#include <cstddef>

// Rows of the matrices the kernel reads are padded to a multiple of this
// many columns.
inline constexpr int kCrossProductColumnBlock = 8;

// Adds to c the cross-products of the columns of z: for i <= j < n,
// c[i * ldc + j] += sum over k < rows of z[k * stride + i] z[k * stride + j].
// z is row-major with `stride` columns, a multiple of
// kCrossProductColumnBlock of at least n; its padding columns enter only
// sums that are not kept. Elements below the diagonal within the diagonal
// blocks may be written too; nothing else of c is touched. Each element adds its products
// one row after another in row order, as a plain product Z'Z does, so the
// sums are the same to the last bit whatever the vector width and whether
// the rows come in one call or in several calls in order.
void AccumulateCrossProducts(const double* z, int rows, int stride, int n, double* c, size_t ldc);

// The same for the first `bandRows` rows of the triangle only: for
// i < bandRows, i <= j < n, the same sums as AccumulateCrossProducts, bit for
// bit (each element's sum does not depend on which others are formed). A
// band of rows i0 <= i < i1 of a larger triangle is formed by passing the
// columns from i0 on (z shifted by i0, n - i0 columns) and c at (i0, i0).
// Elements left of the diagonal within the band's diagonal blocks may be
// written; nothing below the band is touched.
void AccumulateCrossProductBand(const double* z, int rows, int stride, int n, int bandRows, double* c, size_t ldc);
