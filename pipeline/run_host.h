// What a run of the analysis pipeline needs of the program that runs it: the
// run's options and data sets (which name the report), the main window's
// status lines, the progress window and the count of matrices made. The main
// dialog is the program's host; message boxes, the clock and the editor come
// from the platform's services.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/options.h"
#include "report/report_stream.h"

// How a run of Compute ended, for the caller's status lines.
enum class RunOutcome {
    Done,     // the report was written (also after a stop asked for by the smoothing report)
    Stopped,  // ended early with "Analysis stopped!", which stays on show
    Failed,   // no report: it could not be created or written; the user was told
};

class RunHost {
public:
    virtual ~RunHost() = default;

    // The run's options, data sets and results.
    virtual KalderOptions& Options() = 0;

    // Sets the main window's three status lines and shows them at once.
    virtual void SetStatusLines(const std::string& line1, const std::string& line2, const std::string& line3) = 0;

    // The progress window: opening it resets the progress and marks the run
    // as computing; closing it undoes both, whether a window is open or not.
    // Hiding or writing to a window that is not open does nothing.
    virtual void OpenProgressDialog() = 0;
    virtual void CloseProgressDialog() = 0;
    virtual bool ProgressDialogOpen() const = 0;
    virtual void HideProgressDialog() = 0;
    // The progress window's status texts, shown at once; a null text is left
    // as it is.
    virtual void ShowProgressStatus(const std::string* line1, const std::string* line2) = 0;
    // The bar back to its start.
    virtual void ResetProgress() = 0;

    // Matrices made since the count was last reset (the report's closing
    // "Matrices generated").
    virtual uint64_t MatricesMade() const = 0;
    virtual void ResetMatricesMade() = 0;

    // The labels of the external variables, one per variable in file order
    // (empty when no labels file was read).
    virtual const std::vector<std::string>& ExternalLabels() const
    {
        static const std::vector<std::string> none;
        return none;
    }
};
