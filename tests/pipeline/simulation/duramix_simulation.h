// The DURAMIX statistic checked by simulation: data sets drawn from a known
// three-factor population of nine variables, analysed as the program
// analyses them (the mild-restricted confirmatory model of three clusters,
// or an exploratory three-factor ULS solution), and every test statistic of
// the fit sections computed on each: the minimum fit function chi-square,
// its three robust corrections (mean-scaled, mean-and-variance-adjusted,
// scaled-and-shifted) from the analytic ACV of the correlations, and the
// DURAMIX-corrected chi-square. Under a correct model every P should be
// near uniform; under a misspecified one, small.
//
// Shared by the simulation program (duramix_simulation.cpp, its driver
// run_duramix_simulation.sh) and the small test of the pipeline tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "data/cfa_model.h"
#include "extraction/acv.h"
#include "extraction/extraction.h"
#include "extraction/fit_statistics.h"
#include "extraction/robust_chisquare.h"
#include "fit/classical_fit.h"
#include "fit/duramix.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "pipeline/cfa_driver.h"
#include "tests/support/cluster_model.h"

namespace kalder_simulation {

enum class Analysis { kConfirmatory, kExploratory };
enum class Scale { kContinuous, kFiveCategories };

constexpr int kVariables = 9;
constexpr int kFactors = 3;
// Category boundaries of the five-category items (codes 1 to 5).
constexpr double kCuts[] = {-1.5, -0.6, 0.3, 1.2};
// The misspecification the models leave out: a cross-loading of variable 5
// (the third of the second cluster) on the first factor, for the
// confirmatory model; for the exploratory one, which frees every
// cross-loading, a correlation of the unique parts of variables 0 and 3
// that adds this much to their correlation (a doublet).
constexpr double kCrossLoading = 0.40;
constexpr double kDoubletCorrelation = 0.25;

struct Design {
    Analysis analysis = Analysis::kConfirmatory;
    Scale scale = Scale::kContinuous;
    bool misspecified = false;
    int cases = 300;
    int replicates = 4000;
};

// One data set's statistics; P values are NaN when not computed.
struct Outcome {
    bool analysed = false;  // false: its correlations or its solution could not be computed
    int df = 0;
    double t = kNaN();  // minimum fit function chi-square
    double pRaw = kNaN();
    double pMeanScaled = kNaN();
    double pMeanVarianceAdjusted = kNaN();
    double pScaledShifted = kNaN();
    double tStar = kNaN();
    double pDuramix = kNaN();
    int duramixFailure = 0;  // DuramixFailure, 0 when the correction ran

    // The P the report gives: the corrected statistic's, or where DURAMIX
    // failed that of the robust statistic written in its place (the
    // scaled-and-shifted correction of the confirmatory runs and of the
    // exploratory robust ULS section).
    double ReportedP() const { return duramixFailure == 0 ? pDuramix : pScaledShifted; }

    static double kNaN() { return std::numeric_limits<double>::quiet_NaN(); }
};

// The population's loadings (p x 3) and factor correlations: variables
// 3k, 3k + 1 and 3k + 2 load .7, .6 and .5 on factor k; the factors
// correlate .4 (first and second), .3 (first and third) and .2.
inline Matriz* PopulationLoadings(bool crossLoading)
{
    Matriz* l = Matriz::Zeros(kVariables, kFactors);
    for (int i = 0; i < kVariables; ++i) l->m_elements[i][i / 3] = 0.7 - 0.1 * (i % 3);
    if (crossLoading) l->m_elements[5][0] = kCrossLoading;
    return l;
}

inline Matriz* PopulationFactorCorrelations()
{
    Matriz* phi = Matriz::Identity(kFactors);
    phi->m_elements[0][1] = phi->m_elements[1][0] = 0.4;
    phi->m_elements[0][2] = phi->m_elements[2][0] = 0.3;
    phi->m_elements[1][2] = phi->m_elements[2][1] = 0.2;
    return phi;
}

// The population correlation matrix of the design.
inline Matriz* PopulationCorrelations(const Design& d)
{
    const bool cross = d.misspecified && d.analysis == Analysis::kConfirmatory;
    const Matriz* l = PopulationLoadings(cross);
    Matriz* r = l->MultiplyBy(PopulationFactorCorrelations())->MultiplyBy(l->Transpose());
    for (int i = 0; i < kVariables; ++i) r->m_elements[i][i] = 1.0;
    if (d.misspecified && d.analysis == Analysis::kExploratory) {
        r->m_elements[0][3] += kDoubletCorrelation;
        r->m_elements[3][0] += kDoubletCorrelation;
    }
    return r;
}

// N cases of the design, continuous or cut into five categories.
inline Matriz* SimulateData(const Design& d)
{
    Matriz* x = Matriz::RandomNormal(d.cases, kVariables)->MultiplyBy(PopulationCorrelations(d)->CholeskyUpper());
    if (d.scale == Scale::kFiveCategories)
        for (int i = 0; i < d.cases; ++i)
            for (int j = 0; j < kVariables; ++j) {
                int code = 1;
                for (double c : kCuts) code += x->m_elements[i][j] > c;
                x->m_elements[i][j] = code;
            }
    return x;
}

// The robust P values of t on df as the fit sections compute them: for
// the confirmatory estimate from the residual map A of the estimation, for
// the exploratory ULS fit from its Jacobian (the null one is not used).
inline void RobustPValues(const Matriz* residualMap, const Matriz* jacobian, const Matriz* acv, double t, int df,
                          Outcome* out)
{
    double* p[] = {&out->pMeanScaled, &out->pMeanVarianceAdjusted, &out->pScaledShifted};
    const int kinds[] = {kRobustMeanScaled, kRobustMeanVarianceAdjusted, kRobustScaledShifted};
    for (int k = 0; k < 3; ++k) {
        int dfr = 0;
        if (residualMap != nullptr)
            ComputeRobustChiSquareOfResiduals(residualMap, acv, t, df, &dfr, p[k], kinds[k]);
        else
            ComputeRobustChiSquareUnweighted(kVariables, jacobian, acv, t, df, &dfr, p[k], kinds[k]);
    }
}

// Draws one data set from the generator seeded with `seed` and analyses it;
// DURAMIX then draws on from the same generator.
inline Outcome AnalyseOneDataSet(const Design& d, uint32_t seed)
{
    MatrixScope scope;
    Outcome out;
    SeedRandom(seed);
    const Matriz* x = SimulateData(d);
    const int type = d.scale == Scale::kFiveCategories ? 3 : 2;
    Matriz* minima = Matriz::Filled(kVariables, 1, 1.0);
    Matriz* maxima = Matriz::Filled(kVariables, 1, 5.0);
    Matriz* thresholds = Matriz::Zeros(kVariables, 4);
    const Matriz* r = type == 3 ? x->PolychoricWithTables(minima, maxima, &thresholds, nullptr) : x->CorrelationMatrix();
    if (r == nullptr || !(r->MinEigenvalue() > 0.0)) return out;
    Matriz* pairs = Matriz::Zeros(kVariables * (kVariables - 1) / 2, 2);
    const Matriz* acv = type == 3 ? EstimateAcvPolychoric(x, r, thresholds, maxima, minima, &pairs)
                                  : EstimateAcvPearson(x, r, &pairs);
    if (acv == nullptr) return out;

    CDuramixRecord record;
    record.m_replicates = d.replicates;
    record.m_closeFitTest = 0;
    const double n = d.cases;
    if (d.analysis == Analysis::kConfirmatory) {
        CCfaModel* model = nullptr;
        kalder_testing::SetClusterModel(&model, kalder_testing::ThreeClustersOfThree(), kFactors);
        CfaSolution s;
        const bool estimated = EstimateCfaSolution(r, kFactors, type, model, s);
        if (estimated) {
            out.df = model->m_degreesOfFreedom;
            out.t = MinimumFitFunctionChiSquare(r, s.common, n);
            DuramixCfaInput in = DuramixInputOf(s, r, model, type, d.cases);
            in.thresholds = thresholds;
            in.minima = minima;
            in.maxima = maxima;
            if (RunDuramixCfa(in, &record) == 1) out.tStar = record.m_correctedChiSquare;
            // After DURAMIX, whose draws the estimations of the residual map
            // (their rotations' random starts) would move.
            RobustPValues(ConfirmatoryResidualMap(r, s, type, model, pairs), nullptr, acv, out.t, out.df, &out);
        }
        FreeCfaModel(&model);
        if (!estimated) return out;
    } else {
        Matriz* loadings = Matriz::Zeros(kVariables, kFactors);
        double chi = 0.0;
        if (!Succeeded(ExtractUls(r, kFactors, 1e-8, d.cases, &loadings, &chi))) return out;
        const Matriz* reproduced = ReproducedCommonMatrix(loadings);
        out.df = FitDegreesOfFreedom(kVariables, kFactors);
        out.t = MinimumFitFunctionChiSquare(r, reproduced, n);
        RobustPValues(nullptr, BuildCorrelationJacobian(loadings, pairs), acv, out.t, out.df, &out);
        DuramixEfaInput in;
        in.loadings = loadings;
        in.dispersion = r;
        in.reproduced = reproduced;
        in.fitted = ModelImpliedMatrix(r, reproduced);
        in.extractionCode = kExtractionUls;
        in.matrixType = type;
        in.thresholds = thresholds;
        in.minima = minima;
        in.maxima = maxima;
        in.sampleSize = d.cases;
        in.numParameters = kVariables * (kFactors + 1);
        if (RunDuramixEfa(in, &record) == 1) out.tStar = record.m_correctedChiSquare;
    }
    out.analysed = true;
    out.pRaw = ChiSquareUpperTail(out.t, out.df);
    out.duramixFailure = static_cast<int>(record.m_failure);
    if (std::isfinite(out.tStar)) out.pDuramix = ChiSquareUpperTail(out.tStar, out.df);
    return out;
}

}  // namespace kalder_simulation
