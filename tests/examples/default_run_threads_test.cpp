// The default exploratory run of 1000 participants by 60 five-category
// items (Pearson correlations, 5 factors, every other setting as the
// dialogs show it) writes the same report to the byte on 1, 3 and 8
// threads, run after run. At this size the replicate loops' linear algebra
// is large enough for a LAPACK that is unsafe between threads to give
// different numbers; the thread-count test of the examples, at 10 items and
// fewer replicates, would not see it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "tests/support/fixed_time_zone.h"
#include "tests/support/user_session.h"

namespace fs = std::filesystem;

namespace {

using kalder_testing::FixedTimeZone;
using kalder_testing::UserSession;

constexpr int kRows = 1000;
constexpr int kItems = 60;
constexpr int kFactors = 5;
constexpr std::time_t kRunMoment = 1797066307;

// Five factors of twelve items each, loadings 0.45 to 0.75, factors
// correlated 0.3; the item's value cut at -1.5, -0.5, 0.5 and 1.5 into the
// codes 1 to 5.
void WriteData(const fs::path& file)
{
    MatrixScope scope;
    SeedRandom(2026);
    const Matriz* common = Matriz::RandomNormal(kRows, 1);
    const Matriz* factors = Matriz::RandomNormal(kRows, kFactors);
    const Matriz* noise = Matriz::RandomNormal(kRows, kItems);
    const double thresholds[] = {-1.5, -0.5, 0.5, 1.5};
    std::ofstream out(file);
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kItems; ++j) {
            const double loading = 0.45 + 0.3 * (j % 12) / 11.0;
            // Factor = sqrt(0.3) common + sqrt(0.7) own: unit variance,
            // correlation 0.3 between factors.
            const double f = std::sqrt(0.3) * common->m_elements[i][0] +
                             std::sqrt(0.7) * factors->m_elements[i][j / 12];
            const double x = loading * f + std::sqrt(1.0 - loading * loading) * noise->m_elements[i][j];
            int code = 1;
            for (const double t : thresholds) code += x > t;
            out << code << (j + 1 < kItems ? ' ' : '\n');
        }
    }
}

std::string ReportWith(const fs::path& data, int threads)
{
    SetReplicateThreads(threads);
    FixedTimeZone utc;
    UserSession<> session("default-run-threads", kRunMoment);
    std::string report;
    if (!session.ReadData({data.string(), false, kRows, kItems}))
        report = "no data: " + session.m_dialog.m_statusLine1;
    else if (!session.Configure({IDC_MODULE_EFA, kFactors, {}}))
        report = "not configured";
    else {
        const std::string path = session.Compute();
        report = path.empty() ? "no report" : UserSession<>::ReadFile(path);
    }
    SetReplicateThreads(0);
    return report;
}

// The first line where two reports differ, with its number and both texts;
// empty when they are the same.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    if (a == b) return "";
    size_t start = 0;
    int line = 1;
    for (size_t k = 0; k < std::min(a.size(), b.size()) && a[k] == b[k]; ++k)
        if (a[k] == '\n') {
            start = k + 1;
            ++line;
        }
    auto lineOf = [start](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
    return "line " + std::to_string(line) + ":\n  " + lineOf(a) + "\n  " + lineOf(b);
}

TEST(DefaultRunThreads, ReportIsTheSameOnAnyNumberOfThreadsRunAfterRun)
{
    const fs::path data =
        fs::temp_directory_path() / ("kalder-default-run-" + std::to_string(::getpid()) + ".dat");
    // Removed however the test ends.
    struct RemoveFile {
        const fs::path& path;
        ~RemoveFile()
        {
            std::error_code error;
            fs::remove(path, error);
        }
    } remove{data};
    WriteData(data);
    const std::string one = ReportWith(data, 1);
    ASSERT_GT(one.size(), 1000u) << one;
    // The run did what the test is about: the replicate loops of the
    // default run.
    EXPECT_NE(one.find("PARALLEL ANALYSIS"), std::string::npos);
    EXPECT_NE(one.find("DURAMIX"), std::string::npos);
    for (const int threads : {8, 3, 8, 8}) {
        SCOPED_TRACE(threads);
        const std::string several = ReportWith(data, threads);
        EXPECT_EQ(several.size(), one.size());
        EXPECT_EQ(FirstDifference(several, one), "");
    }
}

}  // namespace
