// Settings of one rotation code: 32 rows, indexed by the rotation code
// (0 to 29; row 30 the orthogonal and row 31 the oblique target rotation).
#pragma once

struct CRotationSettings {
    int m_maxIterations = 0;
    float m_convergence = 0.0f;
    float m_parameter = 0.0f;   // power of Promax and Promaj, parameter of the parameterised families
    int m_randomStarts = 0;
    int m_cleverStart = 0;      // rotation code whose solution is the starting point (0 = none)
};

constexpr int kRotationSettingsRows = 32;

// The default settings of every row.
void ResetRotationSettings(CRotationSettings (&rows)[kRotationSettingsRows]);
