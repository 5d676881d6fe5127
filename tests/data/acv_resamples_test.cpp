/*
 * Checks that the ACV estimate built from resample records equals, with zero tolerance, the
 * estimate built directly from the same dispersion matrices and sample size. Six records are
 * filled with random correlation matrices, and both overloads are run against one shared index
 * matrix.
 */
#include <gtest/gtest.h>

#include "data/acv_resamples.h"
#include "data/resampling_sets.h"
#include "extraction/acv.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using AcvFromResamples = ArenaTest;

TEST_F(AcvFromResamples, ReadsTheRecordsDispersionsAndTheirSampleSize)
{
    SeedRandom(5);
    const int b = 6, n = 40;
    CResample records[b];
    std::vector<const Matriz*> matrices(b);
    for (int k = 0; k < b; ++k) {
        // Each record holds a single draw entry whose two size fields are both n, so the records
        // overload can only match the direct call's explicit n if it reads that size.
        records[k].m_draws = {{RandomStream::Congruential(0), n, n, 0}};
        records[k].m_dispersion = Matriz::RandomNormal(n, 3)->CorrelationMatrix();
        matrices[k] = records[k].m_dispersion;
    }
    Matriz* index = Matriz::Zeros(3, 2);
    Matriz* fromRecords = EstimateAcvBootstrap(records, &index, b);
    Matriz* direct = EstimateAcvBootstrap(matrices.data(), b, n, &index);
    // A tolerance of 0.0 means both paths must do the same arithmetic in the same order.
    EXPECT_TRUE(kalder_testing::MatricesNear(fromRecords, direct, 0.0));
    EXPECT_GT(fromRecords->m_elements[0][0], 0.0);
}
