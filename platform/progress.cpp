/*
 * Sends each progress report to the calling thread's service if one is set, else to the installed
 * one, else to a silent one that drops it. Both install functions swap a pointer and return the
 * previous one, so a caller can put it back.
 */
#include "platform/progress.h"

#include <cstdio>

namespace {

class SilentProgress : public ProgressService {
public:
    void Steps(uint64_t) override {}
    void Percent(ProgressStage, int, unsigned) override {}
    void Detail(const std::string&) override {}
};

// Constant-initialised, so an implementation installed while static objects
// are constructed (the application object) is never overwritten.
constinit ProgressService* g_progress = nullptr;
// Per thread, so a worker's override never redirects another thread's reports.
constinit thread_local ProgressService* t_threadProgress = nullptr;

}  // namespace

template <>
ProgressService& Service<ProgressService>()
{
    static SilentProgress silent;
    if (t_threadProgress) return *t_threadProgress;
    return g_progress ? *g_progress : silent;
}

ProgressService* InstallThreadProgress(ProgressService* service)
{
    ProgressService* previous = t_threadProgress;
    t_threadProgress = service;
    return previous;
}

template <>
ProgressService* InstallService<ProgressService>(ProgressService* service)
{
    ProgressService* previous = g_progress;
    g_progress = service;
    return previous;
}

std::string RemainingTimeText(double seconds)
{
    char text[128];
    // Exactly 60 seconds gives 1.0, which is not above 1, so it reads "60 seconds". 120 seconds
    // reads "2 minutes".
    if (seconds / 60.0 > 1.0)
        std::snprintf(text, sizeof text, "Estimated time to finish this analysis: %.0f minutes\n", seconds / 60.0);
    else
        std::snprintf(text, sizeof text, "Estimated time to finish this analysis: %.0f seconds\n", seconds);
    return text;
}
