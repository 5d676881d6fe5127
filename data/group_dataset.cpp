/*
 * Creates, names and frees the records of single data sets and groups, and derives row selections
 * from their data and missing-value indicators. Allocation gives each record its own smoothing
 * record; freeing releases that record and the three resample arrays but no matrix.
 * PrepareDatasetCompleteCases reads m_data and m_missingIndicator, so both must be set before it
 * runs. RebuildTotalDataset joins the chosen groups into the total and hands back its case
 * numbers, which FillSolomonHalves then needs to split the total's rows into two halves.
 */
#include "data/group_dataset.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "data/text_input.h"

CGroupDataset* AllocateDataset(const std::string& name)
{
    auto* dataset = new CGroupDataset;
    SetDatasetName(dataset, name);
    dataset->m_smoothing = new CSmoothingResult;
    return dataset;
}

CGroupDataset* AllocateGroupDatasets(int count)
{
    // A count below 1 gives null rather than an empty array; FreeGroupDatasets returns at once on
    // that null.
    if (count < 1) return nullptr;
    auto* groups = new CGroupDataset[count];
    for (int g = 0; g < count; ++g) {
        char name[32];
        // The buffer holds "Group " followed by any int, so the name is never cut.
        std::snprintf(name, sizeof name, "Group %i", g + 1);
        SetDatasetName(&groups[g], name);
        groups[g].m_smoothing = new CSmoothingResult;
    }
    return groups;
}

// FreeResampleSet is defined with the resample records (resampling_sets.cpp).

namespace {

void ReleaseContents(CGroupDataset& dataset)
{
    FreeResampleSet(dataset.m_bootstrapSet);
    FreeResampleSet(dataset.m_jackknifeSet);
    FreeResampleSet(dataset.m_crossValidationSet);
    delete dataset.m_smoothing;
    dataset.m_smoothing = nullptr;
}

}  // namespace

void FreeDataset(CGroupDataset*& dataset)
{
    // The pointer is taken by reference and nulled after the delete, so a second call on the same
    // variable does nothing.
    if (!dataset) return;
    ReleaseContents(*dataset);
    delete dataset;
    dataset = nullptr;
}

void FreeGroupDatasets(CGroupDataset*& groups, int count)
{
    if (!groups) return;
    // `count` must be the number allocated so that each record's smoothing record and resamples
    // are released.
    for (int g = 0; g < count; ++g) ReleaseContents(groups[g]);
    delete[] groups;
    groups = nullptr;
}

void SetDatasetName(CGroupDataset* dataset, const std::string& name)
{
    dataset->m_name = TruncateUtf8(name, kMaxDatasetNameBytes);
}

std::vector<int> CompleteRowIndices(const Matriz* missing)
{
    std::vector<int> rows;
    for (int i = 0; i < missing->m_rows; ++i) {
        bool complete = true;
        for (int j = 0; j < missing->m_cols && complete; ++j)
            if (missing->m_elements[i][j] == 1.0) complete = false;
        if (complete) rows.push_back(i);
    }
    return rows;
}

namespace {

Matriz* SelectRows(const Matriz* source, const std::vector<int>& rows)
{
    // ForOverwrite leaves the elements unset; the loop copies every selected row, so none stays
    // unset. An empty selection gives a 0 x p matrix.
    Matriz* result = Matriz::ForOverwrite(static_cast<int>(rows.size()), source->m_cols);
    for (size_t k = 0; k < rows.size(); ++k)
        std::copy(source->m_elements[rows[k]], source->m_elements[rows[k]] + source->m_cols, result->m_elements[k]);
    return result;
}

}  // namespace

Matriz* CompleteRows(const Matriz* data, const Matriz* missing)
{
    return SelectRows(data, CompleteRowIndices(missing));
}

Matriz* MissingIndicatorOf(const Matriz* data, bool handleMissing, int missingCode)
{
    // Without missing-value handling the indicator is all 0, so every row counts as complete.
    if (!handleMissing) return Matriz::Zeros(data->m_rows, data->m_cols);
    Matriz* missing = Matriz::ForOverwrite(data->m_rows, data->m_cols);
    for (int i = 0; i < data->m_rows; ++i)
        for (int j = 0; j < data->m_cols; ++j) missing->m_elements[i][j] = data->m_elements[i][j] == missingCode ? 1.0 : 0.0;
    return missing;
}

CompleteCaseRange PrepareDatasetCompleteCases(CGroupDataset* dataset)
{
    const Matriz* data = dataset->m_data;
    const std::vector<int> rows = CompleteRowIndices(dataset->m_missingIndicator);
    dataset->m_numCompleteRows = static_cast<int>(rows.size());
    // Without a missing value the complete data are the data: one matrix
    // serves both (no stage writes into either), instead of a copy of N x p.
    dataset->m_completeData = rows.size() == static_cast<size_t>(data->m_rows) ? dataset->m_data : SelectRows(data, rows);
    // A data set without a row map gets no complete-row map.
    if (dataset->m_rowMap) dataset->m_completeRowMap = SelectRows(dataset->m_rowMap, rows);

    CompleteCaseRange range;
    // With no complete row, or no column, Max and Min are not called and the range stays 0 to 0.
    if (!rows.empty() && data->m_cols > 0) {
        range.maximum = dataset->m_completeData->Max();
        range.minimum = dataset->m_completeData->Min();
    }
    // Both ends are truncated toward zero before subtracting: maximum 4.7 and minimum 0.2 give 4 -
    // 0 + 1 = 5 categories.
    range.categories = static_cast<int>(range.maximum) - static_cast<int>(range.minimum) + 1;
    dataset->m_categories = range.categories;
    dataset->m_maxima = Matriz::Filled(data->m_cols, 1, range.maximum);
    dataset->m_minima = Matriz::Filled(data->m_cols, 1, range.minimum);
    return range;
}

int RebuildTotalDataset(CGroupDataset* total, const CGroupDataset* groups, [[maybe_unused]] int numGroups,
                        const Matriz* groupSelection, bool handleMissing, int missingCode,
                        std::vector<int>& caseNumbers)
{
    caseNumbers.clear();
    // The total is rebuilt from data, so a matrix that was read from a file no longer belongs to
    // it.
    total->m_userMatrix = nullptr;
    std::vector<int> listed;
    int n = 0;
    int p = 0;
    // p comes from the last listed group, so every listed group is expected to have the same
    // width; an empty selection leaves n and p at 0.
    for (int k = 0; k < groupSelection->m_rows; ++k) {
        const int g = static_cast<int>(groupSelection->m_elements[k][0]);
        assert(g >= 0 && g < numGroups);
        listed.push_back(g);
        n += groups[g].m_numRows;
        p = groups[g].m_data->m_cols;
    }
    total->m_numRows = n;
    total->m_data = Matriz::Zeros(n, p);
    total->m_missingIndicator = Matriz::Zeros(n, p);
    total->m_rowMap = Matriz::Zeros(n, 2);
    int row = 0;
    for (const int g : listed) {
        const CGroupDataset& group = groups[g];
        for (int i = 0; i < group.m_numRows; ++i, ++row) {
            total->m_rowMap->m_elements[row][0] = group.m_rowMap->m_elements[i][0];
            // The group column is stored one higher than in the group's own map.
            total->m_rowMap->m_elements[row][1] = group.m_rowMap->m_elements[i][1] + 1.0;
            caseNumbers.push_back(static_cast<int>(group.m_rowMap->m_elements[i][0]));
            for (int j = 0; j < p; ++j) {
                const double value = group.m_data->m_elements[i][j];
                total->m_data->m_elements[row][j] = value;
                // The indicator is recomputed from each value and the code rather than copied from
                // the group's indicator.
                if (handleMissing && value == missingCode) total->m_missingIndicator->m_elements[row][j] = 1.0;
            }
        }
    }
    return n;
}

void FillSolomonHalves(CGroupDataset* total, CGroupDataset* halves, const std::vector<int>& split,
                       const std::vector<int>& caseNumbers, bool handleMissing, int missingCode)
{
    const Matriz* data = total->m_data;
    assert(static_cast<int>(split.size()) == data->m_rows);
    assert(caseNumbers.size() == split.size());
    // The total's map is rewritten in place when it has the rows' shape (the
    // reader's map), so no orphaned copy stays behind.
    if (!total->m_rowMap || total->m_rowMap->m_rows != data->m_rows || total->m_rowMap->m_cols != 2)
        total->m_rowMap = Matriz::Zeros(data->m_rows, 2);
    std::vector<int> rows[2];
    for (int r = 0; r < data->m_rows; ++r) {
        total->m_rowMap->m_elements[r][0] = caseNumbers[r];
        // Split 0 is stored as 1 and split 1 as 2.
        total->m_rowMap->m_elements[r][1] = split[r] + 1;
        // Any nonzero split value sends the row to the second half.
        rows[split[r] == 0 ? 0 : 1].push_back(r);
    }
    for (int k = 0; k < 2; ++k) {
        CGroupDataset& half = halves[k];
        half.m_numRows = static_cast<int>(rows[k].size());
        half.m_data = SelectRows(data, rows[k]);
        half.m_missingIndicator = MissingIndicatorOf(half.m_data, handleMissing, missingCode);
        half.m_rowMap = Matriz::Zeros(half.m_numRows, 2);
        for (int i = 0; i < half.m_numRows; ++i) {
            // A total row r is stored as r + 1; column 1 holds the half, 0 or 1, as it is.
            half.m_rowMap->m_elements[i][0] = rows[k][i] + 1;
            half.m_rowMap->m_elements[i][1] = k;
        }
    }
    SetDatasetName(&halves[0], "First Solomon subsample");
    SetDatasetName(&halves[1], "Second Solomon subsample");
}
