// The main dialog's computing flag. Assigning 1 installs the matrix library's
// progress step (every matrix made then moves the progress dialog); any
// other value removes it. It reads and assigns like the int it stands for.
#pragma once

class ComputingFlag {
public:
    ComputingFlag() = default;
    // A copy carries the value; only assignments switch the progress step.
    ComputingFlag(const ComputingFlag& other) : m_value(other.m_value) {}
    ComputingFlag& operator=(const ComputingFlag& other)
    {
        Set(other.m_value);
        return *this;
    }
    ComputingFlag& operator=(int value)
    {
        Set(value);
        return *this;
    }
    operator int() const { return m_value; }

private:
    void Set(int value);
    int m_value = 0;
};
