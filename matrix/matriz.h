// The program's one matrix type and its temporary-matrix arena.
//
// Every matrix is registered in g_matrixRegistry when it is created and is
// deleted when the scope that was open at its creation closes (PopMatrixMark)
// or at Exit. Elements are read and written directly through m_elements:
// element (i, j) is m_elements[i][j], both 0-based. The rows are laid out in
// one contiguous block; m_elements is a table of pointers into it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "matrix/status.h"

struct PolychoricCounts;

class Matriz {
public:
    Matriz(int rows, int cols);
    virtual ~Matriz();

    Matriz(const Matriz&) = delete;
    Matriz& operator=(const Matriz&) = delete;

    int32_t m_rows = 0;
    int32_t m_cols = 0;
    double** m_elements = nullptr;
    std::string m_title;
    bool m_titleOnly = false;
    std::string m_columnLabel;
    std::string m_rowLabel;

    // ---- creation (each result is registered) ----
    static Matriz* Create(int rows, int cols);
    // rows x cols whose elements are left unset: only for a result of which
    // the caller writes every element before anything reads one (it saves
    // the zero fill, and for a large matrix the first touch of its pages,
    // that the writes would repeat).
    static Matriz* ForOverwrite(int rows, int cols);
    static Matriz* Filled(int rows, int cols, double value);
    static Matriz* Zeros(int rows, int cols);
    static Matriz* Identity(int n);
    Matriz* Copy() const;
    void CopyTo(Matriz** dest) const;

    // ---- algebra and shape operations ----
    Matriz* Transpose() const;
    Matriz* Transposed() const;
    Matriz* MultiplyBy(const Matriz* b) const;
    Matriz* Add(const Matriz* b) const;
    Matriz* AddScalar(double x) const;
    Matriz* AddScalarInt(int x) const;
    Matriz* Subtract(const Matriz* b) const;
    Matriz* SubtractScalar(double x) const;
    Matriz* MultiplyScalar(double x) const;
    Matriz* MultiplyScalarInt(int n) const;
    Matriz* DivideScalar(double x) const;
    Matriz* DivideScalarByElements(double x) const;
    Matriz* DivideScalarInt(int n) const;
    Matriz* DivideByFive() const;
    Matriz* Abs() const;
    Matriz* Sign() const;
    Matriz* SqrtElements() const;
    Matriz* LogElements() const;
    Matriz* ExpElements() const;
    Matriz* PowElements(double p) const;
    Matriz* PowElementsInt(int p) const;
    Matriz* RoundToOneDecimal() const;
    Matriz* ElementwiseProduct(const Matriz* b) const;
    Matriz* ElementwiseQuotient(const Matriz* b) const;
    double Max() const;
    double Min() const;
    double Trace() const;
    Matriz* ColumnSums() const;
    Matriz* ColumnTotals() const;
    Matriz* ColumnSumsOfSquares() const;
    Matriz* RowSums() const;
    Matriz* RowSumsOfSquares() const;
    Matriz* ColumnMaxima() const;
    Matriz* ColumnMinima() const;
    Matriz* Diag() const;
    Matriz* DiagonalVector() const;
    Matriz* Vec() const;
    Matriz* StackRows(const Matriz* b) const;
    Matriz* StackRowsOrNull(const Matriz* b) const;
    Matriz* StackColumns(const Matriz* b) const;
    Matriz* AppendCopyOfRow(int k) const;
    Matriz* Submatrix(int r1, int c1, int r2, int c2) const;
    Matriz* SelectRowsAndColumns(const Matriz* rowList, const Matriz* colList) const;
    Matriz* PasteColumns(const Matriz* b, int k) const;
    Matriz* Kronecker(const Matriz* b) const;
    Matriz* Normalize() const;
    Matriz* NormalizeRows() const;
    Matriz* NormalizeRowsKaiser() const;
    Matriz* NormalizeColumns() const;
    Matriz* GramSchmidt() const;
    Matriz* SortColumns() const;
    Matriz* ArgSortColumns() const;

    // ---- decompositions and solvers ----
    // Eigenvalues always come in descending order, eigenvector j in column j.
    // The eigen routines and Svd return kStatusNumericalIssue when LAPACK
    // reports a failure; the outputs are then NaN, so a caller that cannot
    // act on the status still passes no plausible-looking numbers on.
    CheckedStatus EigenSymmetric(Matriz** values, Matriz** vectors) const;
    CheckedStatus EigenSymmetricTop(Matriz** values, Matriz** vectors, int k) const;
    CheckedStatus EigenAll(Matriz** values, Matriz** vectors) const;
    CheckedStatus EigenNonNegative(Matriz** values, Matriz** vectors) const;
    double MinEigenvalue() const;
    // Smallest eigenvalue of the symmetric n x n matrix held by columns in a
    // (its lower triangle is read and a is overwritten); values and work are
    // the caller's buffers, kept between calls so that repeated calls do not
    // allocate. NaN on failure.
    static double MinEigenvalueOfColumns(int n, std::vector<double>& a, std::vector<double>& values,
                                         std::vector<double>& work);
    // Whether the Cholesky factorisation of the symmetric n x n matrix held
    // by columns in a (lower triangle read, a overwritten) runs to the end,
    // i.e. a is positive definite up to rounding.
    static bool CholeskySucceedsOnColumns(int n, std::vector<double>& a);
    CheckedStatus Svd(Matriz** u, Matriz** s, Matriz** v) const;
    Matriz* Inverse() const;
    Matriz* EigenInverse() const;
    Matriz* CholeskyUpper() const;
    Matriz* SweepInverse() const;
    Matriz* SymmetricSquareRoot() const;
    double Determinant() const;
    Matriz* NormConstrainedLeastSquares(const Matriz* y) const;

    // ---- random matrices (the program's own generator, random.h) ----
    static Matriz* RandomUniform(int rows, int cols);
    static Matriz* RandomUniformRange(int a, int b, int rows, int cols);
    static Matriz* RandomStart(int rows, int cols);
    static Matriz* RandomNormal(int rows, int cols);
    Matriz* PermuteEachColumn() const;
    Matriz* PermuteRows() const;

    // ---- descriptive statistics (descriptives.cpp) ----
    // Divisor n for means, variances, covariances and correlations.
    Matriz* ColumnMeans() const;
    Matriz* ColumnVariances() const;
    Matriz* ColumnStdDevs() const;
    Matriz* ColumnSkewness() const;
    Matriz* ColumnKurtosis() const;
    Matriz* ColumnHarmonicMeans() const;
    Matriz* ColumnHarmonicMeansAbove(double t) const;
    Matriz* ColumnMedians() const;
    Matriz* ColumnModes() const;
    Matriz* Center() const;
    Matriz* Standardize() const;
    Matriz* CorrelationMatrix() const;
    Matriz* CovarianceMatrix() const;
    // The correlations of a covariance matrix, D^-1/2 S D^-1/2 with D its
    // diagonal: s_ij / (sqrt(s_ii) sqrt(s_jj)), the diagonal exactly 1.
    // Every variance must be above 0.
    Matriz* CorrelationsOfCovariances() const;
    double CovarianceWith(const Matriz* b) const;
    Matriz* PartialCorrelations() const;
    Matriz* SquaredMultipleCorrelations() const;
    double StandardizedAlpha(const Matriz* loadings) const;
    double Omega() const;
    Matriz* MardiaTest() const;
    Matriz* FrequencyCounts() const;
    Matriz* CategoryValues() const;
    double PercentileRank(double x) const;
    double RootMeanSquareOffDiagonal(const Matriz* b) const;


    // ---- resampling and bootstrap (resampling.cpp) ----
    // Rows drawn with replacement, every row with the same probability.
    Matriz* BootstrapRows() const;
    Matriz* BootstrapRowsWithIndex(Matriz** indexOut) const;

    // ---- polychoric correlations (polychoric.cpp) ----
    // this = n x p integer category codes; minima and maxima hold each item's
    // lowest and highest code. Results are p x p with unit diagonal. A null
    // result means the data cannot be tabulated (a code outside the given or
    // supported range, a value that is not a number) or, for
    // PolychoricCorrelations and the grid routines, an item is constant; counts, when given, receive
    // how many pairs fell back to Pearson or ended on the bound (polychoric.h).
    Matriz* PolychoricCorrelations(const Matriz* minima, const Matriz* maxima,
                                   PolychoricCounts* counts = nullptr) const;
    Matriz* PolychoricWithTables(const Matriz* minima, const Matriz* maxima, Matriz** thresholdsOut,
                                 Matriz** tablesOut, PolychoricCounts* counts = nullptr) const;
    Matriz* GridPolychoricWithThresholds(const Matriz* minima, const Matriz* maxima, Matriz** thresholdsOut) const;
    Matriz* GridPolychoricCorrelations(const Matriz* minima, const Matriz* maxima) const;
    // this = n x 2 codes (x, y); (x, y) counts in row maxY - y, column x - minX.
    // Null when a code lies outside the ranges.
    Matriz* CrossTabulate(int minX, int minY, int maxX, int maxY) const;
    // this = column thresholds; shape = (columns, rows) of the table. Null
    // when a threshold vector is too short for the shape.
    Matriz* BivariateCellProbabilities(const Matriz* rowThresholds, const Matriz* shape, double rho) const;
    Matriz* BivariateDensityTerms(const Matriz* rowThresholds, const Matriz* shape, double rho) const;
    Matriz* CumulativeBinCounts(int k, double lo, double hi) const;
    Matriz* ThresholdsFromData(int shift, int k, double lo, double hi) const;
    Matriz* ThresholdsFromDataSmoothed(int shift, int k, double lo, double hi) const;
    Matriz* Categorize(const Matriz* thresholds) const;
    Matriz* CategorizeAtLeast(const Matriz* thresholds) const;



private:
    struct Unset {};
    Matriz(int rows, int cols, Unset, bool zeroed);
    struct FreeElements {
        void operator()(double* p) const { std::free(p); }
    };

    std::unique_ptr<double, FreeElements> m_storage;
    size_t m_size = 0;
    std::vector<double*> m_rowTable;
};

// Free helpers of the algebra.
// Ledermann's bound: the largest number of factors that p variables identify,
// the nearest integer to ((2p + 1) - sqrt(8p + 1)) / 2 (never a half: the
// root is either odd or irrational).
int LedermannBound(int numVariables);
Matriz* PrependValue(double x, const Matriz* v);
void QuickSortWithIndex(double* values, int* index, int lo, int hi);
// Matriz::PercentileRank of n values held in an array.
double PercentileRankOf(const double* values, int n, double x);
int IsIdentityBySum(const Matriz* a);

// ---- power-of-two scales of columns (descriptives.cpp) ----
// Multiplication by 2^-e. A power of two scales every value, sum, product,
// quotient and square root exactly, so a statistic free of a variable's
// scale (a correlation, a z score, a skewness) is the same to the last bit
// for the scaled column, and one that carries the scale (a variance, a
// covariance) is the scaled one times the power back, exactly wherever
// both are normal doubles. One multiplication where 2^-e is a normal double
// (then exact, as ldexp is), ldexp beyond.
class PowerOfTwoScale {
public:
    PowerOfTwoScale() = default;  // 2^0
    explicit PowerOfTwoScale(int exponent) : m_exponent(exponent), m_factor(std::ldexp(1.0, -exponent)) {}
    // The power that brings `magnitude` into [1, 2) (2^0 for 0 and values
    // that are not finite).
    static PowerOfTwoScale Leading(double magnitude)
    {
        return PowerOfTwoScale(magnitude > 0.0 && std::isfinite(magnitude) ? std::ilogb(magnitude) : 0);
    }
    // The scale of a column whose largest magnitude is `largest` before its
    // squares and cross-products are formed. Values of 1e-170 have squares
    // of 1e-340, which underflow to 0 (every correlation 0/0), and values of
    // 1e-160 squares of 1e-320, which keep few digits; brought into [1, 2)
    // their squares are exact to working precision. Within 2^-256 and 2^256
    // the column is left as it stands: its squares, and the squares of
    // deviations down to its last bit (2^-52 of the largest), and the sums of
    // 2^31 of them, all lie well inside the normal doubles, where the scale
    // would change no bit of any result and its pass is saved.
    static PowerOfTwoScale ForProducts(double largest)
    {
        const PowerOfTwoScale s = Leading(largest);
        return std::abs(s.m_exponent) <= kQuietExponent ? PowerOfTwoScale() : s;
    }
    double operator()(double x) const { return std::isnormal(m_factor) ? x * m_factor : std::ldexp(x, -m_exponent); }
    int Exponent() const { return m_exponent; }
    bool IsOne() const { return m_exponent == 0; }

private:
    static constexpr int kQuietExponent = 256;
    int m_exponent = 0;
    double m_factor = 1.0;
};

// The matrix with every element times the PowerOfTwoScale::ForProducts of
// its largest magnitude: a new matrix, or `a` itself where that scale is 1.
// For statistics free of a unit common to all the columns.
const Matriz* InCommonProductUnit(const Matriz* a);

// ---- dispersion matrices of many samples (descriptives.cpp) ----
// Each of them works on every column of the sample scaled by the
// PowerOfTwoScale::ForProducts of its largest magnitude, so that data in
// tiny or huge units have the correlations of data in ordinary units.
enum class DispersionKind { kCovariance, kCorrelation };

// Covariances (divisor n) or Pearson correlations of the sample whose row i
// is row rows[i] of `source` (row i itself when rows is null), i < n, into
// the p x p `out`, and the sample's standard deviations into the 1 x p
// `stdDevs` when it is given: the values CovarianceMatrix,
// CorrelationMatrix and ColumnStdDevs give for the sample's matrix. Makes
// no matrix and, once the calling thread's work space has grown to the
// sample's size, allocates nothing: for the loops over resamples.
void SampleDispersion(const Matriz& source, const int* rows, int n, DispersionKind kind, Matriz* out,
                      Matriz* stdDevs);

// The variances (divisor n) of the columns of the same sample into
// variances[0 .. p-1]: the values ColumnVariances gives for its matrix.
void SampleColumnVariances(const Matriz& source, const int* rows, int n, double* variances);

// The dispersion matrices of the extended samples of a data matrix (the n
// rows, then row j once more) from the data's mean and centred
// cross-products: O(p^2) per sample instead of O(n p^2). Keeps a reference
// to the data.
class ExtendedSampleDispersion {
public:
    explicit ExtendedSampleDispersion(const Matriz& data);
    // As SampleDispersion of the data with row `row` appended again.
    void Compute(int row, DispersionKind kind, Matriz* out, Matriz* stdDevs) const;

private:
    const Matriz& m_data;
    std::vector<PowerOfTwoScale> m_scales;  // the mean and cross-products are those of the scaled columns
    std::vector<double> m_mean;
    std::vector<double> m_crossProducts;  // p x p
};

// ---- the arena ----
// Every thread has its own registry and marks: a thread that runs the
// replicates of a loop (parallel.h) hands the matrices they leave over to
// the thread that started the loop.
extern thread_local std::vector<Matriz*> g_matrixRegistry;
extern thread_local std::vector<Matriz*> g_matrixMarks;

void PushMatrixMark();
void PopMatrixMark();
// Deletes every registered matrix, newest first (the Exit handler's clean-up).
void FreeAllMatrices();
// Deletes the listed matrices that are registered (nulls and others are
// skipped) and takes them out of the registry; the open scopes keep the
// matrices they hold. For records that outlive every scope, such as the data
// of a read that a new read replaces.
void ReleaseMatrices(std::vector<const Matriz*> matrices);

// Takes the matrices registered on this thread after its first `kept` out of
// its registry, in creation order, for AdoptMatrices on another thread. No
// scope of this thread may be open above them.
std::vector<Matriz*> TakeMatricesAfter(size_t kept);
// Registers matrices that another thread made, in the given order, in this
// thread's innermost scope.
void AdoptMatrices(const std::vector<Matriz*>& matrices);

// RAII form of a Push/Pop pair for code that has several ways out.
class MatrixScope {
public:
    MatrixScope() { PushMatrixMark(); }
    ~MatrixScope() { PopMatrixMark(); }
    MatrixScope(const MatrixScope&) = delete;
    MatrixScope& operator=(const MatrixScope&) = delete;
};

// ---- progress ----
// Every matrix created, and every 1002 element operations of the main loops,
// are units of work for the progress service (platform/progress.h).
void TakeMatrixProgressStep(uint64_t steps = 1);

// Ends the process after a shape mismatch in matrix algebra; the diagnostic
// names the operation and both shapes.
[[noreturn]] void MatrixShapeError(const char* operation, const Matriz* a, const Matriz* b);
