// Objective refinement of a semi-specified target: specified cells on which
// the rotated solution loads saliently are freed, free cells on which it
// loads weakly are fixed to 0, and the rotation is repeated until the
// target stops changing.
#pragma once

class Matriz;

enum RetamRefinement { kRetamNone = 0, kRetamMakeComplex = 1, kRetamMakeSimple = 2, kRetamBoth = 3 };

// This threshold value selects the per-column salience rule on squared
// loadings (mean + 0.25 standard deviation of the column); any other value
// is a salience bound on the absolute loading.
inline constexpr double kRetamColumnThreshold = 28.0;

// Cap on the passes of one refinement.
inline constexpr int kRetamMaxPasses = 1002;

struct RetamOutcome {
    int passes = 0;        // passes run, the last one included
    int changedCells = 0;  // cells of the result that differ from the target given
    // The refinement ended because a pass produced a target it had already
    // produced (the cells would go on alternating for ever); the result is
    // that target.
    bool cycled = false;
    // A pass changed nothing: the result is a fixed point of the refinement.
    bool settled = false;
};

// Returns a new p x m refined target; the target given is not changed.
// Every rotation is the oblique rotation to a partially specified target
// with the three settings given. A freed cell becomes +9.0 whatever its sign
// was. Within a pass the tests read the target of the previous pass, so a
// cell freed by the make-complex step is not fixed by the make-simple step
// of the same pass. The passes end when one changes nothing, when a target
// repeats an earlier one, or after kRetamMaxPasses; outcome, when given,
// says which.
Matriz* RefineTargetWithRetam(const Matriz* loadings, const Matriz* target, int refinement, double threshold,
                              int maxIterations, int starts, double tolerance, RetamOutcome* outcome = nullptr);
