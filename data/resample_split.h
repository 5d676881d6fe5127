// The Solomon split of a sample into two equivalent halves, and the averaged
// imputation of a data matrix.
#pragma once

class Matriz;

// n x 1 column of 1 and 0 marking two equivalent halves of the n cases of
// data (n x p): the cases ordered by their weighted principal component
// scores, every other case from the first going to the 0 half. missingMode 1:
// cells equal to missingCode take their column's mode first.
Matriz* SolomonSplit(const Matriz* data, int missingMode, double missingCode);
// data with every cell flagged in indicator (1 = missing) replaced by the
// mean of five donor imputations; null when fewer than five complete rows are
// there to draw donors from.
Matriz* ImputeMissingValues(const Matriz* data, const Matriz* indicator);
