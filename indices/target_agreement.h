// Agreement of a solution rotated to a target with that target: Tucker's
// congruence per variable, per factor and overall, and the root mean square
// discrepancy (RMSD) to the specified target cells, each without intervals
// or with percentile or bias-corrected bootstrap intervals. With a general
// factor (the last column of a bifactor solution) only the group columns
// are compared.
#pragma once

#include "indices/replicate_intervals.h"
#include "report/report_stream.h"

class Matriz;

// Multiplies by -1 every column of *pattern whose congruence with the same
// column of the target is negative.
void ReflectTowardsTarget(const Matriz* target, Matriz** pattern);

// The congruence target of T: its first k columns with every free cell
// (9 or -9) read as 1 or -1.
Matriz* CongruenceTarget(const Matriz* target, int k);

// The agreement of one solution: the compared columns of P, reflected
// towards the target, against the congruence target (congruences) and the
// target itself (RMSD, -1 where no cell is specified).
struct TargetAgreement {
    Matriz* variableCongruence = nullptr;  // p x 1
    Matriz* factorCongruence = nullptr;    // k x 1
    double overallCongruence = 0.0;        // whole-matrix coefficient
    Matriz* variableRmsd = nullptr;        // p x 1
    Matriz* factorRmsd = nullptr;          // k x 1
    double overallRmsd = -1.0;
};
TargetAgreement ComputeTargetAgreement(const Matriz* pattern, const Matriz* target, int comparedColumns);

// The sections. P: the rotated loadings; T: the target in use; the interval
// forms read every bootstrap sample's rotated loadings. The congruence
// section is not written for a bifactor solution with a single group factor.
void WriteTargetCongruence(IntervalForm form, const Matriz* pattern, const Matriz* target,
                           const BootstrapSolutions& bootstrap, int generalFactor, const IndexSectionLayout& layout,
                           ReportStream* report);
void WriteTargetRmsd(IntervalForm form, const Matriz* pattern, const Matriz* target,
                     const BootstrapSolutions& bootstrap, int generalFactor, const IndexSectionLayout& layout,
                     ReportStream* report);
