/*
 * Runs the Simplimax dialog. The opener sets the loadings, the settings and a zero-loading range,
 * and OnInitDialog turns that range into the salient range shown. Typing a salient count moves the
 * opposite zero count. Compute checks the range, rotates once per zero count, keeps each mask as a
 * candidate and lists its loss. OK re-rotates from the selected candidate into m_mask,
 * m_transformation and m_factorCorrelations, and stays disabled until a Compute has filled the
 * list.
 */
#include "app/simplimax_dialog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/help_dialog.h"
#include "rotation/simplimax.h"

namespace {

// The help topic on Simplimax.
constexpr int kSimplimaxHelpTopic = 33;

DialogTemplate SimplimaxTemplate()
{
    DialogTemplate t;
    t.id = IDD_SIMPLIMAX;
    t.caption = "Simplimax rotation";
    t.width = 330;
    t.height = 250;
    t.controls = {
        {IDC_SIMPLIMAX_SALIENT_FRAME, ControlKind::GroupBox, "Expected number of salient loadings", 7, 7, 316, 62},
        {kNoControlId, ControlKind::Static, "Minimum:", 16, 22, 40, 10},
        {IDC_SIMPLIMAX_SALIENT_MIN, ControlKind::Edit, "", 58, 20, 40, 13},
        {kNoControlId, ControlKind::Static, "Maximun:", 110, 22, 40, 10},
        {IDC_SIMPLIMAX_SALIENT_MAX, ControlKind::Edit, "", 152, 20, 40, 13},
        {IDC_SIMPLIMAX_COMPUTE, ControlKind::Button, "Compute", 250, 19, 64, 15},
        {kNoControlId, ControlKind::Static, "Number of zero loadings in the range: ", 16, 46, 130, 10},
        {IDC_SIMPLIMAX_ZEROS_MIN, ControlKind::Edit, "", 148, 44, 40, 13},
        {kNoControlId, ControlKind::Static, "and", 192, 46, 16, 10},
        {IDC_SIMPLIMAX_ZEROS_MAX, ControlKind::Edit, "", 210, 44, 40, 13},
        {IDC_SIMPLIMAX_VALUES_FRAME, ControlKind::GroupBox, "Simplimax function values", 7, 74, 316, 146},
        {IDC_SIMPLIMAX_LIST, ControlKind::ListBox, "", 14, 86, 302, 128},
        {IDC_SIMPLIMAX_HELP, ControlKind::Button, "?", 7, 226, 20, 18, true, false, 174},
        {IDOK, ControlKind::DefaultButton, "Aceptar", 196, 228, 58, 16, true, false, 221},
        {IDCANCEL, ControlKind::Button, "Cancelar", 265, 228, 58, 16, true, false, 222},
    };
    return t;
}

}  // namespace

std::string FormatSimplimaxLine(int salient, int zeros, double loss)
{
    char line[128];
    // The loss is rounded to float before printing, so each line shows a single-precision value
    // with six decimals.
    std::snprintf(line, sizeof line, "Salient loadings = %i ; Zero loadings = %i; fr = %f", salient, zeros,
                  static_cast<double>(static_cast<float>(loss)));
    return line;
}

int PreselectSimplimaxLine(const std::vector<double>& losses)
{
    int preselected = 0;
    double largestRatio = 0.0;
    for (size_t i = 1; i < losses.size(); ++i) {
        const double ratio = losses[i] / losses[i - 1];
        if (ratio > largestRatio) {
            largestRatio = ratio;
            preselected = static_cast<int>(i) - 1;
        }
    }
    return preselected;
}

CDialogSimplimax::CDialogSimplimax() : CDialogEx(SimplimaxTemplate())
{
    OnCommand(IDC_SIMPLIMAX_COMPUTE, [this] { OnCompute(); });
    OnCommand(IDC_SIMPLIMAX_HELP, [] { OpenHelpTopic(kSimplimaxHelpTopic); });
    OnTextChange(IDC_SIMPLIMAX_SALIENT_MIN, [this] { OnChangeSalientMinimum(); });
    OnTextChange(IDC_SIMPLIMAX_SALIENT_MAX, [this] { OnChangeSalientMaximum(); });
}

void CDialogSimplimax::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_SIMPLIMAX_SALIENT_MIN, m_salientMinimum);
    DDX_Text(dx, IDC_SIMPLIMAX_SALIENT_MAX, m_salientMaximum);
    DDX_Text(dx, IDC_SIMPLIMAX_ZEROS_MIN, m_zerosMinimum);
    DDX_Text(dx, IDC_SIMPLIMAX_ZEROS_MAX, m_zerosMaximum);
}

BOOL CDialogSimplimax::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    Control(IDOK).enabled = false;
    // The zero counts follow the salient counts; the user cannot type them.
    Control(IDC_SIMPLIMAX_ZEROS_MIN).enabled = false;
    Control(IDC_SIMPLIMAX_ZEROS_MAX).enabled = false;
    const int p = m_loadings->m_rows, m = m_loadings->m_cols;
    // The zero count may not go below 3m; for p = 10 and m = 2 the floor is 6 and the total is 20,
    // so at most 14 salient loadings.
    m_zerosFloor = 3 * m;
    m_totalLoadings = p * m;
    if (m_zerosMinimum < m_zerosFloor) m_zerosMinimum = m_zerosFloor;
    // The two salient bounds take the opposite ends of the zero range: the fewest salient loadings
    // come from the most zeros.
    m_salientMinimum = m_totalLoadings - m_zerosMaximum;
    m_salientMaximum = m_totalLoadings - m_zerosMinimum;
    m_candidates.clear();
    // One p x m slot per possible run; Compute writes the mask for zero count z at index z -
    // m_zerosMinimum.
    for (int c = 0; c < kSimplimaxMaxCandidates; ++c) m_candidates.push_back(Matriz::Zeros(p, m));
    UpdateData(FALSE);
    return TRUE;
}

namespace {

// The whole number in an edit box as the user is typing it; false while it
// is none yet (empty, a lone sign), which waits for the next key instead of
// the exchange's prompt at every key.
bool TypedInteger(const std::string& text, int* value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // strtol skips leading whitespace, and trailing spaces or tabs are allowed. Any other trailing
    // character, an empty text or a lone sign (end stays at the start), or a value outside int is
    // not a number yet.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

// Each salient count sets the zero count opposite it: the fewest salient
// loadings leave the most zeros.
void CDialogSimplimax::OnChangeSalientMinimum()
{
    if (!TypedInteger(Control(IDC_SIMPLIMAX_SALIENT_MIN).text, &m_salientMinimum)) return;
    m_zerosMaximum = m_totalLoadings - m_salientMinimum;
    Control(IDC_SIMPLIMAX_ZEROS_MAX).text = std::to_string(m_zerosMaximum);
}

void CDialogSimplimax::OnChangeSalientMaximum()
{
    if (!TypedInteger(Control(IDC_SIMPLIMAX_SALIENT_MAX).text, &m_salientMaximum)) return;
    m_zerosMinimum = m_totalLoadings - m_salientMaximum;
    Control(IDC_SIMPLIMAX_ZEROS_MIN).text = std::to_string(m_zerosMinimum);
}

bool CDialogSimplimax::CheckRange()
{
    char text[128];
    // The checks run in a fixed order. The zero floor comes first, then zeros above the total
    // (salient minimum below 0), then an inverted range. Each of the first two writes the
    // corrected value back before the rejection.
    if (m_zerosMinimum < m_zerosFloor) {
        std::snprintf(text, sizeof text, "The maximum number of salient loadings is %i", m_totalLoadings - m_zerosFloor);
        m_zerosMinimum = m_zerosFloor;
        m_salientMaximum = m_totalLoadings - m_zerosFloor;
        m_invalidControl = IDC_SIMPLIMAX_SALIENT_MAX;
        UpdateData(FALSE);
        RejectControl(IDC_SIMPLIMAX_SALIENT_MAX, text, MessageIcon::Hand);
        return false;
    }
    if (m_zerosMaximum > m_totalLoadings) {
        std::snprintf(text, sizeof text, "The minimum number of salient loadings is %i", 0);
        m_zerosMaximum = m_totalLoadings;
        m_salientMinimum = 0;
        m_invalidControl = IDC_SIMPLIMAX_SALIENT_MIN;
        UpdateData(FALSE);
        RejectControl(IDC_SIMPLIMAX_SALIENT_MIN, text, MessageIcon::Hand);
        return false;
    }
    if (m_zerosMaximum < m_zerosMinimum) {
        ShowMessageBox("The minimum and maximum number of loadings are worng", MessageIcon::Hand);
        return false;
    }
    // The zero range must span at least 3; for example 6 to 8 differs by 2 and is refused.
    if (m_zerosMaximum - m_zerosMinimum <= 2) {
        ShowMessageBox("The interval of number of zeros is too small", MessageIcon::Hand);
        return false;
    }
    return true;
}

void CDialogSimplimax::OnCompute()
{
    // A text that does not parse keeps its member's value (after the prompt).
    UpdateData(TRUE);
    // The zero bounds are rebuilt from the salient values just exchanged, because the zero boxes
    // are disabled and the text handlers only update them for texts that parse.
    m_zerosMaximum = m_totalLoadings - m_salientMinimum;
    m_zerosMinimum = m_totalLoadings - m_salientMaximum;
    UpdateData(FALSE);
    m_invalidControl = 0;
    if (!CheckRange()) return;
    // Capping the range at kSimplimaxMaxCandidates keeps every index z - m_zerosMinimum inside
    // m_candidates; 6 to 1000 becomes 6 to 505.
    if (m_zerosMaximum - m_zerosMinimum + 1 > kSimplimaxMaxCandidates)
        m_zerosMaximum = m_zerosMinimum + kSimplimaxMaxCandidates - 1;

    const int p = m_loadings->m_rows, m = m_loadings->m_cols;
    DialogHost& host = Service<DialogHost>();
    host.SetBusyCursor(true);
    ControlState& list = Control(IDC_SIMPLIMAX_LIST);
    list.items.clear();
    {
        MatrixScope scope;
        // Run 0 of every count starts from the same clever-start rotation:
        // it is computed once for the whole series.
        const Matriz* start =
            ComputeSimplimaxCleverStart(m_loadings, m_cleverStart, m_maxIterations, m_convergence, m_randomStarts);
        Matriz* t = Matriz::Identity(m);
        Matriz* phi = Matriz::Identity(m);
        Matriz* mask = Matriz::Zeros(p, m);
        std::vector<double> losses;
        // t, phi and mask are reused across the runs; each mask is copied to its slot before the
        // next run overwrites it.
        for (int z = m_zerosMinimum; z <= m_zerosMaximum; ++z) {
            double loss = 0.0;
            RotateSimplimaxFrom(m_loadings, start, z + 1, &t, &phi, &mask, m_convergence, &loss, m_randomStarts);
            mask->CopyTo(&m_candidates[z - m_zerosMinimum]);
            // Each line lists its salient count as the total minus z.
            list.items.push_back(FormatSimplimaxLine(m_totalLoadings - z, z, loss));
            losses.push_back(loss);
            RedrawWindow();  // the lines so far, as progress
        }
        list.selection = PreselectSimplimaxLine(losses);
    }
    host.SetBusyCursor(false);
    Control(IDOK).enabled = true;
    // After a Compute the range cannot change, so the list lines and candidates keep matching
    // m_zerosMinimum, which OnOK adds to the selected line.
    Control(IDC_SIMPLIMAX_COMPUTE).enabled = false;
    Control(IDC_SIMPLIMAX_SALIENT_MIN).enabled = false;
    Control(IDC_SIMPLIMAX_SALIENT_MAX).enabled = false;
    // The focus leaves the disabled Compute (which would swallow Enter and
    // Esc) for OK, which accepts the preselected line.
    GotoDlgCtrl(IDOK);
    RedrawWindow();
}

void CDialogSimplimax::OnOK()
{
    const ControlState& list = Control(IDC_SIMPLIMAX_LIST);
    const int line = list.selection;
    // With no selection, or one outside the list, OK does nothing and the dialog stays open.
    if (line < 0 || line >= static_cast<int>(list.items.size())) return;
    m_chosenZeros = m_zerosMinimum + line;
    // The chosen candidate becomes the opener's mask. SimplimaxFromStart rotates from it into
    // m_transformation and m_factorCorrelations; pattern and structure are local and not kept.
    m_candidates[line]->CopyTo(&m_mask);
    Service<DialogHost>().SetBusyCursor(true);
    {
        MatrixScope scope;
        const int p = m_loadings->m_rows, m = m_loadings->m_cols;
        Matriz* pattern = Matriz::Zeros(p, m);
        Matriz* structure = Matriz::Zeros(p, m);
        SimplimaxFromStart(m_loadings, m_mask, &pattern, &m_transformation, &m_factorCorrelations, &structure,
                           m_convergence);
    }
    Service<DialogHost>().SetBusyCursor(false);
    EndDialog(IDOK);
}
