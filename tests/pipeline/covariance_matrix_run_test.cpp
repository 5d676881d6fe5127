// A user's variance/covariance matrix S = D R D is analysed as its
// correlation matrix R: read through Read Data's matrix choice, it gives
// the report that R itself gives, exploratory and confirmatory, line for
// line (the adequacy, the smoothing, the number of factors, the loadings,
// the factor correlations, the fit and the reliabilities), but for the
// name of the file read and the details line that says the matrix was
// rescaled.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cfa_example_model.h"
#include "tests/support/user_session.h"

namespace {

namespace fs = std::filesystem;
using kalder_testing::AnalysisToConfigure;
using Session = kalder_testing::UserSession<>;

constexpr std::time_t kMoment = 1797066307;
const std::string kRescaledLine =
    "User defined matrix                                  : Variance/covariance matrix rescaled to a correlation matrix";
// Lines that name the file read or the moment and cost of the run.
const char* const kVaryingLines[] = {"Participants' variance/covariance data file", "Computing time",
                                     "Matrices generated"};

std::vector<std::vector<double>> ReadMatrix(const std::string& path)
{
    std::vector<std::vector<double>> m;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<double> row;
        for (double v = 0.0; words >> v;) row.push_back(v);
        if (!row.empty()) m.push_back(row);
    }
    return m;
}

// D R D with D = diag(sd), every value written with the digits of a double
// (each pair computed once, so that the file is symmetric).
void WriteCovariances(const std::vector<std::vector<double>>& r, const std::vector<double>& sd, const fs::path& to)
{
    std::ofstream out(to);
    for (size_t i = 0; i < r.size(); ++i) {
        for (size_t j = 0; j < r.size(); ++j) {
            const size_t a = std::min(i, j), b = std::max(i, j);
            char cell[40];
            std::snprintf(cell, sizeof cell, "%.17g ", sd[a] * r[a][b] * sd[b]);
            out << cell;
        }
        out << "\n";
    }
}

// The report without the lines of kVaryingLines, and whether it held the
// rescaling line (left out too).
std::string Comparable(const std::string& report, bool* rescaled)
{
    std::istringstream lines(report);
    std::string out, line;
    *rescaled = false;
    while (std::getline(lines, line)) {
        bool varying = false;
        for (const char* prefix : kVaryingLines) varying = varying || line.rfind(prefix, 0) == 0;
        if (line == kRescaledLine) *rescaled = true;
        if (!varying && line != kRescaledLine) out += line + "\n";
    }
    return out;
}

// The report of one analysis of the matrix file.
std::string ReportOf(const std::string& tag, const std::string& file, int rows, int p,
                     const AnalysisToConfigure& analysis)
{
    Session session(tag, kMoment);
    EXPECT_TRUE(session.ReadData({file, true, rows, p})) << session.m_dialog.m_statusLine1;
    EXPECT_TRUE(session.Configure(analysis));
    const std::string path = session.Compute();
    for (const MessageRequest& shown : session.m_services.m_messages.m_shown)
        ADD_FAILURE() << "message box: " << shown.text;
    return path.empty() ? std::string() : Session::ReadFile(path);
}

struct Case {
    const char* name;
    std::string correlations;  // the matrix file of R
    int rows;                  // the sample size the matrix stands for
    AnalysisToConfigure analysis;
    std::vector<const char*> sections;  // the report must hold these
};

TEST(CovarianceMatrixRunTest, CovariancesGiveTheReportOfTheirCorrelations)
{
    const std::string examples = std::string(KALDER_TEST_DATA) + "/../examples/";
    const std::string fixtures = std::string(KALDER_TEST_DATA) + "/pipeline/fixtures/";
    const std::vector<const char*> efa = {"ADEQUACY OF THE USER DEFINED COVARIANCE MATRIX", "GOODNESS OF FIT STATISTICS",
                                          "ROTATED LOADING MATRIX", "INTER-FACTORS CORRELATION MATRIX"};
    const Case cases[] = {
        {"efa", examples + "correlation_matrix.dat", 300, {IDC_MODULE_EFA, 3, {}}, efa},
        {"cfa", examples + "correlation_matrix.dat", 300,
         {IDC_MODULE_CFA, 0, kalder_testing::DrawThreeIndependentClusters},
         {"ADEQUACY OF THE USER DEFINED COVARIANCE MATRIX", "GOODNESS OF FIT STATISTICS", "ESTIMATED LOADING MATRIX",
          "INTER-FACTORS CORRELATION MATRIX"}},
        // Not positive definite: the smoothing works on the correlations.
        {"smoothed", fixtures + "not_positive_definite.txt", 200, {IDC_MODULE_EFA, 1, {}},
         {"SMOOTHING OF CORRELATION MATRIX", "ADEQUACY OF THE USER DEFINED COVARIANCE MATRIX",
          "UNROTATED LOADING MATRIX"}},
    };
    // Standard deviations from 1/8 to 32, variances on both sides of 1.
    // Powers of 2 make D R D and its rescaling exact in binary: R holds
    // correlations such as .0975 that lie on a rounding boundary of the
    // printed decimals, where a last-bit difference would change a digit.
    const std::vector<double> sd = {2.0, 16.0, 0.25, 4.0, 0.5, 8.0, 1.0, 0.125, 32.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<double>> r = ReadMatrix(c.correlations);
        const int p = static_cast<int>(r.size());
        const fs::path covariances =
            fs::temp_directory_path() / ("kalder-covariances-" + std::to_string(::getpid()) + "-" + c.name + ".dat");
        WriteCovariances(r, sd, covariances);
        const std::string fromCovariances = ReportOf(std::string("cov-") + c.name, covariances.string(), c.rows, p,
                                                     c.analysis);
        fs::remove(covariances);
        const std::string fromCorrelations = ReportOf(std::string("cor-") + c.name, c.correlations, c.rows, p,
                                                      c.analysis);
        bool rescaledCovariances = false, rescaledCorrelations = false;
        const std::string a = Comparable(fromCovariances, &rescaledCovariances);
        const std::string b = Comparable(fromCorrelations, &rescaledCorrelations);
        EXPECT_TRUE(rescaledCovariances);
        EXPECT_FALSE(rescaledCorrelations);
        for (const char* section : c.sections) EXPECT_NE(b.find(section), std::string::npos) << section;
        EXPECT_EQ(a, b);
    }
}

// A matrix printed with two decimals whose true correlations are all .8:
// the variances .0149 and .0245 of the first two variables print as 0.01
// and 0.02, their covariance .0153 as 0.02, which rescaled is a correlation
// of 1.414. The rounding allows it, so the matrix is read; Read Data warns,
// and so does the report, once, between the details and the smoothing of
// the matrix (which is not positive definite).
TEST(CovarianceMatrixRunTest, ACorrelationPrintedBeyondOneIsWarnedOfAtReadDataAndInTheReport)
{
    const fs::path file =
        fs::temp_directory_path() / ("kalder-coarse-covariances-" + std::to_string(::getpid()) + ".dat");
    std::ofstream(file) << "0.01 0.02 0.02 0.02 0.02\n0.02 0.02 0.02 0.02 0.02\n0.02 0.02 0.02 0.02 0.02\n"
                           "0.02 0.02 0.02 0.02 0.02\n0.02 0.02 0.02 0.02 0.02\n";
    Session session("coarse", kMoment);
    const bool read = session.ReadData({file.string(), true, 200, 5});
    fs::remove(file);
    ASSERT_TRUE(read) << session.m_dialog.m_statusLine1;
    const std::vector<MessageRequest>& shown = session.m_services.m_messages.m_shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.substr(0, shown[0].text.find("\n\n")),
              "Warning: row number 1, column 2 of the variance/covariance matrix holds a covariance of 0.02, which "
              "with the variances 0.01 and 0.02 makes a correlation of 1.414");
    EXPECT_NE(shown[0].text.find("printed with too few decimals"), std::string::npos);
    EXPECT_EQ(shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(shown[0].caption, "KALDER");

    ASSERT_TRUE(session.Configure({IDC_MODULE_EFA, 1, {}}));
    const std::string path = session.Compute();
    ASSERT_FALSE(path.empty());
    const std::string report = Session::ReadFile(path);
    const std::string warning =
        "\nWARNING: Row 1, column 2 of the variance/covariance matrix makes a correlation of 1.414: the matrix seems "
        "to be printed with too few decimals, and correlations above 1 distort every result of this analysis.\n\n" +
        std::string(80, '-') + "\n\n";
    const size_t at = report.find(warning);
    ASSERT_NE(at, std::string::npos) << report.substr(0, 3000);
    EXPECT_EQ(report.find("WARNING: Row", at + warning.size()), std::string::npos);
    EXPECT_LT(report.find(kRescaledLine), at);
    const size_t smoothing = report.find("SMOOTHING OF CORRELATION MATRIX");
    EXPECT_TRUE(smoothing != std::string::npos && smoothing > at);
}

}  // namespace
