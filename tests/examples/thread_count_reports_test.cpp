// Whole reports made with one thread and with several must be the same to
// the byte: every replicate loop of a run (the bootstrap and extended
// samples' dispersion matrices and solutions, the parallel analysis, the
// DURAMIX replicates and close-fit draws, the rotations of the bootstrap
// samples, the studies' bootstrap loops) draws from streams of its own and
// gathers its results in replicate order, and the count of matrices made is
// summed over the threads. The runs are the examples' as a user makes them,
// with fewer replicates to stay quick; the clock is the session's fixed one,
// so nothing in the report is masked.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "config/efa_model_page.h"
#include "fit/duramix_record.h"
#include "matrix/parallel.h"
#include "tests/support/cfa_example_model.h"
#include "tests/support/fixed_time_zone.h"
#include "tests/support/user_session.h"

namespace fs = std::filesystem;

namespace {

using kalder_testing::AnalysisToConfigure;
using kalder_testing::FixedTimeZone;
using kalder_testing::UserSession;

const fs::path kExamples = fs::path(KALDER_TEST_DATA).parent_path() / "examples";
constexpr std::time_t kRunMoment = 1797066307;

// Fewer replicates than the defaults (the 500 bootstrap samples of Read
// Data stay): enough for every loop to be spread over the threads, few
// enough for a quick run.
constexpr int kRandomDataSets = 60;
constexpr int kDuramixReplicates = 200;
constexpr int kCloseFitDraws = 30000;
constexpr int kSeveralThreads = 4;

struct Run {
    const char* name;
    const char* file;
    int rows;
    int variables;
    AnalysisToConfigure analysis;
};

const Run kRuns[] = {
    // Polychoric correlations: the bootstrap and extended samples' polychoric
    // matrices, polychoric parallel analysis replicates and DURAMIX
    // replicates; BCa intervals and the default studies.
    {"efa_polychoric", "ordinal_items.dat", 500, 8,
     {IDC_MODULE_EFA, 2, [](ScriptedDialogHost&, CConfigurationFrame& frame) {
          frame.Page(kModelTab)->Click(IDC_EFA_POLYCHORIC);
      }}},
    {"efa_pearson", "continuous_items.dat", 400, 10, {IDC_MODULE_EFA, 2, {}}},
    {"cfa", "cfa_items.dat", 300, 9, {IDC_MODULE_CFA, 0, kalder_testing::DrawThreeIndependentClusters}},
};

std::string ReportWith(const Run& run, int threads)
{
    SetReplicateThreads(threads);
    FixedTimeZone utc;
    UserSession<> session(run.name, kRunMoment);
    if (!session.ReadData({(kExamples / run.file).string(), false, run.rows, run.variables}))
        return "no data: " + session.m_dialog.m_statusLine1;
    if (!session.Configure(run.analysis)) return "not configured";
    KalderOptions& o = session.m_dialog;
    o.m_paRandomDatasets = kRandomDataSets;
    o.m_duramix->m_replicates = kDuramixReplicates;
    o.m_duramix->m_draws = kCloseFitDraws;
    const std::string path = session.Compute();
    SetReplicateThreads(0);
    return path.empty() ? "no report" : UserSession<>::ReadFile(path);
}

class ThreadCountReportTest : public ::testing::TestWithParam<Run> {};

TEST_P(ThreadCountReportTest, OneThreadAndSeveralWriteTheSameReport)
{
    const std::string one = ReportWith(GetParam(), 1);
    const std::string several = ReportWith(GetParam(), kSeveralThreads);
    ASSERT_GT(one.size(), 1000u) << one;
    // The runs did what the test is about.
    EXPECT_NE(one.find("BOOTSTRAP"), std::string::npos);
    EXPECT_NE(one.find("DURAMIX"), std::string::npos);
    EXPECT_EQ(one, several);
}

// A failure names the run.
void PrintTo(const Run& run, std::ostream* out) { *out << run.name; }

INSTANTIATE_TEST_SUITE_P(Examples, ThreadCountReportTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<Run>& info) { return std::string(info.param.name); });

}  // namespace
