#include "extraction/bic.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "extraction/extraction.h"
#include "extraction/dwls.h"
#include "extraction/hull_fit.h"
#include "extraction/robust_chisquare.h"
#include "extraction/robust_hull_fit.h"
#include "matrix/matriz.h"

namespace {

constexpr double kUlsTolerance = 1e-8;
// The test ends at the second rise of the criterion.
constexpr int kRisesToStop = 2;

// S = ΛΛ' with R's diagonal, the ML statistic's fitted matrix.
Matriz* FittedMatrix(const Matriz* R, const Matriz* loadings)
{
    Matriz* s = loadings->MultiplyBy(loadings->Transpose());
    for (int i = 0; i < R->m_cols; ++i) s->m_elements[i][i] = R->m_elements[i][i];
    return s;
}

// T = (N - 1) F_ML(R, S).
double MlStatistic(const Matriz* R, const Matriz* loadings, double N)
{
    MatrixScope scope;
    return (N - 1.0) * HullMlDiscrepancy(R, FittedMatrix(R, loadings));
}

double UlsStatistic(const Matriz* R, const Matriz* loadings, double N)
{
    MatrixScope scope;
    return MinimumFitFunctionChiSquare(R, loadings->MultiplyBy(loadings->Transpose()), N);
}

// The loadings of m factors, in the caller's scope: ML while it succeeds;
// from the first failure on (noted in *switchedAt) *method becomes ULS, which
// fits without the communality bound for covariances (matrixType 1); DWLS
// with the ACV weights.
Matriz* FitFactors(const Matriz* R, int m, double N, int matrixType, const Matriz* acv, const Matriz* pairIndex,
                   int* method, int* switchedAt, ExtractionStatus* status)
{
    const int p = R->m_cols;
    Matriz* loadings = Matriz::Filled(p, m, 0.0);
    if (*method == kExtractionMl) {
        double f = 0.0;
        *status = ExtractMaximumLikelihood(R, &loadings, m, &f);
        if (loadings != nullptr) return loadings;
        *method = kExtractionUls;
        *switchedAt = m;
        loadings = Matriz::Filled(p, m, 0.0);
    }
    if (*method == kExtractionDwls) {
        ExtractDwls(R, acv, pairIndex, m, kUlsTolerance, &loadings, status);
    } else {
        double chi = 0.0;
        *status = ExtractUlsForMatrixType(R, m, kUlsTolerance, static_cast<int>(N), matrixType, &loadings, &chi);
    }
    return loadings;
}

// Notes m when its fit stopped at the iteration cap, and gives the criterion
// of a failed fit as NaN (never advised).
double CheckedCriterion(ExtractionStatus status, int m, double value, std::vector<int>* capped)
{
    if ((status & kStatusIterationLimit) != 0) capped->push_back(m);
    return Succeeded(status) ? value : NAN;
}

}  // namespace

double BicParameterCount(int p, int m)
{
    return m == 0 ? p * (p + 1) / 2.0 : static_cast<double>(m + 1) * p;
}

void WriteBicSection(const std::vector<double>& bic, int switchedAt, ReportStream* report,
                     const std::vector<int>& capped)
{
    // The heading's apostrophe is the right single quotation mark.
    std::fprintf(*report, " SCHWARZ\xE2\x80\x99S BAYESIAN INFORMATION CRITERION (BIC) DIMENSIONALITY TEST\n\n");
    if (switchedAt > 0) {
        std::fprintf(*report, "WARNING: ML could not converge with %i factor(s). From there on the criterion has "
                              "been computed based on ULS.\n\n",
                     switchedAt);
    }
    if (!capped.empty()) {
        std::fprintf(*report, "WARNING: The extraction reached its iteration limit before converging with");
        for (size_t k = 0; k < capped.size(); ++k) std::fprintf(*report, "%s %i", k == 0 ? "" : ",", capped[k]);
        std::fprintf(*report, " factor(s). Those criteria are based on the last iteration.\n\n");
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
    std::vector<double> bic{BayesianInformationCriterion(IndependenceChiSquare(R, N), BicParameterCount(p, 0), N)};
    int method = extraction == kExtractionMl ? kExtractionMl : kExtractionUls;
    int switchedAt = 0;
    int rises = 0;
    std::vector<int> capped;
    // With fewer than two variables there is no factor to fit; the section
    // shows the null model alone.
    for (int m = 1; m <= p - 1; ++m) {
        MatrixScope step;
        ExtractionStatus status = kExtractionConverged;
        const Matriz* loadings = FitFactors(R, m, N, matrixType, nullptr, nullptr, &method, &switchedAt, &status);
        const double t = method == kExtractionMl ? MlStatistic(R, loadings, N) : UlsStatistic(R, loadings, N);
        const double value =
            CheckedCriterion(status, m, BayesianInformationCriterion(t, BicParameterCount(p, m), N), &capped);
        if (!RecordCriterion(bic, value, &rises)) break;
    }
    WriteBicSection(bic, switchedAt, report, capped);
}

void WriteRobustBicDimensionalityTest(const Matriz* R, double N, int extraction, int matrixType, const Matriz* acv,
                                      const Matriz* pairIndex, int robustKind, ReportStream* report)
{
    MatrixScope scope;
    const int p = R->m_cols;
    std::vector<double> bic{BayesianInformationCriterion(IndependenceChiSquare(R, N), BicParameterCount(p, 0), N)};
    int method = extraction == kExtractionMl ? kExtractionMl
                 : extraction == kExtractionDwls ? kExtractionDwls
                                                 : kExtractionUls;
    int switchedAt = 0;
    int rises = 0;
    std::vector<int> capped;
    for (int m = 1; m <= p - 1; ++m) {
        MatrixScope step;
        TakeMatrixProgressStep();
        ExtractionStatus status = kExtractionConverged;
        const Matriz* loadings = FitFactors(R, m, N, matrixType, acv, pairIndex, &method, &switchedAt, &status);
        const int df = FitDegreesOfFreedom(p, m);
        const Matriz* delta = BuildCorrelationJacobian(loadings, pairIndex);
        int dfOut = 0;
        double probability = 0.0;
        double robust = 0.0;
        if (method == kExtractionUls) {
            robust = ComputeRobustChiSquareUnweighted(p, delta, acv, UlsStatistic(R, loadings, N), df, &dfOut,
                                                      &probability, robustKind);
        } else if (method == kExtractionMl) {
            robust = ComputeRobustChiSquare(BuildNormalTheoryWeight(FittedMatrix(R, loadings), pairIndex), delta, acv,
                                            MlStatistic(R, loadings, N), df, &dfOut, &probability, robustKind);
        } else {
            robust = ComputeRobustChiSquare(DwlsWeight(acv), delta, acv, DwlsStatistic(R, loadings, acv, pairIndex, N),
                                            df, &dfOut, &probability, robustKind);
        }
        // A well-fitting model can have a scaled-and-shifted statistic at or
        // below 0; it is the best fit, not the end of the test.
        if (robust < 0.0) robust = 0.0;
        const double value =
            CheckedCriterion(status, m, BayesianInformationCriterion(robust, BicParameterCount(p, m), N), &capped);
        if (!RecordCriterion(bic, value, &rises)) break;
    }
    WriteBicSection(bic, switchedAt, report, capped);
}
