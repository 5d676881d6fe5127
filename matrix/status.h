// What a numerical routine tells its caller besides its results: a set of
// flags, 0 when it succeeded (and, for an iterative routine, converged). The
// matrix, extraction and rotation routines share this one type; the analysis
// stages turn each flag into a report warning.
#pragma once

using NumericalStatus = unsigned;

constexpr NumericalStatus kStatusOk = 0;
// The iteration cap was reached before the convergence test was met; the
// last values were returned.
constexpr NumericalStatus kStatusIterationLimit = 1u << 0;
// A unique variance reached its lower bound (a Heywood case).
constexpr NumericalStatus kStatusHeywood = 1u << 1;
// No result: out-parameters are null or NaN, scalars -1.
constexpr NumericalStatus kStatusFailed = 1u << 2;
// A goodness-of-fit statistic could not be computed (a determinant of a
// matrix that is not positive definite); -1 was written in its place.
constexpr NumericalStatus kStatusStatisticUndefined = 1u << 3;
// Some random starts of a multi-start search failed; the best of the others
// was kept.
constexpr NumericalStatus kStatusSomeStartsFailed = 1u << 4;
// A decomposition or solve met a singular or non-finite matrix on the way.
constexpr NumericalStatus kStatusNumericalIssue = 1u << 5;
// The input cannot be analysed (non-finite cells, a size out of range).
constexpr NumericalStatus kStatusInvalidInput = 1u << 6;

inline bool Succeeded(NumericalStatus status) { return (status & (kStatusFailed | kStatusInvalidInput)) == 0; }
inline bool Converged(NumericalStatus status) { return status == kStatusOk; }

// A NumericalStatus as a routine returns it where a failure must be seen:
// the caller has to read it, and cannot read it as a bool by mistake (0 is
// success, so `if (status)` or `bool ok = status` would mean the opposite of
// what they seem to say; they do not compile). It compares with and ORs
// into a NumericalStatus, and converts to one (for Succeeded()).
class [[nodiscard]] CheckedStatus {
public:
    constexpr CheckedStatus(NumericalStatus value) : m_value(value) {}
    constexpr operator NumericalStatus() const { return m_value; }
    template <class T>
    operator T() const = delete;
    friend constexpr bool operator==(CheckedStatus a, NumericalStatus b) { return a.m_value == b; }
    friend constexpr NumericalStatus& operator|=(NumericalStatus& a, CheckedStatus b) { return a |= b.m_value; }

private:
    NumericalStatus m_value;
};
