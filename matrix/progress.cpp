/*
 * Keeps the process-wide progress sink, falling back to a silent one when none is installed, and
 * formats the remaining-time message of long analyses.
 */
#include "matrix/progress.h"

#include <cstdio>

namespace {
ProgressSink g_silentSink;
// constinit makes it null before any dynamic initialisation, so an early Progress() call gets the
// silent sink.
constinit ProgressSink* g_progressSink = nullptr;
}  // namespace

ProgressSink& Progress() { return g_progressSink ? *g_progressSink : g_silentSink; }

void SetProgressSink(ProgressSink* sink) { g_progressSink = sink; }

std::string RemainingTimeText(double seconds)
{
    char text[128];
    // Exactly 60 seconds gives "60 seconds"; 90 seconds gives 1.5, printed as "2 minutes".
    if (seconds / 60.0 > 1.0)
        std::snprintf(text, sizeof text, "Estimated time to finish this analysis: %.0f minutes\n", seconds / 60.0);
    else
        std::snprintf(text, sizeof text, "Estimated time to finish this analysis: %.0f seconds\n", seconds);
    return text;
}
