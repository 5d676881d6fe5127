// The application object: start-up, the values remembered from the last run,
// the rotation settings table (and the Simplimax dialog) of the rotations, facts of the data read that other dialogs use,
// and the progress operations that every long computation calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/rotation_settings.h"
#include "platform/dialog.h"
#include "platform/progress.h"

class CxKalderDlg;
class CDialegLoading;

// Section of the settings store that holds the last analysis.
inline constexpr const char* kLastAnalysisSection = "LastAnalysis";

class CxKalderApp : public ProgressService, public RotationHost {
public:
    CxKalderApp();
    ~CxKalderApp() override;
    CxKalderApp(const CxKalderApp&) = delete;
    CxKalderApp& operator=(const CxKalderApp&) = delete;

    // Start-up: reads the last analysis, refuses a current folder of exactly
    // 10 characters, warns of a KALDER_THREADS out of range, shows the splash
    // and runs the main dialog. TRUE after the refusal, FALSE when the main
    // dialog has closed.
    BOOL InitInstance();
    void ReadLastAnalysis();
    void ResetRotationSettings();

    // ---- the rotations' host: the settings table and the Simplimax dialog ----
    const CRotationSettings& RotationSettingsRow(int code) override;
    int RunSimplimaxDialog(const Matriz* a, const CRotationSettings& row, Matriz** mask,
                           Matriz** transformation) override;

    // ---- progress: the service the numerical code reports to ----
    // Units of work move the bar while the main dialog computes; a stage's
    // percentage and the detail text go to the progress dialog's status
    // lines in the texts below.
    void Steps(uint64_t count) override;
    void Percent(ProgressStage stage, int percent, unsigned value) override;
    void Detail(const std::string& text) override { ShowProgressDetail(text); }

    void TickProgress();
    void StepProgress();
    void ResetProgress();
    void ShowProgressDetail(std::string text);
    void ShowProgressSampleResiduals(int percent);
    void ShowProgressResidualThresholds(int percent);
    void ShowProgressOptimalParallelAnalysis(int percent);
    void ShowProgressSimplicityIndices(int percent);
    void ShowProgressRetamDispersion(int percent);
    void ShowProgressBootstrapDispersion(int percent);
    void ShowProgressExtendedDispersion(int percent);
    void ShowProgressBootstrapDimensions(int percent);
    void ShowProgressExtendedDimensions(int percent);
    void ShowProgressBootstrapRotation(int percent);
    void ShowProgressOrionScores(int percent);
    void ShowProgressImputedOrionScores(int sample, int percent);
    void ShowProgressBootstrapAcv(int percent);
    void ShowProgressBootstrapUniCoEcv(int percent);
    void ShowProgressAnalyticAcv(int percent);
    void ShowProgressBifactorRotation(int percent);
    void ShowProgressDuramixH0(int percent);
    void ShowProgressDuramixH1(int percent);
    void ShowProgressDuramixNull(int percent);
    void ShowProgressPreKalderIntervals(int percent);
    void ShowProgressSenecaEstimate(int percent, unsigned int estimate);

    int m_progressStep = 0;
    CxKalderDlg* m_mainDialog = nullptr;
    CRotationSettings m_rotationSettings[kRotationSettingsRows] = {};
    std::string m_lastOutputFile;
    std::string m_lastDataFile;
    std::string m_lastMultiGroupDataFile;
    std::string m_lastCorrelationFile;
    std::string m_lastGroupLabelsFile;
    std::string m_lastVariableLabelsFile;
    std::string m_lastTargetFile;
    std::string m_lastAnalysisDate;
    std::string m_lastAnalysisTime;
    int m_lastSampleSize = 0;
    int m_lastNumGroups = 0;
    int m_lastNumVariables = 0;
    int m_lastBootstrap = 1;
    int m_lastBootstrapSamples = 500;
    int m_lastTarget = 0;
    int m_lastGroupLabels = 0;
    int m_lastVariableLabels = 0;
    int m_lastMissingValues = 1;
    int m_lastMissingCode = 999;
    int m_lastTextEncoding = 0;
    int m_lastMatrixAnalysed = 0;
    int m_textEncoding = 0;
    int m_missingValues = 0;
    int m_missingCode = 0;
    std::vector<std::string> m_externalLabels;
    std::vector<std::string> m_resultLines;
    int m_numVariables = 0;
    int m_hasVariableLabels = 0;
    std::vector<std::string> m_variableLabels;
    CDialegLoading* m_splash = nullptr;
    uint64_t m_progressTicks = 0;
    int m_ticksSinceStep = 0;
    int m_progressPosition = 0;

private:
    // Sets the first status line of the progress dialog, shows it and ticks.
    void ShowProgressLine(const std::string& text);
};

// The one application object of the program (a test may install its own).
CxKalderApp* AfxGetApp();
CxKalderApp* SetCurrentApp(CxKalderApp* app);  // returns the previous one

// Writes the default rotation settings into the application object's table.
void ResetRotationSettings();

// The texts of start-up.
std::string FolderRefusalMessage(const std::string& folder);
