// The layout rules that every section of the report follows: how a row of a
// variable is labelled, the header of the label column and of the factor
// columns, the percentile rule of every percentile bootstrap interval and the
// significance mark of the interval listings.
#pragma once

#include <string>
#include <vector>

#include "report/report_stream.h"

class Matriz;

// Width of a label cell: labels are cut or padded to this many characters
// and followed by one blank.
constexpr int kLabelWidth = 45;

// Text of labels is UTF-8 and is measured, cut and padded in characters, so
// that a cut never splits a multi-byte character. These helpers are the one
// place every writer cuts a label to a field.
int Utf8CharacterCount(const std::string& text);
// The first maxCharacters characters of text (all of it when shorter).
std::string CutUtf8(const std::string& text, int maxCharacters);
// A field of exactly `width` characters: the text cut to them, or padded
// with blanks on the right ("%-<width>s" that never widens).
std::string FitLabel(const std::string& label, int width);
// Right-aligned in `width` characters ("%<width>s"): a longer text is kept
// whole and widens the field.
std::string PadLeftUtf8(const std::string& text, int width);

// How the report names the analysed variables: by their number in the data
// file, or by their label when a labels file was read.
struct VariableNaming {
    // n x 1: element (i, 0) is the 1-based number in the data file of the
    // i-th analysed variable.
    const Matriz* selectedVariables = nullptr;
    int hasLabels = 0;
    // One label per variable of the data file, indexed by number - 1.
    const std::vector<std::string>* labels = nullptr;
};

// The first cell of the row of the i-th analysed variable (0-based):
// "V%4i      " with its number in the data file, or its label in a field of
// kLabelWidth characters and one blank. The missing-data and consensus
// sections put one blank in front (leadingBlank). A label counts in
// characters of its UTF-8 text, so a cut never splits a character. A
// variable without a label keeps its number.
std::string VariableRowLabel(const VariableNaming& naming, int row, bool leadingBlank = false);
// The label field alone (kLabelWidth characters, no blank after it) of the
// i-th analysed variable, for the tables that print "%-45s" with a layout of
// their own; a variable without a label is named "V%4i" in that field.
std::string VariableLabelField(const VariableNaming& naming, int row);
void WriteVariableRowLabel(const VariableNaming& naming, int row, ReportStream* report, bool leadingBlank = false);

// The header cell above the row labels: "Variable  " (10 characters) without
// labels, "Variable" and 37 blanks (kLabelWidth characters) with labels.
std::string VariableColumnHeader(int hasLabels);
// The same for the item tables of the IRT sections.
std::string ItemColumnHeader(int hasLabels);

// Headers of the m factor columns: "   F%4i " for the factor extractions
// (codes 2, 3, 4, 5 and 9), "   C%4i " for principal components (code 1),
// nothing for any other code. With a general factor (the last of the m
// columns) its header is "        GF " or "        GC ".
std::string FactorColumnHeaders(int numFactors, int extractionMethod, bool generalFactor = false);

// Index k of the percentile rule: the interval of B replicates at confidence
// level L percent is (sorted[k], sorted[B - k]) with
// k = floor((100 - L) / 200 * B). The rule is one element asymmetric on
// purpose: k values lie below the lower bound, B - k - 1 above the upper.
int PercentileIntervalIndex(int numReplicates, int confidenceLevel);

// The percentile interval of the replicates (a B x 1 column, left
// unchanged). The upper index is held inside the column when the level
// leaves no tail (k = 0, e.g. B < 40 at 95 %), where the rule would read past
// its end; an empty column gives bounds that are not numbers.
void PercentileInterval(const Matriz* replicates, int confidenceLevel, double* lower, double* upper);

// An interval marks its value as significant when it does not contain zero:
// the product of the bounds is strictly positive.
inline bool IntervalExcludesZero(double lower, double upper) { return lower * upper > 0.0; }

// Written after an interval table in which at least one value was marked.
inline constexpr char kSignificanceFootnote[] = "\n* Significantly different from zero at population\n";
