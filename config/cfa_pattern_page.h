// The pattern page of the confirmatory frame: the hypothesised model. The
// page edits a working copy of the model (plain vectors owned by the page)
// and writes it into the model record only when the frame's OK has
// accepted every page; Cancel drops the copy.
//
// Loadings are chosen on the factor and variable lists and given the
// current value with the arrow button, or typed into the grid of the
// hypothetical loading matrix ("FREE" or a value from -1 to 1). 9.0 is the
// FREE mark of a loading, inter-factor correlation or correlated residual.
#pragma once

#include <string>
#include <vector>

#include "config/configuration_frame.h"

struct CCfaModel;

constexpr int IDD_CFA_PATTERN_PAGE = 215;
constexpr int IDC_PAT_GROUP_LOADINGS = 1141;
constexpr int IDC_PAT_FACTORS = 1361;
constexpr int IDC_PAT_ADD_FACTOR = 1365;
constexpr int IDC_PAT_REMOVE_FACTOR = 1067;
constexpr int IDC_PAT_FACTORS_ALL = 1337;
constexpr int IDC_PAT_FACTORS_NONE = 1340;
constexpr int IDC_PAT_VARIABLES = 1360;
constexpr int IDC_PAT_VARIABLES_ALL = 1339;
constexpr int IDC_PAT_VARIABLES_NONE = 1338;
constexpr int IDC_PAT_LOADING_VALUE = 1362;
constexpr int IDC_PAT_LOADING_UP = 1367;
constexpr int IDC_PAT_LOADING_DOWN = 1155;
constexpr int IDC_PAT_LOADING_FREE = 1156;
constexpr int IDC_PAT_LOADING_ASSIGN = 1364;
constexpr int IDC_PAT_PATTERN = 1295;
constexpr int IDC_PAT_REMOVE_VARIABLES = 1366;
constexpr int IDC_PAT_GROUP_CORRELATIONS = 1142;
constexpr int IDC_PAT_FACTOR_PAIRS = 1371;
constexpr int IDC_PAT_FACTOR_PAIRS_ALL = 1343;
constexpr int IDC_PAT_FACTOR_PAIRS_NONE = 1344;
constexpr int IDC_PAT_CORRELATION_VALUE = 1373;
constexpr int IDC_PAT_CORRELATION_UP = 1374;
constexpr int IDC_PAT_CORRELATION_DOWN = 1157;
constexpr int IDC_PAT_CORRELATION_FREE = 1158;
constexpr int IDC_PAT_CORRELATION_ASSIGN = 1375;
constexpr int IDC_PAT_CORRELATION_VIEW = 1296;
constexpr int IDC_PAT_GROUP_RESIDUALS = 1143;
constexpr int IDC_PAT_VARIABLE_PAIRS = 1372;
constexpr int IDC_PAT_VARIABLE_PAIRS_ALL = 1347;
constexpr int IDC_PAT_VARIABLE_PAIRS_NONE = 1348;
constexpr int IDC_PAT_RESIDUAL_VALUE = 1376;
constexpr int IDC_PAT_RESIDUAL_UP = 1377;
constexpr int IDC_PAT_RESIDUAL_DOWN = 1159;
constexpr int IDC_PAT_RESIDUAL_FREE = 1160;
constexpr int IDC_PAT_RESIDUAL_ASSIGN = 1378;
constexpr int IDC_PAT_RESIDUAL_VIEW = 1297;
constexpr int IDC_PAT_RESIDUAL_ZERO = 1380;
constexpr int IDC_PAT_DEGREES = 1379;

inline constexpr const char* kNoFactorSelected = "There are not factors selected";
inline constexpr const char* kNoVariableSelected = "There are not variables selected";
inline constexpr const char* kNoFactorPairSelected = "There are inter-factor correlations selected";
inline constexpr const char* kNoResidualPairSelected = "There are not pairs of correlated residuals selected";
inline constexpr const char* kOneFactorNeeded = "At least a factor must be defined";
inline constexpr const char* kNoPatternRowSelected = "No variables are selected in the hypothetical loading matrix!";
inline constexpr const char* kNoResidualSelected = "Not a pair of correlated errors is selected!";
inline constexpr const char* kLoadingTyped = "A loading is FREE or a value from -1 to 1.";

// The working copy of a confirmatory model: what the page edits.
struct CfaPatternDraft {
    struct Pair {
        int a = 0, b = 0;
        int inModel = 0;
        double value = 0.0;
    };
    int p = 0;  // variables in the data
    int M = 0;  // largest number of factors
    int m = 0;  // active factors 0 .. m-1
    std::vector<double> pattern;    // p x M, row-major
    std::vector<int> included;      // p: 1 when the variable is in the model
    std::vector<Pair> factorPairs;  // M(M-1)/2
    std::vector<Pair> variablePairs;  // p(p-1)/2
    // Counts of the last Recount().
    int q = 0, moments = 0, freeParameters = 0, degreesOfFreedom = 0;

    static CfaPatternDraft From(const CCfaModel& model);
    // Writes the copy into the model's matrices of the same shapes.
    void StoreInto(CCfaModel& model) const;
    double& Loading(int variable, int factor) { return pattern[static_cast<size_t>(variable * M + factor)]; }
    double Loading(int variable, int factor) const { return pattern[static_cast<size_t>(variable * M + factor)]; }
    // Marks the pairs in and out of the model (a factor pair out of the
    // model is FREE, a residual pair out of it 0) and recounts the degrees
    // of freedom: q(q-1)/2 moments less the FREE loadings of the model,
    // FREE correlations of active factors and FREE residual pairs.
    void Recount();
    // The first rule the model breaks, "" for none.
    std::string Check() const;
};

// A loading, correlation or residual value as the page shows it.
std::string FormatPatternCell(double value);

class CDialegConfiguracionPatternCFA : public CConfigurationPage {
public:
    // model: the model record to edit (null: nothing to edit).
    CDialegConfiguracionPatternCFA(ConfigurationDraft& draft, CCfaModel* model);
    BOOL OnInitDialog() override;
    void PaintControls() override;
    // The frame's OK: the model is checked; the draft's number of factors
    // and variable inclusion follow it. The model record itself is written
    // by CommitModel once the whole frame has accepted.
    bool CommitPage() override;
    void CommitModel();

    // ---- handlers ----
    void OnAddFactor();
    void OnRemoveFactor();
    void OnStep(int valueId, double step);
    void OnFreeToggle(int valueId);
    void OnAssignLoadings();
    void OnAssignCorrelations();
    void OnAssignResiduals();
    void OnRemoveVariables();
    void OnFixResidualsToZero();
    void OnPatternCellTyped(int row, int column);
    void SelectAll(int listId, bool select);

    ConfigurationDraft& m_draft;
    CCfaModel* m_model;
    CfaPatternDraft m_work;
    double m_loadingValue = 0.0;
    double m_correlationValue = 0.0;
    double m_residualValue = 9.0;

private:
    double& ValueOf(int valueId);
    void ShowValues();
    void Refresh();
    std::vector<int> PatternRows() const;        // variables shown in the grid
    std::vector<int> ModelFactorPairs() const;   // rows of factor pairs in the model
    std::vector<int> ModelVariablePairs() const; // rows of variable pairs in the model
    std::vector<int> ShownResiduals() const;     // rows of the residual view
};
