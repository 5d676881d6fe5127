// The help viewer: a numbered topic's title in a large font over its text as
// a list of lines. The topic texts are built into the program.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

constexpr int IDD_HELP = 175;
constexpr int IDC_HELP_TITLE = 1167;
constexpr int IDC_HELP_TEXT = 1168;

// The title the template carries; a topic without a text keeps it.
inline constexpr const char* kHelpTemplateTitle = "TO BE CHANGED IN THE LOADING";
// The title's colour.
constexpr uint32_t kHelpTitleColour = RGB(55, 69, 166);

struct HelpTopicText {
    int number;
    const char* title;
    const char* text;  // lines separated by '\n'
};

// The built-in topics (generated from resources/help by
// scripts/make_help_texts.py).
extern const HelpTopicText kHelpTopicTexts[];
extern const int kNumHelpTopicTexts;

// The topic's title and its lines as the viewer lists them (a blank item
// after the last line); null title when the topic does not exist.
const HelpTopicText* FindHelpTopic(int topic);
std::vector<std::string> HelpTopicLines(const HelpTopicText& topic);

class CDialogHelp : public CDialogEx {
public:
    CDialogHelp();
    BOOL OnInitDialog() override;

    int m_topic = 0;
};

// What every help button does: the viewer on the topic, modally.
void OpenHelpTopic(int topic);
