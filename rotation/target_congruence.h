// Congruence of a rotated solution with a target, and of two rotated
// solutions, as the report gives them: columns of the first matrix whose
// congruence with the second is negative are reflected first.
#pragma once

class Matriz;

struct ReflectedCongruence {
    Matriz* variables = nullptr;  // p x 1
    Matriz* factors = nullptr;    // n x 1
    double overall = 0.0;
};

// The column, row and overall congruences of A (columns reflected where
// their congruence with B is negative) with B. Registered matrices.
ReflectedCongruence ComputeReflectedCongruence(const Matriz* a, const Matriz* b);

// The congruence of the rotated loadings with the target: the first m
// columns, or m - 1 with a general factor (last, left out); target cells of
// exactly 9 and -9 taken as 1 and -1, every other cell as it is.
// *valuesAboveOne: a target cell of those columns above 1 in absolute value.
ReflectedCongruence ComputeTargetCongruence(const Matriz* rotated, const Matriz* target, bool bifactor,
                                            bool* valuesAboveOne);

// A target is semi-specified when it has a free cell: its largest absolute
// value reaches the free mark (cells of -9 count as free as those of 9).
bool IsSemiSpecifiedTarget(const Matriz* target);
