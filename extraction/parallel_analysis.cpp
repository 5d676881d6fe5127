#include "extraction/parallel_analysis.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "extraction/extraction.h"
#include "extraction/mrfa.h"
#include "extraction/random_correlations.h"
#include "extraction/smoothing.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/polychoric.h"
#include "matrix/random.h"
#include "rotation/rotation_support.h"
#include "platform/progress.h"
#include "platform/services.h"

namespace {

// Random starts of the minimum-rank fits: the sample is fitted with ten, each
// replicate with one (the dominant cost of the run).
constexpr int kSampleStarts = 10;
constexpr int kReplicateStarts = 1;
// Failed attempts of one replicate before the writer gives up or falls back,
// and the allowance of further failures shared by the rest of a run after a
// fallback of the minimum-rank polychoric writer.
constexpr int kAttemptLimit = 25;
constexpr int kSharedAllowance = 25;
// The time estimate is refreshed when more than this many replicates have run
// since the last one.
constexpr int kEstimateInterval = 10;
constexpr int kPercentile = 95;

enum class Family { kComponents, kMinimumRank };

struct Run {
    Family family = Family::kComponents;
    bool polychoricWriter = false;
    bool permutation = true;
    const Matriz* data = nullptr;
    const Matriz* r = nullptr;
    const Matriz* minima = nullptr;
    const Matriz* maxima = nullptr;
    int n = 0;
    int replicates = 0;
    int limit = 0;
};

const char kClassicalCitation[] = "(Parallel analysis of eigenvalues of random data, 1965)";
const char kOptimalCitation[] = "(Parallel analysis with minimum rank factor analysis, 2011)";
const char kPermutationCitation[] = "(Permutation of the raw data as a source of random eigenvalues, 1992)";

// A correlation matrix with a negative eigenvalue is replaced by its ridge
// repair for sample size n; otherwise c itself.
const Matriz* RepairIfIndefinite(const Matriz* c, int n)
{
    return c->MinEigenvalue() < 0.0 ? RidgeSmoothing(c, n) : c;
}

// Eigenvalues of c, descending, into values[0 .. p-1].
void Eigenvalues(const Matriz* c, double* values)
{
    const int p = c->m_cols;
    Matriz* v = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    // A failure leaves NaN values, which the table then shows as such.
    static_cast<void>(c->EigenSymmetric(&v, &vectors));
    for (int j = 0; j < p; ++j) values[j] = v->m_elements[j][0];
}

// Components family: the eigenvalues of c, after the ridge repair when one of
// them is negative. The smallest eigenvalue comes with the decomposition, so
// the common case decomposes c once.
void ComponentValues(const Matriz* c, int n, double* values)
{
    Eigenvalues(c, values);
    if (values[c->m_cols - 1] < 0.0) Eigenvalues(RidgeSmoothing(c, n), values);
}

// Minimum-rank family: the percentage of the total common variance of each
// eigenvalue of the reproduced matrix of a limit-factor fit. False when the
// extraction fails; *statusOut, when given, gets the extraction's status.
bool MinimumRankValues(const Matriz* c, int limit, int starts, double* values,
                       NumericalStatus* statusOut = nullptr)
{
    const int p = c->m_cols;
    Matriz* loadings = Matriz::Filled(p, limit, 0.0);
    Matriz* reproduced = Matriz::Filled(p, p, 0.0);
    double objective = 0.0;
    const ExtractionStatus status = ExtractMrfa(c, limit, starts, &loadings, &reproduced, &objective);
    if (statusOut) *statusOut = status;
    if (loadings == nullptr || reproduced == nullptr) return false;
    Eigenvalues(reproduced, values);
    double total = 0.0;
    for (int j = 0; j < p; ++j) total += values[j];
    for (int j = 0; j < p; ++j) values[j] = total > 0.0 ? 100.0 * values[j] / total : 0.0;
    return true;
}

// Values of the sample: from r as the driver passes it, or, after a fallback,
// from the Pearson correlations of the data, ridge-repaired when indefinite.
bool SampleValues(const Run& run, bool pearsonFallback, double* values, NumericalStatus* statusOut = nullptr)
{
    MatrixScope scope;
    const Matriz* r = run.r;
    if (pearsonFallback) r = RepairIfIndefinite(run.data->CorrelationMatrix(), run.n);
    if (run.family == Family::kComponents) {
        Eigenvalues(r, values);
        return true;
    }
    return MinimumRankValues(r, run.limit, kSampleStarts, values, statusOut);
}

// One attempt at a random data set: false when the polychoric estimate or
// the minimum-rank fit fails. Pearson attempts of the components family
// cannot fail.
bool Attempt(const Run& run, bool polychoric, const RandomCorrelations& pearson, double* values)
{
    MatrixScope scope;
    const int p = run.r->m_cols;
    const Matriz* correlations = nullptr;
    if (polychoric) {
        correlations = run.data->PermuteEachColumn()->PolychoricCorrelations(run.minima, run.maxima);
        if (correlations == nullptr) return false;
    } else {
        Matriz* c = Matriz::Filled(p, p, 0.0);
        pearson.Next(c);
        correlations = c;
    }
    if (run.family == Family::kComponents) {
        ComponentValues(correlations, run.n, values);
        return true;
    }
    return MinimumRankValues(RepairIfIndefinite(correlations, run.n), run.limit, kReplicateStarts, values);
}

// Calendar time in whole seconds, for the estimate of the time left.
long long NowSeconds() { return static_cast<long long>(Service<ClockService>().Now()); }

void ShowEstimate(const Run& run, long long start, int b)
{
    const double elapsed = static_cast<double>(NowSeconds() - start);
    const double estimate = (run.replicates - b) * elapsed / b;
    ProgressDetail(RemainingTimeText(estimate));
}

enum class Outcome { kFinished, kFailed };

// What one replicate came to: the attempts that failed before the one that
// succeeded, or the failures after which it gave up.
struct ReplicateOutcome {
    int failures = 0;
    bool succeeded = false;
};

// One replicate, from its own stream: attempts until one succeeds (its
// values into `values`) or `maxFailures` have failed. A replicate gives up
// at once when one before it has given up: the loop ends there anyway.
ReplicateOutcome RunReplicate(const Run& run, bool polychoric, const RandomCorrelations& pearson, int maxFailures,
                              int b, std::atomic<int>& firstGivenUp, double* values)
{
    ReplicateOutcome out;
    while (firstGivenUp.load(std::memory_order_relaxed) > b) {
        if (Attempt(run, polychoric, pearson, values)) {
            out.succeeded = true;
            return out;
        }
        if (++out.failures == maxFailures) {
            int first = firstGivenUp.load();
            while (b < first && !firstGivenUp.compare_exchange_weak(first, b)) {
            }
            return out;
        }
    }
    return out;
}

// The replicate loop: fills the B x p matrix e and, after a fallback, the
// sample values again. *fellBack tells whether the polychoric writer switched
// to Pearson correlations.
//
// Every replicate runs on its own stream, so the replicates run on every
// core; their outcomes are then taken in replicate order, which decides as
// one replicate after the other would: the first replicate whose attempts
// all failed ends the run or, in the polychoric writers, makes it fall back
// to Pearson correlations and start again from the first replicate. After
// such a fallback the minimum-rank polychoric writer lets the attempts of a
// replicate beyond its limit draw on an allowance shared by the run; the
// replicate interrupted by the fallback keeps its count, so every attempt of
// the first replicate after it draws on the allowance.
Outcome RunReplicateLoop(const Run& run, Matriz* e, double* sample, bool* fellBack)
{
    const int p = run.r->m_cols;
    const int count = run.replicates;
    int sinceEstimate = 0;
    const long long start = NowSeconds();
    const RandomCorrelations pearson(run.data, run.n, p, run.permutation);
    std::vector<ReplicateOutcome> outcomes(count);
    auto runAll = [&](bool polychoric, int maxFailures) {
        std::atomic<int> firstGivenUp{count};
        RunReplicates(
            "parallel analysis replicates", count,
            [&](int b) {
                outcomes[b] = RunReplicate(run, polychoric, pearson, maxFailures, b, firstGivenUp, e->m_elements[b]);
            },
            [&](int b) {
                ProgressPercent(ProgressStage::OptimalParallelAnalysis,
                                static_cast<int>(static_cast<double>(b) / count * 100.0));
                // After a fallback b starts again at 0 while the counter
                // keeps running; an estimate due at b = 0 has no rate to go
                // on and is skipped.
                if (++sinceEstimate > kEstimateInterval) {
                    sinceEstimate = 0;
                    if (b > 0) ShowEstimate(run, start, b);
                }
            });
    };

    const bool polychoric = run.polychoricWriter;
    runAll(polychoric, kAttemptLimit);
    int gaveUp = count;
    for (int b = 0; b < count && gaveUp == count; ++b)
        if (!outcomes[b].succeeded) gaveUp = b;
    if (gaveUp < count) {
        if (!polychoric) return Outcome::kFailed;
        *fellBack = true;
        if (!SampleValues(run, true, sample)) return Outcome::kFailed;
        // Pearson attempts of the components family cannot fail.
        const bool allowance = run.family == Family::kMinimumRank;
        runAll(false, allowance ? kAttemptLimit + kSharedAllowance : kAttemptLimit);
        int left = allowance ? kSharedAllowance : 0;
        for (int b = 0; b < count; ++b) {
            const ReplicateOutcome& o = outcomes[b];
            if (!o.succeeded) return Outcome::kFailed;
            if (!allowance) continue;
            // Attempts past the limit, counted on from the interrupted
            // replicate's count for the first replicate.
            const int attempts = o.failures + 1;
            const int beyond = b == 0 ? attempts : std::max(0, attempts - kAttemptLimit);
            if (beyond > left) return Outcome::kFailed;
            left -= beyond;
        }
    }
    ProgressDetail(" ");
    return Outcome::kFinished;
}

void WriteEarlyFailure(const Run& run, ReportStream* report)
{
    std::fprintf(*report, "PARALLEL ANALYSIS (PA) BASED ON FACTOR ANALYSIS (MRFA)\n");
    if (run.polychoricWriter) {
        std::fprintf(*report, "\nWARNING: Parallel analysis could not converge. Please try an implementation of "
                              "Parallel Analysis based on Principal Components \n\n");
    } else {
        std::fprintf(*report, "Parallel analysis of random data (1965)\n\n");
        std::fprintf(*report, "WARNING: Parallel analysis could not converge. Please try an implementation of "
                              "Parallel Analysis based on Principal Components \n\n");
    }
    WriteSectionSeparator(report);
}

void WriteHeader(const Run& run, bool fellBack, ReportStream* report)
{
    if (run.family == Family::kComponents) {
        std::fprintf(*report, "PARALLEL ANALYSIS (PA) BASED ON PRINCIPAL COMPONENT ANALYSIS\n");
        std::fprintf(*report, "%s\n\n", kClassicalCitation);
    } else {
        std::fprintf(*report, "PARALLEL ANALYSIS (PA) BASED ON MINIMUM RANK FACTOR ANALYSIS\n");
        std::fprintf(*report, "%s\n\n", kOptimalCitation);
    }
    std::fprintf(*report, "Implementation details:\n\n");
    if (run.polychoricWriter)
        std::fprintf(*report, "\tCorrelation matrices analized:                Polychoric correlation matrices\n");
    else
        std::fprintf(*report, "\tCorrelation matrices analized:                Pearson correlation matrices\n");
    std::fprintf(*report, "\tNumber of random correlation matrices:        %i\n", run.replicates);
    if (run.permutation)
        std::fprintf(*report, "\tMethod to obtain random correlation matrices: Permutation of the raw data %s\n\n\n",
                     kPermutationCitation);
    else
        std::fprintf(*report,
                     "\tMethod to obtain random correlation matrices: Random samples from normal distribution %s\n\n\n",
                     kClassicalCitation);
    if (fellBack) {
        std::fprintf(*report, "WARNING: Parallel analysis based on polychoric correlation could not converge.\n");
        std::fprintf(*report, "         It has been computed based on Pearson correlations\n\n");
    }
    std::fprintf(*report, "Variable  Real-data      Mean of random   %i percentile of random\n", kPercentile);
    if (run.family == Family::kComponents)
        std::fprintf(*report, "          eigenvalues    eigenvalues      eigenvalues\n\n");
    else
        std::fprintf(*report, "          %% of variance  %% of variance    %% of variance\n\n");
}

// The section's heading and one warning, for a run that cannot start.
void WriteRefusal(const Run& run, const char* warning, ReportStream* report)
{
    if (run.family == Family::kComponents)
        std::fprintf(*report, "PARALLEL ANALYSIS (PA) BASED ON PRINCIPAL COMPONENT ANALYSIS\n\n");
    else
        std::fprintf(*report, "PARALLEL ANALYSIS (PA) BASED ON MINIMUM RANK FACTOR ANALYSIS\n\n");
    std::fprintf(*report, "WARNING: %s\n\n", warning);
    WriteSectionSeparator(report);
}

bool AllFinite(const double* values, int p)
{
    for (int j = 0; j < p; ++j)
        if (!std::isfinite(values[j])) return false;
    return true;
}

void WriteRun(Run run, ReportStream* report)
{
    MatrixScope scope;
    const int p = run.r->m_cols;
    run.replicates = std::max(run.replicates, 1);
    // Permuting (and the polychoric writers, which permute) needs the raw
    // scores; a matrix given by the user has none.
    if ((run.permutation || run.polychoricWriter) && run.data == nullptr) {
        WriteRefusal(run,
                     "Parallel analysis based on permutation of the raw data needs the raw data, and the analysed "
                     "matrix was read without them.\n         Please select random samples from the normal "
                     "distribution.",
                     report);
        return;
    }
    if (!AllFinite(run.r)) {
        WriteRefusal(run, "The analysed matrix holds values that are not numbers: parallel analysis could not be "
                          "computed.",
                     report);
        return;
    }
    if (run.family == Family::kMinimumRank) {
        // A minimum-rank fit needs at least one factor and one variable more
        // than it has factors; with fewer than three variables there is no
        // fit that leaves common variance to compare.
        if (p < 3) {
            WriteEarlyFailure(run, report);
            return;
        }
        run.limit = std::clamp(run.limit, 1, p - 1);
    }
    std::vector<double> sample(p);
    NumericalStatus sampleStatus = kStatusOk;
    if (!SampleValues(run, false, sample.data(), &sampleStatus)) {
        WriteEarlyFailure(run, report);
        return;
    }
    if (!AllFinite(sample.data(), p)) {
        WriteRefusal(run, "The eigenvalues of the analysed matrix could not be computed: parallel analysis could "
                          "not be computed.",
                     report);
        return;
    }
    Matriz* e = Matriz::Filled(run.replicates, p, 0.0);
    bool fellBack = false;
    if (RunReplicateLoop(run, e, sample.data(), &fellBack) == Outcome::kFailed) {
        WriteEarlyFailure(run, report);
        return;
    }
    const Matriz* means = e->ColumnMeans();
    const Matriz* sorted = e->SortColumns();
    const int row = (kPercentile * run.replicates - kPercentile) / 100;
    std::vector<double> mean(p), percentile(p);
    for (int j = 0; j < p; ++j) {
        mean[j] = means->m_rows == 1 ? means->m_elements[0][j] : means->m_elements[j][0];
        percentile[j] = sorted->m_elements[row][j];
    }
    WriteHeader(run, fellBack, report);
    if ((sampleStatus & kStatusIterationLimit) != 0)
        std::fprintf(*report, "WARNING: The minimum rank factor analysis of the real data reached its iteration "
                              "limit before converging.\n\n");
    // Many communalities fit the real data equally well, and the GLB that
    // picks one of them could not be computed.
    if ((sampleStatus & kStatusNumericalIssue) != 0)
        std::fprintf(*report, "WARNING: Many solutions fit the real data equally well, and the one of least common "
                              "variance could not be\n         computed: the real-data values are those of one of "
                              "them.\n\n");
    WriteParallelAnalysisTable(report, run.family == Family::kMinimumRank, run.polychoricWriter, sample, mean,
                               percentile, run.limit);
}

// Number of leading positions at which sample exceeds the reference.
int LeadingRun(const std::vector<double>& sample, const std::vector<double>& reference)
{
    int k = 0;
    while (k < static_cast<int>(sample.size()) && sample[k] > reference[k]) ++k;
    return k;
}

int CountAbove(const std::vector<double>& sample, const std::vector<double>& reference)
{
    int k = 0;
    for (size_t j = 0; j < sample.size(); ++j)
        if (sample[j] > reference[j]) ++k;
    return k;
}

void WriteAdvice(ReportStream* report, bool minimumRank, int a, int c)
{
    if (a == c) {
        if (!minimumRank || a > 0)
            std::fprintf(*report, "\n*  Advised number of dimensions: %4i", a);
        else
            std::fprintf(*report, "\n   Advised number of dimensions: %4i", a);
        return;
    }
    if (!minimumRank || c > 0)
        std::fprintf(*report, "\n** Advised number of dimensions when %i percentile is considered: %4i", kPercentile,
                     c);
    if (!minimumRank || a > 0)
        std::fprintf(*report, "\n*  Advised number of dimensions when mean is considered:          %4i", a);
}

}  // namespace

const char* DimensionalityStatusText(int method)
{
    switch (method) {
    case kDimensionalityMap: return "Computing MAP...";
    case kDimensionalityParallelAnalysis: return "Computing PA...";
    case kDimensionalityHull: return "Computing HULL...";
    case kDimensionalityBic: return "Computing BIC dimesionality test...";
    default: return nullptr;
    }
}

void WriteParallelAnalysisTable(ReportStream* report, bool minimumRank, bool polychoricLayout,
                                std::vector<double> sample, std::vector<double> mean,
                                std::vector<double> percentile, int limit)
{
    const int p = static_cast<int>(sample.size());
    if (!minimumRank) {
        const int a = CountAbove(sample, mean);
        const int c = CountAbove(sample, percentile);
        for (int j = 0; j < p; ++j) {
            const char* format = "%4i    %9.5f      %9.5f        %9.5f\n";
            if (sample[j] > percentile[j] && a != c)
                format = "%4i    %9.5f**    %9.5f        %9.5f\n";
            else if (sample[j] > mean[j])
                format = "%4i    %9.5f*     %9.5f        %9.5f\n";
            std::fprintf(*report, format, j + 1, sample[j], mean[j], percentile[j]);
        }
        std::fprintf(*report, "       \n");
        WriteAdvice(report, false, a, c);
    } else {
        const int a = LeadingRun(sample, mean);
        const int c = LeadingRun(sample, percentile);
        if (p > 0) {
            for (std::vector<double>* v : {&sample, &mean, &percentile})
                if ((*v)[p - 1] < 0.0) (*v)[p - 1] = 0.0;
        }
        const bool wide = polychoricLayout && a == 0;
        bool marking = true;
        for (int j = 0; j < std::min(limit, p); ++j) {
            const char* format = wide ? "%4i      %8.4f       %8.4f         %8.4f\n" : "%4i      %8.4f      %8.4f        %8.4f\n";
            if (marking && c > 0 && a != c && sample[j] > percentile[j])
                format = wide ? "%4i      %8.4f**     %8.4f         %8.4f\n" : "%4i      %8.4f**    %8.4f        %8.4f\n";
            else if (marking && a > 0 && sample[j] > mean[j])
                format = "%4i      %8.4f*     %8.4f        %8.4f\n";
            else
                marking = false;
            std::fprintf(*report, format, j + 1, sample[j], mean[j], percentile[j]);
        }
        std::fprintf(*report, "       \n");
        WriteAdvice(report, true, a, c);
    }
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}

namespace {

// The settings every writer shares.
Run BaseRun(const Matriz* data, const Matriz* r, int N, int B)
{
    Run run;
    run.data = data;
    run.r = r;
    run.n = N;
    run.replicates = B;
    return run;
}

}  // namespace

void WriteParallelAnalysisPca(const Matriz* data, const Matriz* r, int randomCode, int N, int B,
                              ReportStream* report)
{
    Run run = BaseRun(data, r, N, B);
    run.permutation = randomCode == kPaComponentsPermutation;
    WriteRun(run, report);
}

void WriteParallelAnalysisPcaPolychoric(const Matriz* data, const Matriz* r, const Matriz* minima,
                                        const Matriz* maxima, int N, int B, ReportStream* report)
{
    Run run = BaseRun(data, r, N, B);
    run.polychoricWriter = true;
    run.minima = minima;
    run.maxima = maxima;
    WriteRun(run, report);
}

void WriteParallelAnalysisMrfa(const Matriz* data, const Matriz* r, int randomCode, int N, int B, int limit,
                               ReportStream* report)
{
    Run run = BaseRun(data, r, N, B);
    run.family = Family::kMinimumRank;
    run.permutation = randomCode == kPaMinimumRankPermutation;
    run.limit = limit;
    WriteRun(run, report);
}

void WriteParallelAnalysisMrfaPolychoric(const Matriz* data, const Matriz* r, const Matriz* minima,
                                         const Matriz* maxima, int N, int B, int limit, ReportStream* report)
{
    Run run = BaseRun(data, r, N, B);
    run.family = Family::kMinimumRank;
    run.polychoricWriter = true;
    run.minima = minima;
    run.maxima = maxima;
    run.limit = limit;
    WriteRun(run, report);
}

void WriteParallelAnalysis(int variant, const Matriz* data, const Matriz* r, const Matriz* minima,
                           const Matriz* maxima, int N, int B, int limit, ReportStream* report)
{
    switch (variant) {
    case kPaClassical:
    case kPaComponentsNormal:
        WriteParallelAnalysisPca(data, r, kPaComponentsNormal, N, B, report);
        break;
    case kPaComponentsPermutation:
        WriteParallelAnalysisPca(data, r, kPaComponentsPermutation, N, B, report);
        break;
    case kPaComponentsPolychoric:
        WriteParallelAnalysisPcaPolychoric(data, r, minima, maxima, N, B, report);
        break;
    case kPaMinimumRankPermutation:
    case kPaMinimumRankNormal:
        WriteParallelAnalysisMrfa(data, r, variant, N, B, limit, report);
        break;
    case kPaMinimumRankPolychoric:
        WriteParallelAnalysisMrfaPolychoric(data, r, minima, maxima, N, B, limit, report);
        break;
    default: break;
    }
}
