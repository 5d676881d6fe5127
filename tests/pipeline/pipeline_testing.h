// What the headless runs of the pipeline tests share: a run host that
// records the stage texts, and the check that report sections come in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/options.h"
#include "pipeline/run_host.h"

namespace kalder_testing {

// A run host over the main dialog's options that records the stage texts.
class RecordingHost : public RunHost {
public:
    explicit RecordingHost(KalderOptions& options) : m_options(options) {}
    KalderOptions& Options() override { return m_options; }
    void SetStatusLines(const std::string& a, const std::string&, const std::string&) override { m_status = a; }
    void OpenProgressDialog() override { m_open = true; }
    void CloseProgressDialog() override { m_open = false; }
    bool ProgressDialogOpen() const override { return m_open; }
    void HideProgressDialog() override {}
    void ShowProgressStatus(const std::string* line1, const std::string*) override
    {
        if (line1) m_stages.push_back(*line1);
    }
    void ResetProgress() override {}
    uint64_t MatricesMade() const override { return 0; }
    void ResetMatricesMade() override {}

    bool Announced(const std::string& text) const
    {
        for (const std::string& s : m_stages)
            if (s == text) return true;
        return false;
    }

    KalderOptions& m_options;
    std::string m_status;
    std::vector<std::string> m_stages;
    bool m_open = false;
};

// The positions of the texts in the report, in the order given; every one
// must be there, each after the one before.
inline ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: \"" << part << "\"\n" << text;
        at = found + part.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kalder_testing
