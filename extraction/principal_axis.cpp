/*
 * Computes principal-axis loadings for m factors by replacing the correlation diagonal with
 * squared multiple correlations and taking principal components of that reduced matrix.
 */
#include "extraction/extraction.h"
#include "matrix/matriz.h"

void ExtractPrincipalAxis(const Matriz* r, int m, Matriz** loadingsOut)
{
    const int p = r->m_cols;
    MatrixScope scope;
    Matriz* smc = r->SquaredMultipleCorrelations();
    Matriz* reduced = r->Copy();
    // The diagonal is changed on a copy, so r stays unchanged.
    for (int i = 0; i < p; ++i) reduced->m_elements[i][i] = smc->m_elements[i][0];
    Matriz* weights = Matriz::Filled(p, m, 0.0);
    double explained = 0.0;
    // The principal-component routine already reflects a single column.
    ExtractPrincipalComponents(reduced, m, &weights, loadingsOut, &explained);
}
