// The Simplimax dialog in a real window (under Xvfb). The window closes
// itself as with Esc after KALDER_SMOKE_CLOSE_MS. Mode "cancel": the
// dispatcher's rotation 29 opens the dialog and the close cancels the
// rotation. Mode "ok": the close is answered, in the window, by Compute and
// OK, and the dialog returns the rotation to the preselected mask. Mode
// "keys": Compute is clicked with the mouse, and after it the keyboard
// focus is on an enabled control, where Enter accepts the preselected line.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <wx/textctrl.h>
#include <wx/window.h>

#include "app/kalder_app.h"
#include "app/simplimax_dialog.h"
#include "data/rotate_loadings.h"
#include "matrix/matriz.h"
#include "platform/wx/wx_application.h"
#include "rotation/rotation_dispatcher.h"
#include "tests/app/window/window_checks.h"

namespace {

// Runs the Simplimax dialog in one of three modes chosen by the first argument, and the program
// exits with 0 only when every check in that mode passes. Cancel mode reaches the dialog through
// RotateLoadings and expects it to report 1 and leave its outputs alone. Ok mode uses a subclass
// whose OnCancel first checks that the zero box follows what is typed in the salient box, then
// clicks Compute and OK. Keys mode queues Runner steps that click Compute with the mouse, note
// where the focus lands once OK is enabled, and press Enter. The mode is read into the globals
// before the toolkit starts.
constexpr int kVariables = 12;
constexpr int kFactors = 3;
bool g_okMode = false;
bool g_keysMode = false;

int Check(bool ok, const char* what)
{
    // Only failures are printed; the 0 or 1 returned lets callers add up a failure count.
    if (!ok) std::fprintf(stderr, "simplimax window check failed: %s\n", what);
    return ok ? 0 : 1;
}

Matriz* Loadings()
{
    Matriz* a = Matriz::Zeros(kVariables, kFactors);
    for (int i = 0; i < kVariables; ++i)
        for (int j = 0; j < kFactors; ++j) a->m_elements[i][j] = i / 4 == j ? 0.7 - 0.02 * i : 0.03 * ((i + j) % 4);
    return a->MultiplyBy(Matriz::Identity(kFactors)->AddScalar(0.25));
}

// Typing into the window's salient box: the zero box opposite it follows
// (the text-change event of the dialog layer), and the old text puts it back.
bool g_typingFollowed = false;

std::string WidgetText(int id)
{
    auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowById(id));
    // Gives an empty string when the id names no text control.
    return text ? text->GetValue().utf8_string() : std::string();
}

void TypeInWindow(int id, const std::string& value)
{
    if (auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowById(id))) text->SetValue(wxString::FromUTF8(value));
}

// The close of the window computes and accepts instead of cancelling.
class ComputingSimplimax : public CDialogSimplimax {
public:
    void OnCancel() override
    {
        const std::string salient = WidgetText(IDC_SIMPLIMAX_SALIENT_MIN);
        const std::string zeros = WidgetText(IDC_SIMPLIMAX_ZEROS_MAX);
        TypeInWindow(IDC_SIMPLIMAX_SALIENT_MIN, "12");
        // With 12 × 3 = 36 entries, 12 salient ones leave 24 zeros.
        g_typingFollowed = WidgetText(IDC_SIMPLIMAX_ZEROS_MAX) == std::to_string(kVariables * kFactors - 12);
        // Puts the old text back so that Compute runs with the preset range.
        TypeInWindow(IDC_SIMPLIMAX_SALIENT_MIN, salient);
        g_typingFollowed = g_typingFollowed && WidgetText(IDC_SIMPLIMAX_ZEROS_MAX) == zeros;
        Click(IDC_SIMPLIMAX_COMPUTE);
        // When Compute gives no lines, the real cancel ends the dialog, so DoModal is not IDOK and
        // the first check fails.
        if (Control(IDC_SIMPLIMAX_LIST).items.empty()) {
            CDialogSimplimax::OnCancel();
            return;
        }
        Click(IDOK);
    }
};

int RunCancel()
{
    MatrixScope scope;
    const Matriz* a = Loadings();
    // Filled with 7 so that a pattern the rotation did not touch can be recognised.
    Matriz* pattern = Matriz::Filled(kVariables, kFactors, 7.0);
    Matriz* phi = Matriz::Zeros(kFactors, kFactors);
    Matriz* t = Matriz::Zeros(kFactors, kFactors);
    Matriz* target = Matriz::Zeros(kVariables, kFactors);
    const int result =
        RotateLoadings(a, Matriz::Identity(kFactors), nullptr, &pattern, &phi, &t, &target, kRotationSimplimax, 0);
    // A result of 1 is taken to mean the rotation was cancelled.
    int failures = Check(result == 1, "closing the dialog cancels the rotation");
    failures += Check(pattern->m_elements[0][0] == 7.0, "the outputs stay untouched");
    return failures;
}

int RunOk()
{
    MatrixScope scope;
    const CRotationSettings& row = AfxGetApp()->m_rotationSettings[kRotationSimplimax];
    ComputingSimplimax dialog;
    dialog.m_loadings = Loadings();
    dialog.m_maxIterations = row.m_maxIterations;
    dialog.m_convergence = row.m_convergence;
    // Uses five random starts instead of the settings row's count.
    dialog.m_randomStarts = 5;
    dialog.m_cleverStart = row.m_cleverStart;
    dialog.m_mask = Matriz::Zeros(kVariables, kFactors);
    dialog.m_transformation = Matriz::Identity(kFactors);
    dialog.m_factorCorrelations = Matriz::Identity(kFactors);
    // For 12 variables and 3 factors, the check below expects this range to run from 9 to 28
    // zeros.
    SimplimaxZeroRange(kVariables, kFactors, &dialog.m_zerosMinimum, &dialog.m_zerosMaximum);
    int failures = Check(dialog.DoModal() == IDOK, "Compute and OK end the dialog with OK");
    const ControlState& list = dialog.Control(IDC_SIMPLIMAX_LIST);
    failures += Check(g_typingFollowed, "typing a salient count in the window sets the zero count");
    // 28 − 9 + 1 = 20 lines.
    failures += Check(list.items.size() == 28 - 9 + 1, "one line per zero count from 9 to 28");
    // The list selection is an index counted up from the minimum zero count.
    failures += Check(dialog.m_chosenZeros == dialog.m_zerosMinimum + list.selection, "the chosen line");
    double moved = 0.0;
    for (int j = 0; j < kFactors; ++j)
        for (int k = 0; k < kFactors; ++k)
            moved += std::fabs(dialog.m_transformation->m_elements[j][k] - (j == k ? 1.0 : 0.0));
    // This sums the absolute differences between the transformation and the identity; a finite sum
    // above 1e-3 shows the rotation moved.
    failures += Check(std::isfinite(moved) && moved > 1e-3, "the rotation to the chosen mask");
    return failures;
}

int RunKeys()
{
    using namespace window_checks;
    // Fails when a window manager was asked for and never announced itself.
    if (!WaitForWindowManager()) return 1;
    MatrixScope scope;
    CDialogSimplimax dialog;
    dialog.m_loadings = Loadings();
    dialog.m_randomStarts = 5;
    dialog.m_mask = Matriz::Zeros(kVariables, kFactors);
    dialog.m_transformation = Matriz::Identity(kFactors);
    dialog.m_factorCorrelations = Matriz::Identity(kFactors);
    SimplimaxZeroRange(kVariables, kFactors, &dialog.m_zerosMinimum, &dialog.m_zerosMaximum);
    std::string focus = "no focus looked at";
    // Runner faults are only printed; the mode's failure count comes from the focus and result
    // checks after DoModal.
    Runner runner([](const std::string& what) { Check(false, what.c_str()); });
    runner.Add({"the dialog", [] { return Top() != nullptr; }, [] {
                    WaitUntilSettled(Top());
                    ClickOn(wxWindow::FindWindowById(IDC_SIMPLIMAX_COMPUTE, Top()));
                }});
    runner.Add({"the computed lines",
                [] {
                    // An enabled OK is taken as the sign that Compute has filled the list.
                    wxWindow* ok = wxWindow::FindWindowById(IDOK, Top());
                    return ok && ok->IsEnabled();
                },
                [&focus] {
                    // Waits until the toolkit has handled the Compute click before the focus is
                    // read.
                    HandsHandled();
                    wxWindow* focused = wxWindow::FindFocus();
                    // An empty text means the focus is on an enabled control.
                    focus = !focused ? "nowhere" : !focused->IsEnabled() ? "on the disabled " + Describe(focused) : "";
                    PressKey(WXK_RETURN);
                }});
    const int result = dialog.DoModal();
    int failures = Check(focus.empty(), ("after Compute the focus is " + focus).c_str());
    failures += Check(result == IDOK, "Enter after Compute accepts the preselected line");
    failures += Check(dialog.m_chosenZeros == dialog.m_zerosMinimum + dialog.Control(IDC_SIMPLIMAX_LIST).selection,
                      "the preselected line is the one chosen");
    return failures;
}

int Run()
{
    AfxGetApp()->ResetRotationSettings();
    // Any nonzero failure count becomes exit code 1.
    return (g_keysMode ? RunKeys() : g_okMode ? RunOk() : RunCancel()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    g_okMode = argc > 1 && std::strcmp(argv[1], "ok") == 0;
    // When neither flag is set, the check runs in cancel mode.
    g_keysMode = argc > 1 && std::strcmp(argv[1], "keys") == 0;
    // Passing argc 1 hands the toolkit only the program name, so the mode argument never reaches
    // it.
    return RunWindowedApplication(1, argv, Run);
}
