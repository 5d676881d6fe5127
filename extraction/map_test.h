// Velicer's minimum average partial (MAP) test: for k = 1 .. p - 1 principal
// components partialled out of R, the average squared partial correlation
// that remains among the variables. The advised number of dimensions is the
// k with the smallest average.
#pragma once

#include "matrix/status.h"

class Matriz;

// A new (p - 1) x 1 column: element k - 1 holds the average over the
// p(p - 1)/2 pairs of the squared partial correlations after the first k
// components of R are removed. A variable that the k components reproduce
// exactly has no residual variance; its partials, and the element, are then
// not a number, and *status gets NumericalIssue. A matrix whose components
// cannot be computed (a cell that is not finite) gives a column of NaN and
// Failed. With fewer than two variables there are no pairs: the column is
// the single element 0, which the report's table leaves out.
Matriz* ComputeMapTest(const Matriz* r, NumericalStatus* status);
