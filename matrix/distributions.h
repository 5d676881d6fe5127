// Probabilities and critical values of the normal and chi-square
// distributions, the bivariate normal orthant probability, the gamma and
// error functions and Fisher's z. Stateless free functions, and a grid of
// orthant probabilities that keeps what its limits share.
#pragma once

#include <vector>

// P(Z <= x) by bisection on InverseNormal to 1e-4 in z; 1e-5 (as a float)
// below -4 and 0.99999 above 4. NaN gives NaN.
double NormalCdf(double x);
// Normal quantile by AS 111; p = 0 and 1 are taken as 1e-6 and 1 - 1e-6,
// p outside [0, 1] gives 0.
double InverseNormal(double p);
// Normal quantile by AS 241; p = 0 gives -5, p = 1 gives 5.
double InverseNormalAs241(double p);
// P(Z <= x) through ErrorFunction.
double NormalCdfByErf(double x);
// erf(x) by rational approximations; +-1 beyond |x| = 4.4.
double ErrorFunction(double x);
// P(X > h, Y > k) for a standard bivariate normal with correlation r; -1 when
// r lies outside [-1, 1] or any argument is NaN.
double BivariateNormalUpperOrthant(double h, double k, double r);
// The same for many (h, k, r) over a few limits: what depends on one limit
// alone (its normal tail and density) is computed once per limit, and the
// probability is the number the plain call gives.
struct BivariateLimit {
    double x = 0.0;
    double halfTail = 0.0;  // P(Z > x) / 2
    double density = 0.0;   // e^(-x^2/2)
};
BivariateLimit PrepareBivariateLimit(double x);
double BivariateNormalUpperOrthant(const BivariateLimit& h, const BivariateLimit& k, double r);
// P(X <= a_i, Y <= b_j) for the standard bivariate normal over a grid of
// finite limits, for one correlation r after another, to about 1e-13 (the
// orthant routine above is held to a few 1e-10 by its rational error
// function). For |r| up to about 0.94 by the tetrachoric series, whose
// terms are products of a Hermite function of each limit, made once per
// grid, and a weight r^t / t shared by all corners; at r = 0 and beyond by
// the orthant routine.
class BivariateOrthantGrid {
public:
    BivariateOrthantGrid(const double* a, int na, const double* b, int nb);
    // It keeps pointers into its own buffers.
    BivariateOrthantGrid(const BivariateOrthantGrid&) = delete;
    BivariateOrthantGrid& operator=(const BivariateOrthantGrid&) = delete;
    // out[i nb + j] for r in [-1, 1].
    void LowerOrthants(double r, double* out);

private:
    struct Limit {
        double x = 0.0;
        double cdf = 0.0;        // Phi(x) to the last bit
        BivariateLimit negated;  // for the orthant routine
        // phi(x) He_n(x) / sqrt(n!), n = 0, 1, ... as far as needed so far.
        std::vector<double> hermite;
    };
    static Limit Prepare(double x);
    void ExtendHermite(int terms);

    std::vector<Limit> m_a;
    std::vector<Limit> m_b;
    std::vector<const double*> m_hermiteOfB;
    int m_terms = 0;
    std::vector<double> m_weights;
    std::vector<double> m_weighted;
};
// Gamma(x) for 0 < x <= 171.4584 (exact factorials at integers); 0 otherwise.
double GammaFunction(double x);
// P(chi-square with df degrees of freedom > x), 1 for x <= 0. df <= 0 has no
// distribution: NaN.
double ChiSquareUpperTail(double x, int df);
// Chi-square quantiles at .00005 and .99995 to four decimals for df 1..500;
// elsewhere df -+ 4.4172 sqrt(2 df) (NaN for df < 0).
double ChiSquareCriticalLower(int df);
double ChiSquareCriticalUpper(int df);
// First point x of the grid max(0, df - 3 sd), + 0.1, ... below df + 5 sd,
// sd = sqrt(variance), with ChiSquareUpperTail(x, int(df)) <= alpha; the stop
// itself when none qualifies. NaN when df < 1, the variance is negative or an
// argument is not finite.
double ChiSquareCriticalSearch(double df, double variance, double alpha);
// Fisher's z of a correlation, +-5 for |r| > 0.9999.
double FisherZ(double r);
