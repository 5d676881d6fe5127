// The three forms of a section with bootstrap intervals, shared by the fit
// sections and the index sections that a run writes side by side.
#pragma once

// Without intervals, percentile intervals, bias-corrected (BC) intervals.
enum class IntervalForm { kNone, kPercentile, kBc };
