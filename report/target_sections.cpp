/*
 * Writes the target sections of the exploratory report to the ReportStream with fprintf, and every
 * public writer ends with a section separator. The target tables share one path: WriteTargetHeader
 * labels the columns, WriteTargetRow prints one variable's cells with free cells as dashes, and
 * WriteTargetTable joins them. WriteRefinedTarget calls the header and row writers directly so
 * that it can append a count of changes to each row. The two congruence writers share the
 * per-variable and per-factor listings, which differ only in how factor rows are labelled. The
 * method code in the layout decides whether columns and rows are labelled as components or as
 * factors.
 */
#include "report/target_sections.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "matrix/matriz.h"

namespace {

// Codes 2, 3, 4, 5 and 9 are factor methods. Every other code, 1 included, is labelled with the
// letter C in the congruence listing.
bool IsFactorMethod(int code) { return code == 2 || code == 3 || code == 4 || code == 5 || code == 9; }

// The header of a target table: the label column, then one header per
// column; a general factor's column is "    GF " ("    GC ").
void WriteTargetHeader(int numColumns, bool generalFactor, const TargetTableLayout& layout, ReportStream* report)
{
    std::fprintf(*report, "%s", VariableColumnHeader(layout.naming.hasLabels).c_str());
    // The general factor is the last column, so the ordinary headers cover only the first
    // numColumns - 1 columns.
    const int ordinary = generalFactor ? numColumns - 1 : numColumns;
    std::fprintf(*report, "%s", FactorColumnHeaders(ordinary, layout.extractionMethod).c_str());
    // Only code 1 (GC) or a factor code (GF) adds the general factor's header. With any other
    // code, the last column has no header.
    if (generalFactor && (layout.extractionMethod == 1 || IsFactorMethod(layout.extractionMethod)))
        std::fprintf(*report, "    G%c ", layout.extractionMethod == 1 ? 'C' : 'F');
}

// kNonZero treats every nonzero cell as free, which suits targets the program builds. kRule leaves
// the decision to layout.isFreeCell.
enum class FreeBy { kNonZero, kRule };

// Writes no line break, so a caller can append text to the row, as WriteRefinedTarget does with
// its change counts.
void WriteTargetRow(const Matriz* target, int i, FreeBy freeBy, const TargetTableLayout& layout,
                    ReportStream* report)
{
    WriteVariableRowLabel(layout.naming, i, report);
    for (int j = 0; j < target->m_cols; ++j) {
        const double cell = target->m_elements[i][j];
        // With kNonZero, a cell of 0.0 prints as "  0.000  " and a cell of 0.5 prints as "   ---
        // ". The free mark is as wide as a number, so columns stay aligned.
        const bool isFree = freeBy == FreeBy::kNonZero ? cell != 0.0 : layout.isFreeCell(cell);
        if (isFree)
            std::fprintf(*report, "   ---   ");
        else
            std::fprintf(*report, "%7.3f  ", cell);
    }
}

// generalFactor affects only the header. The rows print every column in the same way.
void WriteTargetTable(const Matriz* target, bool generalFactor, FreeBy freeBy, const TargetTableLayout& layout,
                      ReportStream* report)
{
    WriteTargetHeader(target->m_cols, generalFactor, layout, report);
    std::fprintf(*report, "\n\n");
    for (int i = 0; i < target->m_rows; ++i) {
        WriteTargetRow(target, i, freeBy, layout, report);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
}

// Lists column 0 only, one row per variable, and labels each row through the layout's naming.
void WriteVariableCongruence(const Matriz* variableCongruence, const TargetTableLayout& layout, ReportStream* report)
{
    std::fprintf(*report, "CONGRUENCE OF VARIABLES\n\n");
    std::fprintf(*report, "%sCongruence\n\n",
                 layout.naming.hasLabels ? VariableColumnHeader(1).c_str() : "Variable   ");
    for (int i = 0; i < variableCongruence->m_rows; ++i) {
        WriteVariableRowLabel(layout.naming, i, report);
        std::fprintf(*report, "%7.3f  \n", variableCongruence->m_elements[i][0]);
    }
    std::fprintf(*report, "\n\n");
}

// generalFactorLast: the cross-validation form, with " F" / "GF" labels.
void WriteFactorCongruence(const Matriz* factorCongruence, bool crossValidation, bool generalFactorLast,
                           const TargetTableLayout& layout, ReportStream* report)
{
    const int code = layout.extractionMethod;
    // The components heading has no blank lines around its column header, while the factors
    // heading does.
    if (code == 1)
        std::fprintf(*report, "CONGRUENCE OF COMPONENTS\nComponent  Congruence\n");
    else
        std::fprintf(*report, "CONGRUENCE OF FACTORS\n\nFactor     Congruence\n\n");
    // The letter follows IsFactorMethod and not the heading test. A code other than 1 that is not
    // a factor code therefore gets the factors heading but rows labelled C.
    const char letter = IsFactorMethod(code) ? 'F' : 'C';
    const int n = factorCongruence->m_rows;
    for (int j = 0; j < n; ++j) {
        // In the cross-validation form with the general factor last, ordinary rows get a leading
        // blank to match the width of the G prefix. For example, with n = 4 and factors the rows
        // read " F   1", " F   2", " F   3", "GF   4".
        if (crossValidation && generalFactorLast)
            std::fprintf(*report, j == n - 1 ? "G%c%4i      " : " %c%4i      ", letter, j + 1);
        else
            std::fprintf(*report, "%c%4i      ", letter, j + 1);
        std::fprintf(*report, "%7.3f  \n", factorCongruence->m_elements[j][0]);
    }
    std::fprintf(*report, "\n\n");
}

}  // namespace

void WriteFullTarget(const Matriz* target, const std::string& title, const TargetTableLayout& layout,
                     ReportStream* report)
{
    std::fprintf(*report, "FULL TARGET LOADING MATRIX\n%s\n\n", title.c_str());
    std::fprintf(*report, "Variable  ");
    for (int j = 0; j < target->m_cols; ++j) std::fprintf(*report, "   C%4i ", j + 1);
    std::fprintf(*report, "\n\n");
    for (int i = 0; i < target->m_rows; ++i) {
        // Row labels are the selected variable numbers from column 0, cast to int. The naming's
        // selectedVariables must have at least target->m_rows rows.
        std::fprintf(*report, "V%4i      ", static_cast<int>(layout.naming.selectedVariables->m_elements[i][0]));
        for (int j = 0; j < target->m_cols; ++j) std::fprintf(*report, "%7.3f  ", target->m_elements[i][j]);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteSemiSpecifiedTarget(const Matriz* target, const std::string& title, bool bifactor,
                              const TargetTableLayout& layout, ReportStream* report)
{
    std::fprintf(*report, "SEMI-SPECIFIED TARGET LOADING MATRIX\n%s\n\n", title.c_str());
    WriteTargetTable(target, bifactor, FreeBy::kNonZero, layout, report);
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteUserSemiSpecifiedTarget(const Matriz* target, const TargetTableLayout& layout, ReportStream* report)
{
    std::fprintf(*report, "SEMI-SPECIFIED TARGET LOADING MATRIX\n%s\n\n", "User defined semi-specified target matrix");
    WriteTargetTable(target, false, FreeBy::kRule, layout, report);
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

int WriteRefinedTarget(const Matriz* userTarget, const Matriz* refinedTarget, bool bifactor,
                       const TargetTableLayout& layout, ReportStream* report)
{
    std::fprintf(*report, "SEMI-SPECIFIED TARGET LOADING MATRIX\n");
    if (bifactor) {
        std::fprintf(*report, "RETAM: objectively refined target matrix applied to bifactor model (exploratory "
                              "bifactor analysis, 2017; refined bifactor targets, 2019)\n\n");
        std::fprintf(*report, "Target for the exploratory bifactor model based on user's defined target\n\n");
    } else {
        std::fprintf(*report, "RETAM: objectively refined target matrix (Refined Target Matrix, 2020)\n\n");
        std::fprintf(*report, "User defined target matrix\n\n");
    }
    WriteTargetTable(userTarget, bifactor, FreeBy::kRule, layout, report);

    // refinedTarget is read with the same indices as userTarget, so the two matrices must have the
    // same shape.
    const int p = userTarget->m_rows;
    std::vector<int> changes(p, 0);
    int total = 0;
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < userTarget->m_cols; ++j)
            if (std::fabs(userTarget->m_elements[i][j]) != std::fabs(refinedTarget->m_elements[i][j])) ++changes[i];
        total += changes[i];
    }
    // When there are no changes, the refined table is not printed at all, only the sentence.
    if (total == 0) {
        std::fprintf(*report, "RETAM did not introduce any change in user's defined target matrix\n\n");
    } else {
        std::fprintf(*report, "Objectively refined target matrix\n\n");
        WriteTargetHeader(refinedTarget->m_cols, bifactor, layout, report);
        std::fprintf(*report, "    Number of changes\n\n");
        for (int i = 0; i < p; ++i) {
            // Each refined row is followed by its count, or by blanks when the row has no change,
            // so the rows keep the same width.
            WriteTargetRow(refinedTarget, i, FreeBy::kRule, layout, report);
            if (changes[i] > 0)
                std::fprintf(*report, "     %3.0f\n", static_cast<double>(changes[i]));
            else
                std::fprintf(*report, "        \n");
        }
        std::fprintf(*report, "\n\n");
        std::fprintf(*report,
                     total > 1 ? "RETAM introduced %i changes in user's defined target matrix\n\n"
                               : "RETAM introduced %i change in user's defined target matrix\n\n",
                     total);
    }
    WriteSectionSeparator(report);
    return total;
}

void WriteTargetCongruence(const Matriz* variableCongruence, const Matriz* factorCongruence, double overall,
                           bool targetValuesAboveOne, const TargetTableLayout& layout, ReportStream* report)
{
    std::fprintf(*report, "CONGRUENCE BETWEEN ROTATED LOADING MATRIX AND TARGET MATRIX\n");
    std::fprintf(*report, "Congruence coefficient between factor loading matrices (1951)\n\n");
    WriteVariableCongruence(variableCongruence, layout, report);
    // The plain listing uses "F1"-style labels and does not mark a general factor.
    WriteFactorCongruence(factorCongruence, false, false, layout, report);
    std::fprintf(*report, "OVERALL CONGRUENCE = %7.3f\n\n", overall);
    std::fprintf(*report, "GUIDELINES TO INTERPRET CONGRUENCE INDEX\n");
    std::fprintf(*report, "Thresholds of the congruence coefficient for factor similarity (2006)\n\n\n");
    std::fprintf(*report, "A congruence value in the range .85-.94 corresponds to a fair similarity, \n"
                          "while a value higher than .95 implies that the two factors (or components)\n"
                          "compared can be considered equal.\n\n");
    // The note appears only when free target cells were taken as 1 or -1 for the congruence
    // computation.
    if (targetValuesAboveOne)
        std::fprintf(*report, "Note: non-specified values in the target matrix were set to 1 (or -1)\n"
                              "      to compute congruences.\n\n");
    WriteSectionSeparator(report);
}

void WriteRetamCrossValidation(const Matriz* variableCongruence, const Matriz* factorCongruence, double overall,
                               bool bifactor, const TargetTableLayout& layout, ReportStream* report)
{
    std::fprintf(*report, "RETAM: CROSSVALIDATION STUDY BASED ON CONGRUENCE INDICES\n");
    std::fprintf(*report, "RETAM, Refined Target Matrix (2020)\n\n");
    WriteVariableCongruence(variableCongruence, layout, report);
    // crossValidation is true here, and bifactor decides whether the last factor is labelled as
    // the general factor.
    WriteFactorCongruence(factorCongruence, true, bifactor, layout, report);
    std::fprintf(*report, "OVERALL CONGRUENCE = %7.3f\n\n", overall);
    std::fprintf(*report, "GUIDELINES TO INTERPRET THE CROSSVALIDATION STUDY\n\n");
    std::fprintf(*report,
                 "RETAM risks to capitalize a factor solution on chance (i.e., the factor model is fitted to\n"
                 "the particularities of the sample at hand, and not to the population). To assess this risk,\n"
                 "the sample has been half-splitted in two random subsamples. RETAM was applied in the first\n"
                 "subsample to obtain an objectively refined target matrix, which was then used as a fixed\n"
                 "target (without further refinement) to rotate the solution of the second subsample.\n"
                 "If the two rotated loading matrices are congruent, the researcher can be confident that\n"
                 "the factor solution obtained with RETAM holds in the population, and not only in the\n"
                 "sample at hand. Following the thresholds of a study on the congruence coefficient (2006),\n"
                 "an Overall Congruence value above .95 indicates that the two rotated loading matrices\n"
                 "can be considered equal.\n"
                 "\n");
    WriteSectionSeparator(report);
}
