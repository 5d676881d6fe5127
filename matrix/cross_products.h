// The cross-product kernel of the dispersion matrices (descriptives.cpp).
#pragma once

// Columns of the row-major sample are padded to a multiple of this many.
inline constexpr int kCrossProductColumnBlock = 8;

// Adds to the upper triangle (and the diagonal blocks) of the row-major
// stride x stride accumulator c the cross-products z_ki z_kj of the rows
// k = 0 .. rows - 1 of the row-major rows x stride matrix z, stride a
// multiple of kCrossProductColumnBlock. Each element adds its products one
// row after another in row order, as a plain product Z'Z does, so the sums
// are the same to the last bit whatever the vector width.
void AccumulateCrossProducts(const double* z, int rows, int stride, double* c);
