/*
 * Builds the fixed-width cells that the report sections share. The UTF-8 helpers count, cut and
 * pad text in characters rather than bytes, and the label writers use them to name a variable row
 * by its label or by "V" and its number in the data file. Factor column headers come from the
 * extraction code. The percentile rule picks two order statistics from sorted bootstrap
 * replicates. Every function is stateless, and VariableNaming must point at the column of selected
 * variables that rows index into.
 */
#include "report/report_layout.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "matrix/matriz.h"

namespace {

// In UTF-8 a continuation byte has the bits 10xxxxxx, and every other byte starts a character.
// Counting the bytes that are not continuations therefore counts characters.
bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

int Utf8CharacterCount(const std::string& text)
{
    int characters = 0;
    // For example, "café" is 5 bytes but counts 4, because the second byte of é is a continuation.
    for (const char c : text)
        if (!IsContinuationByte(static_cast<unsigned char>(c))) ++characters;
    return characters;
}

std::string CutUtf8(const std::string& text, int maxCharacters)
{
    int characters = 0;
    size_t end = 0;
    // The loop stops at the lead byte of character maxCharacters + 1, so end sits just before it
    // and a character's continuation bytes always stay with it; with maxCharacters 0, end stays 0.
    for (; end < text.size(); ++end) {
        if (!IsContinuationByte(static_cast<unsigned char>(text[end]))) {
            if (characters == maxCharacters) break;
            ++characters;
        }
    }
    return text.substr(0, end);
}

std::string FitLabel(const std::string& label, int width)
{
    std::string cell = CutUtf8(label, width);
    // The padding is computed from the characters of the cut cell, not its bytes, so a multi-byte
    // label still fills exactly width characters.
    cell.append(static_cast<size_t>(std::max(0, width - Utf8CharacterCount(cell))), ' ');
    return cell;
}

std::string PadLeftUtf8(const std::string& text, int width)
{
    const int characters = Utf8CharacterCount(text);
    if (characters >= width) return text;
    return std::string(static_cast<size_t>(width - characters), ' ') + text;
}

std::string VariableLabelField(const VariableNaming& naming, int row)
{
    // The number is stored as a double in the matrix and is truncated to int here.
    const int number = static_cast<int>(naming.selectedVariables->m_elements[row][0]);
    // Unlike VariableRowLabel, hasLabels is not checked here: a non-null labels vector and a
    // number inside it are enough to use the label.
    if (naming.labels != nullptr && number >= 1 && static_cast<size_t>(number) <= naming.labels->size())
        return FitLabel((*naming.labels)[static_cast<size_t>(number - 1)], kLabelWidth);
    char text[32];
    std::snprintf(text, sizeof text, "V%4i", number);
    return FitLabel(text, kLabelWidth);
}

std::string VariableRowLabel(const VariableNaming& naming, int row, bool leadingBlank)
{
    const int number = static_cast<int>(naming.selectedVariables->m_elements[row][0]);
    std::string cell = leadingBlank ? " " : "";
    const bool labelled = naming.hasLabels != 0 && naming.labels != nullptr && number >= 1 &&
                          static_cast<size_t>(number) <= naming.labels->size();
    if (labelled) {
        cell += FitLabel((*naming.labels)[static_cast<size_t>(number - 1)], kLabelWidth);
        cell += ' ';
    } else {
        char text[32];
        // Together with the six trailing blanks this is 10 characters for numbers of up to 4
        // digits, the width of the "Variable  " header.
        std::snprintf(text, sizeof text, "V%4i      ", number);
        cell += text;
    }
    return cell;
}

void WriteVariableRowLabel(const VariableNaming& naming, int row, ReportStream* report, bool leadingBlank)
{
    std::fprintf(*report, "%s", VariableRowLabel(naming, row, leadingBlank).c_str());
}

std::string VariableColumnHeader(int hasLabels)
{
    return hasLabels != 0 ? FitLabel("Variable", kLabelWidth) : "Variable  ";
}

std::string ItemColumnHeader(int hasLabels) { return hasLabels != 0 ? FitLabel("Item", kLabelWidth) : "Item      "; }

std::string FactorColumnHeaders(int numFactors, int extractionMethod, bool generalFactor)
{
    char letter = 0;
    switch (extractionMethod) {
    case 1: letter = 'C'; break;
    case 2: case 3: case 4: case 5: case 9: letter = 'F'; break;
    // Any other extraction code gives an empty string, so no factor columns get a header.
    default: return {};
    }
    std::string header;
    // The general factor takes the last of the numFactors columns, so only numFactors - 1 columns
    // are numbered.
    const int ordinary = generalFactor ? numFactors - 1 : numFactors;
    char cell[32];
    for (int j = 1; j <= ordinary; ++j) {
        std::snprintf(cell, sizeof cell, "   %c%4i ", letter, j);
        header += cell;
    }
    if (generalFactor && numFactors > 0) header += letter == 'F' ? "        GF " : "        GC ";
    return header;
}

int PercentileIntervalIndex(int numReplicates, int confidenceLevel)
{
    // For example, B = 1000 at 95 gives 5 / 200 * 1000 = 25, so k = 25. B = 30 gives 0.75, which
    // truncates to 0.
    const double k = (100.0 - confidenceLevel) / 200.0 * numReplicates;
    return static_cast<int>(k);
}

void PercentileInterval(const Matriz* replicates, int confidenceLevel, double* lower, double* upper)
{
    const int b = replicates->m_rows;
    if (b < 1) {
        // No replicates, no interval.
        *lower = *upper = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    MatrixScope scope;
    const Matriz* sorted = replicates->SortColumns();
    // The clamp keeps k a valid row even for a confidence level outside 0..100.
    const int k = std::clamp(PercentileIntervalIndex(b, confidenceLevel), 0, b - 1);
    *lower = sorted->m_elements[k][0];
    *upper = sorted->m_elements[std::min(b - k, b - 1)][0];
}
