// Shared pieces of the readers' fuzz targets. Each input starts with a few
// bytes that choose the reader's settings; the rest is the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "data/data_readers.h"
#include "matrix/matriz.h"

namespace kalder_fuzz {

// Answers the continue question from the settings byte and checks that every
// box carries text.
class FuzzMessages : public ReaderMessages {
public:
    explicit FuzzMessages(bool goOn) : m_goOn(goOn) {}
    void Show(const std::string& text, ReaderIcon, const std::string&) override
    {
        if (text.empty()) std::abort();
        ++shown;
    }
    bool AskYesNo(const std::string& text, const std::string&) override
    {
        if (text.empty()) std::abort();
        ++asked;
        return m_goOn;
    }
    int shown = 0;
    int asked = 0;

private:
    bool m_goOn;
};

// The settings bytes and the file behind them.
struct FuzzInput {
    uint8_t settings[4] = {0, 0, 0, 0};
    std::string file;
};

inline FuzzInput SplitInput(const uint8_t* data, size_t size)
{
    FuzzInput input;
    size_t k = 0;
    for (; k < 4 && k < size; ++k) input.settings[k] = data[k];
    input.file.assign(reinterpret_cast<const char*>(data) + k, size - k);
    return input;
}

// A reader that fails must say why (or have been stopped by a No).
inline void CheckFailureWasReported(int result, const FuzzMessages& messages)
{
    if (result != 1 && result != -1) std::abort();
    if (result == -1 && messages.shown == 0 && messages.asked == 0) std::abort();
}

inline void CheckFinite(const Matriz* m)
{
    for (int i = 0; i < m->m_rows; ++i)
        for (int j = 0; j < m->m_cols; ++j)
            if (!(m->m_elements[i][j] == m->m_elements[i][j]) || m->m_elements[i][j] - m->m_elements[i][j] != 0)
                std::abort();
}

}  // namespace kalder_fuzz
