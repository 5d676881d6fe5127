// The application object: start-up, the values remembered from the last run,
// the rotation settings table (and the Simplimax dialog) of the rotations, facts of the data read that other dialogs use,
// and the progress operations that every long computation calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/rotation_settings.h"
#include "matrix/progress.h"
#include "platform/dialog.h"

class CxKalderDlg;
class CDialegLoading;

// Section of the settings store that holds the last analysis.
inline constexpr const char* kLastAnalysisSection = "LastAnalysis";

class CxKalderApp : public ProgressSink, public RotationHost {
public:
    CxKalderApp();
    ~CxKalderApp() override;
    CxKalderApp(const CxKalderApp&) = delete;
    CxKalderApp& operator=(const CxKalderApp&) = delete;

    // Start-up: reads the last analysis, refuses a current folder of exactly
    // 10 characters, shows the splash and runs the main dialog. TRUE after
    // the refusal, FALSE when the main dialog has closed.
    BOOL InitInstance();
    void ReadLastAnalysis();
    void ResetRotationSettings();

    // ---- the rotations' host: the settings table and the Simplimax dialog ----
    const CRotationSettings& RotationSettingsRow(int code) override;
    int RunSimplimaxDialog(const Matriz* a, const CRotationSettings& row, Matriz** mask,
                           Matriz** transformation) override;

    // ---- progress ----
    void TickProgress() override;
    void StepProgress() override;
    void ResetProgress();
    void ShowProgressDetail(std::string text) override;
    void ShowProgressSampleResiduals(int percent) override;
    void ShowProgressResidualThresholds(int percent) override;
    void ShowProgressOptimalParallelAnalysis(int percent) override;
    void ShowProgressSimplicityIndices(int percent) override;
    void ShowProgressRetamDispersion(int percent) override;
    void ShowProgressBootstrapDispersion(int percent) override;
    void ShowProgressExtendedDispersion(int percent) override;
    void ShowProgressBootstrapDimensions(int percent) override;
    void ShowProgressExtendedDimensions(int percent) override;
    void ShowProgressBootstrapRotation(int percent) override;
    void ShowProgressOrionScores(int percent) override;
    void ShowProgressImputedOrionScores(int sample, int percent) override;
    void ShowProgressBootstrapAcv(int percent) override;
    void ShowProgressBootstrapUniCoEcv(int percent) override;
    void ShowProgressAnalyticAcv(int percent) override;
    void ShowProgressBifactorRotation(int percent) override;
    void ShowProgressDuramixH0(int percent) override;
    void ShowProgressDuramixH1(int percent) override;
    void ShowProgressDuramixNull(int percent) override;
    void ShowProgressPreKalderIntervals(int percent) override;
    void ShowProgressSenecaEstimate(int percent, unsigned int estimate) override;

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
