// The progress of long computations: one service of the platform layer.
//
// The numerical code reports what it has done and nothing else: units of
// work (a matrix made, 1002 multiply-adds, a resample drawn), the percentage
// reached in a stage it names, and a detail text such as the time left. What
// the user reads (the status texts of the stages, the bar and its colours)
// belongs to the application, which installs its implementation at start-up;
// a test installs a recording one with ScopedService<ProgressService>.
// Without an installed implementation every report is dropped.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services.h"

// The stages of the long computations that show a percentage.
enum class ProgressStage {
    SampleResiduals,
    ResidualThresholds,
    OptimalParallelAnalysis,
    SimplicityIndices,
    RetamDispersion,
    BootstrapDispersion,
    ExtendedDispersion,
    BootstrapDimensions,
    ExtendedDimensions,
    BootstrapRotation,
    OrionScores,
    ImputedOrionScores,  // value: the imputed sample
    BootstrapAcv,
    BootstrapUniCoEcv,
    AnalyticAcv,
    BifactorRotation,
    DuramixH0,
    DuramixH1,
    DuramixNull,
    PreKalderIntervals,
    SenecaEstimate,  // value: the sample size estimated so far (0: none yet)
};

class ProgressService {
public:
    virtual ~ProgressService() = default;
    // `count` units of work done; they move the bar while a computation runs.
    virtual void Steps(uint64_t count) = 0;
    // A stage has reached `percent`; `value` is the stage's own second figure.
    virtual void Percent(ProgressStage stage, int percent, unsigned value) = 0;
    // The detail text under the stage's (" " clears it).
    virtual void Detail(const std::string& text) = 0;
};

template <>
ProgressService& Service<ProgressService>();
template <>
ProgressService* InstallService<ProgressService>(ProgressService* service);

// The reports of the calling thread go to `service` instead of the installed
// implementation while it is set (null: the installed one again); returns
// the previous one. For the worker threads of the replicate loops, whose
// reports the thread that waits for them hands on to the window.
ProgressService* InstallThreadProgress(ProgressService* service);

// The calls of the numerical code, to the installed service.
inline void ProgressSteps(uint64_t count = 1)
{
    if (count > 0) Service<ProgressService>().Steps(count);
}
inline void ProgressPercent(ProgressStage stage, int percent, unsigned value = 0)
{
    Service<ProgressService>().Percent(stage, percent, value);
}
inline void ProgressDetail(const std::string& text) { Service<ProgressService>().Detail(text); }

// "Estimated time to finish this analysis: ..." for a remaining time in
// seconds: minutes when it exceeds 60 seconds, seconds otherwise.
std::string RemainingTimeText(double seconds);
