// One row of the rotation settings table: what the user set for one rotation
// method. The application keeps one row per rotation code; the rotation
// routines receive the fields they need as plain arguments.
#pragma once

struct CRotationSettings {
    // Cap on the sweeps, passes or iterations of one run of the rotation.
    int m_maxIterations = 100;
    // Convergence criterion (tolerance) of the rotation.
    float m_convergence = 1e-5f;
    // kappa of the orthomax codes, gamma of the oblimin codes, k of Promax.
    float m_parameter = 0.0f;
    // Number of random starting orientations after the first one.
    int m_randomStarts = 10;
    // Rotation code whose solution starts this one; 0 = none.
    int m_cleverStart = 0;
};
