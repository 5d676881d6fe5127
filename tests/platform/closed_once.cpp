// Every descriptor has one owner, which closes it once: a second close of
// its number closes whatever another thread (a window's, a replicate
// worker's) has opened under that number since. The platform's code and its
// tests are linked with close wrapped (-Wl,--wrap=close, tests/platform's
// CMakeLists.txt): a close of a number that is not open (EBADF) fails the
// test program, with the test in which it came.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

extern "C" int __real_close(int fd);

namespace {

std::atomic<int> g_unopenedCloses{0};

// Names the test in which such a close came.
class CloseWatch : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { m_before = g_unopenedCloses; }
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        if (g_unopenedCloses != m_before)
            std::fprintf(stderr, "%s.%s closed a descriptor that was not open\n", test.test_suite_name(), test.name());
    }

private:
    int m_before = 0;
};

// Fails the program at its end.
class CloseCheck : public ::testing::Environment {
public:
    void TearDown() override { EXPECT_EQ(g_unopenedCloses, 0) << "closes of descriptors that were not open"; }
};

// Registered before main; GoogleTest owns both.
const bool g_registered = [] {
    ::testing::AddGlobalTestEnvironment(new CloseCheck);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CloseWatch);
    return true;
}();

}  // namespace

extern "C" int __wrap_close(int fd)
{
    const int result = __real_close(fd);
    if (result != 0 && errno == EBADF) ++g_unopenedCloses;
    return result;
}
