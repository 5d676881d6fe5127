/*
 * Matrices live on the heap, and each one made by the factory methods is registered in a
 * per-thread registry that owns it. PushMatrixMark records the registry's size and PopMatrixMark
 * deletes everything registered since, so a scope frees its temporaries in one step.
 * ReleaseMatrices, TakeMatricesAfter and AdoptMatrices move ownership out of that stack order.
 * Operations read their operands and return a new registered matrix, except CopyTo, which writes
 * into an existing one. Construction and the element loops report progress through
 * TakeMatrixProgressStep, and a shape mismatch prints both shapes and exits the process.
 */
#include "matrix/matriz.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>

#include "platform/progress.h"

// Owns every matrix pushed by Register. Deletion always goes newest first from the back, except in
// ReleaseMatrices, which compacts the vector in place.
thread_local std::vector<Matriz*> g_matrixRegistry;
// Each mark is itself a registered 1 x 1 matrix whose element holds the registry size just before
// the mark was registered.
thread_local std::vector<Matriz*> g_matrixMarks;

void TakeMatrixProgressStep(uint64_t steps) { ProgressSteps(steps); }

namespace {

// The element loops take one progress step every 1002 operations: the step
// falls when the counter's value before the increment exceeds 1000.
class LoopProgress {
public:
    // Steps on the 1002nd call: calls 1 to 1001 raise the count to 1001, and the next call sees
    // 1001 > 1000, steps and resets to 0.
    void Tick()
    {
        if (m_count > 1000) {
            TakeMatrixProgressStep();
            m_count = 0;
        } else {
            ++m_count;
        }
    }
    // The steps of n operations counted from a fresh counter: one on the
    // 1002nd, 2004th, ... operation.
    static void TickMany(uint64_t n) { TakeMatrixProgressStep(n / 1002); }

private:
    uint64_t m_count = 0;
};

// From here the registry owns m. A mark, a pop or FreeAllMatrices deletes it; the caller must not.
Matriz* Register(Matriz* m)
{
    g_matrixRegistry.push_back(m);
    return m;
}

// Uncounted variant: no progress ticks. The result is made for overwrite, so f must yield a value
// for every element, which the full double loop provides.
template <typename F>
Matriz* MapElements(const Matriz* a, F f)
{
    Matriz* r = Matriz::ForOverwrite(a->m_rows, a->m_cols);
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) r->m_elements[i][j] = f(a->m_elements[i][j]);
    return r;
}

// Same as MapElements, but with one Tick per element.
template <typename F>
Matriz* MapElementsCounted(const Matriz* a, F f)
{
    Matriz* r = Matriz::ForOverwrite(a->m_rows, a->m_cols);
    LoopProgress progress;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) {
            r->m_elements[i][j] = f(a->m_elements[i][j]);
            progress.Tick();
        }
    return r;
}

// A + B or A - B over B's shape (A must be at least as large).
template <typename F>
Matriz* CombineOverB(const Matriz* a, const Matriz* b, F f)
{
    // The result takes b's shape, and a is read only at b's indices. Rows or columns of a beyond
    // b's are ignored.
    Matriz* r = Matriz::ForOverwrite(b->m_rows, b->m_cols);
    LoopProgress progress;
    for (int i = 0; i < b->m_rows; ++i)
        for (int j = 0; j < b->m_cols; ++j) {
            r->m_elements[i][j] = f(a->m_elements[i][j], b->m_elements[i][j]);
            progress.Tick();
        }
    return r;
}

// Never returns on a mismatch, because MatrixShapeError exits.
void RequireSameShape(const char* op, const Matriz* a, const Matriz* b)
{
    if (a->m_rows != b->m_rows || a->m_cols != b->m_cols) MatrixShapeError(op, a, b);
}

}  // namespace

// When b is null, only a's shape is printed. Callers rely on this never returning.
[[noreturn]] void MatrixShapeError(const char* operation, const Matriz* a, const Matriz* b)
{
    if (b)
        std::fprintf(stderr, "kalder: matrix shape mismatch in %s: %d x %d and %d x %d\n", operation,
                     a->m_rows, a->m_cols, b->m_rows, b->m_cols);
    else
        std::fprintf(stderr, "kalder: matrix shape mismatch in %s: %d x %d\n", operation, a->m_rows,
                     a->m_cols);
    // Flushed before exit so the message is not lost with buffered output.
    std::fflush(stderr);
    std::exit(1);
}

// ---------------------------------------------------------------------------
// Construction and the arena

namespace {

size_t ElementCount(int rows, int cols)
{
    // Negative dimensions count as 0. The product is taken in size_t so that, for example, 50000 x
    // 50000 = 2.5e9 does not overflow int.
    return static_cast<size_t>(rows > 0 ? rows : 0) * static_cast<size_t>(cols > 0 ? cols : 0);
}

// The elements' block; zeroed by calloc, which for a large block takes
// pages the system hands out zeroed, so a zero matrix costs no pass over
// its memory and a page that is only read is never made. A failed
// allocation throws, as new does.
double* AllocateElements(size_t count, bool zeroed)
{
    // At least one element is allocated, so an empty matrix gets a non-null block. A null result
    // from malloc(0) would otherwise be taken for a failed allocation.
    const size_t bytes = std::max<size_t>(count, 1) * sizeof(double);
    void* block = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!block) throw std::bad_alloc();
    return static_cast<double*>(block);
}

}  // namespace

// The elements are one row-major block. m_rowTable holds a pointer to the start of each row, and
// m_elements points at that table, so a[i][j] indexes the block.
Matriz::Matriz(int rows, int cols, Unset, bool zeroed)
    : m_rows(rows),
      m_cols(cols),
      m_storage(AllocateElements(ElementCount(rows, cols), zeroed)),
      m_size(ElementCount(rows, cols)),
      m_rowTable(static_cast<size_t>(rows > 0 ? rows : 0), nullptr)
{
    // The index is cast to size_t before multiplying, so large offsets do not overflow int.
    for (int i = 0; i < rows; ++i) m_rowTable[i] = m_storage.get() + static_cast<size_t>(i) * cols;
    m_elements = m_rowTable.data();
    // One progress step for each matrix constructed, whatever its size.
    TakeMatrixProgressStep();
}

// The public constructor zero-fills through calloc.
Matriz::Matriz(int rows, int cols) : Matriz(rows, cols, Unset{}, true) {}

Matriz::~Matriz()
{
    m_rows = 0;
    m_cols = 0;
    m_elements = nullptr;
}

// Zero-filled and registered.
Matriz* Matriz::Create(int rows, int cols) { return Register(new Matriz(rows, cols)); }

// Contents are uninitialised. Every caller must write each element before any read.
Matriz* Matriz::ForOverwrite(int rows, int cols) { return Register(new Matriz(rows, cols, Unset{}, false)); }

Matriz* Matriz::Filled(int rows, int cols, double value)
{
    // Only +0 takes the calloc path, because calloc's all-zero bits are +0. A -0 fill must be
    // written explicitly to keep its sign.
    if (value == 0.0 && !std::signbit(value)) return Register(new Matriz(rows, cols));
    Matriz* m = Register(new Matriz(rows, cols, Unset{}, false));
    // The block is contiguous, so one fill over m_size covers every row.
    std::fill(m->m_storage.get(), m->m_storage.get() + m->m_size, value);
    return m;
}

Matriz* Matriz::Zeros(int rows, int cols) { return Filled(rows, cols, 0.0); }

Matriz* Matriz::Identity(int n)
{
    Matriz* m = Filled(n, n, 0.0);
    for (int i = 0; i < n; ++i) m->m_elements[i][i] = 1.0;
    return m;
}

// One flat copy suffices because both matrices store m_size elements in the same row-major layout.
Matriz* Matriz::Copy() const
{
    Matriz* m = ForOverwrite(m_rows, m_cols);
    std::copy(m_storage.get(), m_storage.get() + m_size, m->m_storage.get());
    return m;
}

// Writes this matrix's m_rows x m_cols values into the top-left of *dest through dest's own row
// pointers. dest must have at least as many rows and columns, and any extra columns in dest keep
// their values.
void Matriz::CopyTo(Matriz** dest) const
{
    Matriz* d = *dest;
    for (int i = 0; i < m_rows; ++i) std::copy(m_elements[i], m_elements[i] + m_cols, d->m_elements[i]);
}

// k is read before the mark is registered, so the mark sits at index k and popping to size k
// deletes the mark as well.
void PushMatrixMark()
{
    const size_t k = g_matrixRegistry.size();
    Matriz* mark = Register(new Matriz(1, 1));
    mark->m_elements[0][0] = static_cast<double>(k);
    g_matrixMarks.push_back(mark);
}

void PopMatrixMark()
{
    // Popping without an open scope does nothing.
    if (g_matrixMarks.empty()) return;
    const auto k = static_cast<uint32_t>(g_matrixMarks.back()->m_elements[0][0]);
    g_matrixMarks.pop_back();
    // Deletes newest first down to the recorded size. For example, a mark recorded at 5 with 9
    // entries now deletes indices 8 through 5.
    while (static_cast<uint32_t>(g_matrixRegistry.size()) > k) {
        delete g_matrixRegistry.back();
        g_matrixRegistry.pop_back();
    }
}

void FreeAllMatrices()
{
    // Deletes every registered matrix, marks included, newest first.
    while (!g_matrixRegistry.empty()) {
        delete g_matrixRegistry.back();
        g_matrixRegistry.pop_back();
    }
}

void ReleaseMatrices(std::vector<const Matriz*> matrices)
{
    // Sorted and deduplicated so binary_search works and a pointer listed twice is deleted once.
    // The vector is taken by value, so the caller's list is untouched.
    std::sort(matrices.begin(), matrices.end());
    matrices.erase(std::unique(matrices.begin(), matrices.end()), matrices.end());
    const auto listed = [&](const Matriz* m) { return std::binary_search(matrices.begin(), matrices.end(), m); };
    // A mark holds the registry size when its scope opened: it loses the
    // released entries below it.
    std::vector<size_t> removed;
    // Surviving entries are compacted toward the front in their original order. Pointers that are
    // not registered are never deleted.
    size_t kept = 0;
    for (size_t i = 0; i < g_matrixRegistry.size(); ++i) {
        Matriz* m = g_matrixRegistry[i];
        // Marks are never released here, even if listed, because PopMatrixMark needs them.
        if (m && listed(m) && std::find(g_matrixMarks.begin(), g_matrixMarks.end(), m) == g_matrixMarks.end()) {
            delete m;
            removed.push_back(i);
        } else {
            g_matrixRegistry[kept++] = m;
        }
    }
    g_matrixRegistry.resize(kept);
    if (removed.empty()) return;
    // removed is ascending because indices were pushed in scan order. For example, a mark holding
    // 5 with removed = {1, 3, 7} has two removals below it and becomes 3.
    for (Matriz* mark : g_matrixMarks) {
        const auto k = static_cast<size_t>(mark->m_elements[0][0]);
        const auto below = std::lower_bound(removed.begin(), removed.end(), k) - removed.begin();
        mark->m_elements[0][0] = static_cast<double>(k - static_cast<size_t>(below));
    }
}

// The entries from index kept on leave the registry without being deleted, and the caller takes
// ownership. With kept at or beyond the size, nothing is taken.
std::vector<Matriz*> TakeMatricesAfter(size_t kept)
{
    // A replicate closes every scope it opens; a mark left open would be
    // handed on as a plain matrix.
    assert(g_matrixMarks.empty());
    // Clears the marks even when assert is compiled out.
    g_matrixMarks.clear();
    if (g_matrixRegistry.size() <= kept) return {};
    std::vector<Matriz*> taken(g_matrixRegistry.begin() + static_cast<std::ptrdiff_t>(kept), g_matrixRegistry.end());
    g_matrixRegistry.resize(kept);
    return taken;
}

void AdoptMatrices(const std::vector<Matriz*>& matrices)
{
    // Appended entries are freed by later pops and FreeAllMatrices like any others, so they must
    // not also be deleted by their previous owner.
    g_matrixRegistry.insert(g_matrixRegistry.end(), matrices.begin(), matrices.end());
}

// ---------------------------------------------------------------------------
// Algebra

Matriz* Matriz::Transpose() const
{
    // Reads row by row and writes by column.
    Matriz* r = ForOverwrite(m_cols, m_rows);
    LoopProgress progress;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) {
            r->m_elements[j][i] = m_elements[i][j];
            progress.Tick();
        }
    return r;
}

Matriz* Matriz::Transposed() const
{
    // Gives the same result as Transpose, looping column by column instead, so reads are strided
    // and writes are sequential.
    Matriz* r = ForOverwrite(m_cols, m_rows);
    LoopProgress progress;
    for (int j = 0; j < m_cols; ++j)
        for (int i = 0; i < m_rows; ++i) {
            r->m_elements[j][i] = m_elements[i][j];
            progress.Tick();
        }
    return r;
}

Matriz* Matriz::MultiplyBy(const Matriz* b) const
{
    // An inner dimension mismatch exits.
    if (m_cols != b->m_rows) MatrixShapeError("MultiplyBy", this, b);
    Matriz* r = ForOverwrite(m_rows, b->m_cols);
    // Each element accumulates from 0 over the inner index in increasing
    // order; the i-k-j loop keeps that order per element and streams rows.
    // The first term is added to an explicit 0 (a product of -0 sums to +0).
    for (int i = 0; i < m_rows; ++i) {
        double* out = r->m_elements[i];
        const double* ai = m_elements[i];
        // With no inner index the k loop never runs, so the uninitialised output row is zeroed
        // here.
        if (m_cols == 0) std::fill(out, out + b->m_cols, 0.0);
        for (int k = 0; k < m_cols; ++k) {
            const double aik = ai[k];
            const double* bk = b->m_elements[k];
            if (k == 0)
                for (int j = 0; j < b->m_cols; ++j) out[j] = 0.0 + aik * bk[j];
            else
                for (int j = 0; j < b->m_cols; ++j) out[j] += aik * bk[j];
        }
    }
    // Progress is charged once for all rows x columns x inner multiply-adds. For example, 2 x 3
    // times 3 x 4 charges 24, which yields 0 steps.
    LoopProgress::TickMany(static_cast<uint64_t>(m_rows) * b->m_cols * m_cols);
    return r;
}

Matriz* Matriz::Add(const Matriz* b) const
{
    return CombineOverB(this, b, [](double x, double y) { return x + y; });
}

Matriz* Matriz::Subtract(const Matriz* b) const
{
    return CombineOverB(this, b, [](double x, double y) { return x - y; });
}

Matriz* Matriz::AddScalar(double x) const
{
    return MapElementsCounted(this, [x](double a) { return a + x; });
}

Matriz* Matriz::AddScalarInt(int x) const
{
    return MapElementsCounted(this, [x](double a) { return a + x; });
}

Matriz* Matriz::SubtractScalar(double x) const
{
    return MapElementsCounted(this, [x](double a) { return a - x; });
}

Matriz* Matriz::MultiplyScalar(double x) const
{
    return MapElements(this, [x](double a) { return x * a; });
}

Matriz* Matriz::MultiplyScalarInt(int n) const
{
    return MapElements(this, [n](double a) { return n * a; });
}

Matriz* Matriz::DivideScalar(double x) const
{
    // Any x that is not positive, including 0, negatives and NaN, gives a zero matrix instead of
    // dividing.
    if (!(x > 0)) return Filled(m_rows, m_cols, 0.0);
    return MapElements(this, [x](double a) { return a / x; });
}

Matriz* Matriz::DivideScalarByElements(double x) const
{
    // The rule applies to x only. A zero element still divides x by 0.
    if (!(x > 0)) return Filled(m_rows, m_cols, 0.0);
    return MapElements(this, [x](double a) { return x / a; });
}

Matriz* Matriz::DivideScalarInt(int n) const
{
    // Only n = 0 is special; negative n divides normally.
    if (n == 0) return Filled(m_rows, m_cols, 0.0);
    const double d = n;
    return MapElements(this, [d](double a) { return a / d; });
}

Matriz* Matriz::DivideByFive() const
{
    return MapElements(this, [](double a) { return a / 5.0; });
}

Matriz* Matriz::Abs() const
{
    return MapElements(this, [](double a) { return std::fabs(a); });
}

Matriz* Matriz::Sign() const
{
    // 0 and NaN both map to -1, since neither is > 0.
    return MapElements(this, [](double a) { return a > 0 ? 1.0 : -1.0; });
}

Matriz* Matriz::SqrtElements() const
{
    // Zero, negatives and NaN give 0.
    return MapElements(this, [](double a) { return a > 0 ? std::sqrt(a) : 0.0; });
}

Matriz* Matriz::LogElements() const
{
    return MapElements(this, [](double a) { return std::log(a); });
}

Matriz* Matriz::ExpElements() const
{
    return MapElements(this, [](double a) { return std::exp(a); });
}

Matriz* Matriz::PowElements(double p) const
{
    // p = 0 gives 1 for every element, even 0 or NaN.
    if (p == 0) return Filled(m_rows, m_cols, 1.0);
    if (p > 0) return MapElements(this, [p](double a) { return std::pow(a, p); });
    // A negative power is taken as the reciprocal of the positive one. For example, a = 4, p =
    // -0.5 gives 1 / 2 = 0.5.
    return MapElements(this, [p](double a) { return 1.0 / std::pow(a, -p); });
}

Matriz* Matriz::PowElementsInt(int p) const { return PowElements(static_cast<double>(p)); }

Matriz* Matriz::RoundToOneDecimal() const
{
    // Ties go down, toward minus infinity. For example, 0.25 gives t = 2.5 and returns 0.2, and
    // -0.25 gives t = -2.5, lo = -3, and returns -0.3.
    return MapElements(this, [](double a) {
        const double t = 10.0 * a;
        const double lo = std::floor(t);
        const double hi = std::ceil(t);
        // Nearer of floor and ceiling; a tie goes to the floor.
        return (hi - t < t - lo) ? hi / 10.0 : lo / 10.0;
    });
}

Matriz* Matriz::ElementwiseProduct(const Matriz* b) const
{
    RequireSameShape("ElementwiseProduct", this, b);
    Matriz* r = ForOverwrite(m_rows, m_cols);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) r->m_elements[i][j] = m_elements[i][j] * b->m_elements[i][j];
    return r;
}

Matriz* Matriz::ElementwiseQuotient(const Matriz* b) const
{
    RequireSameShape("ElementwiseQuotient", this, b);
    // Divisors this close to zero are replaced by +1e-5, whatever their sign.
    constexpr double kSmallestDivisor = 0.00001;
    Matriz* r = ForOverwrite(m_rows, m_cols);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) {
            double d = b->m_elements[i][j];
            // Divisors such as 0 or -1e-6 become +1e-5.
            if (std::fabs(d) <= kSmallestDivisor) d = kSmallestDivisor;
            r->m_elements[i][j] = m_elements[i][j] / d;
        }
    return r;
}

double Matriz::Max() const
{
    // An empty matrix gives NaN. A NaN at [0][0] is also kept as the result, because no comparison
    // against it succeeds.
    if (m_rows == 0 || m_cols == 0) return std::nan("");
    double best = m_elements[0][0];
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            if (m_elements[i][j] > best) best = m_elements[i][j];
    return best;
}

double Matriz::Min() const
{
    if (m_rows == 0 || m_cols == 0) return std::nan("");
    double best = m_elements[0][0];
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            if (m_elements[i][j] < best) best = m_elements[i][j];
    return best;
}

double Matriz::Trace() const
{
    // A matrix that is not square gives 0 instead of an error.
    if (m_rows != m_cols) return 0.0;
    double s = 0.0;
    for (int i = 0; i < m_rows; ++i) s += m_elements[i][i];
    return s;
}

Matriz* Matriz::ColumnSums() const
{
    // Starts from zeros and accumulates down the rows, giving a 1 x cols result.
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) r->m_elements[0][j] += m_elements[i][j];
    return r;
}

// Identical to ColumnSums.
Matriz* Matriz::ColumnTotals() const { return ColumnSums(); }

Matriz* Matriz::ColumnSumsOfSquares() const
{
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) r->m_elements[0][j] += m_elements[i][j] * m_elements[i][j];
    return r;
}

Matriz* Matriz::RowSums() const
{
    Matriz* r = Filled(m_rows, 1, 0.0);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) r->m_elements[i][0] += m_elements[i][j];
    return r;
}

Matriz* Matriz::RowSumsOfSquares() const
{
    Matriz* r = Filled(m_rows, 1, 0.0);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) r->m_elements[i][0] += m_elements[i][j] * m_elements[i][j];
    return r;
}

Matriz* Matriz::ColumnMaxima() const
{
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        // With no rows, the zero row is returned as is.
        if (m_rows == 0) break;
        double best = m_elements[0][j];
        for (int i = 1; i < m_rows; ++i) best = std::max(best, m_elements[i][j]);
        r->m_elements[0][j] = best;
    }
    return r;
}

Matriz* Matriz::ColumnMinima() const
{
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        if (m_rows == 0) break;
        double best = m_elements[0][j];
        for (int i = 1; i < m_rows; ++i) best = std::min(best, m_elements[i][j]);
        r->m_elements[0][j] = best;
    }
    return r;
}

Matriz* Matriz::Diag() const
{
    // Square: the diagonal as a column vector.
    if (m_rows == m_cols) {
        Matriz* r = Filled(m_rows, 1, 0.0);
        for (int i = 0; i < m_rows; ++i) r->m_elements[i][0] = m_elements[i][i];
        return r;
    }
    // Taller than wide: the first column is placed on the diagonal of a square matrix. For
    // example, 3 x 1 gives 3 x 3.
    if (m_rows > m_cols) {
        Matriz* r = Filled(m_rows, m_rows, 0.0);
        for (int i = 0; i < m_rows; ++i) r->m_elements[i][i] = m_elements[i][0];
        return r;
    }
    // Otherwise, the first row is placed on the diagonal.
    Matriz* r = Filled(m_cols, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) r->m_elements[j][j] = m_elements[0][j];
    return r;
}

Matriz* Matriz::DiagonalVector() const
{
    // Unlike Diag, a matrix that is not square exits.
    if (m_rows != m_cols) MatrixShapeError("DiagonalVector", this, nullptr);
    Matriz* r = Filled(m_rows, 1, 0.0);
    for (int i = 0; i < m_rows; ++i) r->m_elements[i][0] = m_elements[i][i];
    return r;
}

Matriz* Matriz::Vec() const
{
    // Stacks the columns: element (i, j) goes to row j * rows + i. For example, [a b; c d] gives
    // a, c, b, d.
    Matriz* r = ForOverwrite(m_rows * m_cols, 1);
    for (int j = 0; j < m_cols; ++j)
        for (int i = 0; i < m_rows; ++i) r->m_elements[j * m_rows + i][0] = m_elements[i][j];
    return r;
}

Matriz* Matriz::StackRows(const Matriz* b) const
{
    // Vertical concatenation; a column mismatch exits.
    if (m_cols != b->m_cols) MatrixShapeError("StackRows", this, b);
    Matriz* r = ForOverwrite(m_rows + b->m_rows, m_cols);
    for (int i = 0; i < m_rows; ++i) std::copy(m_elements[i], m_elements[i] + m_cols, r->m_elements[i]);
    for (int i = 0; i < b->m_rows; ++i)
        std::copy(b->m_elements[i], b->m_elements[i] + m_cols, r->m_elements[m_rows + i]);
    return r;
}

Matriz* Matriz::StackRowsOrNull(const Matriz* b) const
{
    // The same stacking, but a column mismatch returns nullptr instead of exiting.
    if (m_cols != b->m_cols) return nullptr;
    return StackRows(b);
}

Matriz* Matriz::StackColumns(const Matriz* b) const
{
    if (m_rows != b->m_rows) MatrixShapeError("StackColumns", this, b);
    Matriz* r = ForOverwrite(m_rows, m_cols + b->m_cols);
    for (int i = 0; i < m_rows; ++i) {
        std::copy(m_elements[i], m_elements[i] + m_cols, r->m_elements[i]);
        std::copy(b->m_elements[i], b->m_elements[i] + b->m_cols, r->m_elements[i] + m_cols);
    }
    return r;
}

int LedermannBound(int numVariables)
{
    const double p = numVariables;
    // ((2p + 1) - sqrt(8p + 1)) / 2, rounded to the nearest integer. For example, p = 10 gives (21
    // - 9) / 2 = 6, and p = 6 gives (13 - 7) / 2 = 3.
    return static_cast<int>(std::lround(((2.0 * p + 1.0) - std::sqrt(8.0 * p + 1.0)) / 2.0));
}

Matriz* PrependValue(double x, const Matriz* v)
{
    // A matrix with more than one column gives nullptr. Otherwise the result is a column with x in
    // front of v's values.
    if (v->m_cols > 1) return nullptr;
    Matriz* r = Matriz::Filled(v->m_rows + 1, 1, 0.0);
    r->m_elements[0][0] = x;
    for (int i = 0; i < v->m_rows; ++i) r->m_elements[i + 1][0] = v->m_elements[i][0];
    return r;
}

Matriz* Matriz::AppendCopyOfRow(int k) const
{
    // k is a zero-based row index and is not range-checked. One progress step is taken per copied
    // row.
    Matriz* r = ForOverwrite(m_rows + 1, m_cols);
    for (int i = 0; i < m_rows; ++i) {
        std::copy(m_elements[i], m_elements[i] + m_cols, r->m_elements[i]);
        TakeMatrixProgressStep();
    }
    std::copy(m_elements[k], m_elements[k] + m_cols, r->m_elements[m_rows]);
    TakeMatrixProgressStep();
    return r;
}

Matriz* Matriz::Submatrix(int r1, int c1, int r2, int c2) const
{
    // Reversed corners are swapped first. For example, rows 3..2 become 2..3.
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    // Indices are one-based and inclusive. Anything outside the matrix prints the request and
    // exits.
    if (r1 < 1 || c1 < 1 || r2 > m_rows || c2 > m_cols) {
        std::fprintf(stderr, "kalder: Submatrix rows %d..%d, columns %d..%d of a %d x %d matrix\n", r1,
                     r2, c1, c2, m_rows, m_cols);
        std::fflush(stderr);
        std::exit(1);
    }
    Matriz* r = ForOverwrite(r2 - r1 + 1, c2 - c1 + 1);
    for (int i = r1 - 1; i < r2; ++i)
        std::copy(m_elements[i] + c1 - 1, m_elements[i] + c2, r->m_elements[i - r1 + 1]);
    return r;
}

Matriz* Matriz::SelectRowsAndColumns(const Matriz* rowList, const Matriz* colList) const
{
    // Both lists are column vectors of zero-based indices, truncated to int. The result is
    // (rowList rows) x (colList rows).
    Matriz* r = Filled(rowList->m_rows, colList->m_rows, 0.0);
    for (int j = 0; j < rowList->m_rows; ++j) {
        const double rj = rowList->m_elements[j][0];
        // An out-of-range or NaN index leaves its row or entry at 0 instead of failing.
        if (!(rj >= 0 && rj < m_rows)) continue;
        const int row = static_cast<int>(rj);
        for (int m = 0; m < colList->m_rows; ++m) {
            const double cm = colList->m_elements[m][0];
            if (!(cm >= 0 && cm < m_cols)) continue;
            r->m_elements[j][m] = m_elements[row][static_cast<int>(cm)];
        }
    }
    return r;
}

Matriz* Matriz::PasteColumns(const Matriz* b, int k) const
{
    // Works on a copy and overwrites from column k (zero-based). Parts of b that fall outside this
    // matrix are dropped.
    Matriz* r = Copy();
    for (int i = 0; i < b->m_rows && i < m_rows; ++i)
        for (int j = 0; j < b->m_cols && k + j < m_cols; ++j) r->m_elements[i][k + j] = b->m_elements[i][j];
    return r;
}

Matriz* Matriz::Kronecker(const Matriz* b) const
{
    // Block (i, j) of the result is a_ij times B.
    Matriz* r = ForOverwrite(m_rows * b->m_rows, m_cols * b->m_cols);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            for (int k = 0; k < b->m_rows; ++k)
                for (int l = 0; l < b->m_cols; ++l)
                    r->m_elements[i * b->m_rows + k][j * b->m_cols + l] = m_elements[i][j] * b->m_elements[k][l];
    return r;
}

Matriz* Matriz::Normalize() const
{
    // Every element is divided by the length of the first row only. For example, a first row of
    // (3, 4) divides all elements by 5.
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    if (m_rows == 0) return r;
    double s = 0.0;
    for (int j = 0; j < m_cols; ++j) s += m_elements[0][j] * m_elements[0][j];
    // A zero or NaN first row gives a zero matrix.
    if (!(s > 0)) return r;
    const double f = 1.0 / std::sqrt(s);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) r->m_elements[i][j] = m_elements[i][j] * f;
    return r;
}

Matriz* Matriz::NormalizeRows() const
{
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    for (int i = 0; i < m_rows; ++i) {
        double s = 0.0;
        for (int j = 0; j < m_cols; ++j) s += m_elements[i][j] * m_elements[i][j];
        // Zero or NaN rows stay zero.
        if (!(s > 0)) continue;
        const double f = 1.0 / std::sqrt(s);
        for (int j = 0; j < m_cols; ++j) r->m_elements[i][j] = m_elements[i][j] * f;
    }
    return r;
}

Matriz* Matriz::NormalizeRowsKaiser() const
{
    // D^(-1/2) A, D the diagonal part of A A'. The inverse of a diagonal
    // matrix is taken elementwise; a zero row gives an infinite factor, as
    // the LU-based inverse of the original would.
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    for (int i = 0; i < m_rows; ++i) {
        double s = 0.0;
        for (int j = 0; j < m_cols; ++j) s += m_elements[i][j] * m_elements[i][j];
        // s = 0 makes inv and f infinite, so that row's zero elements become NaN. A NaN s fails
        // inv > 0 and the row becomes 0.
        const double inv = 1.0 / s;
        const double f = inv > 0 ? std::sqrt(inv) : 0.0;
        for (int j = 0; j < m_cols; ++j) r->m_elements[i][j] = f * m_elements[i][j];
    }
    return r;
}

Matriz* Matriz::NormalizeColumns() const
{
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        double s = 0.0;
        for (int i = 0; i < m_rows; ++i) s += m_elements[i][j] * m_elements[i][j];
        // Same rule per column: a zero column gives NaN, a NaN sum gives 0.
        const double inv = 1.0 / s;
        const double f = inv > 0 ? std::sqrt(inv) : 0.0;
        for (int i = 0; i < m_rows; ++i) r->m_elements[i][j] = m_elements[i][j] * f;
    }
    return r;
}

Matriz* Matriz::GramSchmidt() const
{
    Matriz* q = Copy();
    double** e = q->m_elements;
    // A column that depends on the earlier ones keeps only rounding noise
    // after the projections (relative to its own length); it is set to zero
    // instead of normalising that noise or dividing by zero.
    constexpr double kDependentColumn = 1e-10;
    // Columns are processed left to right, and each is projected off the already finished columns,
    // which are unit length or zero.
    for (int i = 0; i < m_cols; ++i) {
        double before2 = 0.0;
        for (int row = 0; row < m_rows; ++row) before2 += e[row][i] * e[row][i];
        for (int k = 0; k < i; ++k) {
            double s = 0.0;
            // s uses column i as already reduced by the earlier projections. A zeroed earlier
            // column gives s = 0 and removes nothing.
            for (int row = 0; row < m_rows; ++row) s += e[row][k] * e[row][i];
            for (int row = 0; row < m_rows; ++row) e[row][i] -= s * e[row][k];
        }
        double norm2 = 0.0;
        for (int row = 0; row < m_rows; ++row) norm2 += e[row][i] * e[row][i];
        const double norm = std::sqrt(norm2);
        // For example, columns (1, 0) and (2, 0): the second reduces to (0, 0), 0 is not > 1e-10 *
        // 2, and it is set to zero.
        const double f = norm > kDependentColumn * std::sqrt(before2) ? 1.0 / norm : 0.0;
        for (int row = 0; row < m_rows; ++row) e[row][i] *= f;
    }
    return q;
}

void QuickSortWithIndex(double* values, int* index, int lo, int hi)
{
    // Hoare partition in ascending order, with index permuted alongside values. The sort is not
    // stable. It recurses on the left part and loops on the right, so recursion depth follows the
    // left partitions only.
    while (lo < hi) {
        const double pivot = values[(lo + hi) / 2];
        int i = lo;
        int j = hi;
        do {
            while (values[i] < pivot) ++i;
            while (values[j] > pivot) --j;
            if (i <= j) {
                if (i != j) {
                    std::swap(values[i], values[j]);
                    std::swap(index[i], index[j]);
                }
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) QuickSortWithIndex(values, index, lo, j);
        lo = i;
    }
}

Matriz* Matriz::SortColumns() const
{
    Matriz* r = ForOverwrite(m_rows, m_cols);
    std::vector<double> work(m_rows);
    std::vector<int> scratch(m_rows);
    // Each column is sorted on its own, so after sorting the rows no longer belong together across
    // columns.
    for (int j = 0; j < m_cols; ++j) {
        for (int i = 0; i < m_rows; ++i) work[i] = m_elements[i][j];
        if (m_rows > 1) QuickSortWithIndex(work.data(), scratch.data(), 0, m_rows - 1);
        for (int i = 0; i < m_rows; ++i) r->m_elements[i][j] = work[i];
    }
    return r;
}

Matriz* Matriz::ArgSortColumns() const
{
    // A stable sort of the row numbers by value gives the order of the
    // original rank count: ascending values, equal values in increasing row
    // order. Values that are not numbers equal nothing and are never listed;
    // the entries they leave stay 0. Each column charges the comparisons of
    // the sort, r log2 r, counted as the element loops count theirs (r*r
    // steps, one per comparison of a rank count, made Read Data of 100 000
    // rows spend half a minute reporting progress).
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    std::vector<int> order;
    order.reserve(m_rows);
    for (int j = 0; j < m_cols; ++j) {
        order.clear();
        for (int i = 0; i < m_rows; ++i)
            if (!std::isnan(m_elements[i][j])) order.push_back(i);
        std::stable_sort(order.begin(), order.end(),
                         [this, j](int a, int b) { return m_elements[a][j] < m_elements[b][j]; });
        // Row numbers are stored zero-based, as doubles.
        for (size_t k = 0; k < order.size(); ++k) r->m_elements[k][j] = order[k];
        // For example, 1000 rows give bit_width 10, charging 10000 operations, or 9 steps, per
        // column.
        LoopProgress::TickMany(static_cast<uint64_t>(m_rows) * std::bit_width(static_cast<unsigned>(m_rows)));
    }
    return r;
}

int IsIdentityBySum(const Matriz* a)
{
    // A truncated sum of all elements equal to n also accepts matrices that
    // merely sum to n; the identity is recognised element by element, within
    // rounding of a computed identity (T'T of an orthonormal T).
    if (!a || a->m_rows != a->m_cols) return 0;
    constexpr double kTolerance = 1e-9;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) {
            const double expected = (i == j) ? 1.0 : 0.0;
            // Written as !(<=) so that a NaN element rejects the matrix.
            if (!(std::fabs(a->m_elements[i][j] - expected) <= kTolerance)) return 0;
        }
    return 1;
}
