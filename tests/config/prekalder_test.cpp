// PRE-KALDER: the percentile rows, the smoothing summary, the screening's
// point values against psych, its verdicts, its refusals of degenerate data,
// the result dialog's Save, and the frame's button.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/analysis_frames.h"
#include "config/prekalder.h"
#include "tests/config/prekalder_items.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "platform/scripted_services.h"
#include "platform/text_files.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;

namespace {

// Point values printed with three decimals.
constexpr double kPrinted = 0.0005;
// A fixed seed, reset by each test, so that the resampled intervals and the verdicts repeat from
// run to run.
constexpr uint32_t kSeed = 36;

// KALDER_TEST_DATA must be defined when the tests are compiled.
const fs::path kFixtures = fs::path(KALDER_TEST_DATA) / "config" / "fixtures";

// The lines after the one that starts with `heading`, up to the next blank.
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& heading, int skip)
{
    std::vector<std::string> out;
    // Only the first line that starts with `heading` counts, and a missing heading gives an empty
    // result.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(heading, 0) == 0) {
            // `skip` counts from the heading line itself, so 6 starts five lines below it.
            // Collection stops at a line that is exactly " ", the blank the result listing uses.
            for (size_t k = i + static_cast<size_t>(skip); k < lines.size() && lines[k] != " "; ++k) out.push_back(lines[k]);
            break;
        }
    return out;
}

// Substring search across every line.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

class PreKalderTest : public ::testing::Test {
protected:
    // The 150 fixture cases serve as both the selected and the complete data, with items numbered
    // 1 to 5 as in the file.
    PreKalderTest()
    {
        SeedRandom(kSeed);
        m_items = ReadPreKalderItems();
        m_input.selectedData = m_items;
        m_input.completeData = m_items;
        m_input.variables = {1, 2, 3, 4, 5};
        m_input.startTime = 0;
        m_dir = kalder_testing::TestTempPath("prekalder");
        fs::create_directories(m_dir);
    }
    ~PreKalderTest() override
    {
        std::error_code error;
        fs::remove_all(m_dir, error);
        FreeAllMatrices();
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScriptedServices m_services;
    Matriz* m_items = nullptr;
    PreKalderInput m_input;
    fs::path m_dir;
};

// The lower percentile row scales with the tail left out of the interval: 75 at 95%, twice that
// (150) at 90% with twice the tail, and a fifth (15) at 99%.
TEST(PreKalderRows, PercentileRowsOfTheConfidenceLevels)
{
    struct Case {
        int level, lower;
    } cases[] = {{95, 75}, {90, 150}, {99, 15}};
    for (const Case& c : cases) EXPECT_EQ(PreKalderLowerRow(c.level, kPreKalderReplicates), c.lower) << c.level;
}

// Compares the printed RDI, ICI and MSA with values from psych, and checks that only item 5 is
// told to be revised and dropped before step 2.
TEST_F(PreKalderTest, LinearPoolMatchesPsychAndFlagsTheTopItem)
{
    // The header must print the level asked for, 90.
    m_input.confidenceLevel = 90;
    const PreKalderResult result = ComputePreKalder(m_input);
    ASSERT_TRUE(result.computed) << result.message;
    const std::vector<std::string>& lines = result.lines;
    EXPECT_EQ(lines[0], "                           P R E  -  K A L D E R");
    EXPECT_TRUE(Contains(lines, "Sample size : 150"));
    EXPECT_TRUE(Contains(lines, "Parametrization: LINEAR (INTERCEPT/CORRELATION)"));
    EXPECT_FALSE(Contains(lines, "ASSESSMENT OF POLYCHORIC"));
    EXPECT_FALSE(Contains(lines, "MISSING DATA"));  // handling off
    // The real confidence level, not a fixed 95.
    EXPECT_TRUE(Contains(lines, "Items    RDI    90% Confidence     ICI    90% Confidence     The Pool"));
    EXPECT_FALSE(Contains(lines, "95% Confidence"));

    // One row per item, in item order, holding RDI, ICI and MSA separated by blanks.
    std::ifstream expected(kFixtures / "prekalder_items_expected.txt");
    const std::vector<std::string> step1 = Section(lines, "STEP 1", 6);
    const std::vector<std::string> step2 = Section(lines, "STEP 2", 6);
    ASSERT_EQ(step1.size(), 6u);  // five items and the closing rule
    int admitted = 0;
    for (int j = 0; j < 5; ++j) {
        double rdi, ici, msa;
        expected >> rdi >> ici >> msa;
        int item;
        double pr, rlo, rup, pi, ilo, iup;
        // An item row reads as item, RDI, (lower -- upper), ICI, (lower -- upper); anything other
        // than seven fields fails and prints the line.
        ASSERT_EQ(std::sscanf(step1[j].c_str(), " %d %lf (%lf -- %lf) %lf (%lf -- %lf)", &item, &pr, &rlo, &rup, &pi,
                              &ilo, &iup),
                  7)
            << step1[j];
        EXPECT_EQ(item, j + 1);
        // Agrees within half a unit of the third decimal printed.
        EXPECT_NEAR(pr, rdi, kPrinted) << item;
        EXPECT_NEAR(pi, ici, kPrinted) << item;
        EXPECT_LE(rlo, rup);
        EXPECT_LE(ilo, iup);
        const bool revise = step1[j].find("Might not work - Revise") != std::string::npos;
        EXPECT_EQ(revise, j == 4) << step1[j];  // RDI lo above .9
        // Revised items do not reach step 2, so their MSA is not checked.
        if (revise) continue;
        ++admitted;
        bool found = false;
        for (const std::string& l : step2) {
            int i2;
            double m;
            // Finds this item's row in step 2 and compares its MSA.
            if (std::sscanf(l.c_str(), " %d %lf", &i2, &m) == 2 && i2 == item) {
                found = true;
                EXPECT_NEAR(m, msa, kPrinted) << item;
            }
        }
        EXPECT_TRUE(found) << item;
    }
    EXPECT_EQ(static_cast<int>(step2.size()), admitted + 1);  // item 5 absent from step 2
    // The listing ends with a rule of 103 dashes followed by a blank.
    EXPECT_EQ(lines.back(), std::string(103, '-') + " ");
}

// Non-linear mode (matrix type 3) with missing-value handling: the missing-data block and
// threshold intervals whose lower end comes first.
TEST_F(PreKalderTest, NonLinearPrintsThresholdIntervalsLowerEndFirstAndTheMissingBlock)
{
    m_input.matrixType = 3;
    m_input.replicates = 400;
    m_input.handleMissingValues = 1;
    m_input.missingValueCode = 999;
    // A copy, so the other tests' m_items stays complete; completeData still points at the
    // untouched fixture.
    Matriz* withMissing = m_items->Copy();
    withMissing->m_elements[0][1] = 999;
    withMissing->m_elements[0][2] = 999;
    withMissing->m_elements[3][2] = 999;
    m_input.selectedData = withMissing;
    const PreKalderResult result = ComputePreKalder(m_input);
    ASSERT_TRUE(result.computed) << result.message;
    const std::vector<std::string>& lines = result.lines;
    EXPECT_TRUE(Contains(lines, "Parametrization: NON LINEAR - ITEM RESPONSE THEORY (THRESHOLD/SLOPE)"));
    // Case 1 lacks items 2 and 3 and case 4 lacks item 3, which makes three cells in all.
    EXPECT_TRUE(Contains(lines, "Total number of missing data :     3"));
    // 148 of 150 cases are complete, 98.7%; cases 1 and 4 each show as 1/150, 0.7%.
    EXPECT_TRUE(Contains(lines, "               0  |      148 ( 98.7%)"));
    EXPECT_TRUE(Contains(lines, "               1  |        1 (  0.7%)"));
    EXPECT_TRUE(Contains(lines, "               2  |        1 (  0.7%)"));
    // Item 3 is missing in two cases.
    EXPECT_TRUE(Contains(lines, "    3           2     "));
    for (const std::string& l : Section(lines, "STEP 1", 6)) {
        int item;
        double p, lo, up, s, slo, sup;
        // Lines that are not item rows are skipped.
        if (std::sscanf(l.c_str(), " %d %lf (%lf -- %lf) %lf (%lf -- %lf)", &item, &p, &lo, &up, &s, &slo, &sup) != 7)
            continue;
        EXPECT_LE(lo, up) << l;
        EXPECT_LE(slo, sup) << l;
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(up)) << l;
    }
    // No value anywhere in the listing may print as nan or inf.
    for (const std::string& l : lines) {
        EXPECT_EQ(l.find("nan"), std::string::npos) << l;
        EXPECT_EQ(l.find("inf"), std::string::npos) << l;
    }
}

// Builds data with an indefinite polychoric matrix and checks the printed eigenvalue, the largest
// correlation and the per-pair listing against the test's own polychoric computation.
TEST_F(PreKalderTest, AnIndefinitePolychoricMatrixIsAssessedAndSmoothed)
{
    // 30 cases of 8 five-category items of one strong factor: with this
    // seed the polychoric matrix has a negative eigenvalue.
    SeedRandom(39);
    // Only 30 cases for 8 items, so that the polychoric estimate can come out indefinite.
    const int N = 30, p = 8;
    Matriz* x = Matriz::Create(N, p);
    std::vector<double> z(p + 1);
    for (int i = 0; i < N; ++i) {
        DrawStandardNormals(z.data(), p + 1);
        for (int j = 0; j < p; ++j) {
            // A loading of 0.85 plus a unique part of standard deviation sqrt(1 - 0.85²) gives
            // each latent response a variance of 1.
            const double v = 0.85 * z[0] + std::sqrt(1 - 0.7225) * z[static_cast<size_t>(j) + 1];
            // Cuts at -1.2, -0.4, 0.4 and 1.2 give five categories, 1 to 5.
            x->m_elements[i][j] = v < -1.2 ? 1 : v < -0.4 ? 2 : v < 0.4 ? 3 : v < 1.2 ? 4 : 5;
        }
    }
    // Every variable gets the overall minimum and maximum of the data as its bounds.
    const Matriz* polychoric = x->PolychoricCorrelations(Matriz::Filled(p, 1, x->Min()), Matriz::Filled(p, 1, x->Max()));
    ASSERT_NE(polychoric, nullptr);
    const double smallest = polychoric->MinEigenvalue();
    // Guards the premise built on seed 39; without a negative eigenvalue the remaining checks
    // would test nothing.
    ASSERT_LT(smallest, 0.0);
    // Scans the upper triangle for the largest absolute correlation, keeping the first pair on
    // ties. The message names the later variable first, b+1 before a+1.
    int a = 0, b = 1;
    for (int i = 0; i < p; ++i)
        for (int j = i + 1; j < p; ++j)
            if (std::fabs(polychoric->m_elements[i][j]) > std::fabs(polychoric->m_elements[a][b])) a = i, b = j;

    m_input.completeData = x;
    m_input.selectedData = x;
    m_input.variables = {1, 2, 3, 4, 5, 6, 7, 8};
    m_input.matrixType = 3;
    m_input.replicates = 200;
    const PreKalderResult result = ComputePreKalder(m_input);
    ASSERT_TRUE(result.computed) << result.message;
    const std::vector<std::string>& lines = result.lines;
    EXPECT_TRUE(Contains(lines, "ASSESSMENT OF POLYCHORIC CORRELATION MATRIX"));
    EXPECT_TRUE(Contains(lines, StringPrintf("   Value of the largest negative eigenvalue =  % 4.3f", smallest)));
    EXPECT_TRUE(Contains(lines, StringPrintf("The largest correlation among variables is %4.3f (observed between "
                                             "variables %i and %i).",
                                             polychoric->m_elements[a][b], b + 1, a + 1)));
    // One line per pair, unsmoothed value first.
    const std::vector<std::string> pairs = Section(lines, "  Variables     Correlation", 3);
    ASSERT_EQ(pairs.size(), static_cast<size_t>(p - 1));  // the first item's pairs, up to the blank
    EXPECT_EQ(pairs[0].substr(0, 24), StringPrintf(" %3i  --  %3i     % 4.3f", 1, 2, polychoric->m_elements[0][1]));
}

// Each degenerate input must give the exact refusal text, with computed false and no result lines.
TEST_F(PreKalderTest, DegenerateDataIsRefusedWithAMessage)
{
    Matriz* constant = m_items->Copy();
    // Column 1, reported as variable 2, has no variance.
    for (int i = 0; i < constant->m_rows; ++i) constant->m_elements[i][1] = 3;
    Matriz* duplicate = m_items->Copy();
    // Column 2 copies column 0, which makes the correlation matrix singular.
    for (int i = 0; i < duplicate->m_rows; ++i) duplicate->m_elements[i][2] = duplicate->m_elements[i][0];
    // Copies the first `rows` cases of the fixture, for the too-few-cases refusals.
    auto firstRows = [this](int rows) {
        Matriz* x = Matriz::Create(rows, m_items->m_cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < m_items->m_cols; ++j) x->m_elements[i][j] = m_items->m_elements[i][j];
        return x;
    };
    Matriz* three = firstRows(3);
    Matriz* four = firstRows(4);
    struct Case {
        const Matriz* data;
        std::vector<int> variables;
        const char* message;
    } cases[] = {
        {three, {1, 2}, "PRE-KALDER needs at least 4 complete cases; the selection has 3."},
        {four, {1, 2, 3, 4, 5},
         "PRE-KALDER needs at least as many complete cases as variables: 4 cases for 5 variables."},
        {constant, {1, 2, 3},
         "Variable 2 has the same value in every complete case: it has no variance and cannot be screened.\n"
         "Remove it from the analysis."},
        {duplicate, {1, 2, 3},
         "The correlation matrix of the selected variables is singular (some variables are linear combinations of "
         "others):\nPRE-KALDER cannot screen them."},
        {m_items, {4}, "PRE-KALDER needs at least two variables included in the analysis."},
    };
    for (const Case& c : cases) {
        // Both data fields get the same matrix, so that only the case under test differs.
        m_input.completeData = c.data;
        m_input.selectedData = c.data;
        m_input.variables = c.variables;
        const PreKalderResult result = ComputePreKalder(m_input);
        EXPECT_FALSE(result.computed);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(result.lines.empty());
    }
}

// Save behaves as on the data-groups page: it asks before replacing, refuses an input file, and
// gives the system's reason on failure.
TEST_F(PreKalderTest, SaveWritesTheLinesAsksBeforeReplacingAndRefusesAnInputFile)
{
    const std::vector<std::string> lines = {"first", " ", "last"};
    const fs::path input = m_dir / "items.dat";
    const fs::path out = m_dir / "result.txt";
    std::ofstream(input) << "data\n";
    // The second argument lists the files the analysis reads, which Save must not overwrite.
    CDialogPreKalder dialog(lines, {input.string()});
    dialog.OnInitDialog();
    // The list shows one extra " " line before the result lines.
    EXPECT_EQ(dialog.Control(IDC_PREKALDER_LIST).items, (std::vector<std::string>{" ", "first", " ", "last"}));

    m_services.m_files.m_answers.push_back(out.string());
    dialog.Click(IDC_PREKALDER_SAVE);
    // The file holds only the result lines, each ending in a newline, without the leading blank.
    EXPECT_EQ(Read(out), "first\n \nlast\n");
    EXPECT_EQ(m_services.m_files.m_requests.back().title, "Pre-Kalder: enter the name for the output file");
    EXPECT_TRUE(m_services.m_messages.m_shown.empty());

    std::ofstream(out) << "old\n";
    m_services.m_files.m_answers.push_back(out.string());
    m_services.m_messages.m_answers.push_back(IDNO);
    dialog.Click(IDC_PREKALDER_SAVE);
    EXPECT_EQ(Read(out), "old\n");
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(m_services.m_messages.m_shown[0].buttons, MessageButtons::YesNo);

    // No reply is queued because refusing the input file asks nothing; messages accumulate, so the
    // refusal is the second one.
    m_services.m_files.m_answers.push_back(input.string());
    dialog.Click(IDC_PREKALDER_SAVE);
    EXPECT_EQ(Read(input), "data\n");
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 2u);
    EXPECT_NE(m_services.m_messages.m_shown[1].text.find("cannot be written over a file that the analysis reads"),
              std::string::npos);

    // A file that cannot be written says why; one that cannot be made, too.
    const fs::path full = m_dir / "full.txt";
    // The full-device case runs only where /dev/full exists.
    if (fs::exists("/dev/full")) fs::create_symlink("/dev/full", full);
    const struct {
        fs::path path;
        const char* cause;
    } failures[] = {{full, "No space left on device"}, {m_dir / "missing" / "result.txt", "No such file or directory"}};
    for (const auto& f : failures) {
        if (f.path == full && !fs::exists("/dev/full")) continue;
        m_services.m_messages.m_shown.clear();
        m_services.m_files.m_answers.push_back(f.path.string());
        m_services.m_messages.m_answers.push_back(IDYES);  // replace the existing name
        dialog.Click(IDC_PREKALDER_SAVE);
        ASSERT_FALSE(m_services.m_messages.m_shown.empty());
        // The message is the fixed text, the path, a blank line and the system's reason.
        EXPECT_EQ(m_services.m_messages.m_shown.back().text,
                  "The results could not be written to\n" + f.path.string() + "\n\n" + f.cause);
    }
}

// The frame's button screens only the included variables, reports them by their file numbers, and
// shows the result dialog.
TEST_F(PreKalderTest, TheFramesButtonScreensTheSelectionAndShowsTheResult)
{
    KalderOptions options;
    options.m_numVariables = 5;
    // One group serves as both the total data set and the group list.
    CGroupDataset* total = AllocateGroupDatasets(1);
    total[0].m_numRows = m_items->m_rows;
    total[0].m_data = m_items;
    total[0].m_completeData = m_items;
    options.m_totalDataset = total;
    options.m_groupDatasets = total;
    // As Read Data builds it: column 0 the variable's 0-based number.
    options.m_variableSelection = Matriz::Zeros(5, 2);
    for (int i = 0; i < 5; ++i) {
        options.m_variableSelection->m_elements[i][0] = i;
        options.m_variableSelection->m_elements[i][1] = i == 3 ? 0 : 1;  // variable 4 left out
    }
    ConfigurationDraft draft = MakeConfigurationDraft(options, nullptr, nullptr);
    CDialegConfiguracionFrame frame(draft, 1);
    // The stale entry shows that the handler replaces the vector rather than appending to it.
    std::vector<std::string> resultLines = {"stale"};
    // The frame calls this hook when its button is clicked, and here the hook screens at 95% into
    // resultLines.
    frame.m_preKalderTool = [&](CDialegConfiguracionFrame& f) { OnBnClickedComputePreKalder(f, 95, resultLines); };
    frame.OnInitDialog();
    std::vector<std::string> shown;
    // Captures the result dialog's list when that dialog opens.
    m_services.m_dialogs.Expect(IDD_PREKALDER_RESULT,
                                [&](CDialogEx& d) { shown = d.Control(IDC_PREKALDER_LIST).items; });
    frame.Click(IDC_FRAME_PREKALDER);
    // On failure, prints the first message shown, which is where a refusal would appear.
    ASSERT_GT(resultLines.size(), 10u) << (m_services.m_messages.m_shown.empty() ? "" : m_services.m_messages.m_shown[0].text);
    // Four variables, because variable 4 is excluded.
    EXPECT_TRUE(Contains(resultLines, "Number of variables: 4"));
    EXPECT_FALSE(Contains(resultLines, "stale"));
    // The pool's item lines name the variables as the data file numbers them.
    std::vector<int> items;
    for (const std::string& line : Section(resultLines, "STEP 1", 6)) {
        int item = 0;
        if (std::sscanf(line.c_str(), " %d", &item) == 1) items.push_back(item);
    }
    // Items are named by their number in the data file, so 5 follows 3.
    EXPECT_EQ(items, (std::vector<int>{1, 2, 3, 5}));
    // The dialog adds its leading blank line, so it shows one line more than the result.
    ASSERT_EQ(shown.size(), resultLines.size() + 1);
    EXPECT_EQ(shown[1], resultLines[0]);
    FreeGroupDatasets(total, 1);
}

// The button is disabled for matrix kind 4 and stays enabled for kind 2.
TEST_F(PreKalderTest, TheFramesButtonIsOffForAUserMatrix)
{
    for (int matrix : {2, 4}) {
        KalderOptions options;
        options.m_dispersionMatrix = matrix;
        ConfigurationDraft draft = MakeConfigurationDraft(options, nullptr, nullptr);
        CDialegConfiguracionFrame frame(draft, 1);
        frame.OnInitDialog();
        EXPECT_EQ(frame.FindControl(IDC_FRAME_PREKALDER)->enabled, matrix != 4) << matrix;
    }
}

}  // namespace
