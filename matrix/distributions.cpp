#include "matrix/distributions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <limits>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "matrix/wide_vectors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Boost.Math reports trouble through return values here, never by throwing:
// every argument is screened before the call, so these paths only guard
// against what the screening missed.
using QuietPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

double Horner(const double* c, int n, double x)
{
    double v = c[n - 1];
    for (int i = n - 2; i >= 0; --i) v = v * x + c[i];
    return v;
}

// Tail probability at which the tabulated chi-square quantiles are taken;
// above df 500 both bounds use the normal quantile at .999995 instead.
constexpr double kCriticalTailProbability = 0.00005;
constexpr int kCriticalTableLast = 500;
constexpr double kCriticalNormalQuantile = 4.4172;

double RoundToFourDecimals(double v) { return std::round(v * 1e4) / 1e4; }

double ChiSquareCritical(int df, double probability, double sign)
{
    if (df < 1 || df > kCriticalTableLast)
        return df + sign * kCriticalNormalQuantile * std::sqrt(2.0 * df);
    const boost::math::chi_squared_distribution<double, QuietPolicy> chi(df);
    return RoundToFourDecimals(boost::math::quantile(chi, probability));
}

}  // namespace

// Bisection on p over AS 111. The probability returned is the one whose
// quantile came within the tolerance of x, so |p - Phi(x)| is at most about
// phi(x) times the tolerance plus the error of AS 111. The iteration cap is
// never reached for finite x: the interval halves each step and reaches the
// resolution of a double after about 55 steps.
double NormalCdf(double x)
{
    constexpr double kTolerance = 1e-4;
    constexpr int kMaxIterations = 200;
    constexpr double kLowerTail = 1e-5f;  // single-precision 1e-5, widened
    constexpr double kUpperTail = 0.99999;

    if (std::isnan(x)) return kNaN;
    if (x == 0.0) return 0.5;
    if (x <= -4.0) return kLowerTail;
    if (x >= 4.0) return kUpperTail;

    double lo = x < 0.0 ? 0.0 : 0.5;
    double hi = x < 0.0 ? 0.5 : 1.0;
    double p = x < 0.0 ? 0.25 : 0.75;
    for (int it = 0; it < kMaxIterations; ++it) {
        const double z = InverseNormal(p);
        if (std::fabs(z - x) <= kTolerance) break;
        if (z < x) {
            lo = p;
            p += (hi - p) / 2.0;
        } else {
            hi = p;
            p -= (p - lo) / 2.0;
        }
    }
    return p;
}

// Algorithm AS 111 (Beasley and Springer, 1977).
double InverseNormal(double p)
{
    constexpr double kSplit = 0.42;
    static const double a[] = {2.50662823884, -18.61500062529, 41.39119773534, -25.44106049637};
    static const double b[] = {1.0, -8.47351093090, 23.08336743743, -21.06224101826, 3.13082909833};
    static const double c[] = {-2.78718931138, -2.29796479134, 4.85014127135, 2.32121276858};
    static const double d[] = {1.0, 3.54388924762, 1.63706781897};

    if (p < 0.0 || p > 1.0) return 0.0;
    if (p == 0.0) p = 1e-6;
    if (p == 1.0) p = 0.999999;

    const double q = p - 0.5;
    if (std::fabs(q) <= kSplit) {
        const double r = q * q;
        return q * Horner(a, 4, r) / Horner(b, 5, r);
    }
    const double r = std::sqrt(-std::log(std::min(p, 1.0 - p)));
    const double z = Horner(c, 4, r) / Horner(d, 3, r);
    return q < 0.0 ? -z : z;
}

// Algorithm AS 241, PPND16 (Wichura, 1988): about 16 significant digits.
// p outside [0, 1] gives NaN.
double InverseNormalAs241(double p)
{
    static const double a[] = {3.3871328727963666080e0,  1.3314166789178437745e+2, 1.9715909503065514427e+3,
                               1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
                               3.3430575583588128105e+4, 2.5090809287301226727e+3};
    static const double b[] = {1.0,
                               4.2313330701600911252e+1, 6.8718700749205790830e+2, 5.3941960214247511077e+3,
                               2.1213794301586595867e+4, 3.9307895800092710610e+4, 2.8729085735721942674e+4,
                               5.2264952788528545610e+3};
    static const double c[] = {1.42343711074968357734e0,  4.63033784615654529590e0,  5.76949722146069140550e0,
                               3.64784832476320460504e0,  1.27045825245236838258e0,  2.41780725177450611770e-1,
                               2.27238449892691845833e-2, 7.74545014278341407640e-4};
    static const double d[] = {1.0,
                               2.05319162663775882187e0,  1.67638483018380384940e0,  6.89767334985100004550e-1,
                               1.48103976427480074590e-1, 1.51986665636164571966e-2, 5.47593808499534494600e-4,
                               1.05075007164441684324e-9};
    static const double e[] = {6.65790464350110377720e0,  5.46378491116411436990e0,  1.78482653991729133580e0,
                               2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
                               2.71155556874348757815e-5, 2.01033439929228813265e-7};
    static const double f[] = {1.0,
                               5.99832206555887937690e-1, 1.36929880922735805310e-1, 1.48753612908506148525e-2,
                               7.86869131145613259100e-4, 1.84631831751005468180e-5, 1.42151175831644588870e-7,
                               2.04426310338993978564e-15};
    constexpr double kSplit1 = 0.425;
    constexpr double kSplit2 = 5.0;
    constexpr double kConst1 = 0.180625;
    constexpr double kConst2 = 1.6;

    if (p == 0.0) return -5.0;
    if (p == 1.0) return 5.0;

    const double q = p - 0.5;
    if (std::fabs(q) <= kSplit1) {
        const double r = kConst1 - q * q;
        return q * Horner(a, 8, r) / Horner(b, 8, r);
    }
    double r = std::sqrt(-std::log(std::min(p, 1.0 - p)));
    double z;
    if (r <= kSplit2) {
        r -= kConst2;
        z = Horner(c, 8, r) / Horner(d, 8, r);
    } else {
        r -= kSplit2;
        z = Horner(e, 8, r) / Horner(f, 8, r);
    }
    return q < 0.0 ? -z : z;
}

double NormalCdfByErf(double x)
{
    const double s = std::sqrt(0.5);
    if (x < -8.9 / s) return 0.0;
    if (x >= 0.0) return 0.5 + 0.5 * ErrorFunction(s * x);
    return 0.5 - 0.5 * ErrorFunction(-s * x);
}

// Three rational approximations: erf itself near 0, erfc = e^(-x^2) P/Q in
// the middle, and the asymptotic form of erfc beyond 4.
double ErrorFunction(double x)
{
    const double a = std::fabs(x);
    const double s = x >= 0.0 ? 1.0 : -1.0;
    const double x2 = x * x;
    if (a > 4.4) return s;
    if (a <= 0.47)
        return x * (21.3853322 + 1.72227577 * x2 + 0.316652891 * x2 * x2) /
               (18.9522572 + 7.84374571 * x2 + x2 * x2);
    if (a <= 4.0) {
        static const double p[] = {7.37388831, 6.86501848, 3.03179934, 0.563169619, 4.31877874e-05};
        static const double q[] = {7.37396089, 15.1849082, 12.7955295, 5.35421679, 1.0};
        return s * (1.0 - std::exp(-x2) * Horner(p, 5, a) / Horner(q, 5, a));
    }
    const double f = 1.0 / x2;
    const double c = std::sqrt(0.3183098861837907);
    return s * (1.0 - (std::exp(-x2) / a) *
                          (c - f * (0.0425799644 + 0.196068974 * f) / (0.150942071 + 0.921452412 * f)));
}

namespace {

// Owen's T(wh, wk) for |wk| < 1 by its series, to the absolute tolerance
// pi x 10^-15 / |wk| on the terms. Terms shrink like wk^(2j) times the upper
// tail of a Poisson(wh^2/2) count, so at most about wh^2/2 + 10 |wh| + 60
// terms are needed while e^(-wh^2/2) is representable; once it underflows,
// T <= e^(-wh^2/2) atan(wk) / (2 pi) is zero to double precision. The cap is
// never reached. ex = e^(-wh^2/2), which callers often have at hand.
double OwenTSeries(double wh, double wk, double ex)
{
    constexpr double kSeriesTolerance = kPi * 1e-15;
    constexpr int kMaxTerms = 100000;
    const double h4 = wh * wh / 2.0;
    if (ex == 0.0) return 0.0;
    const double a2 = wk * wk;
    const double conex = std::fabs(kSeriesTolerance / wk);
    double w2 = h4 * ex, ap = 1.0, s2 = 1.0 - ex, sp = 1.0, sn = 0.0, s1 = 0.0;
    for (int j = 0; j < kMaxTerms; ++j) {
        const double cn = ap * s2 / (sn + sp);
        s1 += cn;
        if (std::fabs(cn) <= conex) break;
        sn = sp;
        sp += 1.0;
        s2 -= w2;
        w2 *= h4 / sp;
        ap = -ap * a2;
    }
    return (std::atan(wk) - wk * s1) / (2.0 * kPi);
}

// e^(-x^2/2) as the series computes it from x.
double HalfSquareExp(double x) { return std::exp(-(x * x / 2.0)); }

// Algorithm 462 (Donnelly, 1973) for finite h, k and |r| <= 1, with the
// quantities that depend on one limit only given: gh = Phi(-h) / 2,
// gk = Phi(-k) / 2 and eh, ek = e^(-h^2/2), e^(-k^2/2).
double UpperOrthantOfPrepared(double h, double k, double r, double gh, double gk, double eh, double ek)
{
    double b;
    if (r == 0.0) {
        b = 4.0 * gh * gk;
    } else {
        const double rr = 1.0 - r * r;
        if (rr < 0.0) return -1.0;
        if (rr == 0.0) {
            if (r > 0.0)
                b = h >= k ? 2.0 * gh : 2.0 * gk;
            else
                b = h < -k ? 2.0 * (gh + gk) - 1.0 : 0.0;
        } else if (h == 0.0 && k == 0.0) {
            b = std::asin(r) / (2.0 * kPi) + 0.25;
        } else {
            const double s = std::sqrt(rr);
            double wh, wk, gw, ew;
            bool secondPass;
            if (h != 0.0) {
                b = gh;
                if (k != 0.0) {
                    b = gh + gk;
                    if (h * k < 0.0) b -= 0.5;
                }
                wh = -h;
                wk = (k / h - r) / s;
                gw = 2.0 * gh;
                ew = eh;
                secondPass = false;
            } else {
                b = gk;
                wh = -k;
                wk = (h / k - r) / s;
                gw = 2.0 * gk;
                ew = ek;
                secondPass = true;
            }
            for (;;) {
                double sgn = -1.0, t = 0.0;
                if (wk != 0.0) {
                    if (std::fabs(wk) == 1.0) {
                        t = wk * gw * (1.0 - gw) / 2.0;
                    } else {
                        if (std::fabs(wk) > 1.0) {
                            sgn = 1.0;
                            wh *= wk;
                            ew = HalfSquareExp(wh);
                            const double g2 = NormalCdfByErf(wh);
                            wk = 1.0 / wk;
                            if (wk < 0.0) b += 0.5;
                            b = b - (gw + g2) / 2.0 + gw * g2;
                        }
                        t = OwenTSeries(wh, wk, ew);
                    }
                }
                b += sgn * t;
                if (secondPass || k == 0.0) break;
                wh = -k;
                wk = (h / k - r) / s;
                gw = 2.0 * gk;
                ew = ek;
                secondPass = true;
            }
        }
    }
    return std::clamp(b, 0.0, 1.0);
}

}  // namespace

BivariateLimit PrepareBivariateLimit(double x)
{
    BivariateLimit limit;
    limit.x = x;
    if (std::isfinite(x)) {
        limit.halfTail = NormalCdfByErf(-x) / 2.0;
        limit.density = HalfSquareExp(x);
    }
    return limit;
}

double BivariateNormalUpperOrthant(const BivariateLimit& h, const BivariateLimit& k, double r)
{
    if (!std::isfinite(h.x) || !std::isfinite(k.x)) return BivariateNormalUpperOrthant(h.x, k.x, r);
    if (std::isnan(r) || r < -1.0 || r > 1.0) return -1.0;
    return UpperOrthantOfPrepared(h.x, k.x, r, h.halfTail, k.halfTail, h.density, k.density);
}

namespace {

// The tetrachoric series: Phi2(a, b; r) = Phi(a) Phi(b) + sum over t >= 1 of
// r^t / t u_(t-1)(a) u_(t-1)(b), with u_n(x) = phi(x) He_n(x) / sqrt(n!).
// Cramer's bound |He_n(x)| <= K sqrt(n!) e^(x^2/4), K = 1.086435, makes the
// t-th term at most K^2 / (2 pi) |r|^t / t, so the terms after the t-th sum
// to at most K^2 / (2 pi) |r|^(t+1) / ((t + 1)(1 - |r|)).
constexpr double kCramerSquareOverTwoPi = 1.086435 * 1.086435 / (2.0 * kPi);
// The tail left out of the series, well below the 1e-13 the grid promises.
constexpr double kSeriesTail = 1e-14;
// Beyond this many terms (|r| above about 0.94) the orthant routine costs
// less than the series.
constexpr int kMaxSeriesTerms = 512;

double ExactNormalCdf(double x) { return 0.5 * std::erfc(-x * M_SQRT1_2); }

// 1 / t, sqrt(t) and 1 / sqrt(t) for t = 0 .. kMaxSeriesTerms (the 0th
// reciprocals unused).
struct SeriesTables {
    std::vector<double> reciprocal, root, reciprocalRoot;
};

const SeriesTables& Tables()
{
    static const SeriesTables tables = [] {
        SeriesTables t;
        t.reciprocal.assign(kMaxSeriesTerms + 1, 0.0);
        t.root.assign(kMaxSeriesTerms + 1, 0.0);
        t.reciprocalRoot.assign(kMaxSeriesTerms + 1, 0.0);
        for (int n = 1; n <= kMaxSeriesTerms; ++n) {
            t.reciprocal[n] = 1.0 / n;
            t.root[n] = std::sqrt(static_cast<double>(n));
            t.reciprocalRoot[n] = 1.0 / t.root[n];
        }
        return t;
    }();
    return tables;
}

using Vector = double __attribute__((vector_size(8 * sizeof(double))));

// sums[j] = sum over t < n of x[t] y_j[t], y_j the j-th of m series, in
// eight interleaved partial sums (the order of the additions is immaterial
// at the grid's accuracy, and the same on every processor).
KALDER_WIDE_VECTORS void SeriesSums(const double* x, const double* const* y, int m, int n, double* sums)
{
    const int whole = n / 8 * 8;
    for (int j = 0; j < m; ++j) {
        const double* yj = y[j];
        Vector acc = Vector{};
        for (int t = 0; t < whole; t += 8) {
            Vector a, b;
            std::memcpy(&a, x + t, sizeof a);
            std::memcpy(&b, yj + t, sizeof b);
            acc = acc + a * b;
        }
        double sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
        for (int t = whole; t < n; ++t) sum += x[t] * yj[t];
        sums[j] = sum;
    }
}

}  // namespace

BivariateOrthantGrid::Limit BivariateOrthantGrid::Prepare(double x)
{
    Limit limit;
    limit.x = x;
    limit.cdf = ExactNormalCdf(x);
    limit.negated = PrepareBivariateLimit(-x);
    limit.hermite.push_back(HalfSquareExp(x) / std::sqrt(2.0 * kPi));
    return limit;
}

BivariateOrthantGrid::BivariateOrthantGrid(const double* a, int na, const double* b, int nb)
{
    for (int i = 0; i < na; ++i) m_a.push_back(Prepare(a[i]));
    for (int j = 0; j < nb; ++j) m_b.push_back(Prepare(b[j]));
    m_hermiteOfB.resize(nb);
    m_weights.resize(kMaxSeriesTerms);
    m_weighted.resize(kMaxSeriesTerms);
}

// u_(n+1) = (x u_n - sqrt(n) u_(n-1)) / sqrt(n + 1), the recurrence of the
// Hermite polynomials scaled to stay of order e^(-x^2/4).
void BivariateOrthantGrid::ExtendHermite(int terms)
{
    if (terms <= m_terms) return;
    const SeriesTables& tables = Tables();
    for (std::vector<Limit>* limits : {&m_a, &m_b})
        for (Limit& limit : *limits) {
            std::vector<double>& u = limit.hermite;
            u.resize(terms);
            for (int n = std::max(m_terms, 1) - 1; n + 1 < terms; ++n) {
                const double previous = n > 0 ? u[n - 1] : 0.0;
                u[n + 1] = (limit.x * u[n] - tables.root[n] * previous) * tables.reciprocalRoot[n + 1];
            }
        }
    for (size_t j = 0; j < m_b.size(); ++j) m_hermiteOfB[j] = m_b[j].hermite.data();
    m_terms = terms;
}

void BivariateOrthantGrid::LowerOrthants(double r, double* out)
{
    const int na = static_cast<int>(m_a.size());
    const int nb = static_cast<int>(m_b.size());
    const double magnitude = std::fabs(r);
    // The routine itself at r = 0 (a product it has at once), for r not in
    // (-1, 1) and where the series would be long.
    int terms = 0;
    if (r != 0.0 && magnitude < 1.0) {
        const double* reciprocal = Tables().reciprocal.data();
        const double tailFactor = kCramerSquareOverTwoPi * magnitude / (1.0 - magnitude);
        double power = 1.0;
        for (int t = 1; t <= kMaxSeriesTerms; ++t) {
            power *= r;
            m_weights[t - 1] = power * reciprocal[t];
            if (tailFactor * std::fabs(power) <= kSeriesTail * (t + 1)) {
                terms = t;
                break;
            }
        }
    }
    if (terms == 0) {
        for (int i = 0; i < na; ++i)
            for (int j = 0; j < nb; ++j)
                out[i * nb + j] = BivariateNormalUpperOrthant(m_a[i].negated, m_b[j].negated, r);
        return;
    }
    ExtendHermite(terms);
    for (int i = 0; i < na; ++i) {
        const Limit& a = m_a[i];
        for (int t = 0; t < terms; ++t) m_weighted[t] = m_weights[t] * a.hermite[t];
        double* row = out + i * nb;
        SeriesSums(m_weighted.data(), m_hermiteOfB.data(), nb, terms, row);
        for (int j = 0; j < nb; ++j) row[j] = std::clamp(a.cdf * m_b[j].cdf + row[j], 0.0, 1.0);
    }
}

// Any NaN argument, like a correlation outside [-1, 1], gives the failure
// value -1 (the series would not end on NaN).
double BivariateNormalUpperOrthant(double h, double k, double r)
{
    if (std::isnan(h) || std::isnan(k) || std::isnan(r)) return -1.0;
    if (r < -1.0 || r > 1.0) return -1.0;
    // An infinite limit leaves a univariate tail (the series below would lose
    // the sign of a zero slope on the way).
    if (std::isinf(h) || std::isinf(k)) {
        if (h > 0.0 && std::isinf(h)) return 0.0;
        if (k > 0.0 && std::isinf(k)) return 0.0;
        if (std::isinf(h)) return std::isinf(k) ? 1.0 : NormalCdfByErf(-k);
        return NormalCdfByErf(-h);
    }
    return UpperOrthantOfPrepared(h, k, r, NormalCdfByErf(-h) / 2.0, NormalCdfByErf(-k) / 2.0, HalfSquareExp(h),
                                  HalfSquareExp(k));
}

// W. J. Cody's rational Chebyshev approximation (SPECFUN GAMMA) for positive
// arguments; 0 stands for "undefined" (x <= 0) and for overflow.
double GammaFunction(double x)
{
    static const double p[] = {-1.71618513886549492533811e+0, 2.47656508055759199108314e+1,
                               -3.79804256470945635097577e+2, 6.29331155312818442661052e+2,
                               8.66966202790413211295064e+2,  -3.14512729688483675254357e+4,
                               -3.61444134186911729807069e+4, 6.64561438202405440627855e+4};
    static const double q[] = {-3.08402300119738975254353e+1, 3.15350626979604161529144e+2,
                               -1.01515636749021914166146e+3, -3.10777167157231109440444e+3,
                               2.25381184209801510330112e+4,  4.75584627752788110767815e+3,
                               -1.34659959864969306392456e+5, -1.15132259675553483497211e+5};
    static const double c[] = {-1.910444077728e-03,          8.4171387781295e-04,
                               -5.952379913043012e-04,       7.93650793500350248e-04,
                               -2.777777777777681622553e-03, 8.333333333333333331554247e-02,
                               5.7083835261e-03};
    constexpr double kEpsilon = 2.220446049250313e-16;
    constexpr double kLargest = 171.4584;

    if (std::isnan(x)) return kNaN;
    if (x <= 0.0 || x > kLargest) return 0.0;
    if (x < kEpsilon) return 1.0 / x;

    double result;
    if (x <= 12.0) {
        double y = x, z;
        int n = 0;
        if (y < 1.0) {
            z = y;
            y += 1.0;
        } else {
            n = static_cast<int>(y) - 1;
            y -= n;
            z = y - 1.0;
        }
        double num = 0.0, den = 1.0;
        for (int i = 0; i < 8; ++i) {
            num = (num + p[i]) * z;
            den = den * z + q[i];
        }
        result = num / den + 1.0;
        if (x < y) {
            result /= x;
        } else {
            for (int i = 0; i < n; ++i) {
                result *= y;
                y += 1.0;
            }
        }
    } else {
        const double ysq = x * x;
        double sum = c[6];
        for (int i = 0; i < 6; ++i) sum = sum / ysq + c[i];
        sum = sum / x - x + 0.5 * std::log(6.283185307179586);
        sum += (x - 0.5) * std::log(x);
        result = std::exp(sum);
    }
    // Integral arguments give exact factorials (ties round down).
    if (x == std::round(x)) result = std::ceil(result - 0.5);
    return result;
}

// The regularised upper incomplete gamma function Q(df/2, x/2).
double ChiSquareUpperTail(double x, int df)
{
    if (df <= 0 || std::isnan(x)) return kNaN;
    if (x <= 0.0) return 1.0;
    if (std::isinf(x)) return 0.0;
    return boost::math::gamma_q(df / 2.0, x / 2.0, QuietPolicy());
}

double ChiSquareCriticalLower(int df) { return ChiSquareCritical(df, kCriticalTailProbability, -1.0); }

double ChiSquareCriticalUpper(int df) { return ChiSquareCritical(df, 1.0 - kCriticalTailProbability, 1.0); }

// The first point of the grid x0, x0 + 0.1, ... below the stop whose upper
// tail is at most alpha, x0 = max(0, df - 3 sd). The tail falls with x, so
// the first such point is found by bisection on the grid index: a bounded
// number of evaluations whatever the variance.
double ChiSquareCriticalSearch(double df, double variance, double alpha)
{
    constexpr double kStep = 0.1;
    // Beyond 1e14 a step of 0.1 is no longer resolved by a double.
    constexpr double kMaxGridPoints = 1e15;

    const double sd = std::sqrt(variance);
    if (std::isnan(df) || std::isnan(alpha) || !(sd >= 0.0) || !std::isfinite(df) || !std::isfinite(sd)) return kNaN;
    if (df < 1.0 || df >= static_cast<double>(std::numeric_limits<int>::max())) return kNaN;
    const int degrees = static_cast<int>(df);
    const double x0 = std::max(0.0, df - 3.0 * sd);
    const double stop = 5.0 * sd + df;

    const double count = std::min(std::ceil((stop - x0) / kStep), kMaxGridPoints);
    if (!(count >= 1.0)) return stop;
    auto qualifies = [&](std::int64_t i) { return ChiSquareUpperTail(x0 + kStep * i, degrees) <= alpha; };
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(count);  // answer in [lo, hi]; hi = none
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (qualifies(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo == static_cast<std::int64_t>(count)) return stop;
    return x0 + kStep * lo;
}

double FisherZ(double r)
{
    if (std::fabs(r) > 0.9999) return r >= 0.0 ? 5.0 : -5.0;
    return 0.5 * (std::log(1.0 + r) - std::log(1.0 - r));
}
