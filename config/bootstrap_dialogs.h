// The settings of robust analysis: the correction of the robust chi-square,
// the bootstrap confidence intervals and the bootstrap estimate of the
// asymptotic covariance matrix; and, from it, the DURAMIX simulation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"

// Dialog template and control ids of the bootstrap settings dialog; the DURAMIX dialog's ids
// follow it.
constexpr int IDD_BOOTSTRAP = 170;
constexpr int IDC_BOOT_CHI_FRAME = 1124;
constexpr int IDC_BOOT_SAMPLING_FRAME = 1125;
constexpr int IDC_BOOT_PRINT_FRAME = 1126;
constexpr int IDC_BOOT_MEAN = 1127;
constexpr int IDC_BOOT_MEAN_VARIANCE = 1128;
constexpr int IDC_BOOT_MEAN_VARIANCE2 = 1129;
constexpr int IDC_BOOT_DURAMIX = 1340;
constexpr int IDC_BOOT_CONFIGURE_DURAMIX = 1337;
constexpr int IDC_BOOT_CI_METHOD = 1130;
constexpr int IDC_BOOT_LEVEL = 1131;
constexpr int IDC_BOOT_ACV_SAMPLES = 1132;
constexpr int IDC_BOOT_DESCRIPTION = 1133;
constexpr int IDC_BOOT_PRINT_ACV = 1135;
constexpr int IDC_BOOT_PRINT_COVARIANCES = 1136;
constexpr int IDC_BOOT_PRINT_LOADINGS = 1137;
constexpr int IDC_BOOT_PRINT_RELIABILITIES = 1138;
constexpr int IDC_BOOT_PRINT_CORRELATIONS = 1139;
constexpr int IDC_BOOT_PRINT_IRT = 1140;

constexpr int IDD_DURAMIX = 211;
constexpr int IDC_DURAMIX_FRAME = 1141;
constexpr int IDC_DURAMIX_DESCRIPTION = 1341;
constexpr int IDC_DURAMIX_REPLICATES = 1343;
constexpr int IDC_DURAMIX_CLOSE_FIT = 1345;
constexpr int IDC_DURAMIX_DRAWS_LABEL = 1346;
constexpr int IDC_DURAMIX_DRAWS = 1347;
constexpr int IDC_DURAMIX_ALPHA_LABEL = 1348;
constexpr int IDC_DURAMIX_ALPHA = 1349;

// Smallest numbers of DURAMIX samples; smaller ones are raised to these.
constexpr int kMinDuramixReplicates = 1000;
constexpr uint32_t kMinDuramixDraws = 100000;

// Holds the DURAMIX settings as public fields, so the caller sets them before the dialog opens and
// reads them back after it closes.
class CDialogDuramix : public CDialogEx {
public:
    CDialogDuramix();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCloseFit();
    void OnAlpha();

    // The defaults are already above both minimums below (4000 over 1000 replicates, 600000 over
    // 100000 draws).
    int m_replicates = 4000;
    int m_closeFitTest = 1;
    int m_draws = 600000;
    double m_alpha = 0.05;
    // Kept beside m_alpha with default index 1 for the default 0.05; the list that the index
    // selects from is not in this header.
    int m_alphaIndex = 1;
    int m_invalidControl = 0;

private:
    void EnableCloseFit();
};

// Keeps its own m_duramix* copies of the DURAMIX settings, with the same defaults as the fields of
// CDialogDuramix, so they survive while the DURAMIX dialog is closed.
class CDialegBootstrap : public CDialogEx {
public:
    CDialegBootstrap();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnRobustKind(int kind);
    void OnConfigureDuramix();
    void OnCiMethod();
    void OnLevel();
    void OnPrintFlag(int id);

    std::string m_acvSamplesText;
    int m_bootstrapAvailable = 1;
    int m_ciMethodIndex = 1;       // 0 percentile, 1 BCa
    int m_levelIndex = 1;          // 90, 95, 99
    // The number of bootstrap resamples; default 500.
    int m_bootstrapSamples = 500;  // B
    int m_bcaAvailable = 1;
    int m_printCovariances = 0;
    int m_printLoadings = 1;
    int m_printReliabilities = 0;
    int m_printCorrelations = 1;
    int m_printIrt = 0;
    int m_irtAvailable = 0;
    int m_printAcv = 0;
    int m_acvApplicable = 1;
    int m_numFactors = 0;
    // Defaults to kind 3; OnRobustKind takes the kind as an argument instead of reading it from a
    // control.
    int m_robustKind = 3;
    int m_extractionMethod = 2;
    int m_dispersionMatrix = 2;
    int m_duramixReplicates = 4000;
    int m_duramixCloseFit = 1;
    int m_duramixDraws = 600000;
    double m_duramixAlpha = 0.05;
    int m_invalidControl = 0;

private:
    void ShowCiDescription();
    void ShowRobustKind();
    // Returns a writable int chosen by a control id, so OnPrintFlag can serve each print check box
    // through one handler.
    int& Flag(int id);
};

// The description of a confidence-interval method (0 percentile, 1 BCa).
std::vector<std::string> BootstrapCiDescription(int methodIndex);
