// A test whose fault is a call that never returns (an open that waits on a
// named pipe) cannot fail by itself: the alarm ends the test program
// instead, after a time no passing test comes near. It is cleared when the
// guard goes, also when an assertion leaves the test early, so that it
// cannot end the program in the middle of a later test.
#pragma once

#include <unistd.h>

namespace kalder_testing {

class HangAlarm {
public:
    HangAlarm() { ::alarm(kSeconds); }
    ~HangAlarm() { ::alarm(0); }
    HangAlarm(const HangAlarm&) = delete;
    HangAlarm& operator=(const HangAlarm&) = delete;

private:
    static constexpr unsigned kSeconds = 20;
};

}  // namespace kalder_testing
