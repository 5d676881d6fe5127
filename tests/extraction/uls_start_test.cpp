#include <gtest/gtest.h>

#include "extraction/extraction.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::FactorsNear;
using kalder_testing::ReferenceFixture;

namespace {

// Run to the end of the sweeps' precision both starts reach the minimum,
// which the reference optimiser found to about 2e-5; at the drivers'
// tolerance each stops within about 1e-4 of it.
constexpr double kTightUlsTol = 1e-14;
constexpr double kConvergedUlsTol = 3e-5;
constexpr double kDriverUlsTol = 1e-8;
constexpr double kUlsTol = 2e-4;
constexpr int kPearson = 2;
constexpr int kCovariance = 1;

}  // namespace

using UlsFromStart = ArenaTest;

TEST_F(UlsFromStart, ReachesTheMinimumOfTheReferenceFromAFarOrNearStart)
{
    const ReferenceFixture ref("extraction_reference.txt");
    ASSERT_TRUE(ref.Loaded());
    Matriz* r = ref.Get("r");
    for (int m = 1; m <= 3; ++m) {
        const Matriz* expected = ref.Get("uls_m" + std::to_string(m));
        // Far: a simple structure of .5 and .1 (columns of full rank); near:
        // the reference perturbed by .05.
        Matriz* far = Matriz::Filled(9, m, 0.1);
        for (int i = 0; i < 9; ++i) far->m_elements[i][i % m] = 0.5;
        Matriz* near = expected->AddScalar(0.05);
        for (const Matriz* start : {static_cast<const Matriz*>(far), static_cast<const Matriz*>(near)}) {
            Matriz* l = Matriz::Zeros(9, m);
            EXPECT_EQ(ExtractUlsFromStart(r, m, kTightUlsTol, 0, kPearson, start, &l, nullptr),
                      kExtractionConverged);
            EXPECT_TRUE(FactorsNear(l, expected, kConvergedUlsTol)) << "m = " << m;
            EXPECT_EQ(ExtractUlsFromStart(r, m, kDriverUlsTol, 0, kPearson, start, &l, nullptr),
                      kExtractionConverged);
            EXPECT_TRUE(FactorsNear(l, expected, kUlsTol)) << "m = " << m;
        }
    }
    // Covariances are fitted without the communality bound, as by the
    // routine without a start.
    Matriz* cov = ref.Get("cov");
    Matriz* l = Matriz::Zeros(9, 3);
    Matriz* start = Matriz::Filled(9, 3, 0.1);
    for (int i = 0; i < 9; ++i) start->m_elements[i][i % 3] = 0.5;
    ExtractUlsFromStart(cov, 3, kTightUlsTol, 0, kCovariance, start, &l, nullptr);
    EXPECT_TRUE(FactorsNear(l, ref.Get("uls_cov_m3"), kConvergedUlsTol));
}
