// Shared pieces of the fit tests: the R reference values and the section
// inputs built from them.
#pragma once

#include <map>
#include <string>

#include "matrix/matriz.h"
#include "tests/support/matrix_testing.h"

namespace fit_testing {

// The fixture of make_fit.R: bfi items A1..A5 and C1..C5, 200 cases.
inline constexpr double kN = 200.0;
inline constexpr double kP = 10.0;
inline constexpr double kM = 2.0;
inline constexpr int kFreeParameters = 30;  // p (m + 1)

// Columns of the <form>_indices rows.
enum IndexColumn { kT, kPValue, kT0, kDf, kDf0, kCfi, kNnfi, kBic, kRmsea, kNcp, kCloseFit, kGfi, kAgfi, kGfiNd, kAgfiNd };

inline std::map<std::string, Matriz*> LoadReference()
{
    return kalder_testing::LoadMatrixFixture("fit/fixtures/fit_reference.txt");
}

}  // namespace fit_testing
