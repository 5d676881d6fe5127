// Configure Analysis end to end through the scripted frame and dialogs:
// every editable field comes back after OK and none after Cancel.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "app/module_chooser.h"
#include "config/bootstrap_dialogs.h"
#include "config/analysis_frames.h"
#include "config/cfa_analysis_page.h"
#include "config/cfa_pattern_page.h"
#include "config/efa_model_page.h"
#include "data/cfa_model.h"
#include "config/method_dialogs.h"
#include "config/rotation_settings_dialog.h"
#include "tests/app/shell_testing.h"

namespace {

// Every option the frames can edit today, with the rotation settings table,
// the DURAMIX settings and the group inclusion column, as one text.
std::string Snapshot(const CxKalderDlg& d, const CxKalderApp& app)
{
    // The fields are written space-separated and the sections are split by '|', so one string
    // comparison catches a change anywhere. The six print flags are written with no separator
    // between them.
    std::ostringstream s;
    s << d.m_dimensionalityMethod << ' ' << d.m_smoothingMethod << ' ' << d.m_paClassical << ' ' << d.m_paRandomDatasets << ' ' << d.m_paPermutation
      << ' ' << d.m_paLedermannLimit << ' ' << d.m_factorLimit << ' ' << d.m_hullIndex << ' ' << d.m_hullIndexUsed
      << ' ' << d.m_bootstrapCiMethod << ' ' << d.m_confidenceLevel << ' ' << d.m_acvBootstrapSamples << ' '
      << d.m_printCovarianceIntervals << d.m_printLoadingIntervals << d.m_printFactorCorrelationIntervals
      << d.m_printIrtIntervals << d.m_printReliabilityIntervals << d.m_printAcvMatrix << ' ' << d.m_robustChiSquare
      << ' ' << d.m_duramix->m_replicates << ' ' << d.m_duramix->m_closeFitTest << ' ' << d.m_duramix->m_draws << ' '
      << d.m_duramix->m_alpha << ' ' << d.m_salientThreshold << ' ' << d.m_restrictedCfa << ' '
      << d.m_robustRotationCheck << d.m_robustRotationCapable << ' ' << d.m_numFactors << ' '
      << d.m_analysisConfigured << ' ' << d.m_extractionMethod << ' ' << d.m_retamRefinement << ' '
      << d.m_retamThreshold << '|';
    // The rotation settings table is written row by row, with the five fields of each row joined
    // by commas and each row ending in ';'. A Cancel that touched any row would change the string.
    for (const CRotationSettings& row : app.m_rotationSettings)
        s << row.m_maxIterations << ',' << row.m_convergence << ',' << row.m_parameter << ',' << row.m_randomStarts
          << ',' << row.m_cleverStart << ';';
    s << '|';
    // Only column 1 of each group row is written, the column the group inclusion case reads. The
    // null check lets the snapshot be taken when no group codes exist.
    for (int i = 0; d.m_groupCodes && i < d.m_groupCodes->m_rows; ++i) s << d.m_groupCodes->m_elements[i][1];
    // A missing confirmatory model is written as -1 factors, so creating or dropping the model
    // also changes the text.
    s << '|' << d.m_dispersionMatrix << ' ' << d.m_rotationMethod << ' ' << d.m_detailedOutput << ' '
      << d.m_efaOutputFile << ' ' << d.m_cfaOutputFile << ' ' << d.m_robustAnalyses << ' ' << d.m_lowestScore << ' '
      << d.m_highestScore << ' ' << d.m_factorScores << ' ' << d.m_scoresFile << ' ' << d.m_irtParameterization
      << ' ' << d.m_gradedScores << ' ' << d.m_gradedNodes << ' '
      << (d.m_cfaModel ? d.m_cfaModel->m_modelFactors : -1) << '|';
    // Column 1 of each variable row is written, as the variable inclusion case reads it. A null
    // selection writes nothing.
    for (int i = 0; d.m_variableSelection && i < d.m_variableSelection->m_rows; ++i)
        s << d.m_variableSelection->m_elements[i][1];
    return s.str();
}

// One editable field: a name for the trace, the scripted edit, a predicate that is false in the
// starting state and true after OK, and the module picked in the chooser.
struct FieldCase {
    const char* name;
    // Works in the frame (the dialogs it opens are scripted by the case).
    std::function<void(ScriptedDialogHost&, CConfigurationFrame&)> edit;
    // The predicate is checked after both Cancel and OK, so it must be false on the state left by
    // the earlier cases.
    std::function<bool(const CxKalderDlg&, const CxKalderApp&)> edited;
    // The button clicked in the module chooser before the frame opens. It defaults to the
    // exploratory module.
    int module = IDC_MODULE_EFA;
};

// Dereferences the frame's page pointer, so the frame must hold the tab asked for.
CConfigurationPage& AnalysisPage(CConfigurationFrame& frame) { return *frame.Page(kCfaAnalysisTab); }

CConfigurationPage& ModelPage(CConfigurationFrame& frame) { return *frame.Page(kModelTab); }

// Builds a dialog with data already read: 12 variables, 2 factors and 2 groups of 20 rows each,
// all included. Configure then drives one Configure Analysis round through the scripted dialogs.
class ConfigureStepsTest : public ShellTest {
protected:
    ConfigureStepsTest()
    {
        // Runs first so that its defaults are in place before the fields below overwrite them.
        m_dialog.OnInitDialog();
        // Starts the rotation settings table from its reset values, which Snapshot includes.
        m_app.ResetRotationSettings();
        m_dialog.m_dataRead = 1;
        m_dialog.m_numVariables = 12;
        m_dialog.m_numFactors = 2;
        m_dialog.m_numGroups = 2;
        // Column 1 holds the inclusion flag, 1 for both groups. Column 0 holds 0 for the first row
        // and 1 for the second.
        m_dialog.m_groupCodes = Matriz::Zeros(2, 2);
        m_dialog.m_groupCodes->m_elements[0][1] = m_dialog.m_groupCodes->m_elements[1][1] = 1;
        m_dialog.m_groupCodes->m_elements[1][0] = 1;
        m_groups = AllocateGroupDatasets(2);
        for (int g = 0; g < 2; ++g) {
            CGroupDataset& group = m_groups[g];
            group.m_numRows = 20;
            group.m_data = Matriz::Zeros(20, 12);
            group.m_rowMap = Matriz::Zeros(20, 2);
            for (int r = 0; r < 20; ++r) {
                // Cell values run from 1 to 5 and vary with row, column and group. For example,
                // row 1, column 0 of group 0 gives 7 % 5 + 1 = 3, and row 0 gives 1.
                for (int j = 0; j < 12; ++j) group.m_data->m_elements[r][j] = 1 + (r * 7 + j * 3 + g) % 5;
                // Case numbers interleave across groups: group 0 gets 1, 3, …, 39 and group 1 gets
                // 2, 4, …, 40. Column 1 holds the group number, 1 or 2.
                group.m_rowMap->m_elements[r][0] = 2 * r + g + 1;
                group.m_rowMap->m_elements[r][1] = g + 1;
            }
        }
        m_dialog.m_groupDatasets = m_groups;
        // Column 0 holds the variable's index and column 1 holds 1, so all 12 variables start
        // selected.
        m_dialog.m_variableSelection = Matriz::Zeros(12, 2);
        for (int i = 0; i < 12; ++i) {
            m_dialog.m_variableSelection->m_elements[i][0] = i;
            m_dialog.m_variableSelection->m_elements[i][1] = 1;
        }
        // Sized for the 12 variables and released in the destructor.
        AllocCfaModel(&m_dialog.m_cfaModel, 12);
    }
    ~ConfigureStepsTest() override
    {
        // Each allocation here is paired with one made in the constructor or by the code under
        // test.
        FreeCfaModel(&m_dialog.m_cfaModel);
        FreeDataset(m_dialog.m_totalDataset);  // rebuilt when the groups change
        // The count 2 matches the one passed to AllocateGroupDatasets.
        FreeGroupDatasets(m_groups, 2);
    }

    // Configure Analysis, exploratory, with the frame's script ending in `end`.
    void Configure(const std::function<void(CConfigurationFrame&)>& work, int end, int module = IDC_MODULE_EFA)
    {
        // Expectations are queued in the order the dialogs open: the module chooser first, then
        // the frame.
        m_services.m_dialogs.Expect(IDD_MODULE_TO_RUN, [module](CDialogEx& d) {
            d.Click(module);
            d.Click(IDOK);
        });
        // end is captured by value and work by reference. This is sound only because the click
        // below opens and closes both dialogs before Configure returns.
        m_services.m_dialogs.Expect(IDD_CONFIGURATION_FRAME, [&, end](CDialogEx& d) {
            auto& frame = dynamic_cast<CConfigurationFrame&>(d);
            // Every case starts on the model tab, wherever the frame would open by itself.
            frame.SelectTab(IDC_FRAME_TABS, kModelTab);
            work(frame);
            frame.Click(end);
        });
        // Both scripted dialogs run inside this click.
        m_dialog.Click(IDC_CONFIGURE_ANALYSIS);
    }

    // Owned by the fixture and freed in its destructor.
    CGroupDataset* m_groups = nullptr;
};

TEST_F(ConfigureStepsTest, EveryFieldComesBackOnOkAndNoneOnCancel)
{
    auto& dialogs = m_services.m_dialogs;
    const FieldCase cases[] = {
        {"smoothing",
         [](ScriptedDialogHost& host, CConfigurationFrame& frame) {
             // The expectation is queued before the click that opens the dialog, so the host has a
             // script ready when the dialog appears.
             host.Expect(IDD_SMOOTHING, [](CDialogEx& d) {
                 d.Click(IDC_SMOOTH_RIDGE);
                 d.Click(IDOK);
             });
             ModelPage(frame).Click(IDC_EFA_SMOOTHING);
         },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_smoothingMethod == 2; }},
        {"parallel analysis",
         [](ScriptedDialogHost& host, CConfigurationFrame& frame) {
             host.Expect(IDD_PARALLEL_ANALYSIS, [](CDialogEx& d) {
                 d.SetControlText(IDC_PA_DATASETS, "200");
                 d.Click(IDC_PA_USER_MAXIMUM_RADIO);
                 d.SetControlText(IDC_PA_USER_MAXIMUM, "4");
                 d.Click(IDOK);
             });
             ModelPage(frame).Click(IDC_EFA_PA_CONFIGURE);
         },
         [](const CxKalderDlg& d, const CxKalderApp&) {
             // Choosing a user maximum of 4 also leaves the Ledermann limit at 0.
             return d.m_paRandomDatasets == 200 && d.m_factorLimit == 4 && d.m_paLedermannLimit == 0;
         }},
        {"hull",
         [](ScriptedDialogHost& host, CConfigurationFrame& frame) {
             // The hull method is chosen before its settings dialog is opened.
             ModelPage(frame).Click(IDC_EFA_HULL);
             host.Expect(IDD_HULL, [](CDialogEx& d) {
                 d.Click(IDC_HULL_RMSEA);
                 d.Click(IDOK);
             });
             ModelPage(frame).Click(IDC_EFA_HULL_CONFIGURE);
         },
         [](const CxKalderDlg& d, const CxKalderApp&) {
             return d.m_dimensionalityMethod == 22 && d.m_hullIndex == 2 && d.m_hullIndexUsed == 2;
         }},
        {"bootstrap",
         [](ScriptedDialogHost& host, CConfigurationFrame& frame) {
             host.Expect(IDD_BOOTSTRAP, [](CDialogEx& d) {
                 // Each selection is followed by a click so that the control's handler runs.
                 // Selection 0 is stored as method 1, and level selection 2 as 99.
                 d.SetControlSelection(IDC_BOOT_CI_METHOD, 0);
                 d.Click(IDC_BOOT_CI_METHOD);
                 d.SetControlSelection(IDC_BOOT_LEVEL, 2);
                 d.Click(IDC_BOOT_LEVEL);
                 d.SetControlText(IDC_BOOT_ACV_SAMPLES, "40");
                 d.Click(IDC_BOOT_PRINT_COVARIANCES);
                 d.Click(IDOK);
             });
             ModelPage(frame).Click(IDC_EFA_ROBUST_CONFIGURE);
         },
         [](const CxKalderDlg& d, const CxKalderApp&) {
             return d.m_bootstrapCiMethod == 1 && d.m_confidenceLevel == 99 && d.m_acvBootstrapSamples == 40 &&
                    d.m_printCovarianceIntervals == 1;
         }},
        {"duramix",
         [](ScriptedDialogHost& host, CConfigurationFrame& frame) {
             // The DURAMIX script is queued inside the bootstrap script, just before the button
             // that opens it. The bootstrap OK runs only after DURAMIX has closed.
             host.Expect(IDD_BOOTSTRAP, [&host](CDialogEx& d) {
                 host.Expect(IDD_DURAMIX, [](CDialogEx& duramix) {
                     duramix.SetControlText(IDC_DURAMIX_REPLICATES, "2500");
                     duramix.SetControlSelection(IDC_DURAMIX_ALPHA, 2);
                     duramix.Click(IDC_DURAMIX_ALPHA);
                     duramix.Click(IDOK);
                 });
                 d.Click(IDC_BOOT_CONFIGURE_DURAMIX);
                 d.Click(IDOK);
             });
             ModelPage(frame).Click(IDC_EFA_ROBUST_CONFIGURE);
         },
         [](const CxKalderDlg& d, const CxKalderApp&) {
             // Alpha selection 2 is stored as 0.01.
             return d.m_duramix->m_replicates == 2500 && d.m_duramix->m_alpha == 0.01;
         }},
        {"rotation",
         [](ScriptedDialogHost& host, CConfigurationFrame& frame) {
             host.Expect(IDD_ROTATION_SETTINGS, [](CDialogEx& d) {
                 d.SetControlText(IDC_ROT_STARTS, "77");
                 d.SetControlText(IDC_ROT_SALIENT, "0.4");
                 d.Click(IDOK);
             });
             ModelPage(frame).Click(IDC_EFA_ROTATION_CONFIGURE);
         },
         [](const CxKalderDlg& d, const CxKalderApp& app) {
             // The random starts are read from row 28 of the table. The salient threshold is
             // compared as the float 0.4f.
             return app.m_rotationSettings[28].m_randomStarts == 77 && d.m_salientThreshold == 0.4f;
         }},
        {"number of factors",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) {
             // Typing text alone, with no click, must reach the dialog on OK.
             ModelPage(frame).SetControlText(IDC_EFA_FACTORS, "3");
         },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_numFactors == 3; }},
        {"group inclusion",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) {
             // Selecting item 1 in the included list and clicking the arrow takes the second group
             // out. Its flag in column 1 of row 1 becomes 0.
             CConfigurationPage& groups = *frame.Page(kDataGroupsTab);
             groups.Click(IDC_GROUPS_INCLUDED);
             groups.Control(IDC_GROUPS_INCLUDED).selectedItems = {1};
             groups.Click(IDC_GROUPS_ARROW);
         },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_groupCodes->m_elements[1][1] == 0.0; }},
        {"variable inclusion",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) {
             // The same pattern on the model page takes variable 0 out of the selection.
             ModelPage(frame).Click(IDC_EFA_INCLUDED);
             ModelPage(frame).Control(IDC_EFA_INCLUDED).selectedItems = {0};
             ModelPage(frame).Click(IDC_EFA_ARROW);
         },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_variableSelection->m_elements[0][1] == 0.0; }},
        {"detailed output",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) { ModelPage(frame).Click(IDC_EFA_DETAILED); },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_detailedOutput == 0; }},
        {"report file",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) { ModelPage(frame).SetControlText(IDC_EFA_FILE, "a.txt"); },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_efaOutputFile == "a.txt"; }},
        // The groups left after "group inclusion" are too small for robust
        // analysis, which the resamples' rebuild has turned off.
        {"robust analysis",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) { ModelPage(frame).Click(IDC_EFA_ROBUST); },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_robustAnalyses == 1; }},
        {"no dimensionality test",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) { ModelPage(frame).Click(IDC_EFA_NONE); },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_dimensionalityMethod == 0; }},
        {"extraction",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) { ModelPage(frame).Click(IDC_EFA_MRFA); },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_extractionMethod == 4; }},
        {"rotation for simplicity",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) {
             // Selection 5 is expected to be stored as rotation method 5.
             ModelPage(frame).SetControlSelection(IDC_EFA_ROTATION_LIST, 5);
             ModelPage(frame).Click(IDC_EFA_ROTATION_LIST);
         },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_rotationMethod == 5; }},
        {"polychoric correlations and item scores",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) {
             // Typing 7 as the highest score goes with the polychoric choice, which is stored as
             // dispersion matrix 3.
             ModelPage(frame).Click(IDC_EFA_POLYCHORIC);
             ModelPage(frame).SetControlText(IDC_EFA_HIGHEST, "7");
         },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_dispersionMatrix == 3 && d.m_highestScore == 7; }},
        {"confirmatory pattern",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) {
             // Adds a factor column, then frees rows 6 to 11 in column 1 and fixes them to 0 in
             // column 0. The predicate checks row 7 of the loading pattern.
             CConfigurationPage& page = ModelPage(frame);
             page.Click(IDC_PAT_ADD_FACTOR);
             for (int row = 6; row < 12; ++row) {
                 page.SetCellText(IDC_PAT_PATTERN, row, 0, "0");
                 page.SetCellText(IDC_PAT_PATTERN, row, 1, "FREE");
             }
         },
         [](const CxKalderDlg& d, const CxKalderApp&) {
             return d.m_numFactors == 2 && d.m_cfaModel->m_modelFactors == 2 &&
                    d.m_cfaModel->m_loadingPattern->m_elements[7][1] == kFreeParameter;
         },
         IDC_MODULE_CFA},
        {"confirmatory factor scores",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) {
             AnalysisPage(frame).Click(IDC_CFA_SCORES_EAP);
             AnalysisPage(frame).SetControlText(IDC_CFA_SCORES_FILE, "s.dat");
         },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_factorScores == 1 && d.m_scoresFile == "s.dat"; },
         IDC_MODULE_CFA},
        {"confirmatory IRT and graded model",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) {
             AnalysisPage(frame).Click(IDC_CFA_POLYCHORIC);
             AnalysisPage(frame).Click(IDC_CFA_IRT);
             AnalysisPage(frame).Click(IDC_CFA_GRADED);
             AnalysisPage(frame).SetControlText(IDC_CFA_NODES, "30");
         },
         [](const CxKalderDlg& d, const CxKalderApp&) {
             return d.m_irtParameterization == 1 && d.m_gradedScores == 1 && d.m_gradedNodes == 30;
         },
         IDC_MODULE_CFA},
        {"confirmatory report file",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) {
             AnalysisPage(frame).SetControlText(IDC_CFA_FILE, "c.txt");
         },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_cfaOutputFile == "c.txt"; }, IDC_MODULE_CFA},
        {"confirmatory robust analysis",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) { AnalysisPage(frame).Click(IDC_CFA_ROBUST); },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_robustAnalyses == 0; }, IDC_MODULE_CFA},
        // Last: the confirmatory frame turns covariances into correlations.
        {"covariance matrix",
         [](ScriptedDialogHost&, CConfigurationFrame& frame) { ModelPage(frame).Click(IDC_EFA_COVARIANCE); },
         [](const CxKalderDlg& d, const CxKalderApp&) { return d.m_dispersionMatrix == 1; }},
    };
    // Cases run in order on one dialog, and each OK leaves its edit in place for the next case.
    // Reordering them can make a predicate true before its own OK.
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = Snapshot(m_dialog, m_app);
        // The edit runs in full and then the frame is cancelled: nothing in the snapshot may move.
        Configure([&](CConfigurationFrame& frame) { c.edit(dialogs, frame); }, IDCANCEL, c.module);
        EXPECT_EQ(Snapshot(m_dialog, m_app), before);
        EXPECT_FALSE(c.edited(m_dialog, m_app));

        // The same edit ends in OK. The field must change, the analysis must be marked configured,
        // and the status line must say it is ready.
        Configure([&](CConfigurationFrame& frame) { c.edit(dialogs, frame); }, IDOK, c.module);
        EXPECT_TRUE(c.edited(m_dialog, m_app)) << Snapshot(m_dialog, m_app);
        EXPECT_EQ(m_dialog.m_analysisConfigured, 1);
        EXPECT_EQ(m_dialog.Control(IDC_STATUS_LINE2).text, "Analysis ready!");
        // Cleared so that each case's OK has to set the flag again, and so the next Cancel
        // snapshot starts from 0.
        m_dialog.m_analysisConfigured = 0;
    }
}

TEST_F(ConfigureStepsTest, SimplimaxWithTooFewLoadingsIsRefusedAtConfiguration)
{
    // Only the first 4 variables stay selected, and the rotation method is set to 29.
    m_dialog.m_rotationMethod = 29;
    m_dialog.m_numVariables = 4;
    for (int i = 4; i < 12; ++i) m_dialog.m_variableSelection->m_elements[i][1] = 0;
    m_dialog.m_numFactors = 2;  // 4 x 2 - 3 x 2 = 2 < 3
    // The first OK must be refused and leave the frame open. Setting 1 factor then lets the OK at
    // the end of Configure close the frame.
    Configure([](CConfigurationFrame& frame) {
        frame.Click(IDOK);
        EXPECT_FALSE(frame.HasEnded());
        ModelPage(frame).SetControlText(IDC_EFA_FACTORS, "1");
    }, IDOK);
    // The refusal names the variable and factor counts in its first message.
    ASSERT_FALSE(m_services.m_messages.m_shown.empty());
    EXPECT_NE(m_services.m_messages.m_shown[0].text.find("Simplimax cannot be computed with 4 variables and 2 factors"),
              std::string::npos);
    EXPECT_EQ(m_dialog.m_analysisConfigured, 1);
    EXPECT_EQ(m_dialog.m_numFactors, 1);
}

TEST_F(ConfigureStepsTest, FirstConfigurationOfSeveralGroupsOpensOnTheGroups)
{
    // Stays at -1 if the frame never opens.
    int opened = -1;
    // OK is clicked without choosing a module, so the chooser's default is kept.
    m_services.m_dialogs.Expect(IDD_MODULE_TO_RUN, [](CDialogEx& d) { d.Click(IDOK); });
    m_services.m_dialogs.Expect(IDD_CONFIGURATION_FRAME, [&](CDialogEx& d) {
        // With two groups and no configuration yet, the frame opens on the groups tab.
        opened = dynamic_cast<CConfigurationFrame&>(d).CurrentTab();
        d.Click(IDOK);
    });
    m_dialog.Click(IDC_CONFIGURE_ANALYSIS);
    EXPECT_EQ(opened, kDataGroupsTab);
    // After one accepted configuration, the next frame opens on the model tab. The tab is read
    // before the Cancel.
    m_services.m_dialogs.Expect(IDD_MODULE_TO_RUN, [](CDialogEx& d) { d.Click(IDOK); });
    m_services.m_dialogs.Expect(IDD_CONFIGURATION_FRAME, [&](CDialogEx& d) {
        opened = dynamic_cast<CConfigurationFrame&>(d).CurrentTab();
        d.Click(IDCANCEL);
    });
    m_dialog.Click(IDC_CONFIGURE_ANALYSIS);
    EXPECT_EQ(opened, kModelTab);
}

}  // namespace

namespace {

// The jackknife samples of BCa are made by the run that needs them: before
// any run the user's BCa choice is offered and kept.
TEST_F(ConfigureStepsTest, BcaStaysTheMethodBeforeAnyRun)
{
    // No jackknife samples exist yet, and BCa is stored as method 2.
    m_dialog.m_bcaJackknife = 0;
    m_dialog.m_bootstrapCiMethod = 2;
    std::vector<std::string> methods;
    int shown = -1;
    Configure([&](CConfigurationFrame& frame) {
        // The list's items and selection are recorded while the bootstrap dialog is open, before
        // its OK.
        m_services.m_dialogs.Expect(IDD_BOOTSTRAP, [&](CDialogEx& d) {
            methods = d.Control(IDC_BOOT_CI_METHOD).items;
            shown = d.Control(IDC_BOOT_CI_METHOD).selection;
            d.Click(IDOK);
        });
        ModelPage(frame).Click(IDC_EFA_ROBUST_CONFIGURE);
    }, IDOK);
    // Two methods are offered, and stored method 2 is shown at index 1, matching selection 0
    // storing 1 in the bootstrap case. OK keeps 2.
    EXPECT_EQ(methods.size(), 2u);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(m_dialog.m_bootstrapCiMethod, 2);
}

}  // namespace
