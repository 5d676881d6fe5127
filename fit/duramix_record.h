// The record of the DURAMIX statistic: its settings (kept between runs) and
// everything its report sections print (overwritten by every run). The main
// dialog owns one; the runners of fit/duramix.h fill it and the writers
// declared here print it.
//
// The matrices are the arena's (m_eigenvalues and the two proportion vectors
// are made by the driver at the start of every analysis run, p x 1 zeros);
// the record never deletes them.
#pragma once

#include "report/report_stream.h"

class Matriz;

// Why the last run has no simulated reference distribution.
enum class DuramixFailure : int {
    kNone = 0,
    // More replicates were rejected (no loadings, a statistic not above .01,
    // no polychoric matrix) than the run allows; typical of df = 1.
    kRejectionLimit,
    // The simulated population's correlation matrix has no Cholesky factor,
    // even after ridge smoothing.
    kPopulationNotPositiveDefinite,
    // The moment equations of the normalising transform have no root (or
    // the replicate statistics do not vary).
    kTransformFailed,
    // The model has fewer than 2 degrees of freedom (or no variables).
    kTooFewDegreesOfFreedom,
    // No raw data to resample (a user-supplied matrix) or an unknown
    // matrix type.
    kNoReplicateDispersion,
    // Every root of the normalising transform's equations turns back inside
    // the range of the replicate statistics, so it would not keep their
    // order (m_normalizingTurn, m_highestStandardised).
    kTransformTurnsBack,
};

struct CDuramixRecord {
    // ---- settings (configuration) ----
    int m_replicates = 4000;   // replicates of the simulated reference distribution
    int m_closeFitTest = 1;    // close-fit test and power assessment requested
    int m_draws = 600000;      // simulated draws for the H0 and H1 distributions
    double m_alpha = 0.05;     // significance level of the close-fit test
    int m_succeeded = 0;       // result of the last DURAMIX run (the driver's copy)

    // ---- the run ----
    int m_extractionCode = 0;      // ExtractionMethod code; 9 for confirmatory runs
    int m_degreesOfFreedomEfa = 0;
    int m_populationSize = 0;      // rows of the simulated population
    int m_numVariables = 0;
    int m_numFactors = 0;
    int m_sampleSize = 0;          // N, complete rows of the total sample
    int m_degreesOfFreedom = 0;

    // ---- the transform ----
    double m_cubeRootMean = 0.0;
    double m_cubeRootSd = 0.0;
    double m_statisticMean = 0.0;  // confirmatory runs
    double m_statisticSd = 0.0;
    double m_normalizingA = 0.0;   // y = a + b z + c z^2, a = -c
    double m_normalizingB = 0.0;
    double m_normalizingC = 0.0;
    double m_powerA = 0.0;         // x = a' + b' y + c' y^2 + d' y^3, a' = -c'
    double m_powerB = 0.0;
    double m_powerC = 0.0;
    double m_powerD = 0.0;
    // The smallest normalised replicate value: the cubic is increasing from
    // there on, and lower values are taken as it.
    double m_lowestNormalised = 0.0;
    // When the transform turns back: its vertex, and the largest
    // standardised cube root of the replicates, beyond it.
    double m_normalizingTurn = 0.0;
    double m_highestStandardised = 0.0;

    // ---- statistics and indices ----
    double m_chiSquare = 0.0;             // observed T
    double m_chiSquareP = 0.0;
    double m_correctedChiSquare = 0.0;    // T*
    double m_correctedChiSquareP = 0.0;
    double m_bic = 0.0;
    double m_bicLower = 0.0, m_bicUpper = 0.0;
    double m_nullChiSquare = 0.0;
    int m_nullDegreesOfFreedom = 0;
    double m_cfi = 0.0;
    double m_cfiLower = 0.0, m_cfiUpper = 0.0;
    double m_nnfi = 0.0;
    double m_nnfiLower = 0.0, m_nnfiUpper = 0.0;
    double m_ncp = 0.0;
    double m_rmsea = 0.0;
    double m_rmseaLower = 0.0, m_rmseaUpper = 0.0;
    double m_approximateFitP = 0.0;
    double m_gfi = 0.0;
    double m_gfiLower = 0.0, m_gfiUpper = 0.0;
    double m_agfi = 0.0;
    double m_agfiLower = 0.0, m_agfiUpper = 0.0;
    double m_gfiOffDiagonal = 0.0;
    double m_gfiOffDiagonalLower = 0.0, m_gfiOffDiagonalUpper = 0.0;
    double m_agfiOffDiagonal = 0.0;
    double m_agfiOffDiagonalLower = 0.0, m_agfiOffDiagonalUpper = 0.0;

    // ---- eigenvalues of the reduced matrix (exploratory runs) ----
    Matriz* m_eigenvalues = nullptr;
    Matriz* m_eigenvalueProportions = nullptr;   // of the common variance (MRFA)
    Matriz* m_cumulativeProportions = nullptr;   // their running sums (MRFA)
    int m_totalObservedVariance = 0;
    double m_totalCommonVariance = 0.0;
    double m_explainedCommonVariance = 0.0;
    double m_unexplainedCommonVariance = 0.0;
    double m_explainedPercentage = 0.0;

    // ---- close-fit test and power ----
    double m_closeFitP = 0.0;
    double m_beta = 0.0;

    // ---- what the run had to do besides the plain procedure ----
    DuramixFailure m_failure = DuramixFailure::kNone;
    int m_rejections = 0;          // replicates drawn again
    int m_populationSmoothed = 0;  // the population matrix was ridge-smoothed
    // 1 when the power-method cubic could not be used and T* was taken as the
    // chi-square quantile of Phi(y).
    int m_quantileTransform = 0;

    // Unused slots of the analysis state, kept so that older code compiles.
    Matriz* m_resultMatrices[2] = {nullptr, nullptr};
    double m_resultValues[7] = {0, 0, 0, 0, 0, 0, 0};

    // ---- report sections (fit/duramix_sections.cpp) ----
    // The writers print a record whose runner succeeded; the entry writers of
    // fit/duramix.h choose between them and the warning of a failed run.
    static void WriteEfaFit(const CDuramixRecord& record, int equivalenceTesting, int extractionMethod,
                            ReportStream* report);
    static void WriteEfaFitBootstrap(const CDuramixRecord& record, int confidenceLevel, int equivalenceTesting,
                                     int extractionMethod, ReportStream* report);
    static void WriteCfaFit(const CDuramixRecord& record, ReportStream* report);
    static void WriteCfaFitBootstrap(const CDuramixRecord& record, int confidenceLevel, ReportStream* report);
    static void WriteCloseFitAndPower(const CDuramixRecord& record, ReportStream* report);
};
