// Every help button of the program's dialogs and pages: the topic it opens
// and the option it stands beside. A button opens the topic of the option
// or group it stands beside: inside that group box, or on the row of that
// control to its right within the same group.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/help_dialog.h"
#include "app/read_data_dialog.h"
#include "app/simplimax_dialog.h"
#include "app/solomon_dialog.h"
#include "config/advanced_indices_dialog.h"
#include "config/cfa_analysis_page.h"
#include "config/cfa_pattern_page.h"
#include "config/config_help.h"
#include "config/configuration_frame.h"
#include "config/efa_model_page.h"
#include "config/external_variables_page.h"
#include "config/rotation_settings_dialog.h"
#include "platform/scripted_services.h"

namespace {

// A Button control counts as a help button when its resource equals this number or its caption is
// "?"; the scan in the test uses both rules.
constexpr int kHelpIconResource = 174;
// With this anchor id and no caption, Placement accepts the button only when no group box holds
// it, and otherwise names the group that does.
constexpr int kWholeDialog = 0;  // the button serves the dialog as a whole

// One row of a dialog's table: the button's control id, the topic number looked up with
// FindHelpTopic, and the control or group box it must stand beside.
struct HelpButton {
    int id;
    // After the button is clicked, the opened help dialog's title must equal the title
    // FindHelpTopic gives for this number.
    int topic;
    int anchorId;               // the group box or control it stands beside
    const char* anchorCaption;  // for one without an id (null: by id)
};

// One dialog or page under test: a trace name, a factory that builds it on the draft made for that
// case, and the table of all its help buttons.
struct DialogCase {
    const char* name;
    // The factory receives the draft so configuration pages can be built on it; dialogs that need
    // no draft are built through Plain.
    std::function<std::unique_ptr<CDialogEx>(ConfigurationDraft&)> make;
    std::vector<HelpButton> buttons;
};

// Adapts a default-constructible dialog to the factory signature by ignoring the draft.
template <class Dialog>
std::function<std::unique_ptr<CDialogEx>(ConfigurationDraft&)> Plain()
{
    return [](ConfigurationDraft&) { return std::make_unique<Dialog>(); };
}

// Built once on the first call and kept for the rest of the run. Ids such as 1173 or 1183 recur
// across cases because each dialog is checked against its own template. Several rows may share one
// anchor, as the four buttons of the pattern page all do. Rows with a caption anchor to a control
// that has no id.
const std::vector<DialogCase>& Cases()
{
    static const std::vector<DialogCase> cases = {
        {"Read Data, one group", Plain<CDialegSampleSizeSingle>(),
         {{1252, 7, IDC_S_RAW_DATA, nullptr},
          {1254, 8, IDC_S_COVARIANCE, nullptr},
          {1256, 9, IDC_S_LABELS, nullptr},
          {1258, 10, IDC_S_TARGET, nullptr},
          {1260, 11, IDC_S_BOOTSTRAP, nullptr},
          {1262, 12, IDC_S_MISSING, nullptr}}},
        {"Read Data, several groups", Plain<CDialegSampleSizeMultiple>(),
         {{1282, 36, kNoControlId, "Participants' scores:"},
          {1236, 35, IDC_M_GROUP_LABELS, nullptr},
          {1280, 9, IDC_M_LABELS, nullptr},
          {1278, 10, IDC_M_TARGET, nullptr},
          {1276, 11, IDC_M_BOOTSTRAP, nullptr},
          {1274, 12, IDC_M_MISSING, nullptr}}},
        {"Simplimax", Plain<CDialogSimplimax>(), {{IDC_SIMPLIMAX_HELP, 33, kWholeDialog, nullptr}}},
        {"Solomon", Plain<CDialogSolomon>(), {{IDC_SOLOMON_HELP, 37, kWholeDialog, nullptr}}},
        {"rotation settings", Plain<CDialegConfiguracionRotacion>(),
         {{IDC_ROT_HELP_GENERAL, 2, IDC_ROT_GENERAL_FRAME, nullptr},
          {IDC_ROT_HELP_RETAM, 1, IDC_ROT_RETAM_FRAME, nullptr},
          {IDC_ROT_HELP_PCFA, 41, IDC_ROT_PCFA_FRAME, nullptr}}},
        {"exploratory model page",
         [](ConfigurationDraft& draft) { return std::make_unique<CDialegConfiguracion>(draft); },
         {{1173, 3, IDC_EFA_GROUP_MATRIX, nullptr},
          {1172, 4, IDC_EFA_GROUP_DIMENSIONALITY, nullptr},
          {1171, 5, IDC_EFA_GROUP_MODEL, nullptr},
          {1170, 6, IDC_EFA_GROUP_ROTATION, nullptr}}},
        {"confirmatory analysis page",
         [](ConfigurationDraft& draft) { return std::make_unique<CDialegConfiguracionAnalysisCFA>(draft); },
         {{1173, 3, IDC_CFA_GROUP_MATRIX, nullptr},
          {1171, 11, IDC_CFA_ROBUST, nullptr},
          {1183, 13, IDC_CFA_IRT, nullptr},
          {1184, 14, IDC_CFA_GRADED, nullptr},
          {1218, 31, IDC_CFA_GROUP_SCORES, nullptr}}},
        {"confirmatory pattern page",
         [](ConfigurationDraft& draft) { return std::make_unique<CDialegConfiguracionPatternCFA>(draft, nullptr); },
         {{1363, 43, IDC_PAT_GROUP_LOADINGS, nullptr},
          {1368, 44, IDC_PAT_GROUP_LOADINGS, nullptr},
          {1369, 45, IDC_PAT_GROUP_LOADINGS, nullptr},
          {1370, 46, IDC_PAT_GROUP_LOADINGS, nullptr}}},
        {"other specifications, page 1", Plain<CPage1>(),
         {{1183, 13, IDC_ADV_IRT, nullptr},
          {1184, 14, IDC_ADV_GRADED, nullptr},
          {1185, 15, IDC_ADV_DIANA, nullptr},
          {1186, 16, IDC_ADV_CONDITIONAL, nullptr}}},
        {"other specifications, page 2", Plain<CPage2>(),
         {{1190, 17, IDC_ADV_GLB, nullptr},
          {1191, 18, IDC_ADV_UNIDIMENSIONALITY, nullptr},
          {1192, 19, IDC_ADV_PEBI, nullptr},
          {1193, 20, IDC_ADV_SCHMID_LEIMAN, nullptr},
          {1194, 21, IDC_ADV_ADDED_FIRST, nullptr},
          {1195, 22, IDC_ADV_ADDED_SECOND, nullptr}}},
        {"other specifications, page 3",
         [](ConfigurationDraft&) {
             // The context is static, so it outlives this lambda and is still there while the page
             // built from it is in use.
             static const AdvancedContext context;
             return std::make_unique<CPage3>(context);
         },
         {{1208, 23, IDC_ADV_PRATT, nullptr},
          {1211, 30, IDC_ADV_DOUBLETS, nullptr},
          {1210, 24, IDC_ADV_REPLICABILITY, nullptr},
          {1209, 25, IDC_ADV_SCORE_QUALITY, nullptr},
          {1212, 42, IDC_ADV_NESTED, nullptr}}},
        {"other specifications, page 4", Plain<CPage4>(),
         {{1218, 31, kNoControlId, "Factor score estimates: ORION"},
          {1219, 32, IDC_ADV_PERSON_FIT, nullptr},
          {1221, 34, IDC_ADV_SAVE_DIANA, nullptr}}},
        {"other specifications, page 5", Plain<CPage5>(),
         {{1315, 38, IDC_EXT_LIST, nullptr},
          {1317, 40, IDC_EXT_VALIDITY, nullptr},
          {1316, 39, IDC_EXT_UNIVAL, nullptr}}},
    };
    return cases;
}

// Edges in template units, with right and bottom one past the last unit, as BoxOf computes them.
struct Box {
    int left, top, right, bottom;
    bool Contains(const Box& b) const
    {
        // Allows one unit of slack on every side, so a control lying one unit over a group's
        // border still counts as inside; with a group left edge of 10, a control at left 9 passes
        // and one at 8 fails.
        return b.left >= left - 1 && b.top >= top - 1 && b.right <= right + 1 && b.bottom <= bottom + 1;
    }
    // Used only to rank nested group boxes by size.
    int Area() const { return (right - left) * (bottom - top); }
};
// A control at x 5 with width 20 gives left 5 and right 25.
Box BoxOf(const ControlSpec& c) { return {c.x, c.y, c.x + c.width, c.y + c.height}; }

// The smallest group box that holds a rectangle (null: none does).
const ControlSpec* InnermostGroup(const DialogTemplate& t, const Box& box)
{
    const ControlSpec* innermost = nullptr;
    // Only a strictly smaller area replaces the current choice, so among equal-sized groups that
    // hold the box the first in template order is kept.
    for (const ControlSpec& c : t.controls)
        if (c.kind == ControlKind::GroupBox && BoxOf(c).Contains(box) &&
            (!innermost || BoxOf(c).Area() < BoxOf(*innermost).Area()))
            innermost = &c;
    return innermost;
}

// With a caption, it searches only id-less controls for that exact text; otherwise it matches by
// id. The first match in template order wins, and null means no control matched.
const ControlSpec* Anchor(const DialogTemplate& t, const HelpButton& b)
{
    for (const ControlSpec& c : t.controls)
        if (b.anchorCaption ? c.id == kNoControlId && c.text == b.anchorCaption : c.id == b.anchorId) return &c;
    return nullptr;
}

// Where a button stands against what its topic explains; empty when right.
std::string Placement(const DialogTemplate& t, const HelpButton& b)
{
    // Expects the button to be in the template; the test asserts SpecOf(b.id) before calling this.
    const Box button = BoxOf(*std::find_if(t.controls.begin(), t.controls.end(),
                                           [&](const ControlSpec& c) { return c.id == b.id; }));
    const ControlSpec* group = InnermostGroup(t, button);
    // A whole-dialog button passes only when no group box holds it.
    if (b.anchorId == kWholeDialog && !b.anchorCaption)
        return group ? "stands in the group \"" + group->text + "\"" : "";
    const ControlSpec* anchor = Anchor(t, b);
    if (!anchor) return "has no control to stand beside";
    const Box a = BoxOf(*anchor);
    if (anchor->kind == ControlKind::GroupBox) {
        if (!a.Contains(button)) return "stands outside the group \"" + anchor->text + "\"";
        // group is never null here, because the anchor is a group box that holds the button. It
        // passes when the button's innermost group is the anchor itself or a group nested inside
        // it.
        if (!a.Contains(BoxOf(*group))) return "stands in the group \"" + group->text + "\"";
        return "";
    }
    // The vertical spans must overlap; edges that only touch, such as button.top equal to
    // a.bottom, do not count as the same row.
    if (button.top >= a.bottom || a.top >= button.bottom) return "is not on the row of \"" + anchor->text + "\"";
    // The button may begin at most one unit left of the anchor's right edge: with the anchor's
    // right edge at 100, a left edge of 99 passes and 98 fails.
    if (button.left < a.right - 1) return "is not to the right of \"" + anchor->text + "\"";
    // Both must have the same innermost group box, or both must have none.
    if (InnermostGroup(t, button) != InnermostGroup(t, a)) return "stands in another group than \"" + anchor->text + "\"";
    return "";
}

TEST(HelpButtons, EachOpensTheTopicOfTheOptionItStandsBeside)
{
    ScriptedServices services;
    // For this test, configuration help is routed to OpenHelpTopic; the opener in place before is
    // restored once all cases have run.
    const ConfigurationHelpOpener previous = SetConfigurationHelpOpener(&OpenHelpTopic);
    for (const DialogCase& dialogCase : Cases()) {
        SCOPED_TRACE(dialogCase.name);
        // Each case gets a fresh draft, so no page sees values left by an earlier one.
        ConfigurationDraft draft;
        std::unique_ptr<CDialogEx> dialog = dialogCase.make(draft);
        const DialogTemplate& t = dialog->Template();
        // Every help button of the dialog has its row.
        for (const ControlSpec& c : t.controls) {
            // Any help button found in the template must have a row in the table, so adding a help
            // button to a dialog also needs a new row here.
            if (c.kind != ControlKind::Button || (c.resource != kHelpIconResource && c.text != "?")) continue;
            EXPECT_NE(std::find_if(dialogCase.buttons.begin(), dialogCase.buttons.end(),
                                   [&](const HelpButton& b) { return b.id == c.id; }),
                      dialogCase.buttons.end())
                << "help button " << c.id << " is not in the table";
        }
        for (const HelpButton& b : dialogCase.buttons) {
            SCOPED_TRACE("button " + std::to_string(b.id));
            ASSERT_NE(dialog->SpecOf(b.id), nullptr);
            EXPECT_EQ(Placement(t, b), "");
            // (A button hidden until an option needs it opens its topic too.)
            dialog->Control(b.id).visible = dialog->Control(b.id).enabled = true;
            // Stays as this text when no help dialog opens, so the title comparison fails with a
            // readable value.
            std::string title = "no help opened";
            // The scripted dialog service runs this handler when the IDD_HELP dialog opens and
            // reads its title control. It has to be registered before the click.
            services.m_dialogs.Expect(IDD_HELP, [&](CDialogEx& help) { title = help.Control(IDC_HELP_TITLE).text; });
            dialog->Click(b.id);
            ASSERT_NE(FindHelpTopic(b.topic), nullptr);
            EXPECT_EQ(title, FindHelpTopic(b.topic)->title);
        }
    }
    SetConfigurationHelpOpener(previous);
}

}  // namespace
