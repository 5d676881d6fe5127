// PRE-KALDER: a preliminary screening of the items before any analysis
// (missing data, the polychoric matrix and its ridge smoothing, Gulliksen's
// pool with bootstrap intervals), and the dialog that shows and saves the
// result text of the preliminary tools.
//
// The computation takes plain values and returns the result lines; the
// application owns the lines (CxKalderApp::m_resultLines) and hands them to
// the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "platform/dialog.h"

class CDialegConfiguracionFrame;

constexpr int IDD_PREKALDER_RESULT = 209;
constexpr int IDC_PREKALDER_TITLE = 1167;
constexpr int IDC_PREKALDER_LIST = 1338;
constexpr int IDC_PREKALDER_SAVE = 1288;

// Bootstrap resamples of the pool's intervals.
constexpr int kPreKalderReplicates = 3000;

struct PreKalderInput {
    const Matriz* selectedData = nullptr;  // all rows of the chosen groups, missing cells included
    const Matriz* completeData = nullptr;  // the same, complete rows only
    std::vector<int> variables;            // 1-based numbers of the included variables, in order
    int matrixType = 2;                    // 1 covariances, 2 Pearson, 3 polychoric
    int confidenceLevel = 95;              // 90, 95 or 99
    int missingValueCode = 999;
    int handleMissingValues = 0;
    int64_t startTime = 0;                 // dates the result
    int replicates = kPreKalderReplicates;
};

struct PreKalderResult {
    bool computed = false;       // false: the data cannot be screened, see message
    std::string message;         // why not
    std::vector<std::string> lines;
};

// Percentile rows of the sorted replicates: k and replicates - k with
// k = floor((100 - L) / 200 x replicates).
int PreKalderLowerRow(int confidenceLevel, int replicates);

// The first column of x whose values are all equal, -1 when none is.
int ConstantColumn(const Matriz* x);

// The whole screening. Degenerate data (fewer complete rows than items or
// than four, an item without variance, a singular correlation matrix) give
// computed = false and a message, never a result with NaN or infinity.
PreKalderResult ComputePreKalder(const PreKalderInput& input);

// The result dialog of PRE-KALDER and SENECA: the lines in a list box and a
// Save button. Save asks before replacing a file and never writes over one
// of inputFiles (the files the analysis reads).
class CDialogPreKalder : public CDialogEx {
public:
    CDialogPreKalder(const std::vector<std::string>& lines, std::vector<std::string> inputFiles = {});
    BOOL OnInitDialog() override;
    void OnSave();

private:
    const std::vector<std::string>& m_lines;
    std::vector<std::string> m_inputFiles;
};

// The progress window of the preliminary tools, given by the application:
// open shows it with its first status line, close ends it.
struct ToolProgressWindow {
    std::function<void(const std::string&)> open;
    std::function<void()> close;
};

// The frame's "Compute PreKalder": brings the data-groups selection up to
// date (ends when no group is included), screens the items chosen in the
// frame's draft, replaces resultLines and shows them. A refused screening
// shows its message and leaves resultLines as they were.
void OnBnClickedComputePreKalder(CDialegConfiguracionFrame& frame, int confidenceLevel,
                                 std::vector<std::string>& resultLines, const ToolProgressWindow& progress = {});
