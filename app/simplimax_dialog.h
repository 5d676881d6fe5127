// The Simplimax dialog: the user gives a range of numbers of salient
// loadings, Compute runs Simplimax for every number of zero loadings in it
// and lists the loss of each, one line is preselected (the count just before
// the largest relative rise of the loss), and OK rotates to the chosen mask.
#pragma once

#include <string>
#include <vector>

#include "matrix/matriz.h"
#include "platform/dialog.h"

constexpr int IDD_SIMPLIMAX = 193;
constexpr int IDC_SIMPLIMAX_SALIENT_FRAME = 1221;
constexpr int IDC_SIMPLIMAX_VALUES_FRAME = 1222;
constexpr int IDC_SIMPLIMAX_COMPUTE = 1223;
constexpr int IDC_SIMPLIMAX_LIST = 1224;
constexpr int IDC_SIMPLIMAX_SALIENT_MIN = 1225;
constexpr int IDC_SIMPLIMAX_SALIENT_MAX = 1226;
constexpr int IDC_SIMPLIMAX_HELP = 1227;
constexpr int IDC_SIMPLIMAX_ZEROS_MIN = 1228;
constexpr int IDC_SIMPLIMAX_ZEROS_MAX = 1229;

// Most numbers of zero loadings one Compute runs.
constexpr int kSimplimaxMaxCandidates = 500;

// One line of the list: salient and zero counts and the loss, shown in
// single precision.
std::string FormatSimplimaxLine(int salient, int zeros, double loss);

// The line preselected after a series of losses (one per zero count, in
// increasing order): the count just before the largest ratio of a loss to
// the one before it; the earlier line on equal ratios, the first line when no
// ratio is above 0.
int PreselectSimplimaxLine(const std::vector<double>& losses);

class CDialogSimplimax : public CDialogEx {
public:
    CDialogSimplimax();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

    // Text changes of the salient-loading edits: the zero range follows.
    void OnChangeSalientMinimum();
    void OnChangeSalientMaximum();
    void OnCompute();

    // Set by the opener.
    Matriz* m_loadings = nullptr;            // p x m unrotated loadings
    int m_maxIterations = 0;
    double m_convergence = 0.0;
    int m_randomStarts = 0;
    int m_cleverStart = 0;
    int m_zerosMinimum = 0;
    int m_zerosMaximum = 0;
    Matriz* m_mask = nullptr;                // p x m, receives the chosen mask
    Matriz* m_transformation = nullptr;      // m x m identity, receives T
    Matriz* m_factorCorrelations = nullptr;  // m x m identity, receives Phi

    int m_salientMinimum = 0;
    int m_salientMaximum = 0;
    int m_zerosFloor = 0;
    int m_totalLoadings = 0;
    std::vector<Matriz*> m_candidates;  // masks by zero count, from the minimum
    int m_chosenZeros = 0;
    int m_invalidControl = 0;

private:
    // Checks the range in the fixed order; false (with the message shown and
    // any correction made) when no computation may start.
    bool CheckRange();
};
