/*
 * Shows one built-in help topic in a modal dialog. OpenHelpTopic sets the topic number;
 * OnInitDialog finds the topic by linear search, sets its title in the large coloured font and
 * splits its text into list items. An unknown number keeps the template's placeholder title and
 * leaves the list empty.
 */
#include "app/help_dialog.h"

#include <algorithm>

namespace {

DialogTemplate HelpTemplate()
{
    DialogTemplate t;
    t.id = IDD_HELP;
    t.caption = "KALDER help";
    t.width = 408;
    t.height = 230;
    // The longest titles take two lines of the large font.
    ControlSpec title{IDC_HELP_TITLE, ControlKind::Static, kHelpTemplateTitle, 7, 7, 394, 36};
    title.font = "Times New Roman";
    title.fontHeight = 28;
    title.wrap = true;
    t.controls = {
        title,
        {IDC_HELP_TEXT, ControlKind::ListBox, "", 7, 46, 394, 159},
        {IDCANCEL, ControlKind::Button, "OK", 351, 209, 50, 14, true, false, 221},
    };
    return t;
}

}  // namespace

const HelpTopicText* FindHelpTopic(int topic)
{
    const HelpTopicText* end = kHelpTopicTexts + kNumHelpTopicTexts;
    const HelpTopicText* found =
        std::find_if(kHelpTopicTexts, end, [topic](const HelpTopicText& t) { return t.number == topic; });
    return found == end ? nullptr : found;
}

// Splits the text on '\n' and keeps inner empty lines, while a final newline adds no extra line.
// For example, "a\n\nb\n" gives a, "", b, which becomes a, " ", b, " ". Blanks turn into single
// spaces, trailing blanks are dropped and one blank is appended, so the list always ends with
// exactly one.
std::vector<std::string> HelpTopicLines(const HelpTopicText& topic)
{
    std::vector<std::string> lines;
    std::string text = topic.text;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // An empty line is a separator item of a single blank.
    for (std::string& line : lines)
        if (line.empty()) line.assign(1, ' ');  // not = " ": a false -Wrestrict of g++ 12
    while (!lines.empty() && lines.back() == " ") lines.pop_back();
    lines.push_back(" ");
    return lines;
}

CDialogHelp::CDialogHelp() : CDialogEx(HelpTemplate()) {}

BOOL CDialogHelp::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    const HelpTopicText* topic = FindHelpTopic(m_topic);
    if (!topic) return TRUE;
    Control(IDC_HELP_TITLE).text = topic->title;
    Control(IDC_HELP_TITLE).textColour = kHelpTitleColour;
    ControlState& list = Control(IDC_HELP_TEXT);
    list.items = HelpTopicLines(*topic);
    list.selection = -1;
    GotoDlgCtrl(IDCANCEL);  // the list shows no row as chosen
    return TRUE;
}

void OpenHelpTopic(int topic)
{
    CDialogHelp help;
    help.m_topic = topic;
    help.DoModal();
}
