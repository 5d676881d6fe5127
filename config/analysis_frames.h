// The configuration frames of both analyses. Each opens with the data-groups
// page; the exploratory frame follows it with the model page, the
// confirmatory frame with the pattern editor and the analysis page.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/configuration_frame.h"
#include "config/data_groups_page.h"

constexpr int IDC_FRAME_PREKALDER = 1337;

// Tabs of the frames: the data groups, the model (or pattern) page, and the
// confirmatory analysis page.
constexpr int kDataGroupsTab = 0;
constexpr int kModelTab = 1;
constexpr int kCfaAnalysisTab = 2;

class CDialegConfiguracionFrame : public CConfigurationFrame {
public:
    // mode 1: exploratory, 2: confirmatory.
    CDialegConfiguracionFrame(ConfigurationDraft& draft, int mode);
    BOOL OnInitDialog() override;

    CDialegConfigurationDataGropus m_dataGroups;
    // The page of the model (exploratory) or of the pattern (confirmatory).
    std::unique_ptr<CConfigurationPage> m_modelPage;
    // The confirmatory analysis page (third tab); null for an exploratory frame.
    std::unique_ptr<CConfigurationPage> m_analysisPage;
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
