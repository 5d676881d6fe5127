/*
 * Measures how closely a rotated loading matrix matches a target and writes the congruence and
 * RMSD sections. ComputeTargetAgreement is the shared core: it keeps the leading compared columns
 * and flips any column whose congruence with the target is negative. It then computes congruences
 * against a target whose free cells read as ±1, and RMSD against the raw target with free cells
 * skipped. Both writers call it once for the sample and, for interval forms, once per bootstrap
 * sample through CollectReplicates. Its column layout (p variables, then k factors, then the
 * overall value) must match the indices passed to ReplicateInterval.
 */
#include "indices/target_agreement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "extraction/extraction.h"
#include "matrix/matriz.h"
#include "platform/progress.h"
#include "rotation/agreement_indices.h"
#include "rotation/congruence.h"
#include "rotation/target_rotation.h"

namespace {

// Principal components get C labels and component headings; every other extraction method is
// labelled as factors.
bool Components(const IndexSectionLayout& layout) { return layout.extractionMethod == kExtractionPca; }

void WriteFactorLabel(int k, const IndexSectionLayout& layout, ReportStream* report)
{
    // Labels are 1-based: k = 0 prints as C1 or F1.
    std::fprintf(*report, Components(layout) ? "C%4i      " : "F%4i      ", k + 1);
}

int ComparedColumns(const Matriz* pattern, int generalFactor)
{
    // With a general factor, the last column is dropped from every comparison.
    return generalFactor ? pattern->m_cols - 1 : pattern->m_cols;
}

// Replicates of one bootstrap pass: p variable values, k factor values and
// the overall value, in one row.
Matriz* CollectReplicates(const BootstrapSolutions& bootstrap, const Matriz* target, int p, int k, bool congruence)
{
    const int count = static_cast<int>(bootstrap.size());
    // The matrix has at least one row, so an empty bootstrap still yields a valid matrix. Example
    // layout for p = 6 and k = 2: nine columns, with 0–5 for variables, 6–7 for factors and 8 for
    // the overall value.
    Matriz* reps = Matriz::Zeros(std::max(count, 1), p + k + 1);
    for (int b = 0; b < count; ++b) {
        MatrixScope sampleScope;
        // Each sample goes through the same reflection and free-cell handling as the sample
        // solution, so its replicates are comparable with the printed value.
        const TargetAgreement a = ComputeTargetAgreement(bootstrap[b].rotatedLoadings, target, k);
        const Matriz* v = congruence ? a.variableCongruence : a.variableRmsd;
        const Matriz* f = congruence ? a.factorCongruence : a.factorRmsd;
        for (int i = 0; i < p; ++i) reps->m_elements[b][i] = v->m_elements[i][0];
        for (int j = 0; j < k; ++j) reps->m_elements[b][p + j] = f->m_elements[j][0];
        reps->m_elements[b][p + k] = congruence ? a.overallCongruence : a.overallRmsd;
        // One progress step is reported per bootstrap sample.
        ProgressSteps();
    }
    return reps;
}

}  // namespace

// The pattern is changed in place. All congruences are computed once before any flip, so each
// column's decision depends only on its own value; a column at exactly 0 is left alone.
void ReflectTowardsTarget(const Matriz* target, Matriz** pattern)
{
    MatrixScope scope;
    const Matriz* congruences = ComputeFactorCongruence(*pattern, target);
    // congruences is indexed by pattern column, so target must have as many columns as *pattern.
    for (int j = 0; j < (*pattern)->m_cols; ++j)
        if (congruences->m_elements[j][0] < 0.0)
            for (int i = 0; i < (*pattern)->m_rows; ++i) (*pattern)->m_elements[i][j] = -(*pattern)->m_elements[i][j];
}

// The result is a new matrix, and target itself is not modified.
Matriz* CongruenceTarget(const Matriz* target, int k)
{
    Matriz* c = LeadingColumns(target, k);
    for (int i = 0; i < c->m_rows; ++i)
        for (int j = 0; j < k; ++j) {
            double& x = c->m_elements[i][j];
            // The comparison is exact: only cells equal to the marker, positive or negative, are
            // replaced, and every other value passes through unchanged.
            if (x == kFreeTargetCell) x = 1.0;
            if (x == -kFreeTargetCell) x = -1.0;
        }
    return c;
}

TargetAgreement ComputeTargetAgreement(const Matriz* pattern, const Matriz* target, int comparedColumns)
{
    TargetAgreement a;
    // Two targets are needed: the ±1 version for congruence, which cannot skip cells, and the raw
    // one for RMSD, which receives the marker so that free cells are left out.
    const Matriz* congruenceTarget = CongruenceTarget(target, comparedColumns);
    const Matriz* rmsdTarget = LeadingColumns(target, comparedColumns);
    Matriz* compared = LeadingColumns(pattern, comparedColumns);
    // Reflection must come before every index so that congruence and RMSD see the same signs;
    // because it uses the congruence target, free cells also count towards each column's sign.
    ReflectTowardsTarget(congruenceTarget, &compared);
    a.variableCongruence = ComputeVariableCongruence(compared, congruenceTarget);
    a.factorCongruence = ComputeFactorCongruence(compared, congruenceTarget);
    a.overallCongruence = ComputeOverallCongruence(compared, congruenceTarget);
    a.variableRmsd = ComputeRmsdToTargetByVariable(compared, rmsdTarget, kFreeTargetCell);
    a.factorRmsd = ComputeRmsdToTargetByFactor(compared, rmsdTarget, kFreeTargetCell);
    a.overallRmsd = ComputeRmsdToTarget(compared, rmsdTarget, kFreeTargetCell);
    return a;
}

void WriteTargetCongruence(IntervalForm form, const Matriz* pattern, const Matriz* target,
                           const BootstrapSolutions& bootstrap, int generalFactor, const IndexSectionLayout& layout,
                           ReportStream* report)
{
    // With a general factor and two or fewer columns, at most one group factor would be compared,
    // so the section is skipped.
    if (generalFactor && pattern->m_cols <= 2) return;
    MatrixScope scope;
    const int p = pattern->m_rows, k = ComparedColumns(pattern, generalFactor), level = layout.confidenceLevel;
    const bool bc = form == IntervalForm::kBc, labels = layout.naming.hasLabels != 0;
    const TargetAgreement sample = ComputeTargetAgreement(pattern, target, k);
    // Replicates are computed only when an interval is printed; with kNone, reps stays null and is
    // never read.
    const Matriz* reps = form == IntervalForm::kNone ? nullptr : CollectReplicates(bootstrap, target, p, k, true);

    std::fprintf(*report, "CONGRUENCE BETWEEN ROTATED LOADING MATRIX AND TARGET MATRIX\n");
    std::fprintf(*report, "Congruence coefficient of two factor loading patterns (1951).\n\n");
    std::fprintf(*report, "CONGRUENCE OF VARIABLES\n\n");
    if (form == IntervalForm::kNone)
        std::fprintf(*report, labels ? "Variable                                     Congruence\n\n"
                                     : "Variable   Congruence\n\n");
    else if (labels)
        std::fprintf(*report,
                     bc ? "Variable                                     Congruence        BC bootstrap %3i%% Confidence "
                          "intervals\n\n"
                        : "Variable                                     Congruence        Bootstrap %3i%% Confidence "
                          "intervals\n\n",
                     level);
    else
        std::fprintf(*report,
                     bc ? "Variable   Congruence        BC Bootstrap %3i%% Confidence intervals\n\n"
                        : "Variable   Congruence        Bootstrap %3i%% Confidence intervals\n\n",
                     level);
    for (int i = 0; i < p; ++i) {
        WriteVariableRowLabel(layout.naming, i, report);
        const double value = sample.variableCongruence->m_elements[i][0];
        if (form == IntervalForm::kNone) {
            std::fprintf(*report, "%7.3f\n", value);
            continue;
        }
        double lower = 0.0, upper = 0.0;
        // The interval for variable i reads replicate column i.
        ReplicateInterval(form, value, reps, i, level, &lower, &upper);
        std::fprintf(*report, "%7.3f          (%7.3f    %7.3f)\n", value, lower, upper);
    }
    std::fprintf(*report, "\n\n");
    // For components the heading is followed by one newline before the column titles; for factors
    // it is followed by two.
    if (Components(layout)) {
        std::fprintf(*report, "CONGRUENCE OF COMPONENTS\n");
        if (form == IntervalForm::kNone)
            std::fprintf(*report, "Component  Congruence\n\n");
        else
            std::fprintf(*report,
                         bc ? "Component  Congruence     BC bootstrap %3i%% Confidence intervals\n\n"
                            : "Component  Congruence        Bootstrap %3i%% Confidence intervals\n\n",
                         level);
    } else {
        std::fprintf(*report, "CONGRUENCE OF FACTORS\n\n");
        if (form == IntervalForm::kNone)
            std::fprintf(*report, "Factor     Congruence\n\n");
        else
            std::fprintf(*report,
                         bc ? "Factor     Congruence     BC bootstrap %3i%% Confidence intervals\n\n"
                            : "Factor     Congruence        Bootstrap %3i%% Confidence intervals\n\n",
                         level);
    }
    for (int j = 0; j < k; ++j) {
        WriteFactorLabel(j, layout, report);
        const double value = sample.factorCongruence->m_elements[j][0];
        if (form == IntervalForm::kNone) {
            std::fprintf(*report, "%7.3f\n", value);
            continue;
        }
        double lower = 0.0, upper = 0.0;
        // The replicates for factor j sit after the p variable columns, at column p + j.
        ReplicateInterval(form, value, reps, p + j, level, &lower, &upper);
        std::fprintf(*report, "%7.3f           (%7.3f    %7.3f)\n", value, lower, upper);
    }
    std::fprintf(*report, "\n\n");
    if (form == IntervalForm::kNone) {
        std::fprintf(*report, "OVERALL CONGRUENCE = %7.3f\n\n", sample.overallCongruence);
    } else {
        // The replicates carry the same whole-matrix coefficient as the
        // sample value, so the interval belongs to the printed statistic.
        double lower = 0.0, upper = 0.0;
        // The overall replicates are in the last column, p + k.
        ReplicateInterval(form, sample.overallCongruence, reps, p + k, level, &lower, &upper);
        std::fprintf(*report,
                     bc ? "                   OVERALL CONGRUENCE =  %7.3f\n" : "                OVERALL CONGRUENCE =  %7.3f\n",
                     sample.overallCongruence);
        std::fprintf(*report,
                     bc ? "BC BOOTSTRAP %3i%% CONFIDENCE INTERVAL = (%7.3f    %7.3f)\n\n"
                        : "BOOTSTRAP %3i%% CONFIDENCE INTERVAL = (%7.3f    %7.3f)\n\n",
                     level, lower, upper);
    }
    std::fprintf(*report, "GUIDELINEs TO INTERPRET CONGRUENCE INDEX\n");
    std::fprintf(*report, "Interpretation of congruence values from a study of factor similarity (2006).\n\n\n");
    std::fprintf(*report,
                 "A congruence value in the range .85-.94 corresponds to a fair similarity, \nwhile a value higher than "
                 ".95 implies that the two factors (or components)\ncompared can be considered equal.\n\n");
    // The note is printed when any compared target cell exceeds 1 in magnitude, which this test
    // takes as a free cell; only the first k columns are checked, matching what was compared.
    bool freeCells = false;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < k; ++j) freeCells = freeCells || std::fabs(target->m_elements[i][j]) > 1.0;
    if (freeCells)
        std::fprintf(*report,
                     "Note: non-specified values in the target matrix were set to 1 (or -1)\n      to compute "
                     "congruences.\n\n");
    WriteSectionSeparator(report);
}

void WriteTargetRmsd(IntervalForm form, const Matriz* pattern, const Matriz* target,
                     const BootstrapSolutions& bootstrap, int generalFactor, const IndexSectionLayout& layout,
                     ReportStream* report)
{
    // Unlike the congruence section, this one has no early return for a single group factor.
    MatrixScope scope;
    const int p = pattern->m_rows, k = ComparedColumns(pattern, generalFactor), level = layout.confidenceLevel;
    const bool bc = form == IntervalForm::kBc, labels = layout.naming.hasLabels != 0;
    const TargetAgreement sample = ComputeTargetAgreement(pattern, target, k);
    // Passing false selects the RMSD values for the replicate columns.
    const Matriz* reps = form == IntervalForm::kNone ? nullptr : CollectReplicates(bootstrap, target, p, k, false);

    // A value with an interval; -1 (nothing specified) prints as "--", and a
    // replicate's -1 never enters an interval.
    auto writeValue = [&](double value, int column, const char* intervalFormat) {
        // A negative value means no specified cell in that row or column, so it prints dashes and
        // no interval is computed.
        if (value < 0.0) {
            std::fprintf(*report, "   -- \n");
            return;
        }
        if (form == IntervalForm::kNone) {
            std::fprintf(*report, "%7.3f  \n", value);
            return;
        }
        double lower = 0.0, upper = 0.0;
        ReplicateInterval(form, value, reps, column, level, &lower, &upper, true);
        std::fprintf(*report, intervalFormat, value, lower, upper);
    };

    std::fprintf(*report, "ROOT MEAN SQUARE DISCREPANCY (RMSD) BETWEEN ROTATED LOADING MATRIX AND TARGET MATRIX\n\n");
    std::fprintf(*report, "RMSD OF VARIABLES\n\n");
    // Both strings are 21 characters wide, so the BC and plain headings line up.
    const char* kind = bc ? "         BC Bootstrap" : "            Bootstrap";
    if (form == IntervalForm::kNone)
        std::fprintf(*report, labels ? "Variable                                        RMSD\n\n" : "Variable     RMSD\n\n");
    else
        std::fprintf(*report,
                     labels ? "Variable                                       RMSD%s %3i%% Confidence intervals\n\n"
                            : "Variable     RMSD%s %3i%% Confidence intervals\n\n",
                     kind, level);
    for (int i = 0; i < p; ++i) {
        WriteVariableRowLabel(layout.naming, i, report);
        // Variable i uses replicate column i.
        writeValue(sample.variableRmsd->m_elements[i][0], i, "%7.3f          (%7.3f    %7.3f)\n");
    }
    std::fprintf(*report, "\n\n");
    const char* unit = Components(layout) ? "Component    RMSD" : "Factor       RMSD";
    std::fprintf(*report, Components(layout) ? "RMSD OF COMPONENTS\n" : "RMSD OF FACTORS\n\n");
    if (form == IntervalForm::kNone)
        std::fprintf(*report, Components(layout) ? "%s\n" : "%s\n\n", unit);
    else
        std::fprintf(*report, "%s%s %3i%% Confidence intervals\n\n", unit, kind, level);
    for (int j = 0; j < k; ++j) {
        WriteFactorLabel(j, layout, report);
        // Factor j uses replicate column p + j.
        writeValue(sample.factorRmsd->m_elements[j][0], p + j, "%7.3f           (%7.3f    %7.3f)\n");
    }
    std::fprintf(*report, "\n\n");
    // An overall value of −1 means no cell is specified anywhere in the compared columns.
    const double overall = sample.overallRmsd;
    if (form == IntervalForm::kNone) {
        if (overall < 0.0)
            std::fprintf(*report, "OVERALL RMSD =      --\n\n");
        else
            std::fprintf(*report, "OVERALL RMSD = %7.3f\n\n", overall);
    } else {
        const char* label = bc ? "                         OVERALL RMSD =  " : "                       OVERALL RMSD =  ";
        double lower = 0.0, upper = 0.0;
        // When the sample has no specified cells, the interval is shown as dashes instead of being
        // computed.
        if (overall < 0.0) {
            std::fprintf(*report, "%s     --\n", label);
            std::fprintf(*report, bc ? "BC BOOTSTRAP %3i%% CONFIDENCE INTERVALS = (     --         --)\n\n"
                                     : "BOOTSTRAP %3i%% CONFIDENCE INTERVALS = (     --         --)\n\n",
                         level);
        } else {
            // The overall RMSD replicates are in column p + k.
            ReplicateInterval(form, overall, reps, p + k, level, &lower, &upper, true);
            std::fprintf(*report, "%s%7.3f\n", label, overall);
            std::fprintf(*report,
                         bc ? "BC BOOTSTRAP %3i%% CONFIDENCE INTERVALS = (%7.3f    %7.3f)\n\n"
                            : "BOOTSTRAP %3i%% CONFIDENCE INTERVALS = (%7.3f    %7.3f)\n\n",
                         level, lower, upper);
        }
    }
    WriteSectionSeparator(report);
}
