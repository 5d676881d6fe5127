// The references: the last section of every report. It lists the published
// sources of the methods that the run used, each one once, then names the
// linear-algebra libraries the program is linked with and how the program
// itself is cited.
#pragma once

#include <string>

#include "report/report_stream.h"

// Which methods the run used: the options that gate the references, as
// plain values. m (numFactors) is the number of factors as the user set it,
// without the general factor of a pure bifactor model. Codes as in the
// options (extraction 1 PCA .. 9 MORGANA; dimensionality 1 MAP, 21 parallel
// analysis, 22 Hull; smoothing 1..4; bootstrap interval 2 BCa).
struct MethodsUsed {
    int numFactors = 1;
    int extractionMethod = 2;
    int rotationMethod = 0;
    int cleverStart = 0;  // clever-start code of the rotation's settings row
    int rotateToTarget = 0;
    int targetRotationOblique = 0;
    int retamRefinement = 0;
    int pureBifactor = 0;
    int robustAnalyses = 0;
    int robustChiSquare = 3;
    int smoothingMethod = 0;
    int notPositiveDefinite = 0;  // the analysed matrix needed smoothing
    int dimensionalityMethod = 0;
    int paPermutation = 0;
    int paVariant = 0;
    int personFit = 0;
    int detectDoublets = 0;
    int unidimensionality = 0;
    int factorScoreQuality = 0;
    int constructReplicability = 0;
    int dispersionMatrix = 2;
    int requestedDispersionMatrix = 0;
    int addedValueFirstOrder = 0;
    int addedValueSecondOrder = 0;
    int unival = 0;
    int diana = 0;
    int conditionalReliability = 0;
    int rawDataLoaded = 0;
    int gradedScores = 0;
    int bootstrapCiMethod = 0;
    int irtParameterization = 0;
    int numCategories = 0;
    int solomonSplit = 0;
    int robustRotationCapable = 0;
    int robustRotationCheck = 0;
    int duramixCorrection = 0;
    int handleMissingValues = 0;
    int detailedOutput = 0;
    int factorScores = 0;
    int schmidLeiman = 0;
    int prattMeasures = 0;
    int equivalenceTesting = 0;
};

// The references section of the exploratory and of the confirmatory report.
void WriteReferencesEfa(const MethodsUsed& methods, ReportStream* report);
void WriteReferencesCfa(const MethodsUsed& methods, ReportStream* report);

// The LAPACK and BLAS libraries the program is linked with, as found when
// it was built (for instance "OpenBLAS 0.3.21, serial").
std::string LinkedLinearAlgebra();
