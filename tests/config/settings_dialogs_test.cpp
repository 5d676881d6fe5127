// The settings dialogs through their control tables: every adjustment or
// refusal with its message, the control it marks and the value kept.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/bootstrap_dialogs.h"
#include "config/method_dialogs.h"
#include "config/rotation_settings_dialog.h"
#include "platform/scripted_services.h"

namespace {

// Fixture whose Messages returns only the texts of the message boxes shown so far, in order, for
// comparison with a case's expected list.
class SettingsDialogTest : public ::testing::Test {
protected:
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const MessageRequest& r : m_services.m_messages.m_shown) texts.push_back(r.text);
        return texts;
    }
    ScriptedServices m_services;
};

// ---- rotation settings ----

struct RotationCase {
    // One row of the rotation table: the rotation code and target mode set before OnInitDialog,
    // the four texts typed into the dialog, then the messages, marked control and values expected
    // after OK.
    const char* name;
    int code;
    int targetMode;
    const char* iterations;
    const char* convergence;
    const char* starts;
    const char* salient;
    std::vector<std::string> messages;
    int markedControl;  // the last adjusted control, 0 none
    // Values the dialog must keep after OK, either the typed ones or the limits that replaced
    // them.
    int expectIterations;
    float expectConvergence;
    int expectStarts;
    float expectSalient;
};

TEST_F(SettingsDialogTest, RotationAdjustmentsReplaceValuesByTheirLimitsInOrder)
{
    const RotationCase cases[] = {
        {"promin three adjustments", 28, 0, "24", "0.01", "5", "0.3",
         {"The number of iterations is ajusted to 25", "The convergence value is ajusted to 0.001",
          "The number of random starts is ajusted to 10"},
         IDC_ROT_STARTS, 25, 0.001f, 10, 0.3f},
        {"simplimax needs 50 starts", 29, 0, "100", "1e-05", "49", "0.3",
         {"As rotation is Simplimax, the number of random starts is ajusted to 50"}, IDC_ROT_STARTS, 100, 1e-5f, 50,
         0.3f},
        {"promin 49 starts pass", 28, 0, "100", "1e-05", "49", "0.3", {}, 0, 100, 1e-5f, 49, 0.3f},
        {"zero convergence", 4, 0, "100", "0", "10", "0.3", {"The convergence value is ajusted to 0.000001"},
         IDC_ROT_CONVERGENCE, 100, 1e-6f, 10, 0.3f},
        // A negative convergence value could never be met: it takes the
        // smallest positive value too.
        {"negative convergence", 4, 0, "100", "-0.5", "10", "0.3", {"The convergence value is ajusted to 0.000001"},
         IDC_ROT_CONVERGENCE, 100, 1e-6f, 10, 0.3f},
        {"salient 1.0 passes", 4, 0, "100", "1e-05", "10", "1.0", {}, 0, 100, 1e-5f, 10, 1.0f},
        {"salient 1.01 adjusted", 4, 0, "100", "1e-05", "10", "1.01",
         {"Threshold for salient loadings adjusted to absolute 0.30"}, IDC_ROT_SALIENT, 100, 1e-5f, 10, 0.3f},
        {"target starts", 0, 1, "100", "1e-05", "3", "0.3", {"The number of random starts is ajusted to 10"},
         IDC_ROT_STARTS, 100, 1e-5f, 10, 0.3f},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.m_messages.m_shown.clear();
        CDialegConfiguracionRotacion dialog;
        dialog.m_rotationCode = c.code;
        dialog.m_targetMode = c.targetMode;
        dialog.OnInitDialog();
        dialog.SetControlText(IDC_ROT_ITERATIONS, c.iterations);
        dialog.SetControlText(IDC_ROT_CONVERGENCE, c.convergence);
        dialog.SetControlText(IDC_ROT_STARTS, c.starts);
        dialog.SetControlText(IDC_ROT_SALIENT, c.salient);
        dialog.Click(IDOK);
        EXPECT_EQ(dialog.ModalResult(), IDOK);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(dialog.m_invalidControl, c.markedControl);
        // Only an adjusted control is checked for the red mark and the focus; with no adjustment,
        // m_invalidControl must stay 0.
        if (c.markedControl) {
            EXPECT_TRUE(dialog.Control(c.markedControl).markedRed);
            EXPECT_EQ(dialog.m_focusControl, c.markedControl);
        }
        EXPECT_EQ(dialog.m_maxIterations, c.expectIterations);
        // The dialog stores convergence and salient as float, so the expected values are float
        // literals compared with EXPECT_FLOAT_EQ.
        EXPECT_FLOAT_EQ(dialog.m_convergence, c.expectConvergence);
        EXPECT_EQ(dialog.m_randomStarts, c.expectStarts);
        EXPECT_FLOAT_EQ(dialog.m_salientThreshold, c.expectSalient);
    }
}

// Non-numeric text is refused rather than adjusted: the dialog stays open, shows only
// kPromptNumber and focuses the offending box.
TEST_F(SettingsDialogTest, RotationTextThatIsNotANumberKeepsTheDialogOpen)
{
    CDialegConfiguracionRotacion dialog;
    dialog.m_rotationCode = 28;
    dialog.m_maxIterations = 100;
    dialog.OnInitDialog();
    dialog.SetControlText(IDC_ROT_CONVERGENCE, "abc");
    dialog.Click(IDOK);
    EXPECT_FALSE(dialog.HasEnded());
    EXPECT_EQ(Messages(), std::vector<std::string>{kPromptNumber});
    EXPECT_EQ(dialog.m_focusControl, IDC_ROT_CONVERGENCE);
}

// With the arbitrary box clicked, a threshold of 0.05 is raised to 0.1 and 0.95 lowered to 0.9,
// one message each, while 0.5 passes. Without it, the typed value is ignored and
// kRetamProminThreshold is kept. Refinement follows the two checkboxes: complex only 1, simple
// only 2, both 3, neither 0.
TEST_F(SettingsDialogTest, RetamThresholdAndRefinementComeBackFromTheChoices)
{
    struct Case {
        bool arbitrary;
        const char* value;
        bool complex, simple;
        float threshold;
        int refinement;
        size_t messages;
    };
    const Case cases[] = {
        {true, "0.05", true, false, 0.1f, 1, 1},
        {true, "0.95", false, true, 0.9f, 2, 1},
        {true, "0.5", true, true, 0.5f, 3, 0},
        {false, "0.05", false, false, kRetamProminThreshold, 0, 0},
    };
    for (const Case& c : cases) {
        m_services.m_messages.m_shown.clear();
        CDialegConfiguracionRotacion dialog;
        dialog.m_targetMode = 1;
        dialog.m_randomStarts = 10;
        dialog.m_maxIterations = 100;
        dialog.m_convergence = 1e-5f;
        dialog.m_salientThreshold = 0.3f;
        dialog.OnInitDialog();  // refinement 1, Promin threshold
        if (c.arbitrary) dialog.Click(IDC_ROT_ARBITRARY);
        EXPECT_EQ(dialog.Control(IDC_ROT_ARBITRARY_VALUE).enabled, c.arbitrary);
        dialog.SetControlText(IDC_ROT_ARBITRARY_VALUE, c.value);
        // Make-complex starts checked after OnInitDialog, so a click clears it.
        if (!c.complex) dialog.Click(IDC_ROT_MAKE_COMPLEX);
        if (c.simple) dialog.Click(IDC_ROT_MAKE_SIMPLE);
        dialog.Click(IDOK);
        EXPECT_EQ(dialog.ModalResult(), IDOK);
        EXPECT_FLOAT_EQ(dialog.m_retamThreshold, c.threshold);
        EXPECT_EQ(dialog.m_retamRefinement, c.refinement);
        EXPECT_EQ(m_services.m_messages.m_shown.size(), c.messages);
    }
}

// Code 22 with a robust-capable analysis names its parameter k. Defaults restore the salient
// threshold shown as "0.3", parameter 4, clever start 4 and 10 random starts.
TEST_F(SettingsDialogTest, RotationDefaultsRestoreTheProgramThreshold)
{
    CDialegConfiguracionRotacion dialog;
    dialog.m_rotationCode = 22;  // Promax
    dialog.m_robustRotationCapable = 1;
    dialog.m_salientThreshold = 0.0f;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.m_parameterName, "k");
    EXPECT_EQ(dialog.Control(IDC_ROT_CLEVER).selection, 4);  // shows "Raw Varimax", disabled
    EXPECT_FALSE(dialog.Control(IDC_ROT_CLEVER).enabled);
    dialog.Click(IDC_ROT_DEFAULTS);
    EXPECT_FLOAT_EQ(dialog.m_salientThreshold, kDefaultSalientThreshold);
    EXPECT_EQ(dialog.Control(IDC_ROT_SALIENT).text, "0.3");
    EXPECT_FLOAT_EQ(dialog.m_parameter, 4.0f);
    EXPECT_EQ(dialog.m_cleverStart, 4);
    EXPECT_EQ(dialog.m_randomStarts, 10);

    // Code 29's clever-start list has 29 entries, and its defaults give 100 random starts and
    // clever start 28.
    CDialegConfiguracionRotacion simplimax;
    simplimax.m_rotationCode = 29;
    simplimax.OnInitDialog();
    EXPECT_EQ(simplimax.Control(IDC_ROT_CLEVER).items.size(), 29u);  // "None" and codes 1 to 28
    simplimax.Click(IDC_ROT_DEFAULTS);
    EXPECT_EQ(simplimax.m_randomStarts, 100);
    EXPECT_EQ(simplimax.m_cleverStart, 28);
}

// Cross-validation requested without the needed data is cleared at OnInitDialog, and its checkbox
// is disabled with a label saying raw data is needed.
TEST_F(SettingsDialogTest, CrossValidationNeedsSamplesAndTwoHundredCases)
{
    CDialegConfiguracionRotacion dialog;
    dialog.m_targetMode = 1;
    dialog.m_retamCrossValidation = 1;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.m_retamCrossValidation, 0);
    EXPECT_FALSE(dialog.Control(IDC_ROT_CROSS_VALIDATION).enabled);
    EXPECT_EQ(dialog.Control(IDC_ROT_CROSS_VALIDATION).text, "Compute crossvalidation study (Raw data is needed)");
}

// ---- parallel analysis, Hull, smoothing ----

TEST_F(SettingsDialogTest, ParallelAnalysisCorrectsItsValues)
{
    // With 20 variables the label reports a Ledermann bound of 14. Fewer than 100 random matrices
    // are raised to 100. Choice 1 takes the bound 14 whatever maximum is typed, with no message
    // about it. Choice 0 keeps a typed maximum from 1 to 19; 0 becomes 1 and 20 becomes 19, each
    // with its own message.
    struct Case {
        const char* datasets;
        int choice;
        const char* maximum;
        int expectDatasets;
        int expectMaximum;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"50", 1, "3", 100, 14, {"A minimum of 100 random correlation matrices are needed!"}},
        {"500", 0, "0", 500, 1, {"A minimum of 1 factor is needed!"}},
        {"500", 0, "20", 500, 19, {"No more than 19 factors can be considered!"}},
        {"500", 0, "7", 500, 7, {}},
    };
    for (const Case& c : cases) {
        m_services.m_messages.m_shown.clear();
        CDialogPA dialog;
        dialog.m_numVariables = 20;
        dialog.m_ledermannChoice = c.choice;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Control(IDC_PA_LEDERMANN).text, "Ledermann's bound = 14 factors");
        dialog.SetControlText(IDC_PA_DATASETS, c.datasets);
        dialog.SetControlText(IDC_PA_USER_MAXIMUM, c.maximum);
        dialog.Click(IDOK);
        EXPECT_EQ(dialog.ModalResult(), IDOK);
        EXPECT_EQ(dialog.m_randomDatasets, c.expectDatasets);
        EXPECT_EQ(dialog.m_userMaximum, c.expectMaximum);
        EXPECT_EQ(Messages(), c.messages);
    }
}

// Dispersion matrix 4 leaves the generation list with the normal distribution only. Choosing
// classical analysis disables the user maximum and sets m_classical to 1.
TEST_F(SettingsDialogTest, ParallelAnalysisOfAUserMatrixOffersOnlyNormalData)
{
    CDialogPA dialog;
    dialog.m_dispersionMatrix = 4;
    dialog.m_numVariables = 10;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Control(IDC_PA_GENERATION).items, std::vector<std::string>{"Normal distribution"});
    EXPECT_EQ(dialog.Control(IDC_PA_GENERATION).selection, 0);
    dialog.Click(IDC_PA_CLASSICAL);
    EXPECT_FALSE(dialog.Control(IDC_PA_USER_MAXIMUM).enabled);
    EXPECT_EQ(dialog.m_classical, 1);
}

// Where only CAF applies, a requested index 3 is reset to 0, CFI is disabled and CAF checked. That
// holds for extraction 1 or 4 on matrix 2, and for matrix 3 without robust analyses. Robust
// analyses on matrix 3, or extraction 3 on matrix 2, keep index 3.
TEST_F(SettingsDialogTest, HullOffersOnlyCafWhereOnlyCafApplies)
{
    struct Case {
        int extraction, matrix, robust;
        bool onlyCaf;
    };
    const Case cases[] = {{1, 2, 0, true}, {4, 2, 0, true}, {2, 3, 0, true}, {2, 3, 1, false}, {3, 2, 0, false}};
    for (const Case& c : cases) {
        CDialogHULL dialog;
        dialog.m_hullIndex = 3;
        dialog.m_extractionMethod = c.extraction;
        dialog.m_dispersionMatrix = c.matrix;
        dialog.m_robustAnalyses = c.robust;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.m_hullIndex, c.onlyCaf ? 0 : 3);
        EXPECT_EQ(dialog.Control(IDC_HULL_CFI).enabled, !c.onlyCaf);
        EXPECT_EQ(dialog.Control(IDC_HULL_CAF).checked, c.onlyCaf);
    }
}

// Code 3 matches no radio, so none is checked and OK leaves it unchanged. Clicking ridge records
// method 2 and shows SmoothingDescription(2).
TEST_F(SettingsDialogTest, SmoothingRadiosAreTheOnlyRecordAndOtherCodesPassThrough)
{
    CDialogSmoothing other;
    other.m_smoothingMethod = 3;
    other.OnInitDialog();
    EXPECT_FALSE(other.Control(IDC_SMOOTH_SWEET).checked || other.Control(IDC_SMOOTH_RIDGE).checked ||
                 other.Control(IDC_SMOOTH_NONE).checked);
    other.Click(IDOK);
    EXPECT_EQ(other.m_smoothingMethod, 3);

    CDialogSmoothing dialog;
    dialog.OnInitDialog();
    dialog.Click(IDC_SMOOTH_RIDGE);
    EXPECT_TRUE(dialog.Control(IDC_SMOOTH_RIDGE).checked);
    EXPECT_FALSE(dialog.Control(IDC_SMOOTH_SWEET).checked);
    EXPECT_EQ(dialog.Control(IDC_SMOOTH_DESCRIPTION).items, SmoothingDescription(2));
    EXPECT_EQ(dialog.m_smoothingMethod, 2);
}

// ---- bootstrap and DURAMIX ----

TEST_F(SettingsDialogTest, BootstrapRefusesAcvCountsBetweenOneAndTwentyNineAndAboveB)
{
    // An ACV count of 0 (analytic) or one from 30 up to the maximum closes the dialog. A count of
    // 29 falls below the minimum, and 600 exceeds the 500 defined at loading. Each refusal keeps
    // the dialog open and shows one message with the hand icon, and the ACV box gets the focus and
    // the red mark.
    struct Case {
        const char* text;
        bool accepted;
        const char* message;
    };
    const Case cases[] = {
        {"30", true, nullptr},
        {"0", true, nullptr},
        {"abc", true, nullptr},  // read as 0: the analytic ACV
        {"29", false,
         "To use bootstrap sampling to estimate asymptotic covariance matrix, a minimum of 30 bootstrap samples are "
         "needed."},
        {"600", false,
         "When loading your data, you defined a maximum of 500 bootstrap samples. The number of samples to estimate "
         "the ACV cannot be larger than this maximum."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_services.m_messages.m_shown.clear();
        CDialegBootstrap dialog;
        // This maximum of 500 is the number quoted in the second refusal message.
        dialog.m_bootstrapSamples = 500;
        dialog.m_numFactors = 2;
        dialog.OnInitDialog();
        dialog.SetControlText(IDC_BOOT_ACV_SAMPLES, c.text);
        dialog.Click(IDOK);
        EXPECT_EQ(dialog.HasEnded(), c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0], c.message);
            EXPECT_EQ(m_services.m_messages.m_shown[0].icon, MessageIcon::Hand);
            EXPECT_EQ(dialog.m_focusControl, IDC_BOOT_ACV_SAMPLES);
            EXPECT_TRUE(dialog.Control(IDC_BOOT_ACV_SAMPLES).markedRed);
        }
    }
}

TEST_F(SettingsDialogTest, BootstrapOffersWhatTheModelAllows)
{
    // With one factor, printing correlations is disabled and cleared, the robust kind becomes 3
    // and the mean option is disabled.
    CDialegBootstrap oneFactor;
    oneFactor.m_numFactors = 1;
    oneFactor.m_printCorrelations = 1;
    oneFactor.m_extractionMethod = 1;  // PCA: DURAMIX only
    oneFactor.m_robustKind = 0;
    oneFactor.OnInitDialog();
    EXPECT_FALSE(oneFactor.Control(IDC_BOOT_PRINT_CORRELATIONS).enabled);
    EXPECT_EQ(oneFactor.m_printCorrelations, 0);
    EXPECT_EQ(oneFactor.m_robustKind, 3);
    EXPECT_FALSE(oneFactor.Control(IDC_BOOT_MEAN).enabled);

    CDialegBootstrap dwls;
    dwls.m_numFactors = 2;
    // Extraction method 5 forces robust kind 2 and disables the DURAMIX choice.
    dwls.m_extractionMethod = 5;
    dwls.OnInitDialog();
    EXPECT_EQ(dwls.m_robustKind, 2);
    EXPECT_FALSE(dwls.Control(IDC_BOOT_DURAMIX).enabled);

    CDialegBootstrap unavailable;
    // With bootstrap unavailable, OK still closes, and the ACV text "50" is replaced by one that
    // reads as 0.
    unavailable.m_bootstrapAvailable = 0;
    unavailable.m_acvSamplesText = "50";
    unavailable.m_numFactors = 2;
    unavailable.OnInitDialog();
    unavailable.Click(IDOK);
    EXPECT_EQ(unavailable.ModalResult(), IDOK);
    EXPECT_EQ(std::atoi(unavailable.m_acvSamplesText.c_str()), 0);
}

// Alpha 0.05 selects list item 1. Replicates 500 rise to 1000 and draws 50000 to 100000, each with
// its own message worded the same way; draws, adjusted last, is the marked control, and alpha is
// kept.
TEST_F(SettingsDialogTest, DuramixRaisesSmallSampleCounts)
{
    CDialogDuramix dialog;
    dialog.m_alpha = 0.05;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Control(IDC_DURAMIX_ALPHA).selection, 1);
    dialog.SetControlText(IDC_DURAMIX_REPLICATES, "500");
    dialog.SetControlText(IDC_DURAMIX_DRAWS, "50000");
    dialog.Click(IDOK);
    EXPECT_EQ(dialog.ModalResult(), IDOK);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"The number of samples is adjusted to 1000",
                                                    "The number of samples is adjusted to 100000"}));
    EXPECT_EQ(dialog.m_replicates, 1000);
    EXPECT_EQ(dialog.m_draws, 100000);
    EXPECT_DOUBLE_EQ(dialog.m_alpha, 0.05);
    EXPECT_EQ(dialog.m_invalidControl, IDC_DURAMIX_DRAWS);

    CDialogDuramix noCloseFit;
    // With the close-fit test off, the draws box starts disabled, and clicking the close-fit
    // option enables it.
    noCloseFit.m_closeFitTest = 0;
    noCloseFit.OnInitDialog();
    EXPECT_FALSE(noCloseFit.Control(IDC_DURAMIX_DRAWS).enabled);
    noCloseFit.Click(IDC_DURAMIX_CLOSE_FIT);
    EXPECT_TRUE(noCloseFit.Control(IDC_DURAMIX_DRAWS).enabled);
}

}  // namespace
