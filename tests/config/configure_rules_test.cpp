// The configure steps' rules around the frame: entry rules, the values
// derived after OK and what the confirmatory step always leaves behind.
#include <gtest/gtest.h>

#include "config/configure_steps.h"
#include "matrix/matriz.h"

namespace {

// Checks two lookups that take plain numbers: the parallel-analysis variant picked from the
// classical flag, matrix kind, extraction and permutation flag, and the Hull index that a request
// resolves to for a given extraction.
TEST(ConfigureRules, DerivedSettingsFollowTheTables)
{
    // The fields follow the argument order of ParallelAnalysisVariant, and the expected variant
    // comes last.
    struct Variant {
        int classical, matrix, extraction, permutation, expected;
    };
    // Each row is one input combination. For example, {0, 4, 2, 1, 16} means non-classical, matrix
    // 4, extraction 2 and permutation 1 must give variant 16, the same value the user-matrix test
    // below reads back as m_paVariant.
    const Variant variants[] = {{1, 3, 2, 1, 2},  {0, 4, 1, 1, 6},  {0, 4, 2, 1, 16}, {0, 2, 1, 1, 5}, {0, 1, 1, 0, 6},
                                {0, 3, 1, 0, 8},  {0, 2, 3, 1, 15}, {0, 2, 3, 0, 16}, {0, 3, 9, 1, 18}};
    for (const Variant& v : variants)
        EXPECT_EQ(ParallelAnalysisVariant(v.classical, v.matrix, v.extraction, v.permutation), v.expected);
    // "Optimal" Hull: CAF for PCA and MRFA, CFI for the other extractions.
    const int extractions[] = {1, 2, 3, 4, 5, 9};
    // optimal[k] belongs to extractions[k]. The zeros sit at extractions 1 and 4, the ones at 2,
    // 3, 5 and 9, which matches the CAF/CFI split named in the comment above.
    const int optimal[] = {0, 1, 1, 0, 1, 1};
    // A request of 3 is the "optimal" one, so its answer depends on the extraction.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(HullIndexUsed(3, extractions[k]), optimal[k]);
    // Unlike request 3, a request of 2 comes back as 2 with extraction 1.
    EXPECT_EQ(HullIndexUsed(2, 1), 2);
}

// Runs the exploratory flow in its required order: prepare builds the draft, every edit goes to
// the draft, apply copies it back, and finish derives the dependent options in the caller's
// KalderOptions and DURAMIX record.
TEST(ConfigureRules, ExploratoryOkDerivesTheDependentOptions)
{
    KalderOptions options;
    CDuramixRecord duramix;
    options.m_numGroups = 1;
    // With a single group, prepare already sets the caller's frame tab to 1; the entry-rules test
    // below gets 0 for three groups.
    ConfigurationDraft draft = PrepareEfaConfiguration(options, nullptr, &duramix);
    EXPECT_EQ(options.m_efaFrameTab, 1);
    // Every edit below changes only the draft; `options` keeps its old values until apply.
    KalderOptions& d = draft.options;
    d.m_numFactors = 1;
    // Both flags are set here, and finish clears both of them.
    d.m_unival = d.m_univalAvailable = 1;
    d.m_nestedFactors = 1;
    // Extraction 9, robust analyses and robust chi-square 1 together are the robust MORGANA case,
    // which finish turns into chi-square 3 with the DURAMIX correction on.
    d.m_extractionMethod = 9;
    d.m_robustAnalyses = 1;
    d.m_robustChiSquare = 1;
    d.m_dimensionalityMethod = 21;
    d.m_paClassical = 0;
    d.m_factorLimit = 5;
    draft.duramix.m_replicates = 1234;
    d.m_restrictedCfaAvailable = 0;
    // Restricted CFA is requested although it is marked unavailable, and finish clears the
    // request.
    d.m_restrictedCfa = 1;
    // Apply returns false for this draft, yet finish still runs, so the values below are the ones
    // finish derives after apply.
    EXPECT_FALSE(ApplyEfaConfiguration(options, nullptr, &duramix, draft));
    FinishEfaConfiguration(options, &duramix, draft);
    EXPECT_EQ(options.m_unival, 0);
    EXPECT_EQ(options.m_univalAvailable, 0);
    // The draft's nested-factors value of 1 comes out of finish as 2.
    EXPECT_EQ(options.m_nestedFactors, 2);
    // Robust MORGANA always uses the DURAMIX correction.
    EXPECT_EQ(options.m_robustChiSquare, 3);
    EXPECT_EQ(options.m_duramixCorrection, 1);
    EXPECT_EQ(duramix.m_replicates, 1234);
    // The user's factor limit of 5 survives with dimensionality method 21 and non-classical
    // parallel analysis.
    EXPECT_EQ(options.m_factorLimit, 5);
    EXPECT_EQ(options.m_restrictedCfa, 0);
    EXPECT_EQ(options.m_analysisConfigured, 1);
}

// With a user matrix (4) and N = 300, prepare turns robust analyses and the bootstrap CI off, and
// apply derives variant 16 without overriding the two limits.
TEST(ConfigureRules, UserMatrixKeepsTheParallelAnalysisMaximum)
{
    KalderOptions options;
    options.m_dispersionMatrix = 4;
    options.m_analysedSampleSize = 300;
    ConfigurationDraft draft = PrepareEfaConfiguration(options, nullptr, nullptr);
    EXPECT_EQ(draft.options.m_robustAnalyses, 0);
    EXPECT_EQ(draft.options.m_bootstrapCiMethod, 0);
    // Both limits are set on the draft; apply must copy them as given instead of recomputing a
    // maximum.
    draft.options.m_paLedermannLimit = 0;
    draft.options.m_factorLimit = 3;
    ApplyEfaConfiguration(options, nullptr, nullptr, draft);
    EXPECT_EQ(options.m_paVariant, 16);
    EXPECT_EQ(options.m_factorLimit, 3);
    EXPECT_EQ(options.m_paLedermannLimit, 0);
}

// Prepare changes the caller's options directly, not just the draft, which is why the checks read
// `options`.
TEST(ConfigureRules, EntryRulesStayWhateverTheFrameReturns)
{
    KalderOptions options;
    options.m_dispersionMatrix = 4;
    options.m_analysedSampleSize = 0;
    options.m_robustChiSquare = 1;
    options.m_numGroups = 3;
    PrepareEfaConfiguration(options, nullptr, nullptr);
    // A user matrix without a sample size forces dimensionality method 22, and robust chi-square
    // does not switch the DURAMIX correction on.
    EXPECT_EQ(options.m_dimensionalityMethod, 22);
    EXPECT_EQ(options.m_duramixCorrection, 0);
    EXPECT_EQ(options.m_efaFrameTab, 0);

    KalderOptions cfa;
    cfa.m_dispersionMatrix = 1;
    ConfigurationDraft draft = PrepareCfaConfiguration(cfa, nullptr, nullptr);
    // Confirmatory prepare rewrites matrix kind 1 to 2 in the caller's options, while the draft
    // starts with extraction 9.
    EXPECT_EQ(cfa.m_dispersionMatrix, 2);
    EXPECT_EQ(draft.options.m_extractionMethod, 9);
}

// Whatever the draft holds, confirmatory apply and finish end with extraction 9, chi-square 3,
// restricted CFA on and module 2, and they keep the DURAMIX draws.
TEST(ConfigureRules, ConfirmatoryOkAlwaysEndsWithMorganaAndDuramix)
{
    KalderOptions options;
    CDuramixRecord duramix;
    ConfigurationDraft draft = PrepareCfaConfiguration(options, nullptr, &duramix);
    draft.options.m_robustChiSquare = 1;
    draft.options.m_extractionMethod = 2;
    draft.duramix.m_draws = 200000;
    ApplyCfaConfiguration(options, &duramix, draft);
    FinishCfaConfiguration(options, &duramix, draft);
    EXPECT_EQ(options.m_extractionMethod, 9);
    EXPECT_EQ(options.m_robustChiSquare, 3);
    EXPECT_EQ(options.m_restrictedCfa, 1);
    EXPECT_EQ(options.m_module, 2);
    EXPECT_EQ(duramix.m_draws, 200000);
}

// The draft holds its own group-code matrix, so edits stay local until apply; matrix pointers set
// on the draft move to the options as they are.
TEST(ConfigureRules, DraftOwnsCopiesOfTheEditedMatrices)
{
    KalderOptions options;
    options.m_groupCodes = Matriz::Zeros(2, 2);
    options.m_groupCodes->m_elements[1][1] = 1;
    ConfigurationDraft draft = MakeConfigurationDraft(options, nullptr, nullptr);
    // ASSERT stops here, because if both pointed at one matrix the write below would change the
    // options' copy.
    ASSERT_NE(draft.groupCodes, options.m_groupCodes);
    draft.groupCodes->m_elements[1][1] = 0;
    EXPECT_EQ(options.m_groupCodes->m_elements[1][1], 1.0);
    Matriz* external = Matriz::Zeros(3, 2);
    draft.options.m_externalData = external;
    // Until apply, the external matrix is known only to the draft.
    EXPECT_EQ(options.m_externalData, nullptr);
    ApplyEfaConfiguration(options, nullptr, nullptr, draft);
    EXPECT_EQ(options.m_groupCodes->m_elements[1][1], 0.0);
    // After apply the options hold the very same pointer, not a copy of it.
    EXPECT_EQ(options.m_externalData, external);
    FreeAllMatrices();
}

}  // namespace
