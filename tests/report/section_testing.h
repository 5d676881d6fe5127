// The small solution the section tests print: 24 cases of 6 five-point
// items with two correlated clusters (fixtures/section_data.txt), their
// correlations, a two-factor ULS solution and its Promin rotation.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "report/report_layout.h"
#include "rotation/rotation_dispatcher.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace kalder_testing {

// ULS converges to this change of the loss; the printed precision is 1e-3.
constexpr double kSectionUlsTolerance = 1e-8;

constexpr uint32_t kSectionRotationSeed = 31;

struct SmallSolution {
    Matriz* data = nullptr;          // 24 x 6
    Matriz* r = nullptr;             // 6 x 6 Pearson correlations
    Matriz* unrotated = nullptr;     // 6 x 2 ULS loadings
    Matriz* rotated = nullptr;       // 6 x 2 Promin pattern
    Matriz* phi = nullptr;           // 2 x 2
};

inline SmallSolution MakeSmallSolution(int numFactors = 2)
{
    SmallSolution s;
    s.data = LoadMatrixFixture("report/fixtures/section_data.txt")["data"];
    s.r = s.data->CorrelationMatrix();
    s.unrotated = Matriz::Zeros(6, numFactors);
    double chiSquare = 0.0;
    const ExtractionStatus status = ExtractUls(s.r, numFactors, kSectionUlsTolerance, 0, &s.unrotated, &chiSquare);
    EXPECT_EQ(status, kExtractionConverged);
    Matriz* t = Matriz::Zeros(numFactors, numFactors);
    Matriz* target = Matriz::Zeros(6, numFactors);
    // The rotation draws random starts: a fixed seed makes the solution
    // independent of what other tests left in the generator.
    SeedRandom(kSectionRotationSeed);
    CRotationSettings settings;
    EXPECT_TRUE(Succeeded(RunRotationMethod(s.unrotated, nullptr, settings, kRotationPromin, 0, &t, &target)));
    s.rotated = Matriz::Zeros(6, numFactors);
    s.phi = Matriz::Zeros(numFactors, numFactors);
    Matriz* transformation = Matriz::Zeros(numFactors, numFactors);
    Matriz* targetOut = Matriz::Zeros(6, numFactors);
    EXPECT_TRUE(Succeeded(FinishRotation(s.unrotated, t, target, &s.rotated, &s.phi, &transformation, &targetOut)));
    return s;
}

// Variables numbered 1..p in the data file, without labels.
struct Naming {
    Matriz* selected;
    std::vector<std::string> labels;
    VariableNaming naming;
    explicit Naming(std::vector<double> numbers, std::vector<std::string> names = {})
        : selected(MakeColumn(numbers)), labels(std::move(names))
    {
        naming = VariableNaming{selected, labels.empty() ? 0 : 1, &labels};
    }
    // naming points into this record.
    Naming(const Naming&) = delete;
    Naming& operator=(const Naming&) = delete;
};

inline Naming FirstVariables(int p)
{
    std::vector<double> numbers;
    for (int i = 1; i <= p; ++i) numbers.push_back(i);
    return Naming(numbers);
}

// The lines of a text, each without its "\n".
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace kalder_testing
