// The target sections of the exploratory report: the target matrices a
// rotation worked with (full, semi-specified, user-defined and its RETAM
// refinement), the congruence of the rotated loadings with the target and
// the RETAM cross-validation study. The congruence coefficients arrive
// computed (rotation/target_congruence.h); the writers print them.
#pragma once

#include <string>

#include "report/interval_listings.h"
#include "report/report_layout.h"
#include "report/report_stream.h"

class Matriz;

struct TargetTableLayout {
    // ExtractionMethod code: 1 components; 2-5 and 9 factors.
    int extractionMethod = 2;
    VariableNaming naming;
    // Rotation's rule for a free target cell (IsFreeTargetCell).
    FreeCellTest isFreeCell = nullptr;
};

// "FULL TARGET LOADING MATRIX": every cell printed, rows by variable number
// and columns headed as components whatever the labels and the method.
void WriteFullTarget(const Matriz* target, const std::string& title, const TargetTableLayout& layout,
                     ReportStream* report);

// A semi-specified target built by the program: a cell of exactly 0 is
// specified, every other cell is free ("   ---   "). With a general factor
// its column is headed GF (GC).
void WriteSemiSpecifiedTarget(const Matriz* target, const std::string& title, bool bifactor,
                              const TargetTableLayout& layout, ReportStream* report);

// The user's semi-specified target; free cells by the free-cell rule.
void WriteUserSemiSpecifiedTarget(const Matriz* target, const TargetTableLayout& layout, ReportStream* report);

// The user's target and its RETAM refinement with the number of changes
// per variable (a change of sign alone is none). Returns the total number
// of changes. The bifactor form heads the general factor's column GF (GC).
int WriteRefinedTarget(const Matriz* userTarget, const Matriz* refinedTarget, bool bifactor,
                       const TargetTableLayout& layout, ReportStream* report);

// Congruence of the rotated loadings with the target: p x 1 per variable,
// n x 1 per factor, the overall value, and whether the target held values
// above 1 in absolute value (free cells taken as 1 or -1).
void WriteTargetCongruence(const Matriz* variableCongruence, const Matriz* factorCongruence, double overall,
                           bool targetValuesAboveOne, const TargetTableLayout& layout, ReportStream* report);

// The congruence of the rotated solutions of the two cross-validation
// subsamples (all m columns; the general factor, last, labelled GF / GC).
void WriteRetamCrossValidation(const Matriz* variableCongruence, const Matriz* factorCongruence, double overall,
                               bool bifactor, const TargetTableLayout& layout, ReportStream* report);
