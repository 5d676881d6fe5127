// The configuration frames: a window of tabs, each tab a page (a dialog of
// its own), over OK and Cancel. Every page edits the frame's working copy of
// the options (ConfigurationDraft); the configure step gives the copy back
// to the main dialog only when the frame returns IDOK, so Cancel changes
// nothing.
//
// A page derives from CConfigurationPage and is added with AddPage before
// the frame runs. Changing tabs reads the page left into its members; OK
// commits every page in tab order and stays open on the first page that
// refuses.
#pragma once

#include <string>
#include <vector>

#include "data/options.h"
#include "data/rotation_settings.h"
#include "platform/dialog.h"

constexpr int IDD_CONFIGURATION_FRAME = 200;
constexpr int IDC_FRAME_TABS = 1300;

// What the frame and its pages edit: a copy of the options, of the rotation
// settings table and of the DURAMIX settings, and copies of the matrices the
// pages change (the inclusion columns of groups and variables). A page that
// reads new matrices (external variables) puts new ones into the draft's
// options and never writes into those it was given.
struct ConfigurationDraft {
    KalderOptions options;
    CRotationSettings rotationSettings[kRotationSettingsRows] = {};
    CDuramixRecord duramix;
    Matriz* groupCodes = nullptr;         // copy of options.m_groupCodes
    Matriz* variableSelection = nullptr;  // copy of options.m_variableSelection
    // Set by "Update selected data": the configure step rebuilds the total
    // data set and the resamples.
    int regenerate = 0;
    // The frame's last tab.
    int lastTab = 0;
    // The labels of the external variables (the application's list): the
    // advanced indices dialog replaces them when it reads new ones.
    std::vector<std::string> externalLabels;
};

// A draft of the main dialog's options: copies of everything the frames edit.
ConfigurationDraft MakeConfigurationDraft(const KalderOptions& options, const CRotationSettings* rotationSettings,
                                          const CDuramixRecord* duramix);
// Copies the elements of an edited matrix into the main dialog's matrix of
// the same shape.
void CopyMatrixElements(const Matriz* from, Matriz* to);

class CConfigurationPage : public CDialogEx {
public:
    using CDialogEx::CDialogEx;
    // The frame's OK: validates and keeps the page's values in the draft;
    // false keeps the frame open (the page has said why).
    virtual bool CommitPage() { return UpdateData(TRUE) != FALSE; }
    // The tab is left: the page's controls are read into its members.
    virtual void LeavePage() { UpdateData(TRUE); }
    // Whether a refusal should bring the page to the front.
    bool m_showOnRefusal = true;
};

class CConfigurationFrame : public CDialogEx {
public:
    CConfigurationFrame(ConfigurationDraft& draft, const std::string& caption);
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnTabChange(int tabId, int from, int to) override;

    // Adds a page as the next tab.
    void AddPage(const std::string& label, CConfigurationPage* page);
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    CConfigurationPage* Page(int index) const { return m_pages[static_cast<size_t>(index)]; }
    int CurrentTab() const;

    // The tab shown when the frame opens.
    int m_initialTab = 0;
    ConfigurationDraft& m_draft;

protected:
    // Checks across pages after every page has committed; false keeps the
    // frame open.
    virtual bool CheckConfiguration() { return true; }

private:
    std::vector<CConfigurationPage*> m_pages;
};
