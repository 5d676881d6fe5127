// The items of the number-of-factors tests (200 responses to ten
// questionnaire items, two factors) and their Pearson correlations, loaded
// from tests/extraction/fixtures/dimensionality.txt for each test.
#pragma once

#include <gtest/gtest.h>

#include "matrix/matriz.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"

namespace kalder_testing {

class ItemsTest : public ArenaTest {
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        ASSERT_TRUE(m_fixture.Loaded());
        m_items = m_fixture.Get("items");
        m_r = m_items->CorrelationMatrix();
    }

    ReferenceFixture m_fixture{"dimensionality.txt"};
    Matriz* m_items = nullptr;
    Matriz* m_r = nullptr;
};

}  // namespace kalder_testing
