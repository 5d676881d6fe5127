#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "extraction/acv.h"
#include "extraction/dwls.h"
#include "extraction/extraction.h"
#include "matrix/matriz.h"
#include "tests/extraction/acv_testing.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"

using acv_testing::PairIndex;
using kalder_testing::ArenaTest;
using kalder_testing::FactorsNear;
using kalder_testing::MatricesNear;
using kalder_testing::ReferenceFixture;

using Dwls = ArenaTest;

namespace {

// The extraction tolerance of the exploratory driver.
constexpr double kDwlsTolerance = 1e-8;
// lavaan's loadings are written to 15 digits; the two minima agree to
// about 1e-7.
constexpr double kReferenceTolerance = 1e-6;
// The ULS iteration stops at a change of 1e-8 in its loss, which leaves its
// loadings a few 1e-6 from the exact minimum.
constexpr double kUlsAgreement = 1e-5;

Matriz* DiagonalAcv(const Matriz* variances)
{
    const int q = variances->m_rows;
    Matriz* acv = Matriz::Filled(q, q, 0.0);
    for (int k = 0; k < q; ++k) acv->m_elements[k][k] = variances->m_elements[k][0];
    return acv;
}

Matriz* UlsLoadings(const Matriz* r, int m)
{
    Matriz* l = Matriz::Filled(r->m_rows, m, 0.0);
    ExtractUlsUnconstrained(r, m, kDwlsTolerance, 0, &l, nullptr);
    return l;
}

}  // namespace

TEST_F(Dwls, OneFactorMatchesLavaanWithTheSameWeights)
{
    const ReferenceFixture fixture("dwls_reference.txt");
    ASSERT_TRUE(fixture.Loaded());
    Matriz* r = fixture.Get("R");
    Matriz* acv = DiagonalAcv(fixture.Get("acv_diagonal"));
    // The caller's matrix is cleared first: what it held does not leak into
    // the residuals of the first factor.
    Matriz* loadings = Matriz::Filled(6, 1, 9.0);
    EXPECT_EQ(ExtractDwls(r, acv, PairIndex(6), 1, kDwlsTolerance, &loadings), 0);
    EXPECT_TRUE(MatricesNear(loadings, fixture.Get("dwls_loadings"), kReferenceTolerance));
    // The weights matter here: equal weights give the ULS factor instead.
    EXPECT_GT(kalder_testing::FactorDifference(loadings, UlsLoadings(r, 1)), 10 * kReferenceTolerance);
    Matriz* equal = Matriz::Identity(15);
    EXPECT_EQ(ExtractDwls(r, equal, PairIndex(6), 1, kDwlsTolerance, &loadings), 0);
    EXPECT_TRUE(FactorsNear(loadings, UlsLoadings(r, 1), kUlsAgreement));
}

TEST_F(Dwls, FactorsThatDepartFromUlsAreReplacedByTheUlsColumn)
{
    // Two clusters: 0-2 correlate .8, 3-5 correlate .3, .2 across. The
    // weights trust only the second cluster's pairs, so the weighted factor
    // gives the first cluster loadings near .2 / .55 instead of about .85.
    const int p = 6;
    Matriz* r = Matriz::Filled(p, p, 0.2);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            if (i == j) r->m_elements[i][j] = 1.0;
            else if (i < 3 && j < 3) r->m_elements[i][j] = 0.8;
            else if (i >= 3 && j >= 3) r->m_elements[i][j] = 0.3;
        }
    Matriz* index = PairIndex(p);
    Matriz* acv = Matriz::Identity(15);
    for (int k = 0; k < 15; ++k)
        if (index->m_elements[k][0] < 3) acv->m_elements[k][k] = 1e4;
    Matriz* loadings = Matriz::Filled(p, 1, 0.0);
    EXPECT_EQ(ExtractDwls(r, acv, index, 1, kDwlsTolerance, &loadings), 1);
    EXPECT_TRUE(MatricesNear(loadings, UlsLoadings(r, 1), 0.0));
    EXPECT_GT(loadings->m_elements[0][0], 0.0);

    // A variable none of whose pairs has a non-zero ACV variance gets no
    // weighted loading; the ULS column is used.
    Matriz* blind = Matriz::Identity(15);
    for (int k = 0; k < 15; ++k)
        if (index->m_elements[k][1] == 5) blind->m_elements[k][k] = 0.0;
    EXPECT_EQ(ExtractDwls(r, blind, index, 1, kDwlsTolerance, &loadings), 1);
    EXPECT_TRUE(MatricesNear(loadings, UlsLoadings(r, 1), 0.0));

    // Two factors: the first weighted factor is replaced, the second is
    // fitted to the residual of the ULS column.
    Matriz* two = Matriz::Filled(p, 2, 0.0);
    EXPECT_GE(ExtractDwls(r, acv, index, 2, kDwlsTolerance, &two), 1);
    Matriz* uls2 = UlsLoadings(r, 2);
    for (int i = 0; i < p; ++i) EXPECT_EQ(two->m_elements[i][0], uls2->m_elements[i][0]);
}
