// Deterministic test matrices, shared by the tests and the benchmarks.
#pragma once

#include "matrix/matriz.h"

namespace kalder_testing {

// A random symmetric positive definite matrix of order n, B'B + n I, from a
// simple deterministic sequence (no dependence on the program's generator).
inline Matriz* SpdMatrix(int n, unsigned seed = 7)
{
    Matriz* b = Matriz::Filled(n, n, 0.0);
    unsigned s = seed;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            s = s * 1103515245u + 12345u;
            b->m_elements[i][j] = ((s >> 8) % 2001) / 1000.0 - 1.0;
        }
    Matriz* a = b->Transpose()->MultiplyBy(b);
    for (int i = 0; i < n; ++i) a->m_elements[i][i] += n;
    return a;
}

}  // namespace kalder_testing
