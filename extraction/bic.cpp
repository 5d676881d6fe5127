#include "extraction/bic.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "extraction/extraction.h"
#include "extraction/hull_fit.h"
#include "matrix/matriz.h"

namespace {

constexpr double kUlsTolerance = 1e-8;
// The test ends at the second rise of the criterion.
constexpr int kRisesToStop = 2;

// T = (N - 1)(tr(R S^-1) + ln|det S| - ln|det R| - p), S = ΛΛ' with R's
// diagonal.
double MlStatistic(const Matriz* R, const Matriz* loadings, double N)
{
    MatrixScope scope;
    const int p = R->m_cols;
    Matriz* s = loadings->MultiplyBy(loadings->Transpose());
    for (int i = 0; i < p; ++i) s->m_elements[i][i] = R->m_elements[i][i];
    const double trace = R->MultiplyBy(s->Inverse())->Trace();
    return (N - 1.0) *
           (trace + std::log(std::fabs(s->Determinant())) - std::log(std::fabs(R->Determinant())) - p);
}

double UlsStatistic(const Matriz* R, const Matriz* loadings, double N)
{
    MatrixScope scope;
    return (N - 1.0) * SumOfSquaresAboveDiagonal(R->Subtract(loadings->MultiplyBy(loadings->Transpose())));
}

}  // namespace

double BicParameterCount(int p, int m)
{
    return m == 0 ? p * (p + 1) / 2.0 : static_cast<double>(m + 1) * p;
}

void WriteBicSection(const std::vector<double>& bic, int switchedAt, ReportStream* report)
{
    // The heading's apostrophe is the right single quotation mark.
    std::fprintf(*report, " SCHWARZ\xE2\x80\x99S BAYESIAN INFORMATION CRITERION (BIC) DIMENSIONALITY TEST\n\n");
    if (switchedAt > 0) {
        std::fprintf(*report, "WARNING: ML could not converge with %i factor(s). From there on the criterion has "
                              "been computed based on ULS.\n\n",
                     switchedAt);
    }
    std::fprintf(*report, "Number of factors     BIC\n");
    // Every row equal to the smallest criterion is starred, and the advice
    // is the last of them; a criterion that is not a number never is.
    double minimum = HUGE_VAL;
    for (double value : bic)
        if (value < minimum) minimum = value;
    int advised = 0;
    for (size_t m = 0; m < bic.size(); ++m) {
        if (bic[m] == minimum) {
            std::fprintf(*report, "%4i                 %8.3f*\n", static_cast<int>(m), bic[m]);
            advised = static_cast<int>(m);
        } else {
            std::fprintf(*report, "%4i                 %8.3f\n", static_cast<int>(m), bic[m]);
        }
    }
    std::fprintf(*report, "       \n");
    std::fprintf(*report, "\n*  Advised number of common factors: %4i", advised);
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}

bool RecordCriterion(std::vector<double>& bic, double value, int* rises)
{
    if (value > bic.back()) ++*rises;
    bic.push_back(value);
    return *rises < kRisesToStop;
}

void WriteBicDimensionalityTest(const Matriz* R, double N, int extraction, int matrixType, ReportStream* report)
{
    MatrixScope scope;
    const int p = R->m_cols;
    const double penalty = std::log(N);
    std::vector<double> bic{(N - 1.0) * SumOfSquaresAboveDiagonal(R) + penalty * BicParameterCount(p, 0)};
    bool ml = extraction == kExtractionMl;
    int switchedAt = 0;
    int rises = 0;
    // With fewer than two variables there is no factor to fit; the section
    // shows the null model alone.
    for (int m = 1; m <= p - 1; ++m) {
        MatrixScope step;
        Matriz* loadings = Matriz::Filled(p, m, 0.0);
        if (ml) {
            double f = 0.0;
            ExtractMaximumLikelihood(R, &loadings, m, &f);
            if (loadings == nullptr) {
                ml = false;
                switchedAt = m;
                loadings = Matriz::Filled(p, m, 0.0);
            }
        }
        if (!ml) {
            double chi = 0.0;
            ExtractUlsForMatrixType(R, m, kUlsTolerance, static_cast<int>(N), matrixType, &loadings, &chi);
        }
        const double t = ml ? MlStatistic(R, loadings, N) : UlsStatistic(R, loadings, N);
        if (!RecordCriterion(bic, t + penalty * BicParameterCount(p, m), &rises)) break;
    }
    WriteBicSection(bic, switchedAt, report);
}
