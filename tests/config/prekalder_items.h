// The fixture of the screening's tests: 150 cases of five items, one row a
// line, values separated by blanks.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "matrix/matriz.h"

inline Matriz* ReadPreKalderItems()
{
    std::ifstream in(std::string(KALDER_TEST_DATA) + "/config/fixtures/prekalder_items.dat");
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::vector<double> row;
        double v;
        while (s >> v) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    Matriz* x = Matriz::Create(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j) x->m_elements[i][j] = rows[i][j];
    return x;
}
