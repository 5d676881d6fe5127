// The Read Data command, the readers' side in the main dialog, and the data
// sets it builds.
#include "app/read_data.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/dialog_computing.h"
#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "data/cfa_model.h"
#include "data/data_readers.h"
#include "data/group_dataset.h"
#include "data/resample_split.h"
#include "data/resampling_sets.h"
#include "matrix/kmo.h"
#include "platform/file_access.h"
#include "platform/services.h"
#include "platform/text_files.h"

// Holds the installed Read Data dialog and the optional steps LoadData calls: the Solomon split,
// the target and Solomon displays, and the resampling builders. An empty entry is skipped; an
// empty resampling builder is replaced by the main dialog's own. With no runDialog the Read Data
// command does nothing.
ReadDataSteps g_readDataSteps;

namespace {

// Samples of this many rows or more are split into two Solomon halves.
constexpr int kSolomonMinimumRows = 400;
// Cross-validation samples need this many rows.
constexpr int kCrossValidationMinimumRows = 200;
// Columns reserved for external variables.
constexpr int kExternalVariableColumns = 10;

// The readers' boxes go through the program's message service.
using DialogMessages = MessageBoxReaderMessages;

// atoi's reading of a typed number (leading blanks, a sign, the digits; 0
// when none), kept within int.
int TextToInt(const std::string& text)
{
    // Parsing stops at the first non-digit: 12abc gives 12 and abc gives 0. The text 99999999999
    // is clamped to INT_MAX before the cast.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string IntText(int value)
{
    // Sixteen bytes hold any int in decimal, sign and terminator included.
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    return text;
}

void SetProgressLines(CDialogComputing* progress, const std::string& first, const std::string* second = nullptr)
{
    // Nothing happens without a progress dialog, and the second line keeps its text when none is
    // given.
    if (!progress) return;
    progress->m_statusLine1 = first;
    if (second) progress->m_statusLine2 = *second;
    progress->UpdateData(FALSE);
    progress->RedrawWindow();
}

// Rows x 2 row map: (line number, group value).
Matriz* RowMapOf(const std::vector<int>& lines, const std::vector<int>* groups, int fixedGroup)
{
    // Column 0 holds each row's line number, and column 1 holds its group from the file, or
    // fixedGroup for every row. With lines {3, 7} and no groups the map is {{3,1},{7,1}}.
    Matriz* map = Matriz::Zeros(static_cast<int>(lines.size()), 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        map->m_elements[i][0] = lines[i];
        map->m_elements[i][1] = groups ? (*groups)[i] : fixedGroup;
    }
    return map;
}

void SwitchRobustOptionsOff(CxKalderDlg& d)
{
    // Clears every robust-rotation flag, m_bcaJackknife and the bootstrap interval method, so
    // options that need bootstrap sets stay off when those sets could not be built.
    d.m_robustRotationCapable = 0;
    d.m_robustRotation = 0;
    d.m_robustRotationCheck = 0;
    d.m_bcaJackknife = 0;
    d.m_robustAnalyses = 0;
    d.m_bootstrapCiMethod = 0;
}

}  // namespace

float RoundToFourDecimals(double value)
{
    // Rounds to the nearer of the two neighbours at four decimals, and a tie goes to the floor.
    // For 0.81237, y is 8123.7 and 8124 is nearer, so 0.8124 is returned.
    const double y = value * 10000.0;
    const double down = std::floor(y), up = std::ceil(y);
    const double chosen = (up - y) < (y - down) ? up : down;
    return static_cast<float>(chosen / 10000.0);
}

SolomonIndices ComputeSolomonIndices(const CGroupDataset& first, const CGroupDataset& second)
{
    // The correlation matrices made for the two KMO values belong to this scope and do not outlive
    // the call.
    MatrixScope scope;
    // A half with a constant column (its one rare value fell in the other
    // half) has no correlation matrix and so no KMO, and then there is no
    // ratio: both stay NaN, which the dialog shows as not computed. The split
    // only informs; the data are read all the same.
    const double k1 = ComputeKmo(*first.m_completeData->CorrelationMatrix());
    const double k2 = ComputeKmo(*second.m_completeData->CorrelationMatrix());
    const float none = std::numeric_limits<float>::quiet_NaN();
    if (!std::isfinite(k1) || !std::isfinite(k2))
        return {std::isfinite(k1) ? RoundToFourDecimals(k1) : none, std::isfinite(k2) ? RoundToFourDecimals(k2) : none,
                none};
    // The ratio is the smaller KMO over the larger: 0.80 and 0.60 give 0.75 whichever half comes
    // first, and equal values give exactly 1.
    const double ratio = k1 > k2 ? k2 / k1 : (k1 < k2 ? k1 / k2 : 1.0);
    return {RoundToFourDecimals(k1), RoundToFourDecimals(k2), RoundToFourDecimals(ratio)};
}

// ---- data sets ----

void CxKalderDlg::AllocateDatasets(int count)
{
    // A count below 1 allocates nothing, so LoadData passes at least 1 to get the total data set.
    if (count < 1) return;
    // The group data sets are made by the multi-group reader once it knows
    // the groups the file holds, so a mistyped count allocates nothing.
    m_totalDataset = AllocateDataset("TOTAL GROUP DATASET");
}

namespace {

void CollectDatasetMatrices(const CGroupDataset& d, std::vector<const Matriz*>& out)
{
    // All nine matrices of the data set go into the list, null ones included.
    out.insert(out.end(), {d.m_data, d.m_completeData, d.m_missingIndicator, d.m_rowMap, d.m_completeRowMap,
                           d.m_minima, d.m_maxima, d.m_userMatrix, d.m_userTargetMatrix});
    for (const CResample* set : {d.m_bootstrapSet, d.m_jackknifeSet, d.m_crossValidationSet}) {
        if (!set) continue;
        // A resample set is an array read through set[0], whose m_count gives its length; a null
        // set pointer adds nothing.
        out.push_back(set[0].m_source);  // shared by the set
        // The candidate dispersion matrices are made before a run's scope
        // opens, so later runs reuse them; they belong to the data read.
        for (int i = 0; i < set[0].m_count; ++i)
            out.insert(out.end(), {set[i].m_data, set[i].m_stdDevs, set[i].m_covariance, set[i].m_pearson,
                                   set[i].m_polychoric, set[i].m_thresholds});
    }
}

}  // namespace

void CxKalderDlg::ReleaseReadMatrices(int numGroups)
{
    // The matrices a read made for its data sets and for the fields below
    // stay in the arena until Exit otherwise, so every new read of a file
    // added its size again. The fields are cleared: a read that fails leaves
    // no data behind, as the freed data sets do.
    std::vector<const Matriz*> matrices;
    // The list is built while the data sets still exist; LoadData calls FreeDatasets right after
    // this with the same group count.
    if (m_totalDataset) CollectDatasetMatrices(*m_totalDataset, matrices);
    if (m_groupDatasets)
        for (int g = 0; g < numGroups; ++g) CollectDatasetMatrices(m_groupDatasets[g], matrices);
    const std::vector<const Matriz*> model = CfaModelMatrices(m_cfaModel);  // the record goes next
    matrices.insert(matrices.end(), model.begin(), model.end());
    // Each field is added to the list and then nulled, so a read that fails partway leaves none of
    // these fields pointing to a released matrix.
    for (Matriz** field : {&m_rawData, &m_completeCaseData, &m_missingIndicator, &m_userCovariance, &m_userTarget,
                           &m_variableMaxima, &m_variableMinima, &m_externalData, &m_externalMissing,
                           &m_externalReliabilities, &m_groupCodes, &m_groupSelection, &m_variableSelection}) {
        matrices.push_back(*field);
        *field = nullptr;
    }
    ReleaseMatrices(std::move(matrices));
}

void CxKalderDlg::FreeDatasets(int numGroups)
{
    // The smoothing array is deleted and nulled with the data sets; LoadData makes a new one with
    // one entry per group.
    FreeDataset(m_totalDataset);
    FreeGroupDatasets(m_groupDatasets, numGroups);
    delete[] m_groupSmoothing;
    m_groupSmoothing = nullptr;
}

int CxKalderDlg::SampleSizeToRemember() const
{
    // With group sets of 250 and 251 rows the sum, 501, is returned, even when m_sampleSize holds
    // another value.
    if (m_numGroups == 1 || !m_groupDatasets) return m_sampleSize;
    int rows = 0;
    for (int g = 0; g < m_numGroups; ++g) rows += m_groupDatasets[g].m_numRows;
    return rows;
}

void CxKalderDlg::PrepareCompleteCases()
{
    // The complete rows are found from the missing indicator, and their case numbers are copied
    // into m_completeCaseNumbers in the same order.
    const std::vector<int> rows = CompleteRowIndices(m_missingIndicator);
    // Every row complete: the raw data are the complete cases (no copy).
    m_completeCaseData =
        rows.size() == static_cast<size_t>(m_rawData->m_rows) ? m_rawData : CompleteRows(m_rawData, m_missingIndicator);
    m_completeCaseNumbers.clear();
    for (const int r : rows) m_completeCaseNumbers.push_back(m_caseNumbers[r]);
    m_totalDataset->m_numCompleteRows = static_cast<int>(rows.size());
    // The score range spans the whole complete-case matrix: values 1 to 5 give 5 categories. With
    // no complete row or no column, both ends are 0 and the count is 1.
    if (!rows.empty() && m_completeCaseData->m_cols > 0) {
        m_observedMaximum = static_cast<int>(m_completeCaseData->Max());
        m_observedMinimum = static_cast<int>(m_completeCaseData->Min());
    } else {
        m_observedMaximum = m_observedMinimum = 0;
    }
    m_highestScore = m_observedMaximum;
    m_lowestScore = m_observedMinimum;
    m_numCategories = m_observedMaximum - m_observedMinimum + 1;
    // The per-variable extremes start as zero columns of p rows.
    m_variableMaxima = Matriz::Zeros(m_numVariables, 1);
    m_variableMinima = Matriz::Zeros(m_numVariables, 1);
}

void CxKalderDlg::PrepareDatasetCompleteCases(CGroupDataset* dataset)
{
    // Each call overwrites the main dialog's score range and category count with this data set's,
    // so after LoadData they hold the range of the last data set prepared.
    const CompleteCaseRange range = ::PrepareDatasetCompleteCases(dataset);
    m_observedMaximum = m_highestScore = static_cast<int>(range.maximum);
    m_observedMinimum = m_lowestScore = static_cast<int>(range.minimum);
    m_numCategories = range.categories;
}

int CxKalderDlg::SplitSolomon()
{
    std::vector<int> half;
    // The installed split step, when present, fills half directly. Otherwise the split column is
    // read inside a matrix scope, and any nonzero entry marks the second half.
    if (g_readDataSteps.solomonSplit) {
        g_readDataSteps.solomonSplit(m_totalDataset->m_data, m_handleMissingValues, m_missingValueCode, half);
    } else {
        MatrixScope scope;  // the split column is copied out
        const Matriz* split = SolomonSplit(m_totalDataset->m_data, m_handleMissingValues, m_missingValueCode);
        half.resize(split->m_rows);
        for (int r = 0; r < split->m_rows; ++r) half[r] = split->m_elements[r][0] == 0 ? 0 : 1;
    }
    // Split data become two groups: codes 0 and 1, both marked 1 in column 1 as included, and a
    // selection listing both.
    m_numGroups = 2;
    m_groupCodes = Matriz::Zeros(2, 2);
    m_groupSelection = Matriz::Zeros(2, 1);
    for (int k = 0; k < 2; ++k) {
        m_groupCodes->m_elements[k][0] = k;
        m_groupCodes->m_elements[k][1] = 1;
        m_groupSelection->m_elements[k][0] = m_groupCodes->m_elements[k][0];
    }
    assert(m_groupDatasets == nullptr);  // freed before the read
    m_groupDatasets = AllocateGroupDatasets(2);
    // FillSolomonHalves gets the total data set, the 0/1 marks and the case numbers to fill the
    // two new group sets.
    FillSolomonHalves(m_totalDataset, m_groupDatasets, half, m_caseNumbers, m_handleMissingValues != 0,
                      m_missingValueCode);
    return 1;
}

int CxKalderDlg::RebuildTotalDataset()
{
    // The total data set is rebuilt from the groups in m_groupSelection, and its size becomes the
    // sample size; the result is always 1.
    m_sampleSize = ::RebuildTotalDataset(m_totalDataset, m_groupDatasets, m_numGroups, m_groupSelection,
                                         m_handleMissingValues != 0, m_missingValueCode, m_caseNumbers);
    return 1;
}

// ---- readers ----

int CxKalderDlg::ReadCovarianceMatrixFile()
{
    DialogMessages messages;
    // Opening the file is the test for matrix input: a file that cannot be opened changes no
    // option and leaves the failure to the reader below.
    if (InputFile probe; probe.Open(m_covarianceFile)) {
        // Once the file is open the input becomes a matrix, whatever follows.
        m_dispersionMatrix = 4;
        m_factorScoreQuality = m_personFit = m_factorScores = m_rawDataLoaded = m_handleMissingValues = 0;
        m_rawData = m_completeCaseData = m_missingIndicator = m_readWorkMatrix = nullptr;
        m_caseNumbers.clear();
        // With no raw rows, the total data set's row counts take the sample size typed in the Read
        // Data dialog.
        m_totalDataset->m_numRows = m_totalDataset->m_numCompleteRows = m_analysedSampleSize;
    }
    Matriz* matrix = nullptr;
    if (::ReadCovarianceFile(m_covarianceFile, m_numVariables, messages, &matrix) != 1) {
        // On failure both pointers to the user matrix are cleared, so neither points to an earlier
        // matrix.
        m_userCovariance = m_totalDataset->m_userMatrix = nullptr;
        m_dataRead = 0;
        return -1;
    }
    m_userCovariance = matrix;
    m_totalDataset->m_userMatrix = matrix;
    return 1;
}

namespace {

DataFileRequest RequestOf(const CxKalderDlg& d, bool multiGroup)
{
    DataFileRequest request;
    // The request carries the typed sample size, p, the group count and the missing-value handling
    // to the reader.
    request.numRows = d.m_analysedSampleSize;
    request.numVariables = d.m_numVariables;
    request.multiGroup = multiGroup;
    request.numGroups = d.m_numGroups;
    request.handleMissing = d.m_handleMissingValues != 0;
    request.missingCode = d.m_missingValueCode;
    return request;
}

}  // namespace

namespace {

// Steps shared by both data readers: read the file and fill the main
// dialog's raw data and the total data set. False (m_dataRead = 0) when the
// read failed.
bool ReadParticipants(CxKalderDlg& d, const std::string& path, bool multiGroup, DataFileContents& contents)
{
    // Earlier case numbers and any user matrix are dropped first, so a data file replaces a matrix
    // input.
    d.m_caseNumbers.clear();
    d.m_userCovariance = d.m_totalDataset->m_userMatrix = nullptr;
    d.m_totalDataset->m_numCompleteRows = d.m_analysedSampleSize;
    DialogMessages messages;
    if (::ReadDataFile(path, RequestOf(d, multiGroup), messages, contents) != 1) {
        d.m_dataRead = 0;
        return false;
    }
    CGroupDataset* total = d.m_totalDataset;
    d.m_caseNumbers = contents.caseNumbers;
    // The raw data and missing indicator are shared by the main dialog and the total data set
    // through the same pointers. The sample size becomes the number of rows the file gave.
    d.m_rawData = total->m_data = contents.data;
    d.m_missingIndicator = total->m_missingIndicator = contents.missingIndicator;
    d.m_sampleSize = total->m_numRows = contents.data->m_rows;
    // Single-group rows all carry group 1 in the row map; multi-group rows carry the group number
    // from the file.
    total->m_rowMap = RowMapOf(d.m_caseNumbers, multiGroup ? &contents.groupNumbers : nullptr, 1);
    return true;
}

}  // namespace

int CxKalderDlg::ReadDataFile()
{
    DataFileContents contents;
    return ReadParticipants(*this, m_dataFile, false, contents) ? 1 : -1;
}

int CxKalderDlg::ReadMultiGroupDataFile()
{
    DataFileContents contents;
    if (!ReadParticipants(*this, m_multiGroupDataFile, true, contents)) return -1;

    // The reader has checked that every group 1..G has rows, so G is no
    // larger than the rows read.
    const int numGroups = m_numGroups;
    m_groupCodes = Matriz::Zeros(numGroups, 2);
    m_groupSelection = Matriz::Zeros(numGroups, 1);
    for (int g = 0; g < numGroups; ++g) {
        m_groupCodes->m_elements[g][0] = g;
        m_groupCodes->m_elements[g][1] = 1;
        m_groupSelection->m_elements[g][0] = g;
    }
    assert(m_groupDatasets == nullptr);  // freed before the read
    m_groupDatasets = AllocateGroupDatasets(numGroups);
    std::vector<std::vector<int>> members(numGroups);
    // Groups in the file are numbered from 1, so group k's rows go to members[k - 1]. Group
    // numbers {2, 1, 2} give members {{1}, {0, 2}}, keeping file order within each group.
    for (size_t r = 0; r < contents.groupNumbers.size(); ++r) members[contents.groupNumbers[r] - 1].push_back(static_cast<int>(r));
    const int p = contents.data->m_cols;
    for (int g = 0; g < numGroups; ++g) {
        CGroupDataset& group = m_groupDatasets[g];
        const std::vector<int>& rows = members[g];
        const int n = static_cast<int>(rows.size());
        group.m_numRows = n;
        group.m_userMatrix = nullptr;
        // Each group gets its own copies of its rows of data and missing indicator. Its row map
        // pairs each case number with the group index g, counted from 0.
        group.m_data = Matriz::Zeros(n, p);
        group.m_missingIndicator = Matriz::Zeros(n, p);
        group.m_rowMap = Matriz::Zeros(n, 2);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < p; ++j) {
                group.m_data->m_elements[i][j] = contents.data->m_elements[rows[i]][j];
                group.m_missingIndicator->m_elements[i][j] = contents.missingIndicator->m_elements[rows[i]][j];
            }
            group.m_rowMap->m_elements[i][0] = m_caseNumbers[rows[i]];
            group.m_rowMap->m_elements[i][1] = g;
        }
    }
    return 1;
}

int CxKalderDlg::ReadVariableLabelsFile()
{
    CxKalderApp* app = AfxGetApp();
    // Both copies of the labels are cleared before reading, so a failed read leaves no labels from
    // the previous data.
    m_variableLabels.clear();
    app->m_variableLabels.clear();
    DialogMessages messages;
    std::vector<std::string> labels;
    if (ReadLabelFile(m_variableLabelsFile, LabelKind::Variable, m_numVariables, m_textEncodingChoice, messages,
                      labels) != 1) {
        m_dataRead = 0;
        return -1;
    }
    m_variableLabels = labels;
    // The application object keeps its own copy of the labels and the flag, for the dialogs that
    // read these facts from it.
    app->m_variableLabels = labels;
    app->m_hasVariableLabels = 1;
    return 1;
}

int CxKalderDlg::ReadGroupLabelsFile(int count)
{
    DialogMessages messages;
    std::vector<std::string> labels;
    if (ReadLabelFile(m_groupLabelsFile, LabelKind::Group, count, m_textEncodingChoice, messages, labels) != 1) {
        m_dataRead = 0;
        return -1;
    }
    // Names go only to groups that exist.
    const int named = m_groupDatasets ? std::min(count, m_numGroups) : 0;
    for (int g = 0; g < named; ++g) SetDatasetName(&m_groupDatasets[g], labels[g]);
    return 1;
}

int CxKalderDlg::ReadTargetFile()
{
    DialogMessages messages;
    TargetContents target;
    if (::ReadTargetFile(m_targetFile, m_numVariables, messages, target) != 1) {
        m_dataRead = 0;
        return -1;
    }
    // The total data set shares the target pointer with the main dialog, while each group of a
    // read with two or more groups gets its own copy.
    m_userTarget = target.target;
    m_totalDataset->m_userTargetMatrix = target.target;
    if (m_numGroups >= 2 && m_groupDatasets)
        for (int g = 0; g < m_numGroups; ++g) m_groupDatasets[g].m_userTargetMatrix = target.target->Copy();
    // The number of factors follows the target's columns, and the optional display step gets the
    // counts the reader found.
    m_numFactors = target.target->m_cols;
    if (g_readDataSteps.showTarget)
        g_readDataSteps.showTarget(target.target->m_cols, target.numSpecified, target.numMinusNine,
                                   target.numPlusNine);
    m_rotateToTarget = 1;
    return 1;
}

// ---- the command ----

void CxKalderDlg::FillReadDataTransfer(ReadDataTransfer& t) const
{
    t.m_multiGroup = m_multiGroup;
    // Any data kind other than the matrix input (4) is sent as raw data (0). The numbers go over
    // as decimal text for the dialog's edit fields.
    t.m_dataKind = m_dispersionMatrix == 4 ? 4 : 0;
    t.m_sampleSizeText = IntText(m_sampleSize);
    t.m_numVariablesText = IntText(m_numVariables);
    t.m_numGroupsText = IntText(m_numGroups);
    t.m_dataFile = m_dataFile;
    t.m_covarianceFile = m_covarianceFile;
    t.m_multiGroupDataFile = m_multiGroupDataFile;
    t.m_hasVariableLabels = m_hasVariableLabels;
    t.m_variableLabelsFile = m_variableLabelsFile;
    t.m_hasGroupLabels = m_hasGroupLabels;
    t.m_groupLabelsFile = m_groupLabelsFile;
    t.m_hasTarget = m_hasTarget;
    t.m_targetFile = m_targetFile;
    t.m_bootstrap = m_bootstrap;
    t.m_bootstrapSamplesText = IntText(m_bootstrapSamples);
    t.m_handleMissingValues = m_handleMissingValues;
    t.m_missingCodeText = IntText(m_missingValueCode);
    t.m_textEncoding = m_textEncodingChoice;
}

void CxKalderDlg::ApplyReadDataTransfer(const ReadDataTransfer& t)
{
    CxKalderApp* app = AfxGetApp();
    m_dataFile = t.m_dataFile;
    m_covarianceFile = t.m_covarianceFile;
    m_multiGroupDataFile = t.m_multiGroupDataFile;
    m_variableLabelsFile = t.m_variableLabelsFile;
    m_groupLabelsFile = t.m_groupLabelsFile;
    m_targetFile = t.m_targetFile;
    m_hasVariableLabels = t.m_hasVariableLabels;
    m_hasGroupLabels = t.m_hasGroupLabels;
    m_hasTarget = t.m_hasTarget;
    const int sampleSize = TextToInt(t.m_sampleSizeText);
    // A typed size below 1, or text with no number, stores 0 and changes the dimensionality
    // method.
    if (sampleSize >= 1) {
        m_analysedSampleSize = sampleSize;
    } else {
        m_analysedSampleSize = 0;
        m_dimensionalityMethod = 1;  // MAP
    }
    // p is stored both in the main dialog and in the application object; the group count is taken
    // as typed.
    m_numVariables = app->m_numVariables = TextToInt(t.m_numVariablesText);
    m_numGroups = TextToInt(t.m_numGroupsText);
    m_bootstrap = t.m_bootstrap;
    m_dispersionMatrix = t.m_dataKind == 4 ? 4 : 0;
    // Bootstrap options apply to raw data only. With bootstrap on they select interval method 2
    // and m_bcaJackknife, and the typed sample count serves both the bootstrap and the ACV
    // bootstrap.
    if (m_bootstrap && m_dispersionMatrix != 4) {
        m_bootstrapCiMethod = 2;
        m_bcaJackknife = 1;
        m_bootstrapSamples = m_acvBootstrapSamples = TextToInt(t.m_bootstrapSamplesText);
    }
    m_textEncodingChoice = app->m_textEncoding = t.m_textEncoding;
    m_handleMissingValues = app->m_missingValues = t.m_handleMissingValues;
    m_missingValueCode = app->m_missingCode = TextToInt(t.m_missingCodeText);
    // m_groupsInUse starts equal to the multi-group choice; LoadData sets it to 1 after a Solomon
    // split.
    m_multiGroup = m_groupsInUse = t.m_multiGroup;
    // The sample size starts as the typed one; a data reader later replaces it with the number of
    // rows it read.
    m_sampleSize = m_analysedSampleSize;
}

void CxKalderDlg::OnBnClickedReadData()
{
    // The status lines are cleared first, even when the dialog is then cancelled.
    SetStatusLines("", "", "");
    if (!g_readDataSteps.runDialog) return;
    ReadDataTransfer transfer;
    FillReadDataTransfer(transfer);
    if (g_readDataSteps.runDialog(transfer) != IDOK) return;
    // The old group count is kept before ApplyReadDataTransfer overwrites m_numGroups, since the
    // old group data sets must be freed with the count they were made for.
    const int previousNumGroups = m_numGroups;
    ApplyReadDataTransfer(transfer);
    LoadData(previousNumGroups);
}

void CxKalderDlg::LoadData(int previousNumGroups)
{
    CxKalderApp* app = AfxGetApp();
    // The resampling steps a test leaves empty are the main dialog's own builders.
    const ReadDataSteps steps = WithResamplingBuilders(g_readDataSteps);
    OpenProgressDialog();
    SetProgressLines(m_progressDialog, "Loading datasets ...");

    // An earlier read, shown by a group count or a total data set, is released first: its
    // matrices, its data sets and the confirmatory model.
    if (previousNumGroups > 0 || m_totalDataset) {
        SetStatusLines("Cleaning used memory", "Please be patient ... ", "");
        ReleaseReadMatrices(previousNumGroups);
        FreeDatasets(previousNumGroups);
        FreeCfaModel(&m_cfaModel);
    }
    // The readers need the total data set even when no count was given.
    AllocateDatasets(std::max(m_numGroups, 1));
    SetStatusLines("Loading data now", "  ", "");
    m_solomonSplit = 0;

    const auto fail = [&](const char* status) {
        m_dataRead = 0;
        SetStatusLines(status, m_statusLine2, m_statusLine3);
        CloseProgressDialog();
    };

    // Matrix input clears everything that needs raw rows: scores, person fit, missing-value
    // handling, the score range and all external-variable options.
    if (m_dispersionMatrix == 4) {
        if (ReadCovarianceMatrixFile() != 1) return fail("Error in data file!");
        m_dispersionMatrix = 4;
        m_factorScoreQuality = m_personFit = m_factorScores = m_rawDataLoaded = m_solomonSplit = 0;
        m_handleMissingValues = 0;
        m_rawData = m_completeCaseData = m_missingIndicator = m_readWorkMatrix = nullptr;
        m_totalDataset->m_data = m_totalDataset->m_completeData = nullptr;
        m_totalDataset->m_missingIndicator = m_totalDataset->m_analysedMissingIndicator = nullptr;
        m_lowestScore = m_highestScore = m_observedMaximum = m_observedMinimum = m_numCategories = 0;
        m_variableMaxima = Matriz::Zeros(m_numVariables, 1);
        m_variableMinima = Matriz::Zeros(m_numVariables, 1);
        m_externalVariablesAllowed = m_unival = m_univalAvailable = m_imputeExternalMissing = 0;
        m_externalValidity = m_numExternalVariables = 0;
        // The file names are reset to a single blank rather than emptied.
        m_externalDataFile.assign(1, ' ');
        m_externalLabelsFile.assign(1, ' ');
        app->m_externalLabels.clear();
    } else {
        if (!m_groupsInUse) {
            if (ReadDataFile() != 1) return fail("Error in data file!");
            m_dispersionMatrix = 0;
            m_rawDataLoaded = 1;
            // Splitting needs at least kSolomonMinimumRows rows: 400 rows are split, 399 are not.
            if (m_totalDataset->m_numRows >= kSolomonMinimumRows) {
                SetProgressLines(m_progressDialog, "Computing two subsamples with Solomon algorithm ...");
                m_solomonSplit = SplitSolomon();
            }
            PrepareCompleteCases();
            PrepareDatasetCompleteCases(m_totalDataset);
            // From here on the two halves are handled as groups by the resampling below, while the
            // group labels file is still skipped for them.
            if (m_solomonSplit) {
                m_groupsInUse = 1;
                PrepareDatasetCompleteCases(&m_groupDatasets[0]);
                PrepareDatasetCompleteCases(&m_groupDatasets[1]);
            }
        } else {
            if (ReadMultiGroupDataFile() != 1) return fail("Error in data file!");
            m_dispersionMatrix = 0;
            m_rawDataLoaded = 1;
            PrepareCompleteCases();
            PrepareDatasetCompleteCases(m_totalDataset);
            // Each group's range is prepared after the total's.
            for (int g = 0; g < m_numGroups; ++g) PrepareDatasetCompleteCases(&m_groupDatasets[g]);
        }
        // External variables are allowed with raw data.
        m_externalVariablesAllowed = 1;
        m_unival = 0;
        m_univalAvailable = 1;
        m_imputeExternalMissing = m_externalValidity = m_numExternalVariables = 0;
        m_externalLabelsLoaded = m_externalReliabilitiesLoaded = 0;
        m_externalDataFile.assign(1, ' ');
        m_externalLabelsFile.assign(1, ' ');
        m_externalReliabilitiesFile.assign(1, ' ');
        // With no rows read, external variables are not allowed. Otherwise only the reliabilities
        // are made now, as a column of kExternalVariableColumns ones.
        if (m_sampleSize != 0) {
            // The N x 10 tables of external variables are made by their
            // reader when the user loads some; made here they held 16 N
            // doubles (160 MB at a million rows) that nothing read.
            m_externalData = m_externalMissing = nullptr;
            m_externalReliabilities = Matriz::Filled(kExternalVariableColumns, 1, 1.0);
        } else {
            m_externalVariablesAllowed = 0;
        }
        app->m_externalLabels.clear();
    }
    // The confirmatory model is made for the p of the data just read.
    AllocCfaModel(&m_cfaModel, m_numVariables);

    // Labels and target.
    if (m_hasVariableLabels && ReadVariableLabelsFile() != 1) return fail("Error in variable labels file!");
    // Group labels are read only for a multi-group read of raw data; the halves of a Solomon split
    // get no names from a file.
    if (m_hasGroupLabels && m_groupsInUse && m_dispersionMatrix != 4 && !m_solomonSplit &&
        ReadGroupLabelsFile(m_numGroups) != 1)
        return fail("Error in group labels file!");
    // A target read switches rotation to the target, and CopyToCfaModel then also tries to use the
    // target as the confirmatory model.
    if (m_hasTarget) {
        if (ReadTargetFile() != 1) return fail("Error in target file!");
        m_rotateToTarget = 1;
        // The reader takes targets up to the exploratory limit; the
        // confirmatory model of p variables may hold fewer factors, and then
        // keeps its default while the target serves the rotation.
        const Matriz* target = m_totalDataset->m_userTargetMatrix;
        // A false result from CopyToCfaModel only warns; the load goes on.
        if (!CopyToCfaModel(target, m_cfaModel))
            ShowMessageBox(StringPrintf("The rotation target has %i columns, but a confirmatory model of %i variables "
                                        "holds at most %i factors\n\nThe target is used for target rotation only; "
                                        "the confirmatory model keeps its default",
                                        target->m_cols, m_numVariables, MaxCfaFactors(m_numVariables)),
                           MessageIcon::Exclamation);
    }

    // Resamples.
    m_resampleSetsBuilt = m_bootstrap;
    // Every readiness flag of the bootstrap dispersion matrices is cleared, since those matrices
    // belonged to the earlier data.
    m_bootstrapDispersionReused = m_bootstrapCovariancesReady = m_bootstrapPearsonReady =
        m_bootstrapPolychoricReady = 0;
    bool robust = false;
    // robust stays false, and the robust options go off, when bootstrap is off, the input is a
    // matrix or no builder is installed. For one data set the builder's result is not checked and
    // robust is true. For groups the first group that fails stops the loop; after that the pooled
    // total set and then its jackknife set must also build.
    if (m_bootstrap && m_dispersionMatrix != 4 && steps.buildBootstrapSamples) {
        m_bootstrapCiMethod = 2;
        m_bcaJackknife = 1;
        m_acvBootstrapSamples = m_bootstrapSamples;
        if (!m_groupsInUse) {
            SetProgressLines(m_progressDialog, "Computing bootstrap samples ...", &m_totalDataset->m_name);
            steps.buildBootstrapSamples(*this, m_totalDataset);  // it handles its own failure
            robust = true;
        } else {
            robust = true;
            for (int g = 0; g < m_numGroups && robust; ++g) {
                SetProgressLines(m_progressDialog, "Computing bootstrap samples ...", &m_groupDatasets[g].m_name);
                robust = steps.buildBootstrapSamples(*this, &m_groupDatasets[g]) == 1;
            }
            if (robust) {
                SetProgressLines(m_progressDialog, "Computing bootstrap samples ...", &m_totalDataset->m_name);
                robust = steps.poolBootstrapSamples && steps.poolBootstrapSamples(*this) == 1;
                if (robust && m_bootstrapCiMethod == 2)
                    robust = steps.buildJackknifeSamples && steps.buildJackknifeSamples(*this, m_totalDataset) == 1;
            }
        }
    }
    if (!robust) SwitchRobustOptionsOff(*this);

    // Cross-validation needs raw data and at least kCrossValidationMinimumRows rows: 200 rows
    // qualify, 199 do not.
    m_crossValidationPossible =
        (m_totalDataset->m_numRows < kCrossValidationMinimumRows || m_dispersionMatrix == 4) ? 0 : 1;
    // A leftover extra resample set of the earlier data is freed when a step to free it is
    // installed.
    if (m_extraResampleSetBuilt && steps.freeExtraResampleSet) steps.freeExtraResampleSet(*this);
    m_crossValidationDispersionReused = m_crossValidationCovariancesReady = m_crossValidationPearsonReady =
        m_crossValidationPolychoricReady = 0;
    m_numCrossValidationSamples = 2;
    // Without a builder, or when any build or the pooling reports -1, cross-validation is turned
    // off; the group loop stops at the first failure.
    if (m_crossValidationPossible) {
        if (!steps.buildCrossValidationSamples) {
            m_crossValidationPossible = 0;
        } else if (!m_groupsInUse) {
            SetProgressLines(m_progressDialog, "Computing samples for crossvalidation studies...");
            if (steps.buildCrossValidationSamples(*this, m_totalDataset) == -1) m_crossValidationPossible = 0;
        } else {
            for (int g = 0; g < m_numGroups && m_crossValidationPossible; ++g) {
                SetProgressLines(m_progressDialog, "Computing samples for crossvalidation studies...",
                                 &m_groupDatasets[g].m_name);
                if (steps.buildCrossValidationSamples(*this, &m_groupDatasets[g]) == -1) m_crossValidationPossible = 0;
            }
            if (m_crossValidationPossible &&
                (!steps.poolCrossValidationSamples || steps.poolCrossValidationSamples(*this) == -1))
                m_crossValidationPossible = 0;
        }
    }

    // New data undo any earlier configuration, so Compute refuses until Configure Analysis runs
    // again. The rotation settings also return to their defaults.
    m_dataRead = 1;
    m_analysisConfigured = 0;
    app->ResetRotationSettings();
    // Every variable starts selected: row i holds index i and the mark 1.
    m_variableSelection = Matriz::Zeros(m_numVariables, 2);
    for (int i = 0; i < m_numVariables; ++i) {
        m_variableSelection->m_elements[i][0] = i;
        m_variableSelection->m_elements[i][1] = 1;
    }
    // The factor limit is recomputed for the new number of variables.
    m_factorLimit = LedermannBound(m_numVariables);
    m_paLedermannLimit = 0;
    m_smoothingMethod = 1;
    delete[] m_groupSmoothing;
    // One smoothing result per group, and at least one for a single data set.
    m_groupSmoothing = new CSmoothingResult[std::max(m_numGroups, 1)];
    CloseProgressDialog();

    // The Solomon indices are computed and shown only when the sample was split, and only after
    // the progress dialog has closed.
    if (m_solomonSplit) {
        const SolomonIndices indices = ComputeSolomonIndices(m_groupDatasets[0], m_groupDatasets[1]);
        if (steps.showSolomon) steps.showSolomon(indices.kmoFirst, indices.kmoSecond, indices.ratio);
    }
    // The tab indices of the configuration dialogs are reset for the new data.
    m_efaFrameTab = -1;
    m_advancedTab = 0;
    m_cfaFrameTab = -1;
    SetStatusLines("Ready!", "", "");
}
