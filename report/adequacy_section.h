// The adequacy section: whether the dispersion matrix is worth factoring.
// Its determinant, Bartlett's test of sphericity, the Kaiser-Meyer-Olkin
// (KMO) index with its verdict and, in exploratory analyses, the normed
// measure of sampling adequacy (MSA) of every item with the item location
// indices. One writer serves the nine variants of the section; the values
// come computed from the adequacy routines, the writer only lays them out.
#pragma once

#include <string>

#include "report/report_layout.h"
#include "report/report_stream.h"

class Matriz;

// The variants, by analysis, by the matrix analysed and by the bootstrap
// interval of the KMO.
enum class AdequacyVariant {
    Exploratory,              // positive definite matrix from raw data
    ExploratorySmoothed,      // smoothed matrix from raw data
    ExploratoryUser,          // user matrix
    ExploratorySmoothedUser,  // smoothed user matrix
    Confirmatory,             // positive definite matrix from raw data
    ConfirmatorySmoothed,     // smoothed matrix
    ConfirmatoryUser,         // user matrix
    ConfirmatoryBootstrap,          // raw data, with the KMO interval
    ConfirmatorySmoothedBootstrap,  // smoothed matrix, with the KMO interval
};

// The values the section prints.
struct AdequacySectionValues {
    // Dispersion-matrix type: 1 covariances, 2 Pearson, 3 polychoric, 4 user.
    int matrixType = 2;
    int numVariables = 0;
    // Determinant of the matrix analysed.
    double determinant = 0.0;
    // Complete cases; Bartlett's line is written when above 0.
    int sampleSize = 0;
    // Bartlett's statistic from the log-determinant of the matrix; below 0
    // when the matrix is not positive definite.
    double bartlett = -1.0;
    double kmo = 0.0;
    // The KMO of the analysed matrix was below 0.01, so KMO (and MSA) were
    // taken from the Pearson correlations of the raw data.
    bool kmoFromPearson = false;
    // p x 1 normed MSA of the items, in analysis order (exploratory variants).
    const Matriz* msa = nullptr;
    // p x 3 item location indices in ascending order of the item means:
    // 0-based item position, QIM, RDI (the two exploratory raw-data variants).
    const Matriz* itemLocation = nullptr;
    // Bootstrap variants: the level and the bounds of the KMO interval
    // (KmoBootstrapInterval).
    int confidenceLevel = 95;
    double kmoLower = 0.0;
    double kmoUpper = 0.0;
};

// The heading by dispersion-matrix type (1 to 4; any other writes none).
void WriteAdequacyHeading(int matrixType, ReportStream* report);

// The verdict on a KMO value; the bootstrap variants spell the lowest band
// "(inaceptable)".
const char* KmoVerdict(double kmo, bool bootstrapWording);

// A bootstrap interval as "(%7.3f    %7.3f)" prints it, or with "--" in
// each place when there is none (limits that are not numbers: no sample had
// the index).
std::string BootstrapIntervalText(double lower, double upper);

// Moves an interval that does not strictly contain the estimate, keeping
// its width, so that the estimate lies a tenth of the width inside it.
void ShiftIntervalToContain(double estimate, double* lower, double* upper);

// The bootstrap interval of the KMO from the B x 1 replicates: the
// percentile rule, a bound that is not finite replaced by the sample KMO,
// the interval shifted to contain the sample KMO, the upper bound capped
// at 1.
void KmoBootstrapInterval(const Matriz* replicates, int confidenceLevel, double kmo, double* lower, double* upper);

void WriteAdequacySection(AdequacyVariant variant, const AdequacySectionValues& values, const VariableNaming& naming,
                          ReportStream* report);
