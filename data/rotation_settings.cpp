#include "data/rotation_settings.h"

namespace {

struct DefaultRow {
    int iterations;
    float convergence;
    float parameter;
    int starts;
    int cleverStart;
};

// The irregular rows are part of the defaults: Varimax normalized (5) and
// Oblimin raw (19) run 1000 iterations from 100 starts like Varimax robust,
// Promin and Simplimax, and the Promax rows start from codes 4, 5 and 4.
constexpr DefaultRow kDefaults[kRotationSettingsRows] = {
    {100, 1e-5f, 0.0f, 10, 0},     //  0 none
    {100, 1e-5f, 0.0f, 10, 3},     //  1 Quartimax raw
    {100, 1e-5f, 0.0f, 10, 3},     //  2 Quartimax normalized
    {100, 1e-5f, 0.0f, 10, 0},     //  3 Quartimax weighted or robust
    {100, 1e-5f, 0.0f, 10, 6},     //  4 Varimax raw
    {1000, 1e-5f, 0.0f, 100, 6},   //  5 Varimax normalized
    {1000, 1e-5f, 0.0f, 100, 0},   //  6 Varimax weighted or robust
    {100, 1e-5f, 0.0f, 10, 9},     //  7 Equamax raw
    {100, 1e-5f, 0.0f, 10, 9},     //  8 Equamax normalized
    {100, 1e-5f, 0.0f, 10, 0},     //  9 Equamax weighted or robust
    {100, 1e-5f, 0.0f, 10, 12},    // 10 Orthomax raw
    {100, 1e-5f, 0.0f, 10, 12},    // 11 Orthomax normalized
    {100, 1e-5f, 0.0f, 10, 0},     // 12 Orthomax weighted or robust
    {100, 1e-5f, 0.0f, 10, 15},    // 13 Orthosim raw
    {100, 1e-5f, 0.0f, 10, 15},    // 14 Orthosim normalized
    {100, 1e-5f, 0.0f, 10, 0},     // 15 Orthosim weighted or robust
    {100, 1e-5f, 0.0f, 10, 6},     // 16 Quartimin raw
    {100, 1e-5f, 0.0f, 10, 6},     // 17 Quartimin normalized
    {100, 1e-5f, 0.0f, 10, 0},     // 18 Quartimin weighted or robust
    {1000, 1e-5f, 0.0f, 100, 6},   // 19 Oblimin raw
    {100, 1e-5f, 0.0f, 10, 6},     // 20 Oblimin normalized
    {100, 1e-5f, 0.0f, 10, 0},     // 21 Oblimin weighted or robust
    {100, 1e-5f, 4.0f, 10, 4},     // 22 Promax raw
    {100, 1e-5f, 4.0f, 10, 5},     // 23 Promax normalized
    {100, 1e-5f, 4.0f, 10, 4},     // 24 Promax weighted or robust
    {100, 1e-5f, 0.0f, 10, 13},    // 25 Promaj raw
    {100, 1e-5f, 0.0f, 10, 14},    // 26 Promaj normalized
    {100, 1e-5f, 0.0f, 10, 13},    // 27 Promaj weighted or robust
    {1000, 1e-5f, 0.0f, 100, 6},   // 28 Promin
    {1000, 1e-5f, 0.0f, 100, 28},  // 29 Simplimax
    {1000, 1e-11f, 0.0f, 100, 0},  // 30 target rotation, orthogonal
    {1000, 1e-11f, 0.0f, 100, 0},  // 31 target rotation, oblique
};

}  // namespace

void ResetRotationSettings(CRotationSettings (&rows)[kRotationSettingsRows])
{
    for (int code = 0; code < kRotationSettingsRows; ++code) {
        const DefaultRow& d = kDefaults[code];
        rows[code] = CRotationSettings{d.iterations, d.convergence, d.parameter, d.starts, d.cleverStart};
    }
}

namespace {

// No application: the settings rows at their start values, and no Simplimax
// dialog to show.
class DefaultRotationHost : public RotationHost {
public:
    const CRotationSettings& RotationSettingsRow(int code) override { return m_rows[code]; }
    int RunSimplimaxDialog(const Matriz*, const CRotationSettings&, Matriz**, Matriz**) override { return IDCANCEL; }

private:
    CRotationSettings m_rows[kRotationSettingsRows] = {};
};

constinit RotationHost* g_rotationHost = nullptr;

}  // namespace

template <>
RotationHost& Service<RotationHost>()
{
    static DefaultRotationHost fallback;
    return g_rotationHost ? *g_rotationHost : fallback;
}

template <>
RotationHost* InstallService<RotationHost>(RotationHost* host)
{
    RotationHost* previous = g_rotationHost;
    g_rotationHost = host;
    return previous;
}
