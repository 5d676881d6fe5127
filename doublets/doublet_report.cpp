/*
 * Writes the report section of one doublet-detection run from a DoubletResult. TextsOf uses the
 * variant's index, robust and percentile flags to pick the failure and assessment headings, the
 * index line, the two table header lines, the three mean-only row labels and a number printed in
 * the Method line. WriteDoubletSection then prints either the failure block or a full section: the
 * header, one row per listed pair with LabelText's label, the doublet counts, the result's
 * warnings and a fixed explanation paragraph for the index. Every path ends with
 * WriteSectionSeparator.
 */
#include <cstdio>
#include <string>

#include "doublets/doublets.h"

namespace {

// Only printed, into the '%i' of the percentile header lines and the two-count summary; the
// thresholds themselves come with the result.
constexpr int kPercentile = 95;

// The literals of one form of the section.
struct SectionTexts {
    // Printed alone, followed by the failure message, when the reference distribution failed; the
    // table is then skipped.
    const char* failureHeading;
    // Printed directly before indexLine with nothing between them, so the blank lines between the
    // two come from these literals' own endings.
    const char* assessment;
    // Empty for the residual and anti-image indices, so "%s%s" adds nothing after the assessment.
    const char* indexLine;  // EREC and ENIDE only
    const char* headerFirst;
    // Passed to fprintf as the format, with kPercentile as its one argument; forms without '%i'
    // leave the argument unused, which printf allows.
    const char* headerSecond;  // "%i" stands for the percentile
    // Mean-only labels: a doublet, above the threshold beyond the cap, not
    // above the threshold.
    const char* yes;
    // Used only by DecideSampleDoublets, for rows above the mean threshold past the cap; the
    // robust decision never gives this label.
    const char* capped;
    const char* below;
    // Printed in parentheses at the end of the Method line.
    int year;
};

// Failure headings: kF1 and kF4 for fitted residuals, kF2 and kF5 for the anti-image index (the
// robust form being the second of each pair), and kF3 shared by EREC and ENIDE.
constexpr const char* kF1 = "DETECTING CORRELATED RESIDUALS BASED ON ABSOLUTE RESIDUALS\n\n";
constexpr const char* kF2 = "DETECTING CORRELATED RESIDUALS BASED ON ANTI-IMAGE-BASED PARTIAL CORRELATION MATRIX\n\n";
constexpr const char* kF3 =
    "DETECTING CORRELATED RESIDUALS BASED ON MORGANA METHOD (Minimum expected bias Of Residual and loadinG vAlues iN sAmple estimates method)\n\n";
constexpr const char* kF4 = "DETECTING CORRELATED RESIDUALS BASED ON ROBUST ABSOLUTE RESIDUALS\n\n";
constexpr const char* kF5 = "DETECTING CORRELATED RESIDUALS BASED ON ROBUST ANTI-IMAGE-BASED PARTIAL CORRELATION MATRIX\n\n";

// Assessment headings in the same order. kA1 and kA4 end with one newline and the others with two,
// and kA3 is followed by one of the kI index lines.
constexpr const char* kA1 = "ASSESSMENT BASED ON ABSOLUTE RESIDUALS AND PARALLEL ANALYSIS \n";
constexpr const char* kA2 = "ASSESSMENT BASED ON ANTI-IMAGE-BASED PARTIAL CORRELATION MATRIX AND PARALLEL ANALYSIS \n\n";
constexpr const char* kA3 =
    "ASSESSMENT BASED ON MORGANA METHOD (Minimum expected bias Of Residual and loadinG vAlues iN sAmple estimates method) \n\n";
constexpr const char* kA4 = "ASSESSMENT BASED ON ROBUST ABSOLUTE RESIDUALS AND PARALLEL ANALYSIS \n";
constexpr const char* kA5 = "ASSESSMENT BASED ON ROBUST ANTI-IMAGE-BASED PARTIAL CORRELATION MATRIX AND PARALLEL ANALYSIS \n\n";

// EREC and ENIDE index lines; the robust forms end with one newline, the sample forms with two.
constexpr const char* kI1 = "INDEX COMPUTED: EREC (Expected REsidual correlation direct Change index) \n\n";
constexpr const char* kI2 = "INDEX COMPUTED: ENIDE (Expected commuNalIty DirEct change index) \n\n";
constexpr const char* kI3 = "INDEX COMPUTED: ROBUST EREC (Expected REsidual correlation direct Change index) \n";
constexpr const char* kI4 = "INDEX COMPUTED: ROBUST ENIDE (Expected commuNalIty DirEct change index) \n";

// Header line pairs: kT1, kT4, kT7 and kT10 are the percentile forms, whose second line holds
// '%i'; the others head a table with only the mean column.
constexpr const char* kT1a = "  Pairs        Fitted          Doublet according to     Doublet according to   \n";
constexpr const char* kT1b = "               residual        Mean as threshold        %i Percentile as trheshold\n";
constexpr const char* kT2a = "  Pairs        Fitted          Doublet according to \n";
constexpr const char* kT2b = "               residual        Mean as threshold\n";
constexpr const char* kT3a = "  Pairs        Fitted          Doublet according to\n";
constexpr const char* kT3b = "               residual        Mean as threshold\n";
constexpr const char* kT4a = "  Pairs        Partial         Doublet according to     Doublet according to   \n";
constexpr const char* kT4b = "               correlation     Mean as threshold        %i Percentile as trheshold\n";
constexpr const char* kT5a = "  Pairs        Partial         Doublet according to \n";
constexpr const char* kT5b = "               correlation     Mean as threshold   \n";
constexpr const char* kT6a = "  Pairs        Partial         Doublet according to\n";
constexpr const char* kT6b = "               correlation     Mean as threshold   \n";
constexpr const char* kT7a = "  Pairs        EREC            Doublet according to     Doublet according to   \n";
constexpr const char* kT7b = "                               Mean as threshold        %i Percentile as trheshold\n";
constexpr const char* kT8a = "  Pairs        EREC            Doublet according to \n";
constexpr const char* kT8b = "                               Mean as threshold     \n";
constexpr const char* kT9a = "  Pairs        EREC            Doublet according to\n";
constexpr const char* kT9b = "                               Mean as threshold   \n";
constexpr const char* kT10a = "  Pairs        ENIDE           Doublet according to     Doublet according to   \n";
constexpr const char* kT10b = "                               Mean as threshold        %i Percentile as trheshold\n";
constexpr const char* kT11a = "  Pairs        ENIDE           Doublet according to\n";
constexpr const char* kT11b = "                               Mean as threshold   \n";

// Labels of the two-column percentile table, the same for every form; only kNone has a blank
// before its newline.
constexpr const char* kBoth = "YES                     YES\n";
constexpr const char* kMean = "YES                     NO\n";
constexpr const char* kNone = "NO                      NO \n";

// Traced for a non-robust fitted-residual run with the percentile column: kF1, kA1, no index line,
// kT1a and kT1b, the number 2021, and below set to "NO\n". A robust ENIDE run without the
// percentile column gets kF3, kA3, kI4, kT11a and kT11b and the default labels.
SectionTexts TextsOf(const DoubletVariant& v)
{
    // t{} leaves every text null; variant.index must be one of the four cases of the switch, which
    // are the only indices ChooseDoubletVariant accepts.
    SectionTexts t{};
    t.year = 2022;
    // Mean-only label sets: R1 sample residuals, R2 sample anti-image, R3
    // every other form.
    t.yes = "YES\n";
    t.capped = "NO \n";
    t.below = "NO \n";
    // mp picks the percentile header over the mean-only one; where mp is false, robust picks
    // between two mean-only forms.
    const bool mp = v.percentile;
    switch (v.index) {
    case kDoubletFittedResidual:
        t.failureHeading = v.robust ? kF4 : kF1;
        t.assessment = v.robust ? kA4 : kA1;
        t.indexLine = "";
        t.headerFirst = mp ? kT1a : (v.robust ? kT3a : kT2a);
        t.headerSecond = mp ? kT1b : (v.robust ? kT3b : kT2b);
        // The only case that prints 2021 instead of 2022.
        if (!v.robust && mp) t.year = 2021;
        // Differs from the default "NO \n" only by the missing trailing blank.
        if (!v.robust) t.below = "NO\n";
        break;
    case kDoubletAntiImage:
        t.failureHeading = v.robust ? kF5 : kF2;
        t.assessment = v.robust ? kA5 : kA2;
        t.indexLine = "";
        t.headerFirst = mp ? kT4a : (v.robust ? kT6a : kT5a);
        t.headerSecond = mp ? kT4b : (v.robust ? kT6b : kT5b);
        if (!v.robust) {
            // Non-robust anti-image labels carry one more blank before the newline.
            t.yes = "YES \n";
            t.capped = "NO  \n";
            t.below = "NO  \n";
        }
        break;
    case kDoubletErec:
        t.failureHeading = kF3;
        t.assessment = kA3;
        t.indexLine = v.robust ? kI3 : kI1;
        t.headerFirst = mp ? kT7a : (v.robust ? kT9a : kT8a);
        t.headerSecond = mp ? kT7b : (v.robust ? kT9b : kT8b);
        break;
    case kDoubletEnide:
        t.failureHeading = kF3;
        t.assessment = kA3;
        t.indexLine = v.robust ? kI4 : kI2;
        // ENIDE's mean-only header does not depend on robust.
        t.headerFirst = mp ? kT10a : kT11a;
        t.headerSecond = mp ? kT10b : kT11b;
        break;
    }
    return t;
}

// Explanation paragraphs, each a list of complete lines, printed after the counts and warnings for
// the matching index.
const char* const kResidualExplanation[] = {
    "For each pair of items the fitted correlation residual is the difference between their original\n",
    "observed correlation and the corresponding correlation reproduced from the fitted factor model\n",
    "with the prescribed number of factors. Values close to zero suggests that virtually all the \n",
    "correlation between this pair of items is accounted for by the common factors and so, that it \n",
    "is not a doublet. Substantial values above the cut-off criteria suggests that the pair shares\n",
    "specific variance beyond that can be explained by the common factors, and so that is a possible\n",
    "doublet.\n",
    "\n",
    "Although the fitted correlation residuals have a clear and simple interpretation, in some cases\n",
    "may provide misleading guidance for flagging the 'true' doublets. This is because the \n",
    "misspecification of a true doublet constrained to be zero might bias other parameter estimates\n",
    "while the corresponding fitted correlation residual might remain unsuspectedly low.\n",
};

const char* const kAntiImageExplanation[] = {
    "For each pair of items, the image-based partial correlation is their correlation after the \n",
    "effect of the remaining items of the dataset has been partialled-out. This partial correlation\n",
    "is an estimate of the residual correlation between the pair of items once the influence of\n",
    "the common factors has been partialled out. The index is in a correlation metrics (i.e. bounded\n",
    "between -1 and +1), and substantial values above the cut-off criteria suggests that the pair \n",
    "shares specific variance beyond that can be explained by the common factors, and so that is a \n",
    "possible doublet.\n",
    "\n",
    "When the number of common factors is correctly specified, the image-based partial correlation \n",
    "is a good index for detecting 'true' doublets. In scenarios in which each factor is measured\n",
    "by a reduced number of items, however, the index tend to detect more doublets than there \n",
    "really are. \n",
};

const char* const kErecExplanation[] = {
    "The EREC (Expected REsidual correlation direct Change) index assesses the residual correlation\n",
    "between a pair of items once the influence of the common factors has been partialled out. EREC \n",
    "is an estimate of the residual correlation (in absolute value) between a pair of items once\n",
    "the influence of the prescribed common factors has been partialled out. However, EREC is \n",
    "obtained by using a sectioning procedure and is expected to provide a less biased estimate\n",
    "of this correlation than that provided by alternative indices. Being an absolute correlation, \n",
    "EREC values range from 0 to 1, and substantial values above the cut-off criteria suggests \n",
    "that the pair shares specific variance beyond that can be explained by the common factors, \n",
    "and so that is a possible doublet. Simulation studies suggests that EREC is the best index \n",
    "for detecting doublets and is implemented as a default in KALDER.\n",
};

const char* const kEnideExplanation[] = {
    "ENIDE ( Expected commuNalIty DirEct change) is an estimate of the amount of bias in the factor\n",
    "loading estimates that arises when a 'true' doublet is constrained to be zero. So, it \n",
    "quantifies the extent to which this misspecification 'propagates' and produces biased loading\n",
    "estimates. As for the metric, ENIDE is interpreted as an average proportion of change \n",
    "(i.e. bounded between 0 and 1), and substantial values above the cut-off criteria suggests \n",
    "that fixing this residual correlation to zero, substantially bias other estimates of the \n",
    "factor model (loadings and commonalities). Note that ENIDE is an indirect index for detecting \n",
    "doublets and so, we do not recommend to use it as the main index (EREC is far more efficient \n",
    "in this respect). However, it provides auxiliary information that can be useful for deciding \n",
    "which the most influential doublets are. \n",
};

template <size_t N>
void WriteLines(const char* const (&lines)[N], ReportStream* report)
{
    for (const char* line : lines) std::fprintf(*report, "%s", line);
}

// The first three labels are the fixed percentile-table texts; the last three come from the form's
// own SectionTexts.
const char* LabelText(DoubletLabel label, const SectionTexts& t)
{
    switch (label) {
    case DoubletLabel::Both: return kBoth;
    case DoubletLabel::MeanOnly: return kMean;
    case DoubletLabel::Neither: return kNone;
    case DoubletLabel::Yes: return t.yes;
    case DoubletLabel::Capped: return t.capped;
    case DoubletLabel::Below: return t.below;
    }
    // Reached only for a value outside the six enumerators.
    return t.below;
}

}  // namespace

void WriteDoubletSection(const DoubletVariant& variant, const DoubletResult& result, ReportStream* report)
{
    const SectionTexts t = TextsOf(variant);
    // With a failed reference no decision was made, so only the heading and a message are printed;
    // an empty failureMessage falls back to the parallel-analysis warning.
    if (result.referenceFailed) {
        std::fprintf(*report, "%s", t.failureHeading);
        if (result.failureMessage.empty())
            std::fprintf(*report,
                         "WARNING: Parallel analysis could not converge. Please try an implementation of Parallel "
                         "Analysis based on Pearson Correlations \n\n");
        else
            std::fprintf(*report, "%s", result.failureMessage.c_str());
        WriteSectionSeparator(report);
        return;
    }
    std::fprintf(*report, "DETECTING CORRELATED RESIDUALS \n");
    // The Method line follows directly; for residual and anti-image forms indexLine is empty.
    std::fprintf(*report, "%s%s", t.assessment, t.indexLine);
    std::fprintf(*report, "Method: detection of doublets (correlated residuals) in exploratory item factor analysis (%i)\n\n",
                 t.year);
    std::fprintf(*report, "%s", t.headerFirst);
    // The header's second line is itself the format, taking kPercentile into its '%i' where it has
    // one.
    std::fprintf(*report, t.headerSecond, kPercentile);
    std::fprintf(*report, "\n");
    for (const DoubletRow& row : result.decision.rows) {
        // Variable numbers in three columns, then the value with a leading blank or sign, 9 wide
        // with 5 decimals; the label string supplies the newline.
        std::fprintf(*report, "%3i - %3i    % 9.5f            ", row.first, row.second, row.value);
        std::fprintf(*report, "%s", LabelText(row.label, t));
    }
    std::fprintf(*report, "       \n");
    const int cMean = result.decision.countMean;
    const int c95 = result.decision.count95;
    // Two count lines are printed only when the percentile column is shown and its count differs.
    // Equal counts, say 3 and 3, print "Number of doublets detected:    3", and a mean count of
    // zero prints None.
    if (variant.percentile && cMean != c95) {
        std::fprintf(*report, "\n*  Number of doublets detected when mean is considered:          %4i", cMean);
        std::fprintf(*report, "\n*  Number of doublets detected when %i percentile is considered: %4i", kPercentile, c95);
    } else if (cMean >= 1) {
        std::fprintf(*report, "\n*  Number of doublets detected: %4i", cMean);
    } else {
        std::fprintf(*report, "\n*  Number of doublets detected: None");
    }
    std::fprintf(*report, "\n\n");
    // Each warning gets a blank line after it, before the explanation.
    for (const std::string& warning : result.warnings) std::fprintf(*report, "%s\n\n", warning.c_str());
    switch (variant.index) {
    case kDoubletFittedResidual: WriteLines(kResidualExplanation, report); break;
    case kDoubletAntiImage: WriteLines(kAntiImageExplanation, report); break;
    case kDoubletErec: WriteLines(kErecExplanation, report); break;
    case kDoubletEnide: WriteLines(kEnideExplanation, report); break;
    }
    // Every explanation except the anti-image one is followed by one more blank line before the
    // separator.
    if (variant.index != kDoubletAntiImage) std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}
