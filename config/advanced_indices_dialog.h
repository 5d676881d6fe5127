// The advanced indices dialog: the options of an exploratory analysis beyond
// the factor model itself, on five tabs (non-linear factor analysis,
// unidimensionality, quality of the solution, factor scores, external
// variables), and the small dialog of the doublet index.
//
// EditAdvancedIndices fills the pages from the frame's draft, runs the
// dialog and writes the values back into the draft only on OK; the external
// values read on the fifth page reach the draft as new matrices then too.
#pragma once

#include <string>

#include "config/configuration_frame.h"
#include "config/external_variables_page.h"

constexpr int IDD_ADVANCED_INDICES = 177;
constexpr int IDC_ADVANCED_TABS = 1176;
constexpr int IDD_PAGE1 = 185, IDD_PAGE2 = 187, IDD_PAGE3 = 189, IDD_PAGE4 = 191;
constexpr int IDD_CORRELATED_ERRORS = 201;

// Page 1.
constexpr int IDC_ADV_IRT = 1177, IDC_ADV_DIANA = 1178, IDC_ADV_GRADED = 1179, IDC_ADV_NODES = 1181,
              IDC_ADV_CONDITIONAL = 1182;
// Page 2.
constexpr int IDC_ADV_GLB = 1184, IDC_ADV_UNIDIMENSIONALITY = 1185, IDC_ADV_PEBI = 1203,
              IDC_ADV_SCHMID_LEIMAN = 1202, IDC_ADV_ADDED_FIRST = 1201, IDC_ADV_ADDED_SECOND = 1200;
// Page 3.
constexpr int IDC_ADV_PRATT = 1204, IDC_ADV_REPLICABILITY = 1205, IDC_ADV_SCORE_QUALITY = 1206,
              IDC_ADV_DOUBLETS = 1207, IDC_ADV_CONFIGURE_DOUBLETS = 1300, IDC_ADV_NESTED = 1213,
              IDC_ADV_NESTED_FACTORS = 1358, IDC_ADV_NESTED_LABEL = 1359;
// Page 4.
constexpr int IDC_ADV_SCORES_NONE = 1220, IDC_ADV_SCORES_EAP = 1211, IDC_ADV_SCORES_T = 1212,
              IDC_ADV_SCORES_FILE = 1215, IDC_ADV_PERSON_FIT = 1217, IDC_ADV_SAVE_DIANA = 1230,
              IDC_ADV_DIANA_FILE = 1216;
// The doublet index dialog.
constexpr int IDC_DOUBLET_LIST = 1301, IDC_DOUBLET_RESIDUALS = 1302, IDC_DOUBLET_IMAGE = 1303,
              IDC_DOUBLET_EREC = 1304, IDC_DOUBLET_ENIDE = 1305, IDC_DOUBLET_PERCENTILE = 1308;

// What every page needs to know of the analysis.
struct AdvancedContext {
    int m_dispersionMatrix = 2;   // 3 polychoric, 4 a user matrix
    int m_extractionMethod = 2;   // 1 principal components
    int m_rotateToTarget = 0;
    int m_targetRotationOblique = 0;
    int m_rotationMethod = 0;
    std::string m_numFactorsText;
    // m read as atoi reads the page's text (0 when it is not a number).
    int Factors() const;
    bool Oblique() const;
};

class CPage1 : public CDialogEx {
public:
    CPage1();
    void DoDataExchange(CDataExchange* dx) override;
    void PaintControls() override;
    int m_irtParameterization = 0, m_gradedScores = 0, m_diana = 0, m_conditionalReliability = 0;
    std::string m_nodesText = "20";
    int m_rawDataLoaded = 0, m_analysedSampleSize = 0;
    int m_markedControl = 0;
};

class CPage2 : public CDialogEx {
public:
    CPage2();
    // A click in the group of which only one can be chosen.
    void OnExclusive(int id);
    int m_glb = 0, m_unidimensionality = 0, m_pureBifactor = 0, m_schmidLeimanSetting = 0;
    int m_addedValueFirstOrder = 0, m_addedValueSecondOrder = 0;
    int m_bootstrapIntervals = 0;
    int* Member(int id);
};

class CPage3 : public CDialogEx {
public:
    explicit CPage3(const AdvancedContext& context);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void PaintControls() override;
    void OnNested();
    int m_prattMeasures = 0, m_constructReplicability = 0, m_factorScoreQuality = 0;
    int m_detectDoublets = 0, m_doubletIndex = 4, m_doubletReplicates = 500, m_doubletPercentile = 0;
    int m_nestedComparisons = 0;
    std::string m_nestedFactorsText;
    int m_markedControl = 0;
    const AdvancedContext& m_context;
};

class CPage4 : public CDialogEx {
public:
    CPage4();
    void DoDataExchange(CDataExchange* dx) override;
    void PaintControls() override;
    void OnScores(int kind);
    int m_factorScores = 0, m_personFit = 0, m_saveDianaScores = 0;
    std::string m_scoresFile, m_dianaScoresFile;
    int m_markedControl = 0;
};

class CDialogCorrelatedErrors : public CDialogEx {
public:
    CDialogCorrelatedErrors();
    BOOL OnInitDialog() override;
    void OnIndex(int index);
    int m_doubletIndex = 4;
    int m_doubletPercentile = 0;
};

// The description of a doublet index, one list line per text line (empty
// for an index the dialog does not offer).
std::vector<std::string> DoubletIndexDescription(int index);

class CDialegConfiguracionAvanzada : public CDialogEx {
public:
    CDialegConfiguracionAvanzada();
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnTabChange(int tabId, int from, int to) override;
    CDialogEx* Page(int index) const;
    // Shows page `index` (0-based) as the tab control's selection.
    void ShowTab(int index);

    AdvancedContext m_context;
    CPage1 m_page1;
    CPage2 m_page2;
    CPage3 m_page3;
    CPage4 m_page4;
    CPage5 m_page5;
    int m_currentTab = 0;

private:
    void ApplyPage1Rules();
    void ApplyPage2Rules();
    void ApplyPage3Rules();
    void ApplyPage4Rules();
};

// The model page's "Other specifications of factor model": the dialog on the
// draft, with the page's typed number of factors. Returns the dialog's result;
// the draft changes only with IDOK.
int EditAdvancedIndices(ConfigurationDraft& draft, const std::string& numFactorsText);
