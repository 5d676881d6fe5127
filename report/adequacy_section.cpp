/*
 * Lays out the adequacy section from precomputed values. The heading and the determinant and
 * Bartlett lines come first; then either an "uncomputable" notice or the KMO line follows.
 * Depending on the variant, an item table, a bootstrap interval or only blank lines come next.
 * Every path ends with the section separator. The file also computes and formats the bootstrap
 * interval of the KMO for the confirmatory variants.
 */
#include "report/adequacy_section.h"

#include <cmath>
#include <cstdio>

#include "matrix/distributions.h"
#include "matrix/matriz.h"

namespace {

// A determinant at or below this is written as "< 0.000001".
constexpr double kSmallestPrintedDeterminant = 1e-6;
// Items whose MSA is below this are proposed for removal.
constexpr double kMsaRemovalBound = 0.50;

bool IsExploratory(AdequacyVariant v)
{
    return v == AdequacyVariant::Exploratory || v == AdequacyVariant::ExploratorySmoothed ||
           v == AdequacyVariant::ExploratoryUser || v == AdequacyVariant::ExploratorySmoothedUser;
}

bool IsBootstrap(AdequacyVariant v)
{
    return v == AdequacyVariant::ConfirmatoryBootstrap || v == AdequacyVariant::ConfirmatorySmoothedBootstrap;
}

// The two smoothed variants without a Pearson fallback say that the KMO
// could not be computed when it is not positive.
bool ReportsUncomputableKmo(AdequacyVariant v)
{
    return v == AdequacyVariant::ExploratorySmoothedUser || v == AdequacyVariant::ConfirmatorySmoothed;
}

// The determinant and Bartlett lines; the bootstrap variants pad each name
// 12 characters wider.
void WriteTestLines(AdequacyVariant variant, const AdequacySectionValues& v, ReportStream* report)
{
    // The twelve-space pad shifts the "=" of every line to the right in the bootstrap variants.
    const bool wide = IsBootstrap(variant);
    const char* pad = wide ? "            " : "";
    // Values at or below 1e-6, including zero and negatives, print as "< 0.000001" rather than a
    // rounded 0.000000…
    if (v.determinant > kSmallestPrintedDeterminant)
        std::fprintf(*report, "Determinant of the matrix     %s= %17.15f\n", pad, v.determinant);
    else
        std::fprintf(*report, "Determinant of the matrix     %s< 0.000001\n", pad);
    // Without a sample size there is no Bartlett line at all, not even the "not computed" one.
    if (v.sampleSize > 0) {
        const int p = v.numVariables;
        // The degrees of freedom are the number of off-diagonal pairs, so p = 6 gives 15.
        const double df = p * (p - 1.0) / 2.0;
        // A negative statistic is the marker that the matrix is not positive definite, and it
        // prints the notice instead of a p value.
        if (v.bartlett >= 0.0) {
            const double pValue = ChiSquareUpperTail(v.bartlett, static_cast<int>(df));
            std::fprintf(*report, "Bartlett's statistic          %s= %7.1f (df = %5.0f; P = %7.6f)\n", pad, v.bartlett,
                         df, pValue);
        } else {
            std::fprintf(*report,
                         "Bartlett's statistic          %s: not computed (the matrix is not positive definite)\n",
                         pad);
        }
    }
}

void WriteKmoLine(AdequacyVariant variant, const AdequacySectionValues& v, ReportStream* report)
{
    const bool wide = IsBootstrap(variant);
    // The verdict string ends in a newline, so the Pearson note goes on its own line.
    std::fprintf(*report, "Kaiser-Meyer-Olkin (KMO) test %s= %7.5f %s", wide ? "            " : "", v.kmo,
                 KmoVerdict(v.kmo, wide));
    if (v.kmoFromPearson) {
        std::fprintf(*report, IsExploratory(variant)
                                  ? "(KMO and MSA computed from the Pearson correlations of the raw data: the KMO of the "
                                    "analysed matrix is below 0.01)\n"
                                  : "(KMO computed from the Pearson correlations of the raw data: the KMO of the "
                                    "analysed matrix is below 0.01)\n");
    }
}

void WriteMsaCitation(bool leadingBlank, ReportStream* report)
{
    std::fprintf(*report, "%sNormed measure of sampling adequacy of the items: a guide for selecting items in\n",
                 leadingBlank ? " " : "");
    std::fprintf(*report, "            exploratory factor analysis (2021).\n\n");
}

void WriteItemLocationTable(AdequacyVariant variant, const AdequacySectionValues& v, const VariableNaming& naming,
                            ReportStream* report)
{
    const bool labels = naming.hasLabels != 0;
    // Only this variant moves the RDI column one space right on flagged rows with a label or
    // number.
    const bool smoothed = variant == AdequacyVariant::ExploratorySmoothed;
    std::fprintf(*report, "ITEM LOCATION AND ITEM ADEQUACY INDICES \n\n");
    if (labels)
        std::fprintf(*report, "Items                                             QIM      RDI          Normed MSA     \n\n");
    else
        std::fprintf(*report, "Items     QIM      RDI          Normed MSA     \n\n");
    int removed = 0;
    const Matriz* location = v.itemLocation;
    // When either matrix is missing, the loop writes no rows, but the headings, the count line
    // ("NONE") and the notes still appear.
    for (int r = 0; location != nullptr && v.msa != nullptr && r < location->m_rows; ++r) {
        // Rows follow the order of the location matrix, sorted by item mean. Column 0 picks the
        // item, and its MSA is read from that 0-based row of msa.
        const int j = static_cast<int>(location->m_elements[r][0]);
        // Location rows whose item index falls outside the MSA rows are skipped and are not
        // counted.
        if (j < 0 || j >= v.msa->m_rows) continue;
        const int qim = static_cast<int>(location->m_elements[r][1]);
        const double rdi = location->m_elements[r][2];
        const double msa = v.msa->m_elements[j][0];
        // An MSA below 0.50 marks the row with "**" and adds to the removal count. For example,
        // 0.49 is flagged and 0.50 is not.
        const bool flagged = msa < kMsaRemovalBound;
        if (flagged) ++removed;
        if (labels) {
            const std::string label = VariableLabelField(naming, j);
            if (flagged)
                std::fprintf(*report, smoothed ? "%s     %1i         %7.5f    **%7.5f \n" : "%s     %1i        %7.5f    **%7.5f \n",
                             label.c_str(), qim, rdi, msa);
            else
                std::fprintf(*report, "%s     %1i        %7.5f      %7.5f \n", label.c_str(), qim, rdi, msa);
        } else {
            if (flagged)
                std::fprintf(*report, smoothed ? "%4i **   %1i         %7.5f      %7.5f \n" : "%4i **   %1i        %7.5f      %7.5f \n",
                             j + 1, qim, rdi, msa);
            else
                std::fprintf(*report, "%4i      %1i        %7.5f      %7.5f \n", j + 1, qim, rdi, msa);
        }
    }
    std::fprintf(*report, "\n");
    if (removed > 0)
        std::fprintf(*report, "** Number of items proposed to be removed based on MSA: %i\n\n\n", removed);
    else
        std::fprintf(*report, "Number of items proposed to be removed based on MSA: NONE\n\n\n");

    std::fprintf(*report, "Quartile of Ipsative Means (QIM): The means of the variables are placed in the distribution \n");
    std::fprintf(*report, "of the average of the values registered for each participant, and the quartile in which \n");
    std::fprintf(*report, "the means are situated is reported. In a normal-range test, few items should be placed\n");
    std::fprintf(*report, "in the extreme quartiles, whereas most of items should be placed in the central quartiles.\n\n");
    std::fprintf(*report, "Relative Difficulty Index (RDI): it assesses the position of the items. For a normal-range\n");
    std::fprintf(*report, "test, an optimal pool of items should have about 75%% RDI values between .40 and .60 and the\n"
                          "remaining values evenly distributed in both tails.\n\n");
    std::fprintf(*report, "In test intended for clinical screening or selection purposes, a larger amount of more extreme\n"
                          "items in the appropriate direction is generally recommended.\n\n");
    std::fprintf(*report, "Measure of Sampling Adequacy (MSA): Values of MSA below .50 suggest that the item does not\n");
    std::fprintf(*report, "measure the same domain as the remaining items in the pool, and so that it should be removed. \n\n");
    std::fprintf(*report, "When removing items from the pool, all these aspects should be taken into\n");
    std::fprintf(*report, "account. Sometimes, the conclusion is that new items should be added to the pool\n");
    std::fprintf(*report, "of items.\n\n");
    WriteMsaCitation(false, report);
}

void WriteMsaOnlyTable(AdequacyVariant variant, const AdequacySectionValues& v, const VariableNaming& naming,
                       ReportStream* report)
{
    const bool labels = naming.hasLabels != 0;
    std::fprintf(*report, "NORMED ITEM-MSA INDICES \n\n");
    if (labels)
        std::fprintf(*report, "Items                                               Normed MSA\n\n");
    else
        std::fprintf(*report, "Items     Normed MSA\n\n");
    // The unflagged labelled row has one space less in ExploratorySmoothedUser than in
    // ExploratoryUser.
    const char* labelRow = variant == AdequacyVariant::ExploratorySmoothedUser ? "%s      %7.5f \n" : "%s       %7.5f \n";
    int removed = 0;
    // Here rows are in analysis order, and a single "*" marks items below 0.50.
    for (int i = 0; v.msa != nullptr && i < v.msa->m_rows; ++i) {
        const double msa = v.msa->m_elements[i][0];
        const bool flagged = msa < kMsaRemovalBound;
        if (flagged) ++removed;
        if (labels) {
            const std::string label = VariableLabelField(naming, i);
            std::fprintf(*report, flagged ? "%s     *%7.5f \n" : labelRow, label.c_str(), msa);
        } else {
            std::fprintf(*report, flagged ? "%4i*     %7.5f \n" : "%4i      %7.5f \n", i + 1, msa);
        }
    }
    std::fprintf(*report, "\n");
    if (removed > 0)
        std::fprintf(*report, "* Number of items proposed to be removed: %i\n\n", removed);
    else
        std::fprintf(*report, "Number of items proposed to be removed: NONE\n\n");
    std::fprintf(*report, "Values of MSA below .50 suggest that the item does not measure the same domain as\n");
    std::fprintf(*report, "the remaining items in the pool, and so that it should be removed. \n\n");
    // This citation starts with a space, while the item-location table's citation does not.
    WriteMsaCitation(true, report);
}

}  // namespace

void WriteAdequacyHeading(int matrixType, ReportStream* report)
{
    // Types outside 1 to 4 write no heading, and the rest of the section still follows.
    switch (matrixType) {
    case 1: std::fprintf(*report, "ADEQUACY OF THE STANDARDIZED COVARIANCE MATRIX \n\n"); break;
    case 2: std::fprintf(*report, "ADEQUACY OF THE PEARSON CORRELATION MATRIX \n\n"); break;
    case 3: std::fprintf(*report, "ADEQUACY OF THE POLYCHORIC CORRELATION MATRIX \n\n"); break;
    case 4: std::fprintf(*report, "ADEQUACY OF THE USER DEFINED COVARIANCE MATRIX \n\n"); break;
    default: break;
    }
}

const char* KmoVerdict(double kmo, bool bootstrapWording)
{
    // A NaN fails every comparison and falls through to the lowest band. So do all values below
    // 0.50.
    if (kmo >= 0.90) return "(very good)\n";
    if (kmo >= 0.80) return "(good)\n";
    if (kmo >= 0.70) return "(fair)\n";
    if (kmo >= 0.60) return "(mediocre)\n";
    if (kmo >= 0.50) return "(bad)\n";
    return bootstrapWording ? "(inaceptable)\n" : "(unacceptable)\n";
}

std::string BootstrapIntervalText(double lower, double upper)
{
    // Only NaN bounds take the dashes; infinite bounds would be printed by snprintf as numbers.
    if (std::isnan(lower) || std::isnan(upper)) return "(     --         --)";
    char text[80];
    std::snprintf(text, sizeof text, "(%7.3f    %7.3f)", lower, upper);
    return text;
}

void ShiftIntervalToContain(double estimate, double* lower, double* upper)
{
    // An estimate equal to a bound is not strictly inside, so the interval is shifted.
    if (*lower < estimate && estimate < *upper) return;
    const double tenth = (*upper - *lower) / 10.0;
    // For bounds 0.70 and 0.80 with estimate 0.85, the tenth is 0.01 and the shift is 0.06, giving
    // 0.76 to 0.86. A zero-width interval at the estimate gives a shift of 0 and stays as it is.
    const double shift = *lower > estimate ? -(tenth + (*lower - estimate)) : estimate - *upper + tenth;
    *lower += shift;
    *upper += shift;
}

void KmoBootstrapInterval(const Matriz* replicates, int confidenceLevel, double kmo, double* lower, double* upper)
{
    // With no replicates, both bounds collapse onto the sample KMO.
    if (replicates->m_rows < 1) {
        *lower = *upper = kmo;
        return;
    }
    PercentileInterval(replicates, confidenceLevel, lower, upper);
    if (!std::isfinite(*lower)) *lower = kmo;
    if (!std::isfinite(*upper)) *upper = kmo;
    ShiftIntervalToContain(kmo, lower, upper);
    // The cap is applied after the shift, so a KMO near 1 can end up with a narrowed interval. For
    // example, 0.97 to 1.03 becomes 0.97 to 1.00.
    if (*upper > 1.0) *upper = 1.0;
}

void WriteAdequacySection(AdequacyVariant variant, const AdequacySectionValues& values, const VariableNaming& naming,
                          ReportStream* report)
{
    WriteAdequacyHeading(values.matrixType, report);
    WriteTestLines(variant, values, report);

    // A KMO that is not a number: the matrix is singular, and so were the
    // Pearson correlations it fell back on.
    if ((ReportsUncomputableKmo(variant) && values.kmo <= 0.0) || !std::isfinite(values.kmo)) {
        // By this point the heading and test lines are already written, and only the KMO part is
        // replaced. Exploratory variants mention MSA as well.
        if (IsExploratory(variant)) {
            std::fprintf(*report, "Kaiser-Meyer-Olkin (KMO) and MSA could not be computed\n\n");
        } else {
            std::fprintf(*report, "Kaiser-Meyer-Olkin (KMO) could not be computed\n\n");
        }
        WriteSectionSeparator(report);
        return;
    }

    WriteKmoLine(variant, values, report);
    // The blank lines differ by variant. Plain confirmatory variants get two, the smoothed
    // confirmatory variant one, and the bootstrap variants get the interval line followed by two.
    switch (variant) {
    case AdequacyVariant::Exploratory:
    case AdequacyVariant::ExploratorySmoothed:
        std::fprintf(*report, "\n");
        WriteItemLocationTable(variant, values, naming, report);
        break;
    case AdequacyVariant::ExploratoryUser:
    case AdequacyVariant::ExploratorySmoothedUser:
        std::fprintf(*report, "\n");
        WriteMsaOnlyTable(variant, values, naming, report);
        break;
    case AdequacyVariant::Confirmatory:
    case AdequacyVariant::ConfirmatoryUser:
        std::fprintf(*report, "\n\n");
        break;
    case AdequacyVariant::ConfirmatorySmoothed:
        std::fprintf(*report, "\n");
        break;
    case AdequacyVariant::ConfirmatoryBootstrap:
    case AdequacyVariant::ConfirmatorySmoothedBootstrap:
        // The bounds arrive already prepared by KmoBootstrapInterval; this line only formats them.
        std::fprintf(*report, "Bootstrap %3i%% confidence interval of KMO = %s\n", values.confidenceLevel,
                     BootstrapIntervalText(values.kmoLower, values.kmoUpper).c_str());
        std::fprintf(*report, "\n\n");
        break;
    }
    WriteSectionSeparator(report);
}
