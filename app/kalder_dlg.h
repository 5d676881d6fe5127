// The main dialog: the program's one lasting window and, through
// KalderOptions, the whole state of an analysis.
#pragma once

#include <memory>
#include <string>

#include "data/options.h"
#include "pipeline/run_host.h"
#include "platform/dialog.h"
#include "report/report_stream.h"

struct ReadDataTransfer;

constexpr int IDD_KALDER_DIALOG = 102;
constexpr int IDC_READ_DATA = 1233;
constexpr int IDC_CONFIGURE_ANALYSIS = 1006;
constexpr int IDC_COMPUTE = 1007;
constexpr int IDC_STATUS_LINE1 = 1008;
constexpr int IDC_STATUS_LINE2 = 1009;
constexpr int IDC_STATUS_LINE3 = 1010;
constexpr int IDC_ABOUT = 1004;
constexpr int IDC_SIMULATION = 1334;
constexpr int IDC_CFA = 1066;
constexpr int IDC_RD = 1005;

// The main dialog's refusals.
inline constexpr const char* kNeedDataToConfigure = "Data must be read before the definition of the analysis";
inline constexpr const char* kNeedDataToCompute = "Data must be read before the computing";
inline constexpr const char* kNeedConfigurationToCompute = "Analysis must be configured before the computing";

// The splash stays this long before the main dialog takes over.
constexpr int kSplashMilliseconds = 2500;

class CxKalderDlg : public CDialogEx, public KalderOptions, public RunHost {
public:
    CxKalderDlg();
    ~CxKalderDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // Every option back to its start value (the data pointers to null).
    void SetStartValues();

    // ---- commands ----
    void OnBnClickedReadData();
    void OnBnClickedConfigureAnalysis();
    void OnBnClickedCompute();
    void OnBnClickedExit();
    void OnBnClickedAbout();
    void OnBnClickedSimulation();

    void ConfigureEfa();
    void ConfigureCfa();
    // The drivers of Compute: the analysis pipeline's, with this dialog as
    // the run's host.
    RunOutcome ComputeEfa();
    RunOutcome ComputeCfa();
    // Writes the first section of every report.
    void WriteBanner(ReportStream* report);

    // ---- data sets (the Read Data command) ----
    // The sample size that Exit remembers: m_sampleSize for one group, else
    // the rows of all group data sets.
    int SampleSizeToRemember() const;
    void FreeDatasets(int numGroups);
    // Deletes the matrices of the data read before (the data sets' and the
    // read fields'), before a new read replaces them.
    void ReleaseReadMatrices(int numGroups);
    void AllocateDatasets(int count);
    // Steps 2-3 of Read Data: the Read Data dialog's fields from and back
    // into the main dialog; LoadData runs the steps after the dialog
    // (previousNumGroups: the count the old data sets were made for).
    void FillReadDataTransfer(ReadDataTransfer& transfer) const;
    void ApplyReadDataTransfer(const ReadDataTransfer& transfer);
    void LoadData(int previousNumGroups);
    void PrepareCompleteCases();
    void PrepareDatasetCompleteCases(CGroupDataset* dataset);
    int SplitSolomon();
    int RebuildTotalDataset();
    // The readers: 1 on success, -1 (and m_dataRead = 0) on failure.
    int ReadCovarianceMatrixFile();
    int ReadDataFile();
    int ReadMultiGroupDataFile();
    int ReadVariableLabelsFile();
    int ReadGroupLabelsFile(int count);
    int ReadTargetFile();

    // ---- resample sets of the data sets (resampling_sets.cpp) ----
    // 1 done, -1 failed (BuildBootstrapSamples: the data set is too
    // homogeneous; the pools: an included group has no set to pool).
    int BuildBootstrapSamples(CGroupDataset* dataset);
    int PoolBootstrapSamples();
    int BuildJackknifeSamples(CGroupDataset* dataset);
    int BuildCrossValidationSamples(CGroupDataset* dataset);
    int PoolCrossValidationSamples();
    // Rebuilds the total data set and its pooled sets after the included
    // groups (column 1 of m_groupCodes) changed.
    int RegenerateResamples();

    // ---- the selected variables of a run (selected_variables.cpp) ----
    void SelectVariables();
    void PrepareBootstrapMatrices();
    void PrepareCrossValidationMatrices();

    // ---- shared by the commands and the long computations ----
    // Sets the three status lines and shows them at once.
    void SetStatusLines(const std::string& line1, const std::string& line2, const std::string& line3) override;
    // Creates and shows the progress dialog, resets the progress and sets
    // m_computing; CloseProgressDialog undoes all of it.
    void OpenProgressDialog() override;
    void CloseProgressDialog() override;

    // ---- the rest of the run's host (pipeline/run_host.h) ----
    KalderOptions& Options() override { return *this; }
    const std::vector<std::string>& ExternalLabels() const override;
    bool ProgressDialogOpen() const override { return m_progressDialog != nullptr; }
    void HideProgressDialog() override;
    void ShowProgressStatus(const std::string* line1, const std::string* line2) override;
    void ResetProgress() override;
    uint64_t MatricesMade() const override;
    void ResetMatricesMade() override;

private:
    // Writes the "LastAnalysis" values of the data read.
    void SaveLastAnalysis(const std::string& date, const std::string& time);
    std::unique_ptr<CDuramixRecord> m_duramixStorage;
    std::unique_ptr<CDialogComputing> m_progressDialogStorage;
};
