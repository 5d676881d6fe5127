/*
 * Builds the References section of the report for an exploratory run (WriteReferencesEfa) or a
 * confirmatory one (WriteReferencesCfa). Each writer turns the MethodsUsed options into boolean
 * gates and adds references one by one to a ReferenceList, which keeps the order of the Add calls
 * and drops repeats. It then writes the heading, one paragraph per kept reference, and a closing
 * block. That block names the linked linear algebra, the release version, architecture and date,
 * and ends with the section separator. A Ref value is an index into kTexts, so the enum and the
 * text table must stay in the same order.
 */
#include "report/references.h"

#include <cstdio>
#include <vector>

#include "report/release.h"

#ifndef KALDER_LINEAR_ALGEBRA
// Left undefined by the build, the macro becomes an empty literal, and WriteClosingBlock then
// writes the sentence without the parenthesised library name.
#define KALDER_LINEAR_ALGEBRA ""
#endif

namespace {

// Every reference the report can cite, by the method and the year of its
// publication.
enum class Ref {
    // The enum order only picks the text in kTexts. The printed order is the order of the Add
    // calls in each writer.
    BifactorTargetIteration,
    SecondOrderChiSquare,
    SimplicityTransformations,
    OffDiagonalScaling,
    OrthogonalPartialTarget,
    ObliquePartialTarget,
    ParallelAnalysisRemarks,
    RobustCorrelation,
    RobustDispersion,
    PersonFitScalability,
    PersonFitLinear,
    CorrelatedResiduals,
    Morgana,
    EapOblique,
    SolutionQuality,
    AddedValue,
    Unival,
    Diana,
    ScoreEffectiveness,
    ConstructReliability,
    ModernFactorAnalysis,
    ParallelAnalysis,
    StructuralEquationProgram,
    MentalTraits,
    Simplimax,
    LoadingIntervals,
    TestScores,
    Promin,
    WeightedOblimin,
    SimplicityIndex,
    Solomon,
    PureBifactor,
    RobustPromin,
    NotPositiveDefinite,
    Retam,
    Duramix,
    Hull,
    MultipleImputation,
    Congruence,
    NonlinearFactorAnalysis,
    TestTheory,
    MultivariateMoments,
    LikertModel,
    VarianceSynthesis,
    Polychoric,
    ComponentAlpha,
    ItemAnalysisManual,
    GradedModel,
    MultidimensionalDifficulty,
    HierarchicalSolutions,
    CorrelationPreservingScores,
    MinimumRank,
    GlbComputation,
    GlbUnidimensionality,
    OrdinalParallelAnalysis,
    Promaj,
    FactorSynthesis,
    Map,
    GlbSearch,
    ImportanceMeasures,
    CategoricalFit,
    EquivalenceTesting,
    MildRestrictedCfa,
    // Count is not a reference; it sizes kTexts. A new Ref needs its text at the same position in
    // kTexts, or every later reference prints the wrong paragraph.
    Count
};

// By Ref; each text is one paragraph of the section.
constexpr const char* kTexts[static_cast<int>(Ref::Count)] = {
    "Iteration of partially specified target matrices, applied to the bifactor case (2017).",
    "A simple second-order chi-square correction, unpublished manuscript (2010).",
    "The factor simplicity index and simplicity transformations (1977).",
    "Positive definiteness via off-diagonal scaling of a symmetric indefinite matrix (2011).",
    "Orthogonal rotation to a partially specified target (1972a).",
    "Oblique rotation to a partially specified target (1972b).",
    "Some remarks on parallel analysis (1992).",
    "Robust estimation and outlier detection with correlation coefficients (1975).",
    "Robust estimation of dispersion matrices and principal components (1981).",
    "Factor-analysis-based procedures for assessing scalability in personality measurement (2009).",
    "Practical person-fit assessment with the linear factor model (2016).",
    "Detecting correlated residuals in exploratory factor analysis (2022).",
    "MORGANA, a two-step procedure for fitting fully unrestricted exploratory factor solutions (2024).",
    "Improving EAP trait estimation in oblique factor-analytic and item response theory models (2016).",
    "Assessing the quality and appropriateness of factor solutions and factor score estimates (2018).",
    "The added value of multiple factor score estimates in essentially unidimensional models (2019).",
    "UNIVAL, an external validity approach for assessing essential unidimensionality (2019).",
    "DIANA, sum scores as estimates of factor scores with ordered-categorical items (2021).",
    "The quality and effectiveness of factor score estimates (2019).",
    "Construct reliability within latent variable systems (2000).",
    "Modern factor analysis, second edition (1962).",
    "A rationale and test for the number of factors in factor analysis: parallel analysis (1965).",
    "User's guide of a structural equation program, version 5 (1981).",
    "A monograph on the essential traits of mental life (1935).",
    "Simplimax, oblique rotation to an optimal target with simple structure (1994).",
    "Approximating confidence intervals for factor loadings (1991).",
    "A theory of test scores (1952).",
    "Promin, a method for oblique factor rotation (1999).",
    "The weighted oblimin rotation (2000).",
    "A factor simplicity index (2003).",
    "SOLOMON, splitting a sample into equivalent subsamples in factor analysis (2022).",
    "Fitting pure exploratory bifactor models (2019a).",
    "Robust Promin, a method for diagonally weighted factor rotation (2019b).",
    "Not positive definite correlation matrices in exploratory item factor analysis (2020).",
    "RETAM, unrestricted factor analysis based on an objectively refined target matrix (2020).",
    "DURAMIX, a simulation-based scaled test statistic for factor analysis (2023).",
    "The Hull method for selecting the number of common factors (2011).",
    "Multiple imputation of missing values in exploratory factor analysis (2016).",
    "The congruence coefficient as an index of factor similarity (2006).",
    "Nonlinear factor analysis (1967).",
    "Test theory, a unified treatment (1999).",
    "Measures of multivariate skewness and kurtosis with applications (1970).",
    "A polytomous item response model for Likert-type data (1990).",
    "An approximate distribution of a synthesis of variance estimates (1941).",
    ("Maximum likelihood estimation of the polychoric correlation coefficient (1979a); "
     "the robustness of factor analysis against crude classification of the observations (1979b)."),
    "Coefficients alpha and reliabilities of unrotated and rotated components (1999).",
    "Item analysis and test scoring with logistic models, a program manual (1990).",
    "Estimation of latent ability from a response pattern of graded scores (1969).",
    "The difficulty of test items that measure more than one ability (1985).",
    "Hierarchical factor solutions (1957).",
    "Correlation-preserving factor score prediction (1999).",
    "The exact and the approximate minimum rank of a covariance matrix (1991).",
    "Computational aspects of the greatest lower bound to reliability (1981).",
    "The greatest lower bound to reliability and the hypothesis of unidimensionality (2004).",
    "Dimensionality assessment of ordered polytomous items with parallel analysis (2011).",
    "Promaj, procrustean rotation by majorization (1994).",
    "A method for the synthesis of factor analysis studies (1951).",
    "Determining the number of components from the matrix of partial correlations, the MAP test (1976).",
    "A search procedure for the greatest lower bound to reliability (1977).",
    "Importance measures in confirmatory factor analysis (2017).",
    "Fit indices for latent variable models with categorical and continuous outcomes (2002).",
    "Equivalence testing with adjusted fit indexes (2016).",
    "Mild-restricted confirmatory factor analysis (2025).",
};

// The references of a run in the order of the section. A method that more
// than one option uses is cited once.
class ReferenceList {
public:
    // Linear scan over the references already kept, so a reference keeps the position of the first
    // Add whose gate is true. For example, SolutionQuality gated by unidimensionality is placed
    // there, and the second SolutionQuality call adds nothing.
    void Add(bool gate, Ref ref)
    {
        // A false gate leaves no trace, so a later Add with a true gate still places the reference
        // at that later point.
        if (!gate) return;
        for (Ref r : m_refs)
            if (r == ref) return;
        m_refs.push_back(ref);
    }
    // Each text is followed by a blank line. An empty list writes nothing, but the writers always
    // add at least the unconditional references.
    void Write(ReportStream* report) const
    {
        // Passing *report to fprintf requires ReportStream to convert to the FILE* that fprintf
        // writes to.
        for (Ref r : m_refs) std::fprintf(*report, "%s\n\n", kTexts[static_cast<int>(r)]);
    }

private:
    // References in the order they were first added, with no duplicates.
    std::vector<Ref> m_refs;
};

// Only extraction codes 2, 3 and 5 let the robust options cite chi-square corrections; codes 1, 4
// and 9 never do.
bool RobustChiSquareExtraction(int code) { return code == 2 || code == 3 || code == 5; }

void WriteHeading(ReportStream* report) { std::fprintf(*report, "References\n\n"); }

// Written after the reference list by both writers.
void WriteClosingBlock(ReportStream* report)
{
    std::fprintf(*report, "       \n\n");
    // The linear algebra: LAPACK and the BLAS the program was built with.
    const std::string linked = LinkedLinearAlgebra();
    // Chooses between the plain sentence and the one that names the library the build was linked
    // with.
    if (linked.empty())
        std::fprintf(*report, "KALDER is based on LAPACK and BLAS.\n");
    else
        std::fprintf(*report, "KALDER is based on LAPACK and BLAS (%s).\n", linked.c_str());
    std::fprintf(*report, " LAPACK Users' Guide, third edition, Society for Industrial and Applied Mathematics (1999).\n\n");
    std::fprintf(*report, "KALDER can be refered as:\n");
    std::fprintf(*report, " KALDER\n");
    // Version and architecture come from the release constants.
    std::fprintf(*report, " Release Version  %s  %s\n", kReleaseVersion, kReleaseArchitecture);
    std::fprintf(*report, " %s\n", kReleaseDate);
    std::fprintf(*report, "\n");
    // The separator closes the section, so it must stay last.
    WriteSectionSeparator(report);
}

}  // namespace

// Returns the build-time macro as a string, empty when the build defined no name.
std::string LinkedLinearAlgebra() { return KALDER_LINEAR_ALGEBRA; }

void WriteReferencesEfa(const MethodsUsed& u, ReportStream* report)
{
    const int m = u.numFactors;
    // rotateToTarget 0 means a simplicity rotation and 1 a target rotation. Any other value sets
    // neither flag, so the references gated on either flag are left out.
    const bool simplicity = u.rotateToTarget == 0;
    const bool target = u.rotateToTarget == 1;
    const bool notPd = u.notPositiveDefinite != 0;
    const bool irtOff = u.irtParameterization == 0;
    const bool irt1 = u.irtParameterization == 1;
    const bool oblique = u.targetRotationOblique == 1;
    // Needs both the robust option and one of the three extraction codes. RobustChiSquare then
    // picks between the second-order correction (2) and the variance synthesis (1).
    const bool robustChi = u.robustAnalyses != 0 && RobustChiSquareExtraction(u.extractionMethod);
    // A rotation chosen either as the rotation or as its clever start.
    auto usesRotation = [&](int low, int high) {
        // Both bounds are inclusive. For example, rotationMethod 0 with cleverStart 28 still cites
        // Promin when simplicityRotated holds.
        return (u.rotationMethod >= low && u.rotationMethod <= high) || (u.cleverStart >= low && u.cleverStart <= high);
    };
    // A one-factor solution is not rotated, so every simplicity-rotation reference also needs m
    // above 1.
    const bool simplicityRotated = simplicity && m > 1;

    ReferenceList refs;
    // The order of these calls is the order of the printed section. Moving a call moves its
    // paragraph.
    refs.Add(u.pureBifactor == 1 && u.retamRefinement > 0 && target, Ref::BifactorTargetIteration);
    refs.Add(robustChi && u.robustChiSquare == 2, Ref::SecondOrderChiSquare);
    // Cited for any nonzero rotation code under a simplicity rotation with m above 1.
    // SimplicityIndex below uses the same condition, so the two always appear together.
    refs.Add(u.rotationMethod > 0 && simplicityRotated, Ref::SimplicityTransformations);
    refs.Add(u.smoothingMethod == 3 && notPd, Ref::OffDiagonalScaling);
    refs.Add(target && u.targetRotationOblique == 0, Ref::OrthogonalPartialTarget);
    refs.Add(target && oblique, Ref::ObliquePartialTarget);
    refs.Add(u.dimensionalityMethod == 21 && u.paPermutation == 1, Ref::ParallelAnalysisRemarks);
    // Smoothing method 4 of a non-positive-definite matrix cites two references, both gated
    // identically.
    refs.Add(u.smoothingMethod == 4 && notPd, Ref::RobustCorrelation);
    refs.Add(u.smoothingMethod == 4 && notPd, Ref::RobustDispersion);
    refs.Add(u.personFit != 0, Ref::PersonFitScalability);
    refs.Add(u.personFit != 0, Ref::PersonFitLinear);
    refs.Add(u.detectDoublets != 0, Ref::CorrelatedResiduals);
    refs.Add(u.extractionMethod == 9, Ref::Morgana);
    refs.Add(u.rotationMethod > 0 && m > 1, Ref::EapOblique);
    // SolutionQuality has two gates. Either the unidimensionality or factor-score-quality option
    // here, or construct replicability with m above 1 on the next line, cites it once.
    refs.Add(u.unidimensionality == 1 || u.factorScoreQuality == 1, Ref::SolutionQuality);
    refs.Add(u.constructReplicability != 0 && m > 1, Ref::SolutionQuality);
    // Skipped for dispersion matrix code 4 even when an added-value option is on.
    refs.Add(u.dispersionMatrix != 4 && m > 1 && (u.addedValueFirstOrder != 0 || u.addedValueSecondOrder != 0),
             Ref::AddedValue);
    refs.Add(u.unival != 0, Ref::Unival);
    refs.Add(u.diana != 0, Ref::Diana);
    refs.Add(u.conditionalReliability == 1 && u.rawDataLoaded == 1 && u.gradedScores == 1, Ref::ScoreEffectiveness);
    // With m equal to 1, construct replicability cites ConstructReliability instead of
    // SolutionQuality.
    refs.Add(u.constructReplicability != 0 && m == 1, Ref::ConstructReliability);
    // ModernFactorAnalysis, MentalTraits and MultivariateMoments are cited in every exploratory
    // run.
    refs.Add(true, Ref::ModernFactorAnalysis);
    refs.Add(u.dimensionalityMethod == 21 && u.paPermutation == 0, Ref::ParallelAnalysis);
    refs.Add(u.smoothingMethod == 2 && notPd, Ref::StructuralEquationProgram);
    refs.Add(true, Ref::MentalTraits);
    refs.Add(simplicityRotated && usesRotation(29, 29), Ref::Simplimax);
    refs.Add(u.bootstrapCiMethod == 2, Ref::LoadingIntervals);
    refs.Add(irt1 && u.numCategories == 2, Ref::TestScores);
    refs.Add(simplicityRotated && usesRotation(28, 28), Ref::Promin);
    refs.Add(simplicityRotated && usesRotation(21, 21), Ref::WeightedOblimin);
    refs.Add(simplicityRotated && u.rotationMethod > 0, Ref::SimplicityIndex);
    refs.Add(u.solomonSplit == 1, Ref::Solomon);
    refs.Add(u.pureBifactor == 1, Ref::PureBifactor);
    refs.Add(u.robustRotationCapable == 1 && u.robustRotationCheck == 1, Ref::RobustPromin);
    refs.Add(u.smoothingMethod == 1 && notPd, Ref::NotPositiveDefinite);
    refs.Add(u.retamRefinement > 0 && target, Ref::Retam);
    refs.Add(u.duramixCorrection == 1, Ref::Duramix);
    refs.Add(u.dimensionalityMethod == 22, Ref::Hull);
    refs.Add(u.handleMissingValues != 0, Ref::MultipleImputation);
    refs.Add(target && u.detailedOutput != 0, Ref::Congruence);
    refs.Add(irt1 && m > 1 && u.numCategories == 2, Ref::NonlinearFactorAnalysis);
    // Cited for a one-factor solution or for rotation codes above 15 with m above 1. For example,
    // m = 3 with rotation 5 omits it.
    refs.Add(m <= 1 || (u.rotationMethod > 15 && m > 1), Ref::TestTheory);
    refs.Add(true, Ref::MultivariateMoments);
    refs.Add(u.factorScores != 0 && !irtOff, Ref::LikertModel);
    refs.Add(robustChi && u.robustChiSquare == 1, Ref::VarianceSynthesis);
    refs.Add(u.requestedDispersionMatrix == 3, Ref::Polychoric);
    // Exactly one of two texts is always cited. Components (extraction code 1) with rotation code
    // 0 or 1 give ComponentAlpha; anything else, for example extraction 1 with rotation 5, gives
    // ItemAnalysisManual.
    refs.Add(true, u.extractionMethod == 1 && u.rotationMethod <= 1 ? Ref::ComponentAlpha : Ref::ItemAnalysisManual);
    refs.Add(irt1 && u.numCategories > 2, Ref::GradedModel);
    refs.Add(irt1 && m > 1, Ref::MultidimensionalDifficulty);
    refs.Add(u.schmidLeiman == 1, Ref::HierarchicalSolutions);
    // Correlation-preserving scores need factor scores, a non-component extraction and IRT
    // parameterization off. With IRT on, LikertModel is cited instead.
    refs.Add(u.factorScores != 0 && u.extractionMethod != 1 && irtOff, Ref::CorrelationPreservingScores);
    refs.Add(u.extractionMethod == 4, Ref::MinimumRank);
    // Any one of three routes cites both GLB references: a one-factor solution, a simplicity
    // rotation with code above 15 and IRT off, or an oblique target rotation with m above 1 and
    // IRT off.
    const bool glb = m <= 1 || (simplicityRotated && irtOff && u.rotationMethod > 15) ||
                     (target && m > 1 && oblique && irtOff);
    refs.Add(glb, Ref::GlbComputation);
    refs.Add(glb, Ref::GlbUnidimensionality);
    // Parallel analysis variants 14 to 18 inclusive cite the ordinal parallel analysis.
    refs.Add(u.dimensionalityMethod == 21 && u.paVariant >= 14 && u.paVariant <= 18, Ref::OrdinalParallelAnalysis);
    // Rotation or clever start codes 25, 26 or 27 all cite the same Promaj text, once.
    refs.Add(simplicityRotated && usesRotation(25, 27), Ref::Promaj);
    refs.Add(target && u.detailedOutput != 0, Ref::FactorSynthesis);
    refs.Add(u.dimensionalityMethod == 1, Ref::Map);
    // Unlike glb, the middle route has no IRT condition. A simplicity rotation with code above 15
    // and IRT on therefore cites GlbSearch without the other two GLB references.
    refs.Add(m <= 1 || (simplicityRotated && u.rotationMethod > 15) || (target && oblique && irtOff && m > 1),
             Ref::GlbSearch);
    refs.Add(u.prattMeasures != 0, Ref::ImportanceMeasures);
    refs.Add(u.robustAnalyses != 0, Ref::CategoricalFit);
    // Equivalence testing is cited only with extraction code 3.
    refs.Add(u.equivalenceTesting != 0 && u.extractionMethod == 3, Ref::EquivalenceTesting);

    // Heading, list, then closing block, in this order.
    WriteHeading(report);
    refs.Write(report);
    WriteClosingBlock(report);
}

// Same mechanism as the exploratory writer with fewer gates. There is no simplicity-rotation,
// dimensionality, robust chi-square, person-fit or Schmid-Leiman reference. MildRestrictedCfa is
// always cited.
void WriteReferencesCfa(const MethodsUsed& u, ReportStream* report)
{
    const int m = u.numFactors;
    const bool target = u.rotateToTarget == 1;
    const bool notPd = u.notPositiveDefinite != 0;
    const bool irtOff = u.irtParameterization == 0;
    const bool irt1 = u.irtParameterization == 1;
    const bool oblique = u.targetRotationOblique == 1;

    ReferenceList refs;
    refs.Add(u.smoothingMethod == 3 && notPd, Ref::OffDiagonalScaling);
    refs.Add(target && u.targetRotationOblique == 0, Ref::OrthogonalPartialTarget);
    refs.Add(target && oblique, Ref::ObliquePartialTarget);
    refs.Add(u.smoothingMethod == 4 && notPd, Ref::RobustCorrelation);
    refs.Add(u.smoothingMethod == 4 && notPd, Ref::RobustDispersion);
    refs.Add(u.rotationMethod > 0 && m > 1, Ref::EapOblique);
    refs.Add(true, Ref::ModernFactorAnalysis);
    refs.Add(u.smoothingMethod == 2 && notPd, Ref::StructuralEquationProgram);
    refs.Add(true, Ref::MentalTraits);
    refs.Add(u.bootstrapCiMethod == 2, Ref::LoadingIntervals);
    refs.Add(irt1 && u.numCategories == 2, Ref::TestScores);
    // Placed after LoadingIntervals and TestScores, so it appears there in the printed order.
    refs.Add(true, Ref::MildRestrictedCfa);
    refs.Add(u.solomonSplit == 1, Ref::Solomon);
    refs.Add(u.smoothingMethod == 1 && notPd, Ref::NotPositiveDefinite);
    refs.Add(u.duramixCorrection == 1, Ref::Duramix);
    refs.Add(u.handleMissingValues != 0, Ref::MultipleImputation);
    refs.Add(irt1 && m > 1 && u.numCategories == 2, Ref::NonlinearFactorAnalysis);
    // Same rule as in the exploratory writer: one factor, or rotation codes above 15 with m above
    // 1.
    refs.Add(m <= 1 || (u.rotationMethod > 15 && m > 1), Ref::TestTheory);
    refs.Add(true, Ref::MultivariateMoments);
    refs.Add(u.factorScores != 0 && !irtOff, Ref::LikertModel);
    refs.Add(u.requestedDispersionMatrix == 3, Ref::Polychoric);
    refs.Add(irt1 && u.numCategories > 2, Ref::GradedModel);
    refs.Add(irt1 && m > 1, Ref::MultidimensionalDifficulty);
    refs.Add(u.factorScores != 0 && u.extractionMethod != 1 && irtOff, Ref::CorrelationPreservingScores);
    // Here the GLB references have only the oblique-target route. A one-factor confirmatory run
    // does not cite them.
    refs.Add(target && m > 1 && oblique && irtOff, Ref::GlbComputation);
    refs.Add(target && m > 1 && oblique && irtOff, Ref::GlbUnidimensionality);
    // Any nonzero robust option cites CategoricalFit, whatever the extraction code.
    refs.Add(u.robustAnalyses != 0, Ref::CategoricalFit);

    WriteHeading(report);
    refs.Write(report);
    WriteClosingBlock(report);
}
