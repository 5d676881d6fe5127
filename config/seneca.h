// SENECA: a simulation estimate of the sample size a factor analysis of the
// data at hand needs for the model's correlations to be reproduced within an
// RMSR threshold; its settings dialog and the data-groups page's button.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

class Matriz;
class CDialegConfigurationDataGropus;
struct ToolProgressWindow;

constexpr int IDD_SENECA = 213;
constexpr int IDC_SENECA_LINEAR = 1339;
constexpr int IDC_SENECA_REPLICATIONS = 1350;
constexpr int IDC_SENECA_RMSR = 1351;
constexpr int IDC_SENECA_DESCRIPTION = 1352;
constexpr int IDC_SENECA_FACTORS = 1353;
constexpr int IDC_SENECA_CONFIRMATORY = 1354;
constexpr int IDC_SENECA_FACTORS_LABEL = 1356;
constexpr int IDC_SENECA_NONLINEAR = 1357;
constexpr int IDC_SENECA_DESCRIPTION_FRAME = 1141;

// The settings' limits. An RMSR below kSenecaMinRmsr becomes kSenecaMinRmsr:
// a population of a million rows reproduces its correlations only to about
// 1 / sqrt(10^6) = .001, so thresholds far below .01 could never be met.
constexpr double kSenecaMinRmsr = 0.01;
constexpr double kSenecaMaxRmsr = 0.10;
constexpr int kSenecaMinReplications = 50;
// The simulated population starts at this many rows, grows by the step when
// it does not reproduce the model, and is never made larger than the cap.
constexpr int kSenecaPopulation = 100000;
constexpr int kSenecaPopulationStep = 50000;
constexpr int kSenecaMaxPopulation = 1000000;
// The lower-bound matrix's sample size grows by half while the matrix is not
// positive definite, up to this size.
constexpr int kSenecaMaxLowerBoundSize = 100000000;

struct SenecaOutcome {
    bool computed = false;
    std::string message;  // why not
    int estimate = 0;     // advised sample size, a multiple of 10
    int factors = 0;      // the number of factors used
};

// X: N x p complete data; model 2 linear (Pearson), 3 non-linear
// (polychoric); m the number of factors, 0 to take the number of
// eigenvalues of at least 1 of the lower-bound matrix.
SenecaOutcome SenecaEstimate(const Matriz* X, int model, int m, double rmsr, int replicates);

class CDialegSeneca : public CDialogEx {
public:
    CDialegSeneca();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void PaintControls() override;
    void OnConfirmatory();
    void OnModel(int model);

    double m_rmsr = 0.03;
    int m_replications = 100;
    int m_factors = 1;
    int m_markedControl = 0;
    int m_confirmatory = 0;
    int m_model = 2;
    int m_matrixType = 2;  // read only: the analysis's matrix type

private:
    void Adjust(int control, const char* message);
};

// The page's "Seneca Estimate of sample size": matrixType is the one chosen
// on the model or analysis page; resultLines are replaced and shown only
// when an estimate is computed.
void OnBnClickedSenecaEstimate(CDialegConfigurationDataGropus& page, int matrixType,
                               std::vector<std::string>& resultLines, const ToolProgressWindow& progress);
