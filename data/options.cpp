/*
 * Sets the computing flag and, only while it is 1, routes each step the matrix code reports to one
 * Progress() step.
 */
#include "data/options.h"

#include <cstdint>

#include "matrix/matriz.h"
#include "matrix/progress.h"

void ComputingFlag::Set(int value)
{
    m_value = value;
    if (value == 1) {
        g_matrixProgressStep = [](uint64_t steps) {
            for (uint64_t k = 0; k < steps; ++k) Progress().StepProgress();
        };
    } else {
        // Any other value removes the hook, so matrix work then reports no steps.
        g_matrixProgressStep = nullptr;
    }
}
