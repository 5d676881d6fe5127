// Pieces of the headless runs of the pipeline tests: a run host that records
// the stage texts, the fixtures folder and ordered report fragments.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/run_frame.h"
#include "pipeline/run_host.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/support/temp_files.h"

namespace kalder_testing {

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string PipelineFixture(const std::string& name)
{
    return std::string(KALDER_TEST_DATA) + "/pipeline/fixtures/" + name;
}

// A data set of examples/.
inline std::string ExampleFile(const std::string& name)
{
    return std::string(KALDER_TEST_DATA) + "/../examples/" + name;
}

// Writes the first `rows` rows of a data file to `to`, the cells of each row
// (numbered from 0) passed through `edit` first when one is given.
inline void CopyRows(const std::string& from, const std::filesystem::path& to, int rows,
                     const std::function<void(int row, std::vector<std::string>& cells)>& edit = nullptr)
{
    std::ifstream in(from);
    std::ofstream out(to);
    std::string line;
    for (int r = 0; r < rows && std::getline(in, line); ++r) {
        std::istringstream words(line);
        std::vector<std::string> cells{std::istream_iterator<std::string>(words), {}};
        if (edit) edit(r, cells);
        for (const std::string& c : cells) out << c << " ";
        out << "\n";
    }
}

// A run host over the main dialog's options that records the stage texts.
class RecordingHost : public RunHost {
public:
    explicit RecordingHost(KalderOptions& options) : m_options(options) {}
    KalderOptions& Options() override { return m_options; }
    void SetStatusLines(const std::string& a, const std::string&, const std::string&) override { m_status = a; }
    void OpenProgressDialog() override { m_open = true; }
    void CloseProgressDialog() override { m_open = false; }
    bool ProgressDialogOpen() const override { return m_open; }
    void HideProgressDialog() override {}
    void ShowProgressStatus(const std::string* line1, const std::string*) override
    {
        if (line1) m_stages.push_back(*line1);
    }
    void ResetProgress() override {}
    uint64_t MatricesMade() const override { return 0; }
    void ResetMatricesMade() override {}
    const std::vector<std::string>& ExternalLabels() const override { return m_externalLabels; }

    bool Announced(const std::string& text) const
    {
        for (const std::string& s : m_stages)
            if (s == text) return true;
        return false;
    }

    KalderOptions& m_options;
    std::string m_status;
    std::vector<std::string> m_stages;
    std::vector<std::string> m_externalLabels;
    bool m_open = false;
};

// The positions of the texts in the report, in the order given; every one
// must be there, each after the one before.
inline ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: \"" << part << "\"\n" << text;
        at = found + part.size();
    }
    return ::testing::AssertionSuccess();
}

// An exact bifactor population of nine items, 9 x 4: three group factors
// (items 1-3, 4-6, 7-9) and a general factor last, all orthogonal; its
// *groupTarget is the 9 x 3 target of the group factors (9 free, 0 fixed).
inline Matriz* BifactorPopulation(Matriz** groupTarget)
{
    constexpr int kItems = 9;
    constexpr int kGroups = 3;
    const double general[kItems] = {0.7, 0.6, 0.5, 0.65, 0.55, 0.6, 0.5, 0.7, 0.6};
    const double group[kItems] = {0.5, 0.4, 0.6, 0.45, 0.55, 0.4, 0.6, 0.45, 0.5};
    Matriz* population = Matriz::Zeros(kItems, kGroups + 1);
    *groupTarget = Matriz::Zeros(kItems, kGroups);
    for (int i = 0; i < kItems; ++i) {
        population->m_elements[i][i / 3] = group[i];
        population->m_elements[i][kGroups] = general[i];
        (*groupTarget)->m_elements[i][i / 3] = 9.0;
    }
    return population;
}

// Reads the 80 x 5 item file (codes 1 to 5, one group) into the main
// dialog, with `samples` bootstrap samples when bootstrap is set; true when
// the data were read (the analysis is then marked configured). `file` may
// name a copy of it whose missing cells (code 999) are handled when
// handleMissing is 1.
inline bool ReadFiveItems(CxKalderDlg& dialog, int bootstrap, int samples,
                          const std::string& file = PipelineFixture("five_items.txt"), int handleMissing = 0)
{
    dialog.m_dispersionMatrix = 0;
    dialog.m_groupsInUse = 0;
    dialog.m_dataFile = file;
    dialog.m_analysedSampleSize = dialog.m_sampleSize = 80;
    dialog.m_numVariables = 5;
    dialog.m_numGroups = 1;
    dialog.m_handleMissingValues = handleMissing;
    dialog.m_missingValueCode = 999;
    dialog.m_bootstrap = bootstrap;
    dialog.m_bootstrapSamples = samples;
    dialog.m_acvBootstrapSamples = samples;
    dialog.LoadData(0);
    if (dialog.m_dataRead != 1) return false;
    dialog.m_analysisConfigured = 1;
    return true;
}

// Headless exploratory runs: the main dialog's options read a fixture, a
// report in a folder of the test's own, the run's outcome.
class HeadlessEfaTest : public MainDialogTest {
protected:
    HeadlessEfaTest()
    {
        m_folder = TestTempPath("stages");
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_services.m_folder.m_folder = m_folder.string();
        m_services.m_clock.m_now = 1797066307;
        m_dialog.m_efaOutputFile = (m_folder / "efa.txt").string();
    }
    ~HeadlessEfaTest() override { std::filesystem::remove_all(m_folder); }

    // Reads the 80 x 5 item file (codes 1 to 5), or a copy of it in `file`
    // whose missing cells (code 999) are handled when handleMissing is 1.
    void ReadItems(int bootstrap, int samples = 30, const std::string& file = PipelineFixture("five_items.txt"),
                   int handleMissing = 0)
    {
        ASSERT_TRUE(ReadFiveItems(m_dialog, bootstrap, samples, file, handleMissing));
        m_dialog.m_bootstrap = bootstrap;
        m_dialog.m_robustAnalyses = 1;
        m_dialog.m_bootstrapCiMethod = bootstrap ? 2 : 0;
    }

    // Reads a correlation matrix of p variables as the user's matrix.
    void ReadUserMatrix(const std::string& name, int p)
    {
        m_dialog.m_dispersionMatrix = 4;
        m_dialog.m_groupsInUse = 0;
        m_dialog.m_covarianceFile = PipelineFixture(name);
        m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = 200;
        m_dialog.m_numVariables = p;
        m_dialog.m_numGroups = 1;
        m_dialog.m_bootstrap = 0;
        m_dialog.LoadData(0);
        ASSERT_EQ(m_dialog.m_dataRead, 1);
        m_dialog.m_analysisConfigured = 1;
    }

    std::string Compute()
    {
        m_outcome = ComputeEfa(m_host);
        return ReadFile(m_folder / "efa.txt");
    }

    std::filesystem::path m_folder;
    RecordingHost m_host{m_dialog};
    RunOutcome m_outcome = RunOutcome::Failed;
};

}  // namespace kalder_testing
