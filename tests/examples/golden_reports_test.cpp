// Whole reports of the example data sets, as a user gets them: the main
// dialog reads the example through its Read Data dialog, Configure Analysis
// accepts the frame with the number of factors typed in (and, for the
// confirmatory set, its model drawn in the pattern editor), and Compute runs
// the analysis. The report, with the lines that depend on the moment and the
// machine masked, must equal the committed one in golden/.
//
// These are regression snapshots: they show every change of the report, and
// an intended change is accepted by writing the goldens again:
//
//     KALDER_UPDATE_GOLDEN=1 build/tests/examples/test_golden_reports
//
// (or scripts/update_golden_reports.sh), then reviewing `git diff`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "config/cfa_analysis_page.h"
#include "tests/support/cfa_example_model.h"
#include "tests/support/fixed_time_zone.h"
#include "tests/support/user_session.h"

namespace fs = std::filesystem;

namespace {

using kalder_testing::AnalysisToConfigure;
using kalder_testing::FixedTimeZone;
using kalder_testing::UserSession;

const fs::path kExamples = fs::path(KALDER_TEST_DATA).parent_path() / "examples";
const fs::path kGolden = fs::path(KALDER_TEST_DATA) / "examples" / "golden";

// The moment of every run (Saturday, December 12, 2026, in UTC): the banner's
// date and the generator's seed, which the main dialog takes from the clock
// when it opens.
constexpr std::time_t kRunMoment = 1797066307;

// The references' line that names the BLAS library in use.
constexpr const char* kBlasLine = "KALDER is based on LAPACK and BLAS";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool StartsWith(const std::string& line, const std::string& prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

// The report as it is compared. Masked: the folders of the examples and of
// the run (named by placeholders), the banner's date and time of day, the
// computing time, the count of matrices made (an implementation figure, not
// a result of the analysis) and the BLAS library named in the references
// (the machine's).
std::string Masked(std::string report, const fs::path& runFolder)
{
    ReplaceAll(report, runFolder.string(), "<run folder>");
    ReplaceAll(report, kExamples.string(), "<examples>");
    std::istringstream lines(report);
    std::string out;
    std::string line;
    while (std::getline(lines, line)) {
        const size_t text = line.find_first_not_of(' ');
        const std::string trimmed = text == std::string::npos ? "" : line.substr(text);
        if (StartsWith(trimmed, "Date: ") || StartsWith(trimmed, "Time: "))
            line = line.substr(0, text) + trimmed.substr(0, 6) + "<masked>";
        else if (StartsWith(line, "Computing time"))
            line = "Computing time     : <masked>";
        else if (StartsWith(line, "Matrices generated"))
            line = "Matrices generated : <masked>";
        else if (StartsWith(line, kBlasLine))
            line = std::string(kBlasLine) + " (<masked>).";
        out += line;
        out += '\n';
    }
    return out;
}

// Where two texts part, for the failure message: the number of the first
// line that differs and a few lines of each from there.
std::string WhereTheyPart(const std::string& expected, const std::string& actual)
{
    constexpr int kShownLines = 6;
    std::istringstream a(expected), b(actual);
    std::string x, y;
    int line = 1;
    bool moreA = true, moreB = true;
    for (;; ++line) {
        moreA = static_cast<bool>(std::getline(a, x));
        moreB = static_cast<bool>(std::getline(b, y));
        if (!moreA || !moreB || x != y) break;
    }
    std::ostringstream out;
    out << "from line " << line << ", the committed report:\n";
    for (int i = 0; i < kShownLines && moreA; ++i, moreA = static_cast<bool>(std::getline(a, x))) out << "  | " << x << "\n";
    out << "and the new one:\n";
    for (int i = 0; i < kShownLines && moreB; ++i, moreB = static_cast<bool>(std::getline(b, y))) out << "  | " << y << "\n";
    return out.str();
}

// What a user does for one example.
struct Example {
    const char* name;  // the golden report is golden/<name>.txt
    const char* file;  // in examples/
    bool matrix;       // a variance/covariance matrix rather than participants' data
    int rows;          // participants (the stated sample size of a matrix)
    int variables;
    AnalysisToConfigure analysis;
};

const Example kExampleRuns[] = {
    {"continuous_efa", "continuous_items.dat", false, 400, 10, {IDC_MODULE_EFA, 2, {}}},
    {"ordinal_efa", "ordinal_items.dat", false, 500, 8, {IDC_MODULE_EFA, 2, {}}},
    {"correlation_matrix_efa", "correlation_matrix.dat", true, 300, 9, {IDC_MODULE_EFA, 3, {}}},
    {"cfa_items_efa", "cfa_items.dat", false, 300, 9, {IDC_MODULE_EFA, 3, {}}},
    {"cfa_items_cfa", "cfa_items.dat", false, 300, 9, {IDC_MODULE_CFA, 0, kalder_testing::DrawThreeIndependentClusters}},
};

// A failure names the example.
void PrintTo(const Example& e, std::ostream* out) { *out << e.name; }

class GoldenReportTest : public ::testing::TestWithParam<Example> {};

TEST_P(GoldenReportTest, ReportEqualsTheCommittedOne)
{
    const Example& e = GetParam();
    FixedTimeZone utc;
    UserSession<> session(e.name, kRunMoment);
    ASSERT_TRUE(session.ReadData({(kExamples / e.file).string(), e.matrix, e.rows, e.variables}))
        << session.m_dialog.m_statusLine1;
    ASSERT_TRUE(session.Configure(e.analysis));
    const std::string report = session.Compute();
    const bool efa = e.analysis.module == IDC_MODULE_EFA;
    EXPECT_EQ(session.m_dialog.m_statusLine1, efa ? "EFA Computed" : "CFA Computed");
    for (const MessageRequest& shown : session.m_services.m_messages.m_shown)
        ADD_FAILURE() << "message box: " << shown.text;
    ASSERT_EQ(report, (session.m_folder / (efa ? "output_EFA.txt" : "output_CFA.txt")).string());
    const std::string masked = Masked(ReadFile(report), session.m_folder);

    const fs::path golden = kGolden / (std::string(e.name) + ".txt");
    if (std::getenv("KALDER_UPDATE_GOLDEN")) {
        fs::create_directories(kGolden);
        WriteFile(golden, masked);
        std::printf("wrote %s\n", golden.c_str());
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; write it with KALDER_UPDATE_GOLDEN=1";
    const std::string expected = ReadFile(golden);
    if (masked != expected) {
        const fs::path actual =
            fs::temp_directory_path() / (std::string(e.name) + "." + std::to_string(::getpid()) + ".actual.txt");
        WriteFile(actual, masked);
        ADD_FAILURE() << "the report differs from the committed one; see diff -u " << golden << " " << actual
                      << "\n" << WhereTheyPart(expected, masked);
    }
}

// The value printed after `label` and " = " on the report's line that holds
// it, NaN when there is none.
double ValueAfter(const std::string& report, const std::string& label)
{
    const size_t at = report.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::atof(report.c_str() + report.find("= ", at) + 2);
}

// The Holzinger-Swineford ability tests (tests/pipeline/fixtures/
// holzinger9.txt, 301 cases of x1-x9) under the three-cluster model, every
// option at its default: the run writes its DURAMIX fit section, and the
// corrected statistic rejects the model as lavaan's robust least-squares and
// maximum-likelihood chi-squares do (holzinger_robust_fit_reference.txt:
// P below 1e-6 on 24 df, robust RMSEAs .083 to .096).
TEST(HolzingerSwinefordConfirmatoryRun, DefaultRunWritesTheFitAndRejectsTheModel)
{
    FixedTimeZone utc;
    UserSession<> session("holzinger_cfa", kRunMoment);
    const fs::path data = fs::path(KALDER_TEST_DATA) / "pipeline" / "fixtures" / "holzinger9.txt";
    ASSERT_TRUE(session.ReadData({data.string(), false, 301, 9})) << session.m_dialog.m_statusLine1;
    ASSERT_TRUE(session.Configure({IDC_MODULE_CFA, 0, kalder_testing::DrawThreeIndependentClusters}));
    const std::string text = ReadFile(session.Compute());
    EXPECT_EQ(session.m_dialog.m_statusLine1, "CFA Computed");
    EXPECT_EQ(text.find("WARNING"), std::string::npos);
    const size_t section = text.find("ROBUST GOODNESS OF FIT STATISTICS FOR CONFIRMATORY FACTOR ANALYSIS (CFA)\n");
    ASSERT_NE(section, std::string::npos);
    const std::string fit = text.substr(section);
    const std::string corrected = "DURAMIX empirically corrected Chi-square with  24 degrees of freedom = ";
    ASSERT_NE(fit.find(corrected), std::string::npos);
    const double p = std::atof(fit.c_str() + fit.find("(P = ", fit.find(corrected)) + 5);
    EXPECT_LT(p, 0.001);
    EXPECT_GT(ValueAfter(fit, "Root Mean Square Error of Approximation (RMSEA)"), 0.05);
    EXPECT_TRUE(std::isfinite(ValueAfter(fit, "Comparative Fit Index (CFI)")));
    EXPECT_NE(text.find("CLOSE-FIT TEST AND POWER ANALYSIS RESULTS AFTER DURAMIX CORRECTION"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldenReportTest, ::testing::ValuesIn(kExampleRuns),
                         [](const ::testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

}  // namespace
