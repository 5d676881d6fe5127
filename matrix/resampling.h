// Bootstrap confidence intervals of one statistic.
#pragma once

#include <cstdint>

class Matriz;

// Bias-corrected percentile interval of the B x 1 replicates around the
// estimate, at level percent. Non-finite replicates are replaced by the
// estimate in the caller's column; the interval is moved to contain the
// estimate when it does not.
void BootstrapIntervalBc(double estimate, Matriz* replicates, int level, double* lower, double* upper);

// Bias-corrected and accelerated interval; the acceleration comes from the
// statistic's values on the extended samples (the data with case j
// appended a second time).
void BootstrapIntervalBca(double estimate, Matriz* replicates, Matriz* jackknife, int level, double* lower,
                          double* upper);

// A row number drawn uniformly from 0..n-1 with the program's generator.
int DrawRowIndex(int n);
// The same draw from a generator state of the caller's own (random.h).
int DrawRowIndex(uint32_t& state, int n);
