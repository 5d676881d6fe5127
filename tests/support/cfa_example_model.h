// The confirmatory model of examples/cfa_items.dat as a user draws it in the
// pattern editor, for the tests and benchmarks that run the example.
#pragma once

#include <vector>

#include "config/cfa_pattern_page.h"
#include "tests/support/user_session.h"

namespace kalder_testing {

// Three factors (the editor starts with one), variables 1-3, 4-6 and 7-9
// loading freely on one each and not at all on the others; the factor
// correlations stay free as the editor adds them. Every other option keeps
// its default.
inline void DrawThreeIndependentClusters(ScriptedDialogHost&, CConfigurationFrame& frame)
{
    auto& page = static_cast<CDialegConfiguracionPatternCFA&>(*frame.Page(kModelTab));
    page.Click(IDC_PAT_ADD_FACTOR);
    page.Click(IDC_PAT_ADD_FACTOR);
    for (int factor = 0; factor < 3; ++factor) {
        std::vector<int> others;
        for (int v = 0; v < 9; ++v)
            if (v / 3 != factor) others.push_back(v);
        page.Control(IDC_PAT_FACTORS).selectedItems = {factor};
        page.m_loadingValue = 0.0;
        page.Control(IDC_PAT_VARIABLES).selectedItems = others;
        page.Click(IDC_PAT_LOADING_ASSIGN);
        page.m_loadingValue = kFreeParameter;
        page.Control(IDC_PAT_VARIABLES).selectedItems = {3 * factor, 3 * factor + 1, 3 * factor + 2};
        page.Click(IDC_PAT_LOADING_ASSIGN);
    }
}

}  // namespace kalder_testing
