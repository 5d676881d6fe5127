// A ReaderMessages that records every box and answers the Yes/No questions
// from a script (Yes when the script runs out).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "data/data_readers.h"

namespace kalder_testing {

struct ShownBox {
    std::string text;
    ReaderIcon icon;
    std::string caption;
    bool question;
};

class ScriptedMessages : public ReaderMessages {
public:
    void Show(const std::string& text, ReaderIcon icon, const std::string& caption) override
    {
        boxes.push_back({text, icon, caption, false});
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override
    {
        boxes.push_back({text, ReaderIcon::Question, caption, true});
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::string LastText() const { return boxes.empty() ? std::string() : boxes.back().text; }

    std::vector<ShownBox> boxes;
    std::deque<bool> answers;
};

inline std::string FixturePath(const std::string& name)
{
    return std::string(KALDER_TEST_DATA) + "/app/fixtures/" + name;
}

}  // namespace kalder_testing
