#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "matrix/kmo.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MatricesNear;

namespace {

using Kmo = ArenaTest;

// The reference sums come from R's solve() of the same matrix: agreement to
// a few units of rounding of a 4 x 4 inverse.
constexpr double kSumTolerance = 1e-12;
// psych's overall MSA omits the 1e-6 guard of the denominator.
constexpr double kPsychTolerance = 1e-6;

TEST_F(Kmo, MatchesReferenceValues)
{
    std::ifstream in(std::string(KALDER_TEST_DATA) + "/matrix/fixtures/kmo_reference.txt");
    ASSERT_TRUE(in.is_open());
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int p = 0;
        fields >> p;
        Matriz* R = Matriz::Zeros(p, p);
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) fields >> R->m_elements[j][i];
        double sumR = 0, sumQ = 0, psych = 0;
        fields >> sumR >> sumQ >> psych;
        Matriz* before = R->Copy();
        const size_t registered = g_matrixRegistry.size();

        const double kmo = ComputeKmo(*R);
        EXPECT_NEAR(kmo, sumR / (sumR + sumQ + 1e-6), kSumTolerance);
        EXPECT_NEAR(kmo, psych, kPsychTolerance);
        EXPECT_EQ(g_matrixRegistry.size(), registered);  // no matrix left behind
        EXPECT_TRUE(MatricesNear(R, before, 0));
        ++cases;
    }
    EXPECT_EQ(cases, 2);
}

TEST_F(Kmo, IdentityAndEmptyGiveZero)
{
    EXPECT_EQ(ComputeKmo(*Matriz::Identity(4)), 0.0);
    EXPECT_EQ(ComputeKmo(*Matriz::Zeros(0, 0)), 0.0);
}

}  // namespace
