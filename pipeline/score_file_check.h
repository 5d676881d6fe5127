// The check of the score file's name before a run writes anything: the
// file is written at an absolute path and never over one of the run's input
// files or over the report.
#pragma once

#include <string>

#include "data/options.h"

// The absolute path of the score file named by `name` (the empty text for an
// empty name: no file is written), or, when the name cannot be used, the
// message that says why in *refusal (and the empty path). `reportPath` is
// the report's absolute path.
std::string CheckScoreFileName(const KalderOptions& options, const std::string& name, const std::string& reportPath,
                               std::string* refusal);
