/*
 * Runs the main dialog's simulation command on the ShellTest fixture and checks the
 * population-model text file it writes into a per-process temporary folder, the dialog's status
 * fields and the matrix registry afterwards. Error cases point the folder service at a path that
 * does not exist, or link the output file to /dev/full, and check the message that names the file
 * and the system's reason. The last test calls BuildPopulationModel directly between a pushed and
 * a popped matrix mark.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "data/cfa_model.h"
#include "shell_testing.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    // The next search starts one past the last match, so overlapping matches count: "aaa" holds
    // "aa" twice.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SimulationTool : public ShellTest {
protected:
    SimulationTool()
    {
        // The process id keeps the folders of test runs in parallel apart; the destructor removes
        // the folder and all it holds.
        m_folder = fs::temp_directory_path() / ("kalder_simulation_" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        m_services.m_folder.m_folder = m_folder.string();
    }
    ~SimulationTool() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

}  // namespace

TEST_F(SimulationTool, WritesThePopulationModelAndLeavesTargetRotationsOblique)
{
    // Starting from 0 lets the check below prove that the run set the flag to 1.
    m_dialog.m_targetRotationOblique = 0;
    m_dialog.OnBnClickedSimulation();
    const fs::path file = m_folder / "SIMULACIO_m8_DWLS_LINEAR_FX.TXT";
    const std::string first = ReadFile(file);
    EXPECT_EQ(first.rfind("POPULATION MODEL\n\n", 0), 0u);
    // Loadings then target: 32 loadings of .8 and 32 free cells of 9.
    EXPECT_EQ(Count(first, "0.8000"), 32);
    EXPECT_EQ(Count(first, "9.0000"), 32);
    EXPECT_EQ(Count(first, "V 32"), 2);
    EXPECT_EQ(m_dialog.m_targetRotationOblique, 1);
    EXPECT_EQ(m_dialog.m_statusLine1, "Simulation Study");
    EXPECT_EQ(m_dialog.m_statusLine2, "JOB DONE!");
    EXPECT_EQ(m_dialog.m_computing, 0);
    EXPECT_EQ(m_dialog.m_progressDialog, nullptr);

    // A second run replaces the file with the same content and leaves no
    // matrix and no open scope behind.
    const size_t registered = g_matrixRegistry.size();
    const size_t marks = g_matrixMarks.size();
    m_dialog.OnBnClickedSimulation();
    EXPECT_EQ(ReadFile(file), first);
    EXPECT_EQ(g_matrixRegistry.size(), registered);
    EXPECT_EQ(g_matrixMarks.size(), marks);
}

TEST_F(SimulationTool, AFolderThatCannotBeWrittenIsNamedAndNothingChanges)
{
    // Neither level exists and nothing creates them, so opening the file fails with ENOENT; the
    // flag must then stay 0.
    m_services.m_folder.m_folder = (m_folder / "missing" / "deeper").string();
    m_dialog.m_targetRotationOblique = 0;
    m_dialog.OnBnClickedSimulation();
    ASSERT_FALSE(m_services.m_messages.m_shown.empty());
    EXPECT_EQ(LastMessage().text, "The simulation file could not be created:\n\n" +
                                      (m_folder / "missing/deeper/SIMULACIO_m8_DWLS_LINEAR_FX.TXT").string() +
                                      "\n\nNo such file or directory");
    EXPECT_EQ(m_dialog.m_targetRotationOblique, 0);
}

TEST_F(SimulationTool, AFileThatCannotBeWrittenInFullSaysWhy)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const fs::path file = m_folder / "SIMULACIO_m8_DWLS_LINEAR_FX.TXT";
    // Opening /dev/full succeeds but writing fails with ENOSPC, so this reaches the "could not be
    // written" message rather than "could not be created".
    fs::create_symlink("/dev/full", file);
    m_dialog.OnBnClickedSimulation();
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(LastMessage().text,
              "The simulation file could not be written:\n\n" + file.string() + "\n\nNo space left on device");
    EXPECT_NE(m_dialog.m_statusLine2, "JOB DONE!");
    EXPECT_EQ(m_dialog.m_progressDialog, nullptr);
}

TEST_F(SimulationTool, PopulationModelCountsSpecifiedValuesLessTheFactorCorrelations)
{
    PushMatrixMark();
    Matriz* target = Matriz::Filled(32, 4, 0.0);
    // i / 8 gives column 0 to rows 0–7, column 1 to rows 8–15, and so on: 8 cells of 9 per column,
    // 32 in all, and 96 zeros.
    for (int i = 0; i < 32; ++i) target->m_elements[i][i / 8] = 9.0;
    Matriz* r = Matriz::Identity(32);
    CCfaModel* model = nullptr;
    AllocCfaModel(&model, 32);
    BuildPopulationModel(target, r, model, 1);
    // With the last argument 1 the count is 96 less the 4·3/2 = 6 factor correlations, that is 90;
    // with 0, below, all 96 count.
    EXPECT_EQ(model->m_fixedCells, 90);
    EXPECT_EQ(model->m_targetValues->m_cols, 4);
    EXPECT_EQ(model->m_factorWork[0]->m_elements[3][3], 1.0);
    BuildPopulationModel(target, r, model, 0);
    EXPECT_EQ(model->m_fixedCells, 96);
    // Freeing the model and popping the mark return the registry to where the test found it.
    FreeCfaModel(&model);
    PopMatrixMark();
}
