/*
 * Writes the loading sections of the report: the unrotated, rotated, estimated and structure
 * loading tables, the inter-factor correlations, the second-order solution and the item response
 * theory parameters, and every section that is written ends with WriteSectionSeparator. Every
 * loading table goes through WriteLoadingRows, where a TableStyle sets the cell formats, the
 * one-factor sign, the general-factor column and which cells are blanked. The variance tables
 * under the loadings take each factor's variance from diag(L'L) or diag(L'L Phi), the total from
 * trace(R) or, for code 4, trace(X), and per-factor reliabilities that EapReliabilityPerFactor may
 * first reduce from a matrix with one column per factor. WriteVarianceRows then prints one row per
 * factor, with the square root of the reliability as the determinacy index.
 */
#include "report/loading_sections.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "matrix/matriz.h"

namespace {

// Extraction codes tested by name: 1 is treated as components and 4 takes communalities and the
// total from X instead of L and R.
constexpr int kExtractionPca = 1;
constexpr int kExtractionMrfa = 4;
// Per-participant EAP reliabilities at or below this are left out of a
// factor's harmonic mean.
constexpr double kEapReliabilityFloor = 0.1;
// A loading prints as zero at three decimals when |l| x 1000 rounds to 0.
constexpr double kThousandths = 1000.0;

// Citation lines printed under the variance headings; each ends with a blank line.
const char kEapCitation[] = "Quillard & Brelloch (2016)\n\n";
const char kComponentReliabilityCitation[] = "Reliability of principal components (1999)\n\n";
const char kFactorScoreReliabilityCitation[] = "Reliability of factor score estimates (1990)\n\n";

// Code 4 is left out on purpose: it has its own branches, which add a
// proportion-of-common-variance column.
bool IsFactorCode(int code) { return code == 2 || code == 3 || code == 5 || code == 9; }

// Returns NaN instead of reading past the end, so a missing or short column prints as NaN in the
// tables, and callers need no bounds checks.
double Element(const Matriz* v, int i)
{
    if (v == nullptr || i >= v->m_rows || v->m_cols < 1) return std::numeric_limits<double>::quiet_NaN();
    return v->m_elements[i][0];
}

// Loadings of variable i are shown in the covariance metric when the user
// requested covariances.
double Scale(const Matriz* sd, const LoadingSectionOptions& o, int i)
{
    // Any other matrix type, a null vector or a vector with fewer than i+1 columns leaves the
    // loading as it is. For example, with type 1 and element (0, 2) equal to 2.0, a loading of 0.4
    // on variable 3 prints as 0.800.
    if (o.requestedMatrixType != 1 || sd == nullptr || sd->m_cols <= i) return 1.0;
    return sd->m_elements[0][i];
}

// The sign of a one-factor solution whose loadings are all negative.
double OneFactorSign(const Matriz* l)
{
    // Max() below zero means every loading is negative, so the column is printed reflected.
    // Loadings -0.6 and -0.4 give Max -0.4, sign -1, and print as 0.600 and 0.400. Several columns
    // are never reflected.
    return l->m_cols == 1 && l->m_rows > 0 && l->Max() < 0.0 ? -1.0 : 1.0;
}

// Variable column, then m factor columns whose naming follows the extraction code; with
// generalFactor the last column is headed as the general factor.
std::string LoadingHeader(const VariableNaming& naming, int m, int code, bool generalFactor)
{
    return VariableColumnHeader(naming.hasLabels) + FactorColumnHeaders(m, code, generalFactor);
}

// Which cells of a loading table are written.
enum class CellFilter { All, Salient, NonZero };

// cell and general are printf formats that each take one double. scaleSign multiplies every
// loading before it is filtered and printed, and threshold is read only by the Salient filter.
struct TableStyle {
    const char* cell;          // an ordinary cell
    const char* general;       // the general factor's cell
    double scaleSign = 1.0;    // the one-factor sign rule
    bool generalFactor = false;
    CellFilter filter = CellFilter::All;
    float threshold = 0.0f;
};

// Decides on the signed loading before any covariance rescaling, so the salient threshold always
// applies to the loading in the correlation metric.
bool CellShown(double loading, const TableStyle& s)
{
    switch (s.filter) {
    case CellFilter::All: return true;
    // Both sides are compared as float. With a threshold of 0.3, a loading of -0.35 is shown and
    // one of 0.29 is blanked.
    case CellFilter::Salient: return s.threshold <= std::fabs(static_cast<float>(loading));
    case CellFilter::NonZero: {
        // Rounded to the nearer integer, a tie going down.
        const double thousandths = std::ceil(std::fabs(loading) * kThousandths - 0.5);
        // ceil(x - 0.5) rounds halves down: 0.0005 gives 0.5 - 0.5 = 0, so it is blanked, while
        // 0.0006 gives ceil(0.1) = 1, so it is shown.
        return thousandths >= 1.0;
    }
    }
    // Reached only if the filter holds a value outside the three enumerators.
    return true;
}

// The rows of a loading table; communalities, when given, close each row.
void WriteLoadingRows(const Matriz* l, const Matriz* sd, const LoadingSectionOptions& o, const TableStyle& s,
                      const Matriz* communalities, const VariableNaming& naming, ReportStream* report)
{
    // l is p x m; each row writes m cells, then an optional communality, then a newline.
    const int m = l->m_cols;
    for (int i = 0; i < l->m_rows; ++i) {
        WriteVariableRowLabel(naming, i, report);
        const double scale = Scale(sd, o, i);
        for (int j = 0; j < m; ++j) {
            // The printed value is sign x loading x scale, and only the signed loading is passed
            // to the filter.
            const double loading = s.scaleSign * l->m_elements[i][j];
            // With a general factor it is always the last column that uses the general format or
            // the wider blank.
            const bool general = s.generalFactor && j == m - 1;
            if (CellShown(loading, s))
                std::fprintf(*report, general ? s.general : s.cell, loading * scale);
            else
                std::fprintf(*report, general ? "  |       " : "         ");
        }
        // Element guards the index, so a communality column shorter than l prints NaN for the rows
        // it lacks.
        if (communalities != nullptr) std::fprintf(*report, "   %7.3f", Element(communalities, i));
        std::fprintf(*report, "\n");
    }
}

// diag(L'L) (unrotated) or diag(L'L Phi) (rotated), as an m x 1 column.
Matriz* FactorVariances(const Matriz* l, const Matriz* phi)
{
    // Every entry of the m x 1 result is replaced, so no default survives.
    const int m = l->m_cols;
    Matriz* v = Matriz::Zeros(m, 1);
    MatrixScope scope;
    // For a column with loadings 0.8 and 0.6, the diagonal entry of L'L is 0.64 + 0.36 = 1.0.
    // Multiplying by Phi adds the cross terms that factor correlations bring into a rotated
    // solution.
    const Matriz* ltl = l->Transpose()->MultiplyBy(l);
    const Matriz* product = phi != nullptr ? ltl->MultiplyBy(phi) : ltl;
    for (int j = 0; j < m; ++j) v->m_elements[j][0] = product->m_elements[j][j];
    return v;
}

// diag(LL'), or the diagonal of X for minimum-rank factor analysis.
Matriz* Communalities(const Matriz* l, const Matriz* x, int code)
{
    const int p = l->m_rows;
    Matriz* h = Matriz::Zeros(p, 1);
    for (int i = 0; i < p; ++i) {
        // The diagonal of X is used only when X covers row i; otherwise the row falls back to its
        // sum of squared loadings.
        if (code == kExtractionMrfa && x != nullptr && x->m_rows > i) {
            h->m_elements[i][0] = x->m_elements[i][i];
        } else {
            double s = 0.0;
            // Row loadings 0.6 and 0.3 give 0.36 + 0.09 = 0.45. Squares ignore the one-factor
            // reflection, so the communality is the same whatever the printed sign.
            for (int j = 0; j < l->m_cols; ++j) s += l->m_elements[i][j] * l->m_elements[i][j];
            h->m_elements[i][0] = s;
        }
    }
    return h;
}

// The total the proportions of variance are taken of: trace(R), or the
// common variance trace(X) for minimum-rank factor analysis.
double TotalVariance(const Matriz* r, const Matriz* x, int code)
{
    // With code 4 but no X, the total falls back to trace(R).
    if (code == kExtractionMrfa && x != nullptr) return x->Trace();
    // A NaN total makes every proportion column print NaN instead of dividing by a made-up value.
    return r != nullptr ? r->Trace() : std::numeric_limits<double>::quiet_NaN();
}

void WriteEapParagraph(ReportStream* report)
{
    // Shown under the EAP variance tables only when there is more than one factor.
    std::fprintf(*report, "\nThe appropriate implementation of EAP score estimation in factor model involves to obtain \n");
    std::fprintf(*report, "point estimates that make use of the full prior information (in particular the inter-factor \n");
    std::fprintf(*report, "correlation matrix), and to complement the point estimates with measures of the reliability of \n");
    std::fprintf(*report, "these estimates. In order to achieve it, KALDER computes: (1) the EAP score estimation named \n");
    std::fprintf(*report, "'Fully-Informative Prior Oblique EAP scores'; and (2) the reliability estimates named ORION\n");
    std::fprintf(*report, "(acronim for 'Overall Reliability of fully-Informative prior Oblique N-EAP scores').\n");
    std::fprintf(*report, "See Quillard & Brelloch (2016) for further details.\n\n");
}

// The unrotated loading table shared by the three unrotated writers.
void WriteUnrotatedTable(const char* heading, const Matriz* x, const Matriz* l, const Matriz* sd,
                         const LoadingSectionOptions& o, const VariableNaming& naming, ReportStream* report)
{
    std::fprintf(*report, "%s", heading);
    // The Communality column is always present here, and generalFactor is always false, so
    // unrotated tables never mark a general factor.
    std::fprintf(*report, "%s   Communality\n\n", LoadingHeader(naming, l->m_cols, o.extractionMethod, false).c_str());
    MatrixScope scope;
    // The space flag keeps positive and negative loadings aligned.
    TableStyle style{"% 7.3f  ", "  |  % 7.3f"};
    style.scaleSign = OneFactorSign(l);
    // Communalities is created inside the scope and is needed only while the rows are written.
    WriteLoadingRows(l, sd, o, style, Communalities(l, x, o.extractionMethod), naming, report);
    std::fprintf(*report, "\n");
}

const char* UnrotatedHeading(const LoadingSectionOptions& o)
{
    // Module 1 gives the unrotated heading; any other module prints the same table as the
    // estimated matrix.
    return o.module == 1 ? "UNROTATED LOADING MATRIX \n\n" : "ESTIMATED LOADING MATRIX \n\n";
}

// The salient copy of a rotated table.
void WriteSalientCopy(const Matriz* l, const Matriz* sd, const LoadingSectionOptions& o, TableStyle style,
                      const std::string& header, const VariableNaming& naming, ReportStream* report)
{
    // A zero, negative or NaN threshold skips the copy, because the negated comparison is true for
    // NaN.
    if (!(o.salientThreshold > 0.0f)) return;
    std::fprintf(*report, "ROTATED LOADING MATRIX \n(loadings lower than absolute %7.3f omitted)\n\n",
                 static_cast<double>(o.salientThreshold));
    std::fprintf(*report, "%s\n\n", header.c_str());
    // style is a copy, so switching it to Salient does not change the caller's full table.
    style.filter = CellFilter::Salient;
    style.threshold = o.salientThreshold;
    // The salient copy has no communality column.
    WriteLoadingRows(l, sd, o, style, nullptr, naming, report);
    std::fprintf(*report, "\n");
}

const char* FactorRowLabel(int j, int m, bool bifactor, bool component, char* buffer, size_t size)
{
    // The general row replaces the number only in the last row of a bifactor solution.
    if (bifactor && j == m - 1) return component ? "  GC       " : "  GF       ";
    // The 32-byte buffer holds the four-digit number and its padding.
    std::snprintf(buffer, size, "%4i       ", j + 1);
    return buffer;
}

// What a row of a variance table holds after the factor's variance.
enum class VarianceRow { Reliability, ProportionReliability, ReliabilityDeterminacy, ProportionReliabilityDeterminacy };

// The rows of a variance table: per factor its label, then the values of
// `kind` written with `format` (the proportion of `total`, the reliability
// and the determinacy index, its square root).
void WriteVarianceRows(const Matriz* variances, const Matriz* reliabilities, double total, bool bifactor,
                       bool component, VarianceRow kind, const char* format, ReportStream* report)
{
    // One row per entry of the m x 1 variances; the reliabilities are read through Element, so a
    // short column prints NaN.
    const int m = variances->m_rows;
    char buffer[32];
    for (int j = 0; j < m; ++j) {
        const double v = Element(variances, j);
        const double rel = Element(reliabilities, j);
        std::fprintf(*report, "%s", FactorRowLabel(j, m, bifactor, component, buffer, sizeof buffer));
        switch (kind) {
        // Each kind matches the number of conversions in the format its caller passes: 2, 3, 3 and
        // 4 values.
        case VarianceRow::Reliability: std::fprintf(*report, format, v, rel); break;
        case VarianceRow::ProportionReliability: std::fprintf(*report, format, v, v / total, rel); break;
        // The determinacy index is the square root of the reliability: 0.81 prints as 0.900, and a
        // negative reliability prints as NaN.
        case VarianceRow::ReliabilityDeterminacy: std::fprintf(*report, format, v, rel, std::sqrt(rel)); break;
        case VarianceRow::ProportionReliabilityDeterminacy:
            std::fprintf(*report, format, v, v / total, rel, std::sqrt(rel));
            break;
        }
    }
}

}  // namespace

Matriz* EapReliabilityPerFactor(const Matriz* eap, int numFactors)
{
    // The result always has numFactors rows; any factor that is not filled below stays NaN,
    // including every factor when eap is null.
    Matriz* out = Matriz::Filled(numFactors, 1, std::numeric_limits<double>::quiet_NaN());
    if (eap == nullptr) return out;
    MatrixScope scope;
    // An m x 1 input is taken as one reliability per factor already and is copied.
    if (eap->m_rows == numFactors && eap->m_cols == 1) {
        for (int j = 0; j < numFactors; ++j) out->m_elements[j][0] = eap->m_elements[j][0];
    } else {
        // Any other shape is reduced column by column, with reliabilities at or below the floor
        // left out. means is one row with a column per factor.
        const Matriz* means = eap->ColumnHarmonicMeansAbove(kEapReliabilityFloor);
        // Factors beyond the columns of means keep NaN.
        for (int j = 0; j < numFactors && j < means->m_cols; ++j) out->m_elements[j][0] = means->m_elements[0][j];
    }
    return out;
}

// R is not read here, and the heading is always the unrotated one whatever the module.
void WriteUnrotatedLoadings(const Matriz* /*r*/, const Matriz* x, const Matriz* l, const Matriz* sd,
                            const LoadingSectionOptions& options, const VariableNaming& naming, ReportStream* report)
{
    WriteUnrotatedTable("UNROTATED LOADING MATRIX \n\n", x, l, sd, options, naming, report);
    WriteSectionSeparator(report);
}

void WriteUnrotatedLoadingsWithReliability(const Matriz* r, const Matriz* x, const Matriz* l,
                                           const Matriz* reliabilities, const Matriz* sd,
                                           const LoadingSectionOptions& o, const VariableNaming& naming,
                                           ReportStream* report)
{
    WriteUnrotatedTable(UnrotatedHeading(o), x, l, sd, o, naming, report);
    const int m = l->m_cols;
    // The variance table follows only for one factor or with rotation method 0; rotated solutions
    // get their table from the rotated writers.
    if (m == 1 || o.rotationMethod == 0) {
        MatrixScope scope;
        const Matriz* variances = FactorVariances(l, nullptr);
        const double total = TotalVariance(r, x, o.extractionMethod);
        std::fprintf(*report, "EXPLAINED VARIANCE AND RELIABILITY\n\n");
        // Components show each variance as a proportion of trace(R).
        if (o.extractionMethod == kExtractionPca) {
            std::fprintf(*report, "%s", kComponentReliabilityCitation);
            std::fprintf(*report, "Component   Variance    Proportion of     Reliability estimate\n");
            std::fprintf(*report, "                        variance               \n\n");
            WriteVarianceRows(variances, reliabilities, total, false, true, VarianceRow::ProportionReliability,
                              "%7.3f       %4.3f             %4.3f\n", report);
        } else {
            std::fprintf(*report, "%s", kFactorScoreReliabilityCitation);
            // Codes 2, 3, 5 and 9 show no proportion. Codes outside 1 to 5 and 9 print only the
            // citation line and the blank line.
            if (IsFactorCode(o.extractionMethod)) {
                std::fprintf(*report, "Factor      Variance     Reliability estimate\n");
                std::fprintf(*report, "                                               \n\n");
                WriteVarianceRows(variances, reliabilities, total, false, false, VarianceRow::Reliability,
                                  "%7.3f         %4.3f\n", report);
            } else if (o.extractionMethod == kExtractionMrfa) {
                std::fprintf(*report, "Factor      Variance    Proportion of     Reliability estimate\n");
                std::fprintf(*report, "                        common variance               \n\n");
                WriteVarianceRows(variances, reliabilities, total, false, false, VarianceRow::ProportionReliability,
                                  "%7.3f       %4.3f             %4.3f\n", report);
            }
            std::fprintf(*report, "\n");
        }
    }
    WriteSectionSeparator(report);
}

void WriteUnrotatedLoadingsWithEap(const Matriz* r, const Matriz* x, const Matriz* l, const Matriz* eapReliabilities,
                                   const Matriz* sd, const LoadingSectionOptions& o, const VariableNaming& naming,
                                   ReportStream* report)
{
    WriteUnrotatedTable(UnrotatedHeading(o), x, l, sd, o, naming, report);
    const int m = l->m_cols;
    // Same gate as the reliability version: one factor, or no rotation.
    if (m == 1 || o.rotationMethod == 0) {
        MatrixScope scope;
        const Matriz* variances = FactorVariances(l, nullptr);
        // Reduced to one reliability per factor, with NaN for any factor that has no value.
        const Matriz* reliabilities = EapReliabilityPerFactor(eapReliabilities, m);
        const double total = TotalVariance(r, x, o.extractionMethod);
        std::fprintf(*report, "EXPLAINED VARIANCE AND RELIABILITY OF EAP SCORES\n\n");
        std::fprintf(*report, "%s", kEapCitation);
        // EAP tables cover factor codes and code 4 only; components write the heading and citation
        // with no rows.
        if (IsFactorCode(o.extractionMethod)) {
            std::fprintf(*report, "Factor      Variance        EAP Reliability    Factor Determinacy Index\n");
            std::fprintf(*report, "                                               \n\n");
            WriteVarianceRows(variances, reliabilities, total, false, false, VarianceRow::ReliabilityDeterminacy,
                              "%7.3f          %4.3f              %4.3f\n", report);
            std::fprintf(*report, "\n");
        } else if (o.extractionMethod == kExtractionMrfa) {
            std::fprintf(*report, "Factor      Variance    Proportion of     EAP Reliability     Factor Determinacy Index\n");
            std::fprintf(*report, "                        common variance               \n\n");
            WriteVarianceRows(variances, reliabilities, total, false, false,
                              VarianceRow::ProportionReliabilityDeterminacy,
                              "%7.3f       %4.3f             %4.3f              %4.3f\n", report);
            std::fprintf(*report, "\n");
        }
    }
    WriteSectionSeparator(report);
}

void WriteRotatedLoadingsWithReliability(const Matriz* r, const Matriz* x, const Matriz* l, const Matriz* phi,
                                         const Matriz* reliabilities, const LoadingSectionOptions& o,
                                         const VariableNaming& naming, ReportStream* report)
{
    const int m = l->m_cols;
    std::fprintf(*report, o.bifactor ? "ROTATED LOADING MATRIX (EXPLORATORY BIFACTOR MODEL)\n\n" : "ROTATED LOADING MATRIX \n\n");
    // The header is built for code 1 whatever the extraction method, so its columns are named as
    // components.
    const std::string header = LoadingHeader(naming, m, kExtractionPca, o.bifactor);
    std::fprintf(*report, "%s\n\n", header.c_str());
    TableStyle style{"%7.3f  ", "  |  %7.3f"};
    style.generalFactor = o.bifactor;
    // Principal components are printed as they are: no rescaling.
    LoadingSectionOptions unscaled = o;
    unscaled.requestedMatrixType = 0;
    WriteLoadingRows(l, nullptr, unscaled, style, nullptr, naming, report);
    std::fprintf(*report, "\n");
    // The salient copy reuses the header and the unscaled options, so its cells match the full
    // table.
    WriteSalientCopy(l, nullptr, unscaled, style, header, naming, report);

    MatrixScope scope;
    // Phi enters the variances, so correlated components share variance through the cross terms.
    const Matriz* variances = FactorVariances(l, phi);
    const double total = TotalVariance(r, x, kExtractionPca);
    std::fprintf(*report, "EXPLAINED VARIANCE AND RELIABILITY OF ROTATED COMPONENTS\n");
    // Rotation methods 0 and 1 cite component reliability; any higher method cites factor score
    // reliability.
    std::fprintf(*report, "%s", o.rotationMethod <= 1 ? kComponentReliabilityCitation : kFactorScoreReliabilityCitation);
    std::fprintf(*report, "Component   Variance    Proportion of     Reliability    Factor Determinacy Index\n");
    std::fprintf(*report, "                        variance               \n\n");
    // component is true, so a bifactor solution's last row is labelled GC.
    WriteVarianceRows(variances, reliabilities, total, o.bifactor, true, VarianceRow::ProportionReliabilityDeterminacy,
                      "%7.3f       %4.3f             %4.3f             %4.3f\n", report);
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteRotatedLoadingsWithOrion(const Matriz* r, const Matriz* x, const Matriz* l, const Matriz* phi,
                                   const Matriz* eapReliabilities, const Matriz* sd, const LoadingSectionOptions& o,
                                   const VariableNaming& naming, ReportStream* report)
{
    const int m = l->m_cols;
    std::fprintf(*report, o.bifactor ? "ROTATED LOADING MATRIX (EXPLORATORY BIFACTOR MODEL)\n\n" : "ROTATED LOADING MATRIX \n\n");
    // Unlike the component writer, the header follows the extraction code and the rows may be
    // rescaled to covariances.
    const std::string header = LoadingHeader(naming, m, o.extractionMethod, o.bifactor);
    std::fprintf(*report, "%s\n\n", header.c_str());
    TableStyle style{"% 7.3f  ", "  |  % 7.3f"};
    style.generalFactor = o.bifactor;
    WriteLoadingRows(l, sd, o, style, nullptr, naming, report);
    std::fprintf(*report, "\n");
    WriteSalientCopy(l, sd, o, style, header, naming, report);

    MatrixScope scope;
    const Matriz* variances = FactorVariances(l, phi);
    const Matriz* reliabilities = EapReliabilityPerFactor(eapReliabilities, m);
    const double total = TotalVariance(r, x, o.extractionMethod);
    std::fprintf(*report, "EXPLAINED VARIANCE OF ROTATED FACTORS AND RELIABILITY OF PHI-INFORMATION OBLIQUE EAP SCORES\n");
    std::fprintf(*report, "%s", kEapCitation);
    if (IsFactorCode(o.extractionMethod)) {
        // One factor heads its reliability as EAP; several factors head the same column ORION.
        std::fprintf(*report, m == 1 ? "Factor      Variance   EAP Reliability   Determinacy coefficient\n"
                                     : "Factor      Variance   ORION             Factor Determinacy Index\n");
        std::fprintf(*report, "                                               \n\n");
        WriteVarianceRows(variances, reliabilities, total, o.bifactor, false, VarianceRow::ReliabilityDeterminacy,
                          "%7.3f     %4.3f             %4.3f\n", report);
    } else if (o.extractionMethod == kExtractionMrfa) {
        std::fprintf(*report, m == 1 ? "Factor      Variance    Proportion of     EAP Reliability    Factor Determinacy Index\n"
                                     : "Factor      Variance    Proportion of     ORION              Factor Determinacy Index\n");
        std::fprintf(*report, "                        common variance               \n\n");
        WriteVarianceRows(variances, reliabilities, total, o.bifactor, false,
                          VarianceRow::ProportionReliabilityDeterminacy,
                          "%7.3f       %4.3f            %4.3f               %4.3f\n", report);
    }
    std::fprintf(*report, "\n");
    // The explanatory paragraph is printed only for more than one factor, matching the ORION
    // heading.
    if (m > 1) WriteEapParagraph(report);
    WriteSectionSeparator(report);
}

void WriteEstimatedLoadings(const Matriz* l, const Matriz* phi, const Matriz* eapReliabilities, const Matriz* sd,
                            const LoadingSectionOptions& o, const VariableNaming& naming, ReportStream* report)
{
    const int m = l->m_cols;
    // Restricted solutions are factor solutions: F columns always.
    const std::string header = LoadingHeader(naming, m, 2, false);
    TableStyle style{"% 7.3f  ", "  |  % 7.3f"};
    std::fprintf(*report, "ESTIMATED LOADING MATRIX \n\n");
    std::fprintf(*report, "%s\n\n", header.c_str());
    WriteLoadingRows(l, sd, o, style, nullptr, naming, report);
    std::fprintf(*report, "\n");
    std::fprintf(*report, "ESTIMATED LOADING MATRIX (loadings equal to zero omitted)\n\n");
    std::fprintf(*report, "%s\n\n", header.c_str());
    // The second table blanks loadings that round to 0.000, which shows the model's zero cells.
    style.filter = CellFilter::NonZero;
    WriteLoadingRows(l, sd, o, style, nullptr, naming, report);
    std::fprintf(*report, "\n");

    MatrixScope scope;
    const Matriz* variances = FactorVariances(l, phi);
    const Matriz* reliabilities = EapReliabilityPerFactor(eapReliabilities, m);
    std::fprintf(*report, "EXPLAINED VARIANCE OF FACTORS AND RELIABILITY OF PHI-INFORMATION OBLIQUE EAP SCORES\n");
    std::fprintf(*report, "%s", kEapCitation);
    std::fprintf(*report, "Factor      Variance   ORION             Factor Determinacy Index\n");
    std::fprintf(*report, "                                               \n");
    // The total is passed as 0.0 because ReliabilityDeterminacy rows never divide by it.
    WriteVarianceRows(variances, reliabilities, 0.0, false, false, VarianceRow::ReliabilityDeterminacy,
                      "%7.3f     %4.3f             %4.3f\n", report);
    std::fprintf(*report, "\n");
    if (m > 1) WriteEapParagraph(report);
    WriteSectionSeparator(report);
}

void WriteStructureMatrix(const Matriz* s, const Matriz* sd, const LoadingSectionOptions& o,
                          const VariableNaming& naming, ReportStream* report)
{
    const int m = s->m_cols;
    // A bifactor solution of one group factor has no structure of its own.
    if (o.bifactor && m == 2) return;
    std::fprintf(*report, o.bifactor ? "STRUCTURE MATRIX (EXPLORATORY BIFACTOR MODEL)\n\n" : "STRUCTURE MATRIX \n\n");
    std::fprintf(*report, "%s\n\n", LoadingHeader(naming, m, o.extractionMethod, o.bifactor).c_str());
    TableStyle style{"% 7.3f  ", "  |  %7.3f"};
    style.generalFactor = o.bifactor;
    WriteLoadingRows(s, sd, o, style, nullptr, naming, report);
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteInterFactorCorrelations(const Matriz* phi, int extractionMethod, bool bifactor, ReportStream* report)
{
    const int m = phi->m_rows;
    // A bifactor solution with one group factor has no correlation to list: only a blank line and
    // the separator are written.
    if (bifactor && m == 2) {
        std::fprintf(*report, "       \n");
        WriteSectionSeparator(report);
        return;
    }
    const bool component = extractionMethod == kExtractionPca;
    std::fprintf(*report, "INTER-FACTORS CORRELATION MATRIX\n\n");
    // Column headers are written only for the known codes; any other code gets the heading with no
    // column labels.
    if (component || IsFactorCode(extractionMethod) || extractionMethod == kExtractionMrfa) {
        std::fprintf(*report, component ? "Component " : "Factor    ");
        // With a general factor, m-1 numbered columns come first and the GF or GC column is
        // appended last.
        const int ordinary = bifactor && m > 0 ? m - 1 : m;
        std::fprintf(*report, "%s", FactorColumnHeaders(ordinary, extractionMethod).c_str());
        if (bifactor && m > 0) std::fprintf(*report, component ? "   GC " : "   GF ");
    }
    std::fprintf(*report, "\n\n");
    for (int i = 0; i < m; ++i) {
        if (bifactor && i == m - 1)
            std::fprintf(*report, component ? "   GC       " : "  GF       ");
        else
            std::fprintf(*report, component ? "C%4i       " : "%4i       ", i + 1);
        // Lower triangle including the diagonal: with m = 3, row 1 writes one value and row 3
        // writes three.
        for (int j = 0; j <= i; ++j) std::fprintf(*report, "%7.3f  ", phi->m_elements[i][j]);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteSchmidLeimanSolution(const Matriz* g, const Matriz* firstOrderPart, const Matriz* secondOrderPart,
                               const VariableNaming& naming, ReportStream* report)
{
    // g holds one row per first-order factor and one column per second-order factor; k sets the
    // heading and the singular or plural legend.
    const int m = g->m_rows;
    const int k = g->m_cols;
    std::fprintf(*report, "SCHMID-LEIMAN SOLUTION \n");
    std::fprintf(*report, "(1957)\n\n");
    std::fprintf(*report, k > 1 ? "Second order factor solution (ULS and Normalized Varimax)\n\n"
                                : "Second order factor solution (ULS)\n\n");
    std::fprintf(*report, "Factor    ");
    for (int c = 1; c <= k; ++c) std::fprintf(*report, "   G%4i ", c);
    std::fprintf(*report, "\n\n");
    for (int j = 0; j < m; ++j) {
        std::fprintf(*report, "F%4i      ", j + 1);
        for (int c = 0; c < k; ++c) std::fprintf(*report, "%7.3f  ", g->m_elements[j][c]);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n\n");

    std::fprintf(*report, "Schmid-Leiman solution\n\n");
    std::fprintf(*report, "%s", VariableColumnHeader(naming.hasLabels).c_str());
    // First-order columns are numbered as F and second-order columns as G, split by a bar in each
    // row.
    for (int j = 1; j <= firstOrderPart->m_cols; ++j) std::fprintf(*report, "   F%4i ", j);
    std::fprintf(*report, " ");
    for (int c = 1; c <= secondOrderPart->m_cols; ++c) std::fprintf(*report, "   G%4i ", c);
    std::fprintf(*report, "\n\n");
    for (int i = 0; i < firstOrderPart->m_rows; ++i) {
        WriteVariableRowLabel(naming, i, report);
        for (int j = 0; j < firstOrderPart->m_cols; ++j) std::fprintf(*report, "%7.3f  ", firstOrderPart->m_elements[i][j]);
        std::fprintf(*report, "|");
        // The second-order part is read only for rows it has; any extra row ends at the bar.
        for (int c = 0; c < secondOrderPart->m_cols && i < secondOrderPart->m_rows; ++c)
            std::fprintf(*report, "%7.3f  ", secondOrderPart->m_elements[i][c]);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
    std::fprintf(*report, "F = First-Order Factors  \n");
    std::fprintf(*report, k > 1 ? "G = Second-Order Factors \n\n" : "G = Second-Order Factor  \n\n");
    WriteSectionSeparator(report);
}

void WriteIrtParameters(const Matriz* a, const Matriz* b, const VariableNaming& naming, ReportStream* report)
{
    // The number of columns in b chooses the model: at most one means binary items with a single
    // difficulty, more means graded items with c category difficulties.
    const int c = b->m_cols;
    if (c <= 1) {
        std::fprintf(*report, "ITEM RESPONSE THEORY PARAMETERIZATION: TWO-PARAMETER NORMAL OGIVE MODEL \n");
        std::fprintf(*report, "Lord's parameterization (1952)\n\n");
    } else {
        std::fprintf(*report, "ITEM RESPONSE THEORY PARAMETERIZATION: NORMAL-OGIVE GRADED RESPONSE MODEL \n");
        std::fprintf(*report, "(GRM, graded response model, 1969) \n\n");
    }
    std::fprintf(*report, "%s", ItemColumnHeader(naming.hasLabels).c_str());
    std::fprintf(*report, "   a     ");
    if (c <= 1)
        std::fprintf(*report, "   b    ");
    else
        for (int t = 1; t <= c; ++t) std::fprintf(*report, "   b%4i ", t);
    std::fprintf(*report, "\n\n");
    for (int i = 0; i < a->m_rows; ++i) {
        WriteVariableRowLabel(naming, i, report);
        // Only column 0 of a is printed, since the one-factor model has a single discrimination
        // per item.
        std::fprintf(*report, "% 7.3f  ", a->m_elements[i][0]);
        // The guard on i leaves a row with no b values when b has fewer rows than a.
        for (int t = 0; t < c && i < b->m_rows; ++t) std::fprintf(*report, "% 7.3f  ", b->m_elements[i][t]);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
    std::fprintf(*report, "a: item discrimination\n");
    std::fprintf(*report, c <= 1 ? "b: item difficulty\n" : "b: category difficulties\n");
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}

void WriteMultidimensionalIrtParameters(const Matriz* a, const Matriz* mdiff, const Matriz* d, const Matriz* mdisc,
                                        bool bifactor, const VariableNaming& naming, ReportStream* report)
{
    const int m = a->m_cols;
    const int p = a->m_rows;
    // As in the one-factor writer, the number of columns in d chooses between binary items (c at
    // most 1) and graded items.
    const int c = d->m_cols;
    if (c <= 1) {
        std::fprintf(*report, "ITEM RESPONSE THEORY PARAMETERIZATION: MULTIDIMENSIONAL TWO-PARAMETER NORMAL OGIVE MODEL \n");
        std::fprintf(*report, "McDonald-Reckase parameterization (multidimensional normal ogive, 1976; "
                              "multidimensional difficulty, 1985)\n\n");
    } else {
        std::fprintf(*report, "ITEM RESPONSE THEORY PARAMETERIZATION: MULTIDIMENSIONAL NORMAL-OGIVE GRADED RESPONSE MODEL\n");
        std::fprintf(*report, "Reckase's parameterization (multidimensional difficulty, 1985)\n\n");
    }
    const std::string itemHeader = ItemColumnHeader(naming.hasLabels);

    std::fprintf(*report, "PATTERN OF ITEM DISCRIMINATIONS\n\n");
    std::fprintf(*report, "%s", itemHeader.c_str());
    // With a general factor, m-1 numbered dimensions come first and the last column is headed as
    // the general factor.
    const int ordinary = bifactor && m > 0 ? m - 1 : m;
    for (int j = 1; j <= ordinary; ++j) std::fprintf(*report, "   a%4i ", j);
    if (bifactor && m > 0) std::fprintf(*report, "   a  GF ");
    std::fprintf(*report, "   MDISC    ");
    std::fprintf(*report, "\n\n");
    for (int i = 0; i < p; ++i) {
        WriteVariableRowLabel(naming, i, report);
        for (int j = 0; j < m; ++j) std::fprintf(*report, "% 7.3f  ", a->m_elements[i][j]);
        // MDISC comes from Element, so a missing or short mdisc prints NaN.
        std::fprintf(*report, "% 7.3f  ", Element(mdisc, i));
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
    std::fprintf(*report, "    a: item discrimination in each dimension\n");
    std::fprintf(*report, "MDISC: item multidimensional discrimination\n");
    std::fprintf(*report, "\n\n");

    if (c <= 1) {
        std::fprintf(*report, "ITEMS INTERCEPTS AND DIFFICULTIES\n\n");
        std::fprintf(*report, "%s", itemHeader.c_str());
        std::fprintf(*report, "   d     ");
        std::fprintf(*report, "   MDIFF    ");
        std::fprintf(*report, "\n\n");
        for (int i = 0; i < p; ++i) {
            WriteVariableRowLabel(naming, i, report);
            // When d has no column, or lacks row i, Element(nullptr, 0) prints NaN in that cell.
            std::fprintf(*report, "% 7.3f  ", c == 1 && i < d->m_rows ? d->m_elements[i][0] : Element(nullptr, 0));
            std::fprintf(*report, "% 7.3f  ", Element(mdiff, i));
            std::fprintf(*report, "\n");
        }
        std::fprintf(*report, "\n");
        std::fprintf(*report, "    d: item intercepts\n");
        std::fprintf(*report, "MDIFF: item multidimensional difficulty\n");
    } else {
        std::fprintf(*report, "CATEGORY INTERCEPTS\n\n");
        std::fprintf(*report, "%s", itemHeader.c_str());
        for (int t = 1; t <= c; ++t) std::fprintf(*report, "   d%4i ", t);
        std::fprintf(*report, "\n\n");
        for (int i = 0; i < p; ++i) {
            WriteVariableRowLabel(naming, i, report);
            // Graded rows print the c category intercepts and no MDIFF column.
            for (int t = 0; t < c && i < d->m_rows; ++t) std::fprintf(*report, "% 7.3f  ", d->m_elements[i][t]);
            std::fprintf(*report, "\n");
        }
    }
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}
