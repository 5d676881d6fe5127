#include <gtest/gtest.h>

#include <string>

#include "extraction/extraction.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::FactorsNear;
using kalder_testing::ReferenceFixture;

using PrincipalAxis = ArenaTest;

namespace {
// Eigen analysis of a 9 x 9 matrix against 17 printed digits.
constexpr double kEigenTol = 1e-10;
}  // namespace

TEST_F(PrincipalAxis, OneStepMatchesReference)
{
    ReferenceFixture ref("extraction_reference.txt");
    ASSERT_TRUE(ref.Loaded());
    Matriz* r = ref.Get("r");
    for (int m = 1; m <= 3; ++m) {
        Matriz* l = Matriz::Zeros(9, m);
        ExtractPrincipalAxis(r, m, &l);
        EXPECT_TRUE(FactorsNear(l, ref.Get("pa_m" + std::to_string(m)), kEigenTol)) << "m = " << m;
        if (m == 1) {
            // The reference column is mostly negative; the sign rule turns it.
            EXPECT_GT(l->ColumnSums()->m_elements[0][0], 0.0);
        }
    }
}
