/*
 * Pairs every external criterion with the factor-score rows, computes for each factor and
 * criterion the correlation r, its disattenuated dis-r and either a significance mark or bootstrap
 * percentile intervals, and writes the section. The two entry points at the end run the same path:
 * PairCriteria builds the pairs (imputed or observed values), ComputeExternalValidity fills an
 * ExternalValidityTable, and WriteExternalValidityTable picks the plain or the bootstrap layout by
 * the table's bootstrap flag. Each factor-criterion cell is written by exactly one replicate
 * index, so cells running on the pool never share a slot.
 */
#include "indices/external_validity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "report/report_layout.h"

namespace {

// Stands for a value that cannot be computed; WriteValue prints it as "--".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Two-sided normal points of the marks; 2.56 (not 2.576) is the program's
// long-standing value for the 1 % mark.
constexpr double kOnePercentPoint = 2.56;
constexpr double kFivePercentPoint = 1.96;
// Label cut of the criterion rows.
constexpr int kCriterionLabelWidth = 45;

// rowMap holds 1-based data-file rows; this returns the 0-based row of values and missing, e.g. a
// stored 7 gives row 6.
int DataFileRow(const Matriz* rowMap, int i) { return static_cast<int>(rowMap->m_elements[i][0]) - 1; }

// Elapsed wall time in seconds, used only for the remaining-time estimate of the bootstrap.
double Seconds() { return Service<ClockService>().MonotonicMillis() / 1000.0; }

// Blank lead that lines the factor heads and rules up over the value columns, wider when the
// criterion label column is printed.
std::string Pad(bool labels) { return std::string(labels ? 55 : 19, ' '); }

// An empty label list counts as no labels, so rows fall back to the V-number form.
bool HasLabels(const ExternalCriteria& c) { return c.labels != nullptr && !c.labels->empty(); }

void WriteCriterionLabel(const ExternalCriteria& c, int e, ReportStream* report)
{
    if (HasLabels(c)) {
        // A criterion past the end of the label list gets an empty, padded label instead of an
        // out-of-range read.
        const std::string label = e < static_cast<int>(c.labels->size()) ? (*c.labels)[static_cast<size_t>(e)] : "";
        std::fprintf(*report, "%s ", FitLabel(label, kCriterionLabelWidth).c_str());
    } else {
        // Criterion index shown 1-based, e.g. e = 0 prints "V   1".
        std::fprintf(*report, "V%4i     ", e + 1);
    }
}

void WriteFactorHead(int k, int m, int generalFactorLast, ReportStream* report)
{
    // With generalFactorLast set, only the last column is headed GF; every other factor gets its
    // 1-based F number.
    if (generalFactorLast && k == m - 1)
        std::fprintf(*report, "GF               ");
    else
        std::fprintf(*report, "F%2i                    ", k + 1);
}

void WriteColumnHead(bool labels, ReportStream* report)
{
    if (labels)
        std::fprintf(*report, "\n\nVariable%sN     ", std::string(41, ' ').c_str());
    else
        std::fprintf(*report, "\n\nVariable     N     ");
}

// A value of the table, "--" in the same width when it is not a number.
void WriteValue(double x, ReportStream* report)
{
    // Infinities are caught as well as NaN; "    --" is six characters, the width "% 4.3f" gives a
    // value such as " 0.123" or "-0.123".
    if (std::isfinite(x))
        std::fprintf(*report, "% 4.3f", x);
    else
        std::fprintf(*report, "    --");
}

// What r and dis-r are, and the end of the section.
void WriteNotes(ReportStream* report)
{
    std::fprintf(*report, "\n    r: Zero-order correlation between estimated factor scores and external criteria.\n");
    std::fprintf(*report,
                 "dis-r: Disattenuated zero-order correlation between estimated factor scores and external criteria.\n");
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

// One row per criterion with r, its mark and dis-r side by side for every factor; m comes from the
// first row, so with no criteria only the heads, rules and notes are written.
void WritePlain(const ExternalValidityTable& t, const ExternalCriteria& c, int generalFactorLast, ReportStream* report)
{
    const bool labels = HasLabels(c);
    const int m = t.cells.empty() ? 0 : static_cast<int>(t.cells[0].size());
    std::fprintf(*report, "EXTERNAL VALIDITY STUDY\n\n%s", Pad(labels).c_str());
    for (int k = 0; k < m; ++k) WriteFactorHead(k, m, generalFactorLast, report);
    WriteColumnHead(labels, report);
    for (int k = 0; k < m; ++k) std::fprintf(*report, "r          dis-r       ");
    std::fprintf(*report, "\n%s", Pad(labels).c_str());
    for (int k = 0; k < m; ++k) std::fprintf(*report, "===================    ");
    std::fprintf(*report, "\n");
    for (size_t e = 0; e < t.cells.size(); ++e) {
        WriteCriterionLabel(c, static_cast<int>(e), report);
        std::fprintf(*report, "% 4i    ", t.n[e]);
        for (const ExternalValidityCell& cell : t.cells[e]) {
            // Marks go on r only: dis-r has no sampling distribution of its own
            // to test against.
            WriteValue(cell.r, report);
            // Mark 2 prints "**" and 1 prints "*"; CorrelationMark's -1 never reaches here because
            // ComputeExternalValidity clamps it to 0.
            std::fprintf(*report, "%s", cell.mark == 2 ? " **  " : cell.mark == 1 ? " *   " : "     ");
            WriteValue(cell.disR, report);
            std::fprintf(*report, "      ");
        }
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "%s", Pad(labels).c_str());
    for (int k = 0; k < m; ++k) std::fprintf(*report, "===================    ");
    std::fprintf(*report, "\n");
    std::fprintf(*report, "\n    *: significant at 0.05\n    **: significant at 0.01\n");
    WriteNotes(report);
}

void WriteValueWithInterval(double x, bool marked, bool intervals, double lower, double upper, ReportStream* report)
{
    WriteValue(x, report);
    std::fprintf(*report, marked ? " * (" : "   (");
    if (intervals) {
        std::fprintf(*report, "% 4.3f -- % 4.3f)   ", lower, upper);
    } else {
        std::fprintf(*report, "    -- --     --)   ");
    }
}

// One block per factor, each listing every criterion with r and dis-r and their intervals; the
// significance footnote appears only when some r in any block was marked.
void WriteBootstrap(const ExternalValidityTable& t, const ExternalCriteria& c, int generalFactorLast, int level,
                    ReportStream* report)
{
    const bool labels = HasLabels(c);
    const int m = t.cells.empty() ? 0 : static_cast<int>(t.cells[0].size());
    bool anyMarked = false;
    std::fprintf(*report, "EXTERNAL VALIDITY STUDY\n\n");
    for (int k = 0; k < m; ++k) {
        if (k > 0) std::fprintf(*report, "\n\n");
        std::fprintf(*report, "%s", Pad(labels).c_str());
        WriteFactorHead(k, m, generalFactorLast, report);
        WriteColumnHead(labels, report);
        std::fprintf(*report, "r       BOOTSTRAP %3i%%  CI    dis-r   BOOTSTRAP %3i%%  CI", level, level);
        std::fprintf(*report, "\n%s==========================    ==========================\n", Pad(labels).c_str());
        for (size_t e = 0; e < t.cells.size(); ++e) {
            const ExternalValidityCell& cell = t.cells[e][static_cast<size_t>(k)];
            anyMarked = anyMarked || cell.mark == 1;
            WriteCriterionLabel(c, static_cast<int>(e), report);
            std::fprintf(*report, "% 4i    ", t.n[e]);
            WriteValueWithInterval(cell.r, cell.mark == 1, cell.intervals, cell.rLower, cell.rUpper, report);
            // dis-r is never marked, and its interval is printed only when dis-r is finite,
            // because only then are disLower and disUpper set.
            WriteValueWithInterval(cell.disR, false, cell.intervals && std::isfinite(cell.disR), cell.disLower,
                                   cell.disUpper, report);
            std::fprintf(*report, "\n");
        }
        std::fprintf(*report, "%s==========================    ==========================\n", Pad(labels).c_str());
    }
    // The footnote level is the complement of the confidence level, e.g. 95 prints 0.05.
    if (anyMarked) std::fprintf(*report, "\n    *: significant index at %3.2f\n", (100 - level) / 100.0);
    WriteNotes(report);
}

void WriteImputationWarning(const ExternalValidityTable& t, ReportStream* report)
{
    // Written only when the imputer returned nothing and PairCriteria fell back to observed
    // values.
    if (!t.imputationFailed) return;
    std::fprintf(*report,
                 "WARNING: The missing values of the external variables could not be imputed; each criterion\n"
                 "         uses its observed values only.\n\n");
}

}  // namespace

// The positions scratch column is allocated here and discarded by the caller's scope along with
// the result.
Matriz* SelectObservedCriterionValues(const Matriz* rowMap, const Matriz* values, const Matriz* missing, int col)
{
    Matriz* positions = Matriz::Filled(rowMap->m_rows, 1, 0.0);
    return SelectObservedCriterionValuesWithPositions(rowMap, values, missing, positions, col);
}

Matriz* SelectCriterionValues(const Matriz* rowMap, const Matriz* values, int col)
{
    Matriz* out = Matriz::Filled(rowMap->m_rows, 1, 0.0);
    // Every data-set row is taken, whatever its missing flag says.
    for (int i = 0; i < rowMap->m_rows; ++i) out->m_elements[i][0] = values->m_elements[DataFileRow(rowMap, i)][col];
    return out;
}

Matriz* SelectObservedCriterionValuesWithPositions(const Matriz* rowMap, const Matriz* values,
                                                   const Matriz* missing, Matriz* positions, int col)
{
    std::vector<double> kept;
    for (int i = 0; i < rowMap->m_rows; ++i) {
        const int r = DataFileRow(rowMap, i);
        // Any nonzero flag drops the row; row t of positions receives the data-set index i of the
        // t-th kept value, so positions needs at least as many rows as values kept (N suffices).
        if (missing->m_elements[r][col] != 0.0) continue;
        positions->m_elements[kept.size()][0] = i;
        kept.push_back(values->m_elements[r][col]);
    }
    Matriz* out = Matriz::Filled(static_cast<int>(kept.size()), 1, 0.0);
    for (size_t t = 0; t < kept.size(); ++t) out->m_elements[t][0] = kept[t];
    return out;
}

// Needs at least one matrix, each shaped like the first; e.g. cells 2 and 4 in two sets give 3.
Matriz* AverageOverImputations(const std::vector<const Matriz*>& imputedScores)
{
    const Matriz* first = imputedScores.front();
    Matriz* mean = Matriz::Filled(first->m_rows, first->m_cols, 0.0);
    for (const Matriz* s : imputedScores)
        for (int i = 0; i < mean->m_rows; ++i)
            for (int j = 0; j < mean->m_cols; ++j) mean->m_elements[i][j] += s->m_elements[i][j];
    const double count = static_cast<double>(imputedScores.size());
    for (int i = 0; i < mean->m_rows; ++i)
        for (int j = 0; j < mean->m_cols; ++j) mean->m_elements[i][j] /= count;
    return mean;
}

// Imputed path lays the data out as [m score columns | count criteria | extra column]; only
// criterion cells and the extra column can be flagged, so the imputer never alters a score.
std::vector<CriterionPairs> PairCriteria(const Matriz* rowMap, const Matriz* scores, const ExternalCriteria& criteria,
                                         const MissingValueImputer& imputer, bool* imputationFailed,
                                         Matriz** extraColumn, const Matriz* extraMissing)
{
    const int n = rowMap->m_rows;
    const int m = scores->m_cols;
    const int extra = extraColumn != nullptr ? 1 : 0;
    std::vector<CriterionPairs> pairs(static_cast<size_t>(criteria.count));
    *imputationFailed = false;
    if (criteria.impute && imputer) {
        // data and flags are freed with this scope; the imputed values are copied into the pair
        // vectors and the caller's extra column before it ends.
        MatrixScope scope;
        const int cols = m + criteria.count + extra;
        Matriz* data = Matriz::Filled(n, cols, 0.0);
        Matriz* flags = Matriz::Filled(n, cols, 0.0);
        for (int i = 0; i < n; ++i) {
            const int r = DataFileRow(rowMap, i);
            for (int k = 0; k < m; ++k) data->m_elements[i][k] = scores->m_elements[i][k];
            for (int e = 0; e < criteria.count; ++e) {
                data->m_elements[i][m + e] = criteria.values->m_elements[r][e];
                flags->m_elements[i][m + e] = criteria.missing->m_elements[r][e] != 0.0 ? 1.0 : 0.0;
            }
            if (extra) {
                data->m_elements[i][cols - 1] = (*extraColumn)->m_elements[i][0];
                flags->m_elements[i][cols - 1] = extraMissing->m_elements[i][0] != 0.0 ? 1.0 : 0.0;
            }
        }
        const Matriz* imputed = imputer(data, flags);
        // On success every criterion pairs all n rows, 0 to n - 1 in order, imputed cells
        // included.
        if (imputed != nullptr) {
            for (int e = 0; e < criteria.count; ++e) {
                CriterionPairs& p = pairs[static_cast<size_t>(e)];
                for (int i = 0; i < n; ++i) {
                    p.values.push_back(imputed->m_elements[i][m + e]);
                    p.scoreRows.push_back(i);
                }
            }
            if (extra)
                for (int i = 0; i < n; ++i) (*extraColumn)->m_elements[i][0] = imputed->m_elements[i][cols - 1];
            return pairs;
        }
        *imputationFailed = true;
    }
    MatrixScope scope;
    // Shared by all criteria: each call overwrites only the first kept rows and only those are
    // read back, so stale rows from an earlier criterion are never used.
    Matriz* positions = Matriz::Filled(n, 1, 0.0);
    for (int e = 0; e < criteria.count; ++e) {
        const Matriz* kept =
            SelectObservedCriterionValuesWithPositions(rowMap, criteria.values, criteria.missing, positions, e);
        CriterionPairs& p = pairs[static_cast<size_t>(e)];
        for (int t = 0; t < kept->m_rows; ++t) {
            p.values.push_back(kept->m_elements[t][0]);
            p.scoreRows.push_back(static_cast<int>(positions->m_elements[t][0]));
        }
    }
    return pairs;
}

// Row t holds the criterion value in column 0 and, in column 1, the score of the row scoreRows[t]
// in the requested column.
Matriz* PairMatrix(const CriterionPairs& pairs, const Matriz* scores, int column)
{
    const int n = static_cast<int>(pairs.values.size());
    Matriz* x = Matriz::Filled(n, 2, 0.0);
    for (int t = 0; t < n; ++t) {
        x->m_elements[t][0] = pairs.values[static_cast<size_t>(t)];
        x->m_elements[t][1] = scores->m_elements[pairs.scoreRows[static_cast<size_t>(t)]][column];
    }
    return x;
}

double PairCorrelation(const Matriz* pairs)
{
    // Fewer than two pairs skips the correlation altogether; a non-finite result, as from a
    // constant column, is also reported as NaN.
    if (pairs->m_rows < 2) return kNaN;
    MatrixScope scope;
    const double r = pairs->CorrelationMatrix()->m_elements[0][1];
    return std::isfinite(r) ? r : kNaN;
}

// Replicates that gave NaN or infinity are dropped, and the remaining values are sorted ascending
// before PercentileInterval takes its bounds.
bool FiniteReplicateInterval(const std::vector<double>& values, int level, double* lower, double* upper)
{
    std::vector<double> kept;
    for (double v : values)
        if (std::isfinite(v)) kept.push_back(v);
    if (kept.empty()) return false;
    MatrixScope scope;
    Matriz* column = Matriz::Filled(static_cast<int>(kept.size()), 1, 0.0);
    std::sort(kept.begin(), kept.end());
    for (size_t i = 0; i < kept.size(); ++i) column->m_elements[i][0] = kept[i];
    PercentileInterval(column, level, lower, upper);
    return true;
}

double Disattenuate(double r, double rel, double relExt)
{
    // Written as negated comparisons so a NaN reliability also yields NaN. Example: r = 0.40, rel
    // = 0.81, relExt = 0.64 gives 0.40 / (0.9 * 0.8) = 0.556.
    if (!(rel > 0.0) || !(relExt > 0.0)) return kNaN;
    return r / (std::sqrt(rel) * std::sqrt(relExt));
}

// r itself is compared with multiples of se = 1/sqrt(n - 3). Example n = 28: se = 0.2, bounds
// 0.512 and 0.392, so r = 0.45 gives 1, r = 0.52 gives 2, r = -0.30 gives 0.
int CorrelationMark(double r, int n)
{
    if (n <= 3 || !std::isfinite(r)) return -1;
    const double se = 1.0 / std::sqrt(n - 3.0);
    if (r > kOnePercentPoint * se || r < -kOnePercentPoint * se) return 2;
    if (r > kFivePercentPoint * se || r < -kFivePercentPoint * se) return 1;
    return 0;
}

ExternalValidityTable ComputeExternalValidity(const Matriz* scores, const Matriz* scoreReliabilities,
                                              const std::vector<CriterionPairs>& pairs,
                                              const Matriz* criterionReliabilities, int replicates,
                                              int confidenceLevel)
{
    ExternalValidityTable t;
    // Any positive replicate count selects the bootstrap layout and intervals.
    t.bootstrap = replicates > 0;
    const int m = scores->m_cols;
    const double start = Seconds();
    // The cells are presized so each replicate writes its own cell without resizing; n is filled
    // before the loop because the marks read it.
    t.cells.assign(pairs.size(), std::vector<ExternalValidityCell>(static_cast<size_t>(m)));
    for (const CriterionPairs& p : pairs) t.n.push_back(static_cast<int>(p.values.size()));
    // Each factor and criterion is a replicate of its own, and so is each
    // bootstrap sample within it (drawn in place when the cells run on the
    // pool).
    const int criteria = static_cast<int>(pairs.size());
    RunReplicates(
        "external validity cells", m * criteria,
        [&](int c) {
            // Cells of one factor are consecutive: with 3 criteria, c = 7 is factor 2, criterion
            // 1.
            const int k = c / criteria;
            const size_t e = static_cast<size_t>(c % criteria);
            MatrixScope scope;
            const double rel = scoreReliabilities->m_elements[k][0];
            const double relExt = criterionReliabilities->m_elements[e][0];
            ExternalValidityCell& cell = t.cells[e][static_cast<size_t>(k)];
            const Matriz* x = PairMatrix(pairs[e], scores, k);
            cell.r = PairCorrelation(x);
            // dis-r is attempted only when r exists, so a failed r never yields a dis-r.
            cell.disR = std::isfinite(cell.r) ? Disattenuate(cell.r, rel, relExt) : kNaN;
            if (!t.bootstrap) {
                cell.mark = std::max(0, CorrelationMark(cell.r, t.n[e]));
                return;
            }
            std::vector<double> rs;
            // With fewer than two pairs rs stays empty, so no interval is produced and the mark
            // stays 0.
            if (x->m_rows >= 2) {
                rs.assign(replicates, 0.0);
                RunReplicates("external validity bootstrap", replicates, [&](int b) {
                    MatrixScope replicate;
                    // Each resample lives in its own scope and is freed once its correlation is
                    // stored in its own slot b.
                    rs[b] = PairCorrelation(x->BootstrapRows());
                });
            }
            cell.intervals = FiniteReplicateInterval(rs, confidenceLevel, &cell.rLower, &cell.rUpper);
            // The dis-r bounds are the r bounds divided by the same positive factor, so their
            // order is kept.
            if (cell.intervals && std::isfinite(cell.disR)) {
                cell.disLower = Disattenuate(cell.rLower, rel, relExt);
                cell.disUpper = Disattenuate(cell.rUpper, rel, relExt);
            }
            // An interval with a bound of exactly 0 does not exclude 0.
            cell.mark = cell.intervals && IntervalExcludesZero(cell.rLower, cell.rUpper) ? 1 : 0;
        },
        [&](int c) {
            // Reports only in bootstrap runs, after the last criterion of a factor; e.g. 4 factors
            // and 3 criteria at c = 5 give done = 2 and a remaining time of (4 - 2) * elapsed / 2.
            if (!t.bootstrap || (c + 1) % criteria != 0) return;
            const double done = (c + 1) / criteria;
            ProgressDetail(RemainingTimeText((m - done) * (Seconds() - start) / done));
        });
    // Clears the progress detail line once every cell has finished.
    if (t.bootstrap) ProgressDetail(" ");
    return t;
}

void WriteExternalValidityTable(const ExternalValidityTable& table, const ExternalCriteria& criteria,
                                int generalFactorLast, int confidenceLevel, ReportStream* report)
{
    WriteImputationWarning(table, report);
    if (table.bootstrap)
        WriteBootstrap(table, criteria, generalFactorLast, confidenceLevel, report);
    else
        WritePlain(table, criteria, generalFactorLast, report);
}

void WriteExternalValidityStudy(const Matriz* rowMap, const Matriz* scores, const Matriz* scoreReliabilities,
                                const ExternalCriteria& criteria, const MissingValueImputer& imputer,
                                int generalFactorLast, ReportStream* report)
{
    bool failed = false;
    const std::vector<CriterionPairs> pairs = PairCriteria(rowMap, scores, criteria, imputer, &failed);
    // Zero replicates selects the plain layout; the confidence level is then unused.
    ExternalValidityTable t = ComputeExternalValidity(scores, scoreReliabilities, pairs, criteria.reliabilities, 0, 0);
    t.imputationFailed = failed;
    WriteExternalValidityTable(t, criteria, generalFactorLast, 0, report);
}

void WriteExternalValidityStudyBootstrap(const Matriz* rowMap, const Matriz* scores,
                                         const Matriz* scoreReliabilities, const ExternalCriteria& criteria,
                                         const MissingValueImputer& imputer, int generalFactorLast,
                                         int replicates, int confidenceLevel, ReportStream* report)
{
    bool failed = false;
    const std::vector<CriterionPairs> pairs = PairCriteria(rowMap, scores, criteria, imputer, &failed);
    // At least one replicate is forced, so this entry point always writes the bootstrap layout,
    // even for a count of 0 or below.
    ExternalValidityTable t = ComputeExternalValidity(scores, scoreReliabilities, pairs, criteria.reliabilities,
                                                      std::max(1, replicates), confidenceLevel);
    t.imputationFailed = failed;
    WriteExternalValidityTable(t, criteria, generalFactorLast, confidenceLevel, report);
}
