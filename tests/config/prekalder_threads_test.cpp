// PRE-KALDER's bootstrap on one thread and on several: the same screening,
// line for line. Its own executable, labelled `threads`, so that the
// ThreadSanitizer stage runs it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/prekalder.h"
#include "tests/config/prekalder_items.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "platform/scripted_services.h"

namespace {

constexpr int kReplicates = 100;

std::vector<std::string> ScreeningWith(const PreKalderInput& input, int threads)
{
    SetReplicateThreads(threads);
    SeedRandom(36);
    const PreKalderResult result = ComputePreKalder(input);
    SetReplicateThreads(0);
    EXPECT_TRUE(result.computed) << result.message;
    return result.lines;
}

TEST(PreKalderThreads, TheScreeningIsTheSameOnAnyNumberOfThreads)
{
    ScriptedServices services;
    const Matriz* items = ReadPreKalderItems();
    ASSERT_EQ(items->m_cols, 5);
    for (const int type : {2, 3}) {
        SCOPED_TRACE(type == 2 ? "Pearson" : "polychoric");
        PreKalderInput input;
        input.selectedData = items;
        input.completeData = items;
        input.variables = {1, 2, 3, 4, 5};
        input.matrixType = type;
        // Fewer replicates than a user's run: enough to spread over every
        // thread, few enough for the ThreadSanitizer stage.
        input.replicates = kReplicates;
        const std::vector<std::string> one = ScreeningWith(input, 1);
        ASSERT_GT(one.size(), 10u);
        for (const int threads : {3, 8}) EXPECT_EQ(ScreeningWith(input, threads), one) << threads << " threads";
    }
    FreeAllMatrices();
}

}  // namespace
