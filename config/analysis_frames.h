// The configuration frames of both analyses. Each opens with the data-groups
// page followed by the analysis pages; until the model pages are in place
// the second tab is the settings page, whose buttons open the method
// settings dialogs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/configuration_frame.h"
#include "config/data_groups_page.h"

constexpr int IDD_SETTINGS_PAGE = 199;
constexpr int IDC_SETTINGS_FACTORS = 1074;
constexpr int IDC_SETTINGS_SMOOTHING = 1065;
constexpr int IDC_SETTINGS_PA = 1071;
constexpr int IDC_SETTINGS_HULL = 1072;
constexpr int IDC_SETTINGS_BOOTSTRAP = 1076;
constexpr int IDC_SETTINGS_ROTATION = 1086;
constexpr int IDC_SETTINGS_USE_PA = 1068;
constexpr int IDC_SETTINGS_USE_HULL = 1069;
constexpr int IDC_FRAME_PREKALDER = 1337;
constexpr int IDC_SETTINGS_ADVANCED = 1087;  // "Other specifications of factor model"

// Tabs of the frames: the data groups, then the model (or pattern) page.
constexpr int kDataGroupsTab = 0;
constexpr int kModelTab = 1;

// The number of factors and the buttons of the method settings dialogs.
class CSettingsPage : public CConfigurationPage {
public:
    // mode 1: exploratory, 2: confirmatory (no PA, Hull or rotation).
    CSettingsPage(ConfigurationDraft& draft, int mode);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool CommitPage() override;
    // The dimensionality radios: 21 parallel analysis, 22 Hull.
    void OnDimensionality(int method);

    ConfigurationDraft& m_draft;
    int m_mode;
    std::string m_numFactorsText;
};

class CDialegConfiguracionFrame : public CConfigurationFrame {
public:
    // mode 1: exploratory, 2: confirmatory.
    CDialegConfiguracionFrame(ConfigurationDraft& draft, int mode);

    CDialegConfigurationDataGropus m_dataGroups;
    // The page of the model (exploratory) or of the pattern (confirmatory).
    std::unique_ptr<CConfigurationPage> m_modelPage;
    int m_mode;
    // "Compute PreKalder" (exploratory frame only), when the application
    // provides the tool (OnBnClickedComputePreKalder with its result lines).
    std::function<void(CDialegConfiguracionFrame&)> m_preKalderTool;

protected:
    bool CheckConfiguration() override;
};

// Fills the data-groups page from the draft (the page edits the draft's
// copy of the group inclusion column).
void FillDataGroupsPage(CDialegConfigurationDataGropus& page, ConfigurationDraft& draft, int mode);
