// Pins the local time zone to UTC for the lifetime of one object, so that a
// test of a text with a local date or time of day does not depend on the
// machine's zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace kalder_testing {

class FixedTimeZone {
public:
    FixedTimeZone()
    {
        const char* zone = std::getenv("TZ");
        m_hadZone = zone != nullptr;
        if (zone) m_previous = zone;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~FixedTimeZone()
    {
        if (m_hadZone)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    FixedTimeZone(const FixedTimeZone&) = delete;
    FixedTimeZone& operator=(const FixedTimeZone&) = delete;

private:
    std::string m_previous;
    bool m_hadZone = false;
};

}  // namespace kalder_testing
