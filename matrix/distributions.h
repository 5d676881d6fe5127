// Probabilities and critical values of the normal and chi-square
// distributions, the bivariate normal orthant probability, the gamma and
// error functions and Fisher's z. Stateless free functions.
#pragma once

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
