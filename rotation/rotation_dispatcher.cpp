#include "rotation/rotation_dispatcher.h"

#include "rotation/oblimin.h"
#include "rotation/orthogonal_rotation.h"
#include "rotation/promax.h"
#include "rotation/rotation_support.h"

const RotationMethodInfo kRotationMethods[kRotationMethodCount] = {
    {0, "None", false},
    {1, "Raw Quartimax", false},
    {2, "Normalized Quartimax", false},
    {3, "Weighted Quartimax", true},
    {4, "Raw Varimax", false},
    {5, "Normalized Varimax", false},
    {6, "Weighted Varimax", true},
    {7, "Raw Equamax", false},
    {8, "Normalized Equamax", false},
    {9, "Weighted Equamax", true},
    {10, "Raw Orthomax", false},
    {11, "Normalized Orthomax", false},
    {12, "Weighted Orthomax", true},
    {13, "Raw Orthosim", false},
    {14, "Normalized Orthosim", false},
    {15, "Weighted Orthosim", true},
    {16, "Direct Quartimin", false},
    {17, "Normalized Direct Quartimin", false},
    {18, "Weighted Quartimin", true},
    {19, "Direct Oblimin", false},
    {20, "Normalized Direct Oblimin", false},
    {21, "Weighted Oblimin", true},
    {22, "Promax", false},
    {23, "Normalized Promax", false},
    {24, "Weighted Promax", true},
    {25, "Promaj", false},
    {26, "Normalized Promaj", false},
    {27, "Weighted Promaj", true},
    {28, "Promin", true},
    {29, "Simplimax", false},
    {30, "Orthogonal Procrustean rotation", false},
    {31, "Oblique Procrustean rotation", false},
};

const char* RotationMethodName(int code)
{
    return code >= 0 && code < kRotationMethodCount ? kRotationMethods[code].name : "";
}

bool IsRobustCapableRotation(int code)
{
    return code >= 0 && code < kRotationMethodCount && kRotationMethods[code].robustCapable;
}

namespace {

// Codes 1 to 27: nine families of raw, normalized and third member.
enum class Family { Quartimax, Varimax, Equamax, Orthomax, Orthosim, Quartimin, Oblimin, Promax, Promaj };
enum class Member { Raw, Normalized, Third };

}  // namespace

void RunRotationMethod(const Matriz* a, const Matriz* w, const CRotationSettings& row, int code, int robust,
                       Matriz** t, Matriz** target)
{
    const int p = a->m_rows, m = a->m_cols;
    MatrixScope scope;
    const double tolerance = row.m_convergence;
    const double parameter = row.m_parameter;
    const int starts = row.m_randomStarts, cap = row.m_maxIterations;
    double criterion = 0.0;
    Matriz* result = Matriz::Identity(m);
    Matriz* phi = Matriz::Identity(m);
    Matriz* v = Matriz::Zeros(p, m);
    Matriz* methodTarget = Matriz::Zeros(p, m);

    if (code == kRotationPromin) {
        if (robust)
            RotateProminWithWeights(a, w, &result, &phi, &v, &methodTarget, cap, tolerance, starts);
        else
            RotatePromin(a, &result, &phi, &v, &methodTarget, cap, tolerance, starts);
    } else if (code >= 1 && code <= 27) {
        const Family family = static_cast<Family>((code - 1) / 3);
        const Member member = static_cast<Member>((code - 1) % 3);
        const bool robustForm = member == Member::Third && robust;
        const bool weightedForm = member == Member::Third && !robust;
        // The robust forms find T on the weighted rows; the caller applies it
        // to the unweighted A.
        const Matriz* x = robustForm ? WeightRows(a, w) : a;
        const int normalize = member == Member::Normalized ? 1 : 0;
        switch (family) {
            case Family::Quartimax: case Family::Varimax: case Family::Equamax: case Family::Orthomax: {
                const double kappa = family == Family::Quartimax ? 0.0
                                     : family == Family::Varimax ? 1.0 / p
                                     : family == Family::Equamax ? static_cast<double>(m) / (2.0 * p)
                                                                 : parameter;
                result = weightedForm ? RotateWeightedOrthomax(x, kappa, tolerance, &criterion, starts, cap)
                                      : RotateOrthomax(x, kappa, tolerance, &criterion, starts, normalize, cap);
                break;
            }
            case Family::Orthosim:
                result = weightedForm ? RotateWeightedOrthosim(x, tolerance, starts, cap)
                                      : RotateOrthosim(x, tolerance, starts, normalize, cap);
                break;
            case Family::Quartimin: case Family::Oblimin: {
                const double gamma = family == Family::Quartimin ? 0.0 : parameter;
                if (weightedForm)
                    RotateWeightedOblimin(x, &result, &phi, gamma, tolerance, &criterion, starts, cap);
                else
                    RotateDirectOblimin(x, &result, &phi, gamma, tolerance, &criterion, starts, normalize, cap);
                break;
            }
            case Family::Promax:
                // The weighted Promax has no target of its own: it stays zero.
                if (weightedForm)
                    RotateWeightedPromax(x, parameter, &result, &phi, tolerance, starts, cap);
                else
                    RotatePromax(x, parameter, &result, &phi, &v, &methodTarget, tolerance, starts, normalize, cap);
                break;
            case Family::Promaj:
                if (weightedForm)
                    RotateWeightedPromaj(x, &result, &phi, &methodTarget, tolerance, starts, cap);
                else
                    RotatePromaj(x, &result, &phi, &methodTarget, tolerance, normalize);
                break;
        }
    }
    result->CopyTo(t);
    methodTarget->CopyTo(target);
}

void FinishRotation(const Matriz* a, const Matriz* t, const Matriz* target, Matriz** pattern, Matriz** phi,
                    Matriz** transformation, Matriz** targetOut)
{
    MatrixScope scope;
    Matriz* p0 = a->MultiplyBy(t);
    Matriz* reflected = t->Copy();
    Matriz* turnedTarget = target->Copy();
    for (int j = 0; j < p0->m_cols; ++j) {
        double sum = 0.0;
        for (int i = 0; i < p0->m_rows; ++i) sum += p0->m_elements[i][j];
        if (!(sum < 0.0)) continue;
        for (int i = 0; i < p0->m_rows; ++i) p0->m_elements[i][j] = -p0->m_elements[i][j];
        for (int k = 0; k < reflected->m_rows; ++k) reflected->m_elements[k][j] = -reflected->m_elements[k][j];
        for (int i = 0; i < turnedTarget->m_rows; ++i) turnedTarget->m_elements[i][j] = -turnedTarget->m_elements[i][j];
    }
    p0->CopyTo(pattern);
    FactorCorrelationsOf(reflected)->CopyTo(phi);
    reflected->CopyTo(transformation);
    turnedTarget->CopyTo(targetOut);
}

void SimplimaxZeroRange(int p, int m, int* minimum, int* maximum)
{
    const int g = p * (m - 1);
    *minimum = g - static_cast<int>(g / 1.5);
    *maximum = g + p / 3;
}
