#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/help_dialog.h"
#include "app/simplimax_dialog.h"
#include "data/rotate_loadings.h"
#include "matrix/random.h"
#include "rotation/rotation_dispatcher.h"
#include "rotation/simplimax.h"
#include "tests/app/shell_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::MatricesNear;

namespace {

constexpr double kRounding = 1e-9;
// Few starts keep the dialog's series quick; the choice logic does not
// depend on them.
constexpr int kFewStarts = 2;

// Ten variables on three factors with small cross-loadings, rotated away
// from simple structure.
Matriz* Loadings(int p, int m)
{
    Matriz* a = Matriz::Zeros(p, m);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j)
            a->m_elements[i][j] = (i % m == j ? 0.6 + 0.02 * i : 0.05 * ((i + j) % 3)) * (j == 1 ? -1.0 : 1.0);
    return a->MultiplyBy(Matriz::Identity(m)->AddScalar(0.2));
}

class SimplimaxDialogTest : public ShellTest {
protected:
    SimplimaxDialogTest()
    {
        m_app.ResetRotationSettings();
        m_app.m_rotationSettings[kRotationSimplimax].m_randomStarts = kFewStarts;
        m_app.m_rotationSettings[kRotationSimplimax].m_maxIterations = 100;
    }

    // Opens a dialog for a p x m matrix as the dispatcher fills it.
    void Open(CDialogSimplimax& dialog, int p, int m)
    {
        dialog.m_loadings = Loadings(p, m);
        dialog.m_convergence = 1e-5;
        dialog.m_randomStarts = kFewStarts;
        dialog.m_maxIterations = 100;
        dialog.m_mask = Matriz::Zeros(p, m);
        dialog.m_transformation = Matriz::Identity(m);
        dialog.m_factorCorrelations = Matriz::Identity(m);
        SimplimaxZeroRange(p, m, &dialog.m_zerosMinimum, &dialog.m_zerosMaximum);
        dialog.OnInitDialog();
    }
    void Type(CDialogSimplimax& dialog, int minimum, int maximum)
    {
        dialog.SetControlText(IDC_SIMPLIMAX_SALIENT_MIN, std::to_string(minimum));
        dialog.SetControlText(IDC_SIMPLIMAX_SALIENT_MAX, std::to_string(maximum));
    }
};

}  // namespace

// p = 10, m = 3: the dispatcher offers zeros 7 to 23; the dialog raises the
// minimum to 3m = 9 and shows 7 to 21 salient loadings; OK waits for Compute.
TEST_F(SimplimaxDialogTest, OpeningRaisesTheZeroFloor)
{
    CDialogSimplimax dialog;
    Open(dialog, 10, 3);
    EXPECT_EQ(dialog.Control(IDC_SIMPLIMAX_ZEROS_MIN).text, "9");
    EXPECT_EQ(dialog.Control(IDC_SIMPLIMAX_ZEROS_MAX).text, "23");
    EXPECT_EQ(dialog.Control(IDC_SIMPLIMAX_SALIENT_MIN).text, "7");
    EXPECT_EQ(dialog.Control(IDC_SIMPLIMAX_SALIENT_MAX).text, "21");
    EXPECT_FALSE(dialog.Control(IDOK).enabled);
    // Typing into a salient box sets the zero count opposite it, through
    // the dialog's text-change event (as the window delivers typing); a box
    // on its way to a number changes nothing and asks nothing.
    dialog.SetControlText(IDC_SIMPLIMAX_SALIENT_MIN, "12");
    EXPECT_EQ(dialog.Control(IDC_SIMPLIMAX_ZEROS_MAX).text, "18");
    dialog.SetControlText(IDC_SIMPLIMAX_SALIENT_MAX, "");
    dialog.SetControlText(IDC_SIMPLIMAX_SALIENT_MAX, "-");
    EXPECT_EQ(dialog.Control(IDC_SIMPLIMAX_ZEROS_MIN).text, "9");
    dialog.SetControlText(IDC_SIMPLIMAX_SALIENT_MAX, "20");
    EXPECT_EQ(dialog.Control(IDC_SIMPLIMAX_ZEROS_MIN).text, "10");
    EXPECT_EQ(dialog.Control(IDC_SIMPLIMAX_ZEROS_MAX).text, "18");
    EXPECT_TRUE(m_services.m_messages.m_shown.empty());
}

// The range checks in their order, with the corrections and marks.
TEST_F(SimplimaxDialogTest, RangeValidationMessages)
{
    struct Case {
        int minimum, maximum;
        std::string message;
        int marked;               // control painted as adjusted, 0 none
        int salientMin, salientMax;  // after the check
    };
    const Case cases[] = {
        {7, 25, "The maximum number of salient loadings is 21", IDC_SIMPLIMAX_SALIENT_MAX, 7, 21},
        {-2, 21, "The minimum number of salient loadings is 0", IDC_SIMPLIMAX_SALIENT_MIN, 0, 21},
        {15, 12, "The minimum and maximum number of loadings are worng", 0, 15, 12},
        {10, 12, "The interval of number of zeros is too small", 0, 10, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CDialogSimplimax dialog;
        Open(dialog, 10, 3);
        const size_t shown = m_services.m_messages.m_shown.size();
        Type(dialog, c.minimum, c.maximum);
        dialog.Click(IDC_SIMPLIMAX_COMPUTE);
        ASSERT_EQ(m_services.m_messages.m_shown.size(), shown + 1);
        EXPECT_EQ(LastMessage().text, c.message);
        EXPECT_EQ(LastMessage().icon, MessageIcon::Hand);
        EXPECT_EQ(dialog.m_invalidControl, c.marked);
        if (c.marked) {
            EXPECT_TRUE(dialog.Control(c.marked).markedRed);
        }
        EXPECT_EQ(dialog.m_salientMinimum, c.salientMin);
        EXPECT_EQ(dialog.m_salientMaximum, c.salientMax);
        EXPECT_TRUE(dialog.Control(IDC_SIMPLIMAX_LIST).items.empty());
        EXPECT_FALSE(dialog.Control(IDOK).enabled);
    }
    // p = 4, m = 2: pm - 3m = 2 salient loadings at most, so no range passes.
    CDialogSimplimax small;
    Open(small, 4, 2);
    for (auto [lo, hi] : {std::pair{0, 2}, std::pair{0, 8}, std::pair{-1, 2}}) {
        Type(small, lo, hi);
        small.Click(IDC_SIMPLIMAX_COMPUTE);
        EXPECT_FALSE(small.Control(IDOK).enabled);
    }
}

// 10 to 13 salient loadings: four lines, zeros 17 to 20 in increasing
// order, each with the loss of Simplimax for that count and its mask;
// Compute then locks the range.
TEST_F(SimplimaxDialogTest, ComputeListsOneLinePerZeroCount)
{
    CDialogSimplimax dialog;
    Open(dialog, 10, 3);
    Type(dialog, 10, 13);
    SeedRandom(7);
    dialog.Click(IDC_SIMPLIMAX_COMPUTE);
    const ControlState& list = dialog.Control(IDC_SIMPLIMAX_LIST);
    ASSERT_EQ(list.items.size(), 4u);
    std::vector<double> losses;
    for (int line = 0; line < 4; ++line) {
        const int zeros = 17 + line;
        char salient[64];
        std::snprintf(salient, sizeof salient, "Salient loadings = %i ; Zero loadings = %i; fr = ", 30 - zeros, zeros);
        ASSERT_EQ(list.items[line].rfind(salient, 0), 0u) << list.items[line];
        losses.push_back(std::stod(list.items[line].substr(std::string(salient).size())));
        // The candidate mask of the line has pm - z salient cells.
        int ones = 0;
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 3; ++j) ones += dialog.m_candidates[line]->m_elements[i][j] == 1.0;
        EXPECT_EQ(ones, 30 - zeros);
    }
    EXPECT_EQ(list.selection, PreselectSimplimaxLine(losses));
    EXPECT_TRUE(dialog.Control(IDOK).enabled);
    EXPECT_FALSE(dialog.Control(IDC_SIMPLIMAX_COMPUTE).enabled);
    EXPECT_FALSE(dialog.Control(IDC_SIMPLIMAX_SALIENT_MIN).enabled);
    EXPECT_FALSE(dialog.Control(IDC_SIMPLIMAX_SALIENT_MAX).enabled);
    // The focus leaves the disabled Compute for OK.
    EXPECT_EQ(dialog.m_focusControl, IDOK);
    EXPECT_EQ(FormatSimplimaxLine(13, 17, 0.1234567891), "Salient loadings = 13 ; Zero loadings = 17; fr = 0.123457");
}

TEST_F(SimplimaxDialogTest, PreselectionBeforeTheLargestRelativeRise)
{
    struct Case {
        std::vector<double> losses;
        int line;
    };
    const Case cases[] = {
        {{0.1, 0.12, 0.3, 0.33}, 1},     // largest ratio 2.5 at line 2
        {{0.2, 0.2, 0.2, 0.2}, 0},       // equal ratios: the earliest
        {{0.1, 0.2, 0.3, 0.6}, 0},       // ratios 2, 1.5, 2: the earlier 2
        {{0.0, 0.0, 0.0}, 0},            // 0/0: no ratio above 0
        {{0.5}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PreselectSimplimaxLine(c.losses), c.line);
}

// Through the dispatcher: OK returns the chosen line's mask as the target
// (turned with its factor) and the rotation to it; Cancel returns 1 and
// leaves every output as the caller made it.
TEST_F(SimplimaxDialogTest, DispatcherOkAndCancel)
{
    const Matriz* a = Loadings(10, 3);
    const Matriz* phi0 = Matriz::Identity(3);
    Matriz* pattern = Matriz::Filled(10, 3, 7.0);
    Matriz* phi = Matriz::Filled(3, 3, 7.0);
    Matriz* t = Matriz::Filled(3, 3, 7.0);
    Matriz* target = Matriz::Filled(10, 3, 7.0);

    int chosenLine = -1;
    m_services.m_dialogs.Expect(IDD_SIMPLIMAX, [](CDialogEx& d) {
        d.Click(IDC_SIMPLIMAX_COMPUTE);  // default range: zeros 9 to 23
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(RotateLoadings(a, phi0, nullptr, &pattern, &phi, &t, &target, kRotationSimplimax, 0), 1);
    EXPECT_TRUE(MatricesNear(pattern, Matriz::Filled(10, 3, 7.0), 0.0));
    EXPECT_TRUE(MatricesNear(target, Matriz::Filled(10, 3, 7.0), 0.0));
    EXPECT_TRUE(MatricesNear(t, Matriz::Filled(3, 3, 7.0), 0.0));

    m_services.m_dialogs.Expect(IDD_SIMPLIMAX, [&chosenLine](CDialogEx& d) {
        d.Click(IDC_SIMPLIMAX_COMPUTE);
        chosenLine = 3;
        d.SetControlSelection(IDC_SIMPLIMAX_LIST, chosenLine);
        d.Click(IDOK);
    });
    EXPECT_EQ(RotateLoadings(a, phi0, nullptr, &pattern, &phi, &t, &target, kRotationSimplimax, 0), 0);
    // Zeros 9 + 3 = 12: 18 salient cells, each +-1 with its column's sign.
    int salient = 0;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 3; ++j) salient += std::fabs(target->m_elements[i][j]) == 1.0;
    EXPECT_EQ(salient, 18);
    EXPECT_TRUE(MatricesNear(pattern, a->MultiplyBy(t), kRounding));
    const Matriz* sums = pattern->ColumnSums();
    for (int j = 0; j < 3; ++j) {
        EXPECT_GE(sums->m_elements[0][j], 0.0);
        EXPECT_NEAR(phi->m_elements[j][j], 1.0, 1e-9);
    }
}

// Every code 0 to 28 rotates the fixture through RotateLoadings with the
// default settings: the pattern is A T, the common part is kept and every
// factor sums to a non-negative value.
TEST_F(SimplimaxDialogTest, EveryCodeRotatesThroughTheDispatcher)
{
    const Matriz* a = Loadings(10, 3);
    Matriz* w = Matriz::Filled(10, 1, 0.8);
    for (int code = 0; code < kRotationSimplimax; ++code) {
        for (int robust : {0, 1}) {
            SCOPED_TRACE("code " + std::to_string(code) + " robust " + std::to_string(robust));
            Matriz* pattern = Matriz::Zeros(10, 3);
            Matriz* phi = Matriz::Zeros(3, 3);
            Matriz* t = Matriz::Zeros(3, 3);
            Matriz* target = Matriz::Zeros(10, 3);
            SeedRandom(3);
            ASSERT_EQ(RotateLoadings(a, Matriz::Identity(3), w, &pattern, &phi, &t, &target, code, robust), 0);
            EXPECT_TRUE(MatricesNear(pattern, a->MultiplyBy(t), kRounding));
            EXPECT_TRUE(MatricesNear(pattern->MultiplyBy(phi)->MultiplyBy(pattern->Transpose()),
                                                     a->MultiplyBy(a->Transpose()), 1e-8));
            const Matriz* sums = pattern->ColumnSums();
            for (int j = 0; j < 3; ++j) EXPECT_GE(sums->m_elements[0][j], 0.0);
        }
    }
}

// RotateLoadings gives its callers the rotation's outcome: a rotation cut
// off at its cap, loadings that are not numbers (no Simplimax dialog is
// opened for them), and a Promax whose least-squares step has no solution
// because a factor has no loadings (outputs without a cell that is not a
// number).
TEST_F(SimplimaxDialogTest, RotateLoadingsPassesTheRotationStatusOn)
{
    auto MakeDiagonal = [](std::vector<double> d) { return kalder_testing::MakeColumn(d)->Diag(); };
    const Matriz* a = Loadings(10, 3);
    Matriz* pattern = Matriz::Zeros(10, 3);
    Matriz* phi = Matriz::Zeros(3, 3);
    Matriz* t = Matriz::Zeros(3, 3);
    Matriz* target = Matriz::Zeros(10, 3);
    NumericalStatus status = kStatusFailed;
    constexpr int kVarimax = 4, kPromax = 22;
    SeedRandom(3);
    ASSERT_EQ(RotateLoadings(a, Matriz::Identity(3), nullptr, &pattern, &phi, &t, &target, kVarimax, 0, &status), 0);
    EXPECT_EQ(status, kStatusOk);
    m_app.m_rotationSettings[kVarimax].m_maxIterations = 1;
    m_app.m_rotationSettings[kVarimax].m_convergence = 0.0f;
    ASSERT_EQ(RotateLoadings(a, Matriz::Identity(3), nullptr, &pattern, &phi, &t, &target, kVarimax, 0, &status), 0);
    EXPECT_EQ(status, kStatusIterationLimit);

    Matriz* nan = a->Copy();
    nan->m_elements[2][1] = std::nan("");
    for (const int code : {kVarimax, kRotationSimplimax}) {
        ASSERT_EQ(RotateLoadings(nan, Matriz::Identity(3), nullptr, &pattern, &phi, &t, &target, code, 0, &status), 0);
        EXPECT_EQ(status, kStatusInvalidInput) << code;
    }

    Matriz* empty = a->Copy();
    for (int i = 0; i < 10; ++i) empty->m_elements[i][2] = 0.0;
    ASSERT_EQ(RotateLoadings(empty, Matriz::Identity(3), nullptr, &pattern, &phi, &t, &target, kPromax, 0, &status), 0);
    EXPECT_EQ(status & kStatusFailed, kStatusFailed);
    // The unrotated loadings, with the negative factor turned.
    EXPECT_TRUE(MatricesNear(t, MakeDiagonal({1, -1, 1}), 0.0));
    EXPECT_TRUE(MatricesNear(phi, Matriz::Identity(3), 0.0));
    EXPECT_TRUE(MatricesNear(pattern, empty->MultiplyBy(t), 0.0));
}

TEST_F(SimplimaxDialogTest, HelpButtonOpensTheSimplimaxTopic)
{
    const Matriz* a = Loadings(10, 3);
    const Matriz* phi0 = Matriz::Identity(3);
    Matriz* pattern = Matriz::Filled(10, 3, 0.0);
    Matriz* phi = Matriz::Filled(3, 3, 0.0);
    Matriz* t = Matriz::Filled(3, 3, 0.0);
    Matriz* target = Matriz::Filled(10, 3, 0.0);
    std::string title;
    m_services.m_dialogs.Expect(IDD_SIMPLIMAX, [](CDialogEx& d) {
        d.Click(IDC_SIMPLIMAX_HELP);
        d.Click(IDCANCEL);
    });
    m_services.m_dialogs.Expect(IDD_HELP, [&title](CDialogEx& help) {
        title = help.Control(IDC_HELP_TITLE).text;
        help.Click(IDCANCEL);
    });
    EXPECT_EQ(RotateLoadings(a, phi0, nullptr, &pattern, &phi, &t, &target, kRotationSimplimax, 0), 1);
    CDialogHelp topic;
    topic.m_topic = 33;
    topic.OnInitDialog();
    EXPECT_FALSE(title.empty());
    EXPECT_EQ(title, topic.Control(IDC_HELP_TITLE).text);
}
