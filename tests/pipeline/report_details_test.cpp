/*
 * Checks how the details and the references of a report are filled from the options and the
 * rotation settings table, and how they print. FillAnalysisDetails and FillMethodsUsed read the
 * fixture's options and the host's table. WriteAnalysisDetailsEfa and WriteReferencesEfa print
 * what they return into a report that CaptureReport turns into a string. That string is compared
 * with a golden fixture or searched for single lines. The host answers the table lookups from an
 * array that tests edit row by row.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/group_dataset.h"
#include "matrix/matriz.h"
#include "pipeline/report_details.h"
#include "tests/support/report_capture.h"

using kalder_testing::CaptureReport;
using kalder_testing::ReadFixture;

namespace {

// The settings table of a program, without its Simplimax dialog.
class TableHost : public RotationHost {
public:
    // The rows start at the values ResetRotationSettings gives them; each test then changes only
    // the rows it names.
    TableHost() { ResetRotationSettings(m_rows); }
    // The code indexes the array directly, so it must lie in 0 to kRotationSettingsRows - 1.
    const CRotationSettings& RotationSettingsRow(int code) override { return m_rows[code]; }
    // Leaves both output matrices untouched and returns 0, so no path through the details gets a
    // Simplimax result.
    int RunSimplimaxDialog(const Matriz*, const CRotationSettings&, Matriz**, Matriz**) override { return 0; }
    // Public so that tests can set a row's fields, such as its iteration cap, before filling the
    // details.
    CRotationSettings m_rows[kRotationSettingsRows];
};

// The options as they start, after reading a data file of 300 participants
// and 6 variables (the second and fifth excluded when asked) and choosing
// two factors; the settings table at its defaults.
class ReportDetailsTest : public ::testing::Test {
protected:
    ReportDetailsTest()
    {
        m_options.m_dataFile = "/home/ana/study one/items.dat";
        m_options.m_numGroups = 1;
        m_options.m_sampleSize = 300;
        m_options.m_analysedSampleSize = 300;
        m_options.m_numVariables = 6;
        m_options.m_numFactors = 2;
        // Column 0 holds each variable's index from 0, and column 1 its inclusion flag (1
        // included); the third test clears column 1 to exclude variables.
        m_selection = Matriz::Zeros(6, 2);
        for (int i = 0; i < 6; ++i) {
            m_selection->m_elements[i][0] = i;
            m_selection->m_elements[i][1] = 1.0;
        }
        // The options hold only the pointer; the fixture keeps it in m_selection so tests can edit
        // the selection in place after construction.
        m_options.m_variableSelection = m_selection;
    }

    // Declared first, so it is built before and destroyed after every other member.
    MatrixScope m_scope;
    KalderOptions m_options;
    TableHost m_host;
    Matriz* m_selection = nullptr;
};

}  // namespace

TEST_F(ReportDetailsTest, DefaultOptionsGiveTheGoldenDetailsAndReferences)
{
    // false asks for the exploratory details; the rotation test passes true for the confirmatory
    // ones.
    const AnalysisDetails details = FillAnalysisDetails(m_options, m_host, false);
    EXPECT_EQ(CaptureReport([&](ReportStream* report) { WriteAnalysisDetailsEfa(details, report); }),
              ReadFixture("report/fixtures/details_efa_defaults.txt"));

    // These two options are set only after the details were compared, so the references fixture is
    // the one written with them on.
    m_options.m_unidimensionality = 1;
    m_options.m_constructReplicability = 1;
    std::string golden = ReadFixture("report/fixtures/references_efa_defaults.txt");
    const std::string placeholder = "@LINEAR_ALGEBRA@";
    // The library name comes at run time from LinkedLinearAlgebra(). If the fixture lacked the
    // placeholder, find would return npos and replace would throw std::out_of_range.
    golden.replace(golden.find(placeholder), placeholder.size(), LinkedLinearAlgebra());
    const MethodsUsed methods = FillMethodsUsed(m_options, m_host);
    EXPECT_EQ(CaptureReport([&](ReportStream* report) { WriteReferencesEfa(methods, report); }), golden);
}

TEST_F(ReportDetailsTest, SettingsEchoShowsTheRowTheRotationUses)
{
    // Rows told apart by their iteration caps.
    m_host.m_rows[28].m_maxIterations = 2800;
    m_host.m_rows[30].m_maxIterations = 3000;
    m_host.m_rows[31].m_maxIterations = 3100;
    // Only row 28 gets a clever start of 6, so the later check of 6 shows which row the references
    // read.
    m_host.m_rows[28].m_cleverStart = 6;
    m_host.m_rows[30].m_cleverStart = 0;
    struct Case {
        int rotateToTarget;
        int oblique;
        bool confirmatory;
        int iterations;
    };
    const Case cases[] = {
        {0, 1, false, 2800},  // simplicity: the row of the rotation code
        {1, 0, false, 3000},  // orthogonal target
        {1, 1, false, 3100},  // oblique target
        {0, 0, true, 3100},   // the confirmatory estimation rotates obliquely to its pattern
    };
    // The first case expects row 28's cap, the row the default rotation code uses; the target
    // flags move the details to row 30 (orthogonal) or 31 (oblique).
    for (const Case& c : cases) {
        m_options.m_rotateToTarget = c.rotateToTarget;
        m_options.m_targetRotationOblique = c.oblique;
        // The confirmatory flag overrides both target flags: the fourth case has them at 0 yet
        // gets row 31.
        EXPECT_EQ(FillAnalysisDetails(m_options, m_host, c.confirmatory).rotationSettings.maxIterations,
                  c.iterations);
    }
    // The references read the clever start of the rotation code's row even
    // under a target rotation.
    m_options.m_rotateToTarget = 1;
    // The answer is 6 from row 28, although rotateToTarget is 1 and the details would now read row
    // 30 or 31.
    EXPECT_EQ(FillMethodsUsed(m_options, m_host).cleverStart, 6);

    // A rotation code with no settings row: the row used is -1, and the filled settings carry a
    // cap of 0.
    m_options.m_rotationMethod = 40;
    m_options.m_rotateToTarget = 0;
    EXPECT_EQ(RotationSettingsRowUsed(m_options, false), -1);
    EXPECT_EQ(FillAnalysisDetails(m_options, m_host, false).rotationSettings.maxIterations, 0);
}

TEST_F(ReportDetailsTest, VariablesAndTargetFromTheDataRead)
{
    // Excludes the second and fifth variables by clearing their inclusion flags.
    m_selection->m_elements[1][1] = 0.0;
    m_selection->m_elements[4][1] = 0.0;
    CGroupDataset total;
    m_options.m_totalDataset = &total;
    // An all-zero target has no free entries; after one cell is set to 9, the target is reported
    // as having one.
    total.m_target = Matriz::Filled(6, 2, 0.0);
    EXPECT_FALSE(FillAnalysisDetails(m_options, m_host, false).targetHasFreeEntries);
    total.m_target->m_elements[3][1] = 9.0;

    const AnalysisDetails d = FillAnalysisDetails(m_options, m_host, false);
    EXPECT_TRUE(d.targetHasFreeEntries);
    // There is one entry per variable read, excluded ones included, numbered from 1.
    ASSERT_EQ(d.variables.size(), 6u);
    EXPECT_EQ(d.variables[1].number, 2);
    EXPECT_FALSE(d.variables[1].included);
    EXPECT_FALSE(d.variables[4].included);
    EXPECT_TRUE(d.variables[5].included);
    const std::string text = CaptureReport([&](ReportStream* report) { WriteAnalysisDetailsEfa(d, report); });
    // The included and the excluded variables print as two lists of V names, each in order.
    EXPECT_NE(text.find(": V1, V3, V4, V6\n"), std::string::npos);
    EXPECT_NE(text.find(": V2, V5\n"), std::string::npos);
}
