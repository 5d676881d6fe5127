// The progress texts of long computations, reached from the numerical
// code below the application shell. The application object implements this
// interface and installs itself; without it every call does nothing, so the
// numerical routines run the same in tests and tools.
#pragma once

#include <string>

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void TickProgress() {}
    // One step of the bar, whether or not a computation is on.
    virtual void StepProgress() {}
    virtual void ShowProgressDetail(std::string) {}
    virtual void ShowProgressSampleResiduals(int) {}
    virtual void ShowProgressResidualThresholds(int) {}
    virtual void ShowProgressOptimalParallelAnalysis(int) {}
    virtual void ShowProgressSimplicityIndices(int) {}
    virtual void ShowProgressRetamDispersion(int) {}
    virtual void ShowProgressBootstrapDispersion(int) {}
    virtual void ShowProgressExtendedDispersion(int) {}
    virtual void ShowProgressBootstrapDimensions(int) {}
    virtual void ShowProgressExtendedDimensions(int) {}
    virtual void ShowProgressBootstrapRotation(int) {}
    virtual void ShowProgressOrionScores(int) {}
    virtual void ShowProgressImputedOrionScores(int, int) {}
    virtual void ShowProgressBootstrapAcv(int) {}
    virtual void ShowProgressBootstrapUniCoEcv(int) {}
    virtual void ShowProgressAnalyticAcv(int) {}
    virtual void ShowProgressBifactorRotation(int) {}
    virtual void ShowProgressDuramixH0(int) {}
    virtual void ShowProgressDuramixH1(int) {}
    virtual void ShowProgressDuramixNull(int) {}
    virtual void ShowProgressPreKalderIntervals(int) {}
    virtual void ShowProgressSenecaEstimate(int, unsigned int) {}
};

// The installed sink, or a silent one.
ProgressSink& Progress();
// Installs a sink; null restores the silent one.
void SetProgressSink(ProgressSink* sink);

// "Estimated time to finish this analysis: ..." for a remaining time in
// seconds: minutes when it exceeds 60 seconds, seconds otherwise.
std::string RemainingTimeText(double seconds);
