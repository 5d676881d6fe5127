/*
 * Checks the reference list the report prints for the exploratory and confirmatory modules. Each
 * test builds a MethodsUsed and captures what WriteReferencesEfa or WriteReferencesCfa writes
 * through CaptureReport. It then compares that text with a golden fixture, or counts how often a
 * source's title appears in it. Golden puts the name of the linked linear-algebra library into the
 * fixture before the comparison, so the fixtures do not depend on the build. The last test ties
 * that name to the shared object from which dsyev_ is resolved at run time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <dlfcn.h>
#include <string>

#include "report/references.h"
#include "tests/support/report_capture.h"

using kalder_testing::CaptureReport;
using kalder_testing::ReadFixture;

// Declared with C linkage only so that its address can be passed to dladdr in the last test;
// nothing here calls it. The two trailing size_t parameters are the hidden string lengths that
// Fortran routines take.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info, size_t jobzLen, size_t uploLen);

namespace {

// The golden texts name the linear-algebra libraries by a placeholder: they
// depend on the build.
std::string Golden(const std::string& name)
{
    std::string text = ReadFixture("report/fixtures/" + name);
    const std::string placeholder = "@LINEAR_ALGEBRA@";
    // Only the first occurrence of the placeholder is replaced; any later occurrence stays in the
    // text as it is.
    const size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), LinkedLinearAlgebra());
    return text;
}

// Efa and Cfa each run one writer into a captured stream and return all it wrote as one string,
// which the tests compare or search.
std::string Efa(const MethodsUsed& u)
{
    return CaptureReport([&](ReportStream* report) { WriteReferencesEfa(u, report); });
}

std::string Cfa(const MethodsUsed& u)
{
    return CaptureReport([&](ReportStream* report) { WriteReferencesCfa(u, report); });
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too:
    // Count("aaa", "aa") is 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The exploratory options as they start, with two factors: robust ULS,
// parallel analysis by permutation (variant 15), robust Promin with the
// clever start 6, BCa intervals, DURAMIX, missing values handled.
MethodsUsed EfaDefaults()
{
    // Every field not set here keeps its MethodsUsed default. Tests start from this set and change
    // one or two fields, so the golden text or a count shows the effect of just those fields.
    MethodsUsed u;
    u.numFactors = 2;
    u.extractionMethod = 2;
    u.rotationMethod = 28;
    u.cleverStart = 6;
    u.targetRotationOblique = 1;
    u.retamRefinement = 1;
    u.robustAnalyses = 1;
    u.robustChiSquare = 3;
    u.smoothingMethod = 1;
    u.dimensionalityMethod = 21;
    u.paPermutation = 1;
    u.paVariant = 15;
    u.dispersionMatrix = 2;
    u.bootstrapCiMethod = 2;
    u.robustRotationCapable = 1;
    u.robustRotationCheck = 1;
    u.duramixCorrection = 1;
    u.handleMissingValues = 1;
    u.detailedOutput = 1;
    u.equivalenceTesting = 1;
    return u;
}

}  // namespace

TEST(References, ExploratoryDefaultsMatchTheGoldenText)
{
    // Quality indices and construct replicability both cite the 2018
    // source: it is written once.
    MethodsUsed u = EfaDefaults();
    u.unidimensionality = 1;
    u.constructReplicability = 1;
    // The comparison is byte for byte, so spacing, blank lines and the substituted library name
    // must all match the fixture.
    EXPECT_EQ(Efa(u), Golden("references_efa_defaults.txt"));
}

TEST(References, ConfirmatoryGradedMatchesTheGoldenText)
{
    // Starts from a default MethodsUsed rather than EfaDefaults, since only the confirmatory
    // writer is run.
    MethodsUsed u;
    u.numFactors = 3;
    u.rotationMethod = 28;
    u.extractionMethod = 2;
    u.robustAnalyses = 1;
    u.smoothingMethod = 4;
    u.notPositiveDefinite = 1;
    u.bootstrapCiMethod = 1;
    u.solomonSplit = 1;
    u.requestedDispersionMatrix = 3;
    u.irtParameterization = 1;
    u.numCategories = 5;
    u.factorScores = 1;
    // Options that only the exploratory list reads.
    u.detectDoublets = 1;
    u.dimensionalityMethod = 22;
    u.personFit = 1;
    // Equality with the golden text shows that the three exploratory-only options above add
    // nothing to the confirmatory list.
    EXPECT_EQ(Cfa(u), Golden("references_cfa_graded.txt"));
}

TEST(References, OneFactorListsTheOneFactorSources)
{
    MethodsUsed u = EfaDefaults();
    // EfaDefaults keeps its rotation and clever-start settings, yet with one factor each
    // one-factor source must be cited exactly once.
    u.numFactors = 1;
    const std::string text = Efa(u);
    for (const char* source : {"Modern factor analysis", "essential traits of mental life", "Test theory, a unified",
                               "skewness and kurtosis", "Computational aspects of the greatest lower bound",
                               "the hypothesis of unidimensionality", "A search procedure for the greatest lower"})
        EXPECT_EQ(Count(text, source), 1u) << source;
    // No rotation sources with one factor.
    EXPECT_EQ(Count(text, "\nPromin, a method"), 0u);
    EXPECT_EQ(Count(text, "EAP trait estimation"), 0u);
}

TEST(References, CleverStartAloneCitesItsRotation)
{
    struct Case {
        int cleverStart;
        const char* source;
    };
    const Case cases[] = {
        {29, "Simplimax, oblique rotation"},
        {28, "Promin, a method for oblique"},
        {21, "The weighted oblimin rotation"},
        {26, "Promaj, procrustean rotation"},
    };
    for (const Case& c : cases) {
        MethodsUsed u = EfaDefaults();
        // The main rotation is moved off 28, so the Promin case cannot pass just because the main
        // rotation is Promin; the source must come from the clever start.
        u.rotationMethod = 4;
        u.cleverStart = c.cleverStart;
        EXPECT_EQ(Count(Efa(u), c.source), 1u) << c.cleverStart;
        // Under a target rotation the simplicity rotations are not cited.
        u.rotateToTarget = 1;
        // u keeps this iteration's clever start, so rotateToTarget is the only difference between
        // the two checks.
        EXPECT_EQ(Count(Efa(u), c.source), 0u) << c.cleverStart;
    }
}

TEST(References, ComponentsWithoutRotationCiteComponentReliability)
{
    MethodsUsed u = EfaDefaults();
    u.extractionMethod = 1;
    // Rotations 0 and 1 must both cite the component-reliability source and leave out the manual;
    // rotation 2 below brings the manual in.
    for (int rotation : {0, 1}) {
        u.rotationMethod = rotation;
        const std::string text = Efa(u);
        EXPECT_EQ(Count(text, "reliabilities of unrotated and rotated components"), 1u);
        EXPECT_EQ(Count(text, "a program manual"), 0u);
    }
    u.rotationMethod = 2;
    EXPECT_EQ(Count(Efa(u), "a program manual"), 1u);
}

TEST(References, ClosingBlockNamesTheLinkedLibrariesAndNoAddress)
{
    // The confirmatory list is run with an all-default MethodsUsed, so the closing block must
    // appear even when no option is set.
    for (const std::string& text : {Efa(EfaDefaults()), Cfa(MethodsUsed {})}) {
        EXPECT_EQ(Count(text, "CLAPACK"), 0u);
        EXPECT_EQ(Count(text, "http"), 0u);
        EXPECT_EQ(Count(text, "www"), 0u);
        EXPECT_EQ(Count(text, "doi"), 0u);
        // The spacing and newlines of the program's own citation line are part of the check.
        EXPECT_NE(text.find("KALDER can be refered as:\n KALDER\n"), std::string::npos);
    }
}

TEST(References, LinkedLibraryIsTheOneThatProvidesLapack)
{
    // The name given to the linear algebra is that of the library from which
    // this program takes LAPACK's symmetric eigensolver.
    std::string linked = LinkedLinearAlgebra();
    // An empty name means the build had no library file to name, and the comparison below would
    // have nothing to check, so the test is skipped rather than failed.
    if (linked.empty()) {
        GTEST_SKIP() << "the build found no LAPACK library file to name";
    }
    Dl_info info {};
    // dladdr maps the address of dsyev_ to the loaded object that defines it; a zero return stops
    // the test.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dsyev_), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    // canonical resolves symbolic links, so a generic alias is replaced by the file it points to,
    // whose path carries the vendor's name.
    std::string provider = std::filesystem::canonical(info.dli_fname).string();
    const auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    // Both names are lowercased so that a key matches whatever case the paths use.
    lower(linked);
    lower(provider);
    bool named = false;
    // Keys are tried in order, and only the first one found in the linked name is checked. The
    // generic "lapack" comes last, so a vendor key such as openblas wins. A name with none of the
    // keys fails the EXPECT_TRUE below.
    for (const char* key : {"openblas", "flexiblas", "blis", "mkl", "atlas", "lapack"}) {
        if (linked.find(key) == std::string::npos) continue;
        named = true;
        EXPECT_NE(provider.find(key), std::string::npos) << key << " named, LAPACK taken from " << provider;
        break;
    }
    EXPECT_TRUE(named) << linked;
    // The variant (serial, pthread, openmp) is that of the library's folder.
    for (const char* variant : {"serial", "pthread", "openmp"}) {
        if (linked.find(variant) == std::string::npos) continue;
        EXPECT_NE(provider.find(variant), std::string::npos) << provider;
    }
}
