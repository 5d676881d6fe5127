// A test part that mounts runs wherever the mounts it mounts on can be made
// private, and only there. Inside a chroot whose root is no mount, the mount
// that holds the chroot's folders is out of sight while its /proc is seen;
// on a host run by systemd that /proc is a shared mount, so a mount over it
// in a child that left it shared would hide /proc from the tests outside.
#include "tests/platform/private_mount.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using kalder_testing::ChildVerdict;
using kalder_testing::InPrivateMount;

// The chroot is made on a small disk over /proc, the one mount a chroot
// such as the above is sure to show, so that this runs there too.
TEST(PrivateMount, InAChrootAMountOverProcRunsAndStaysInItsChild)
{
    const ChildVerdict verdict = InPrivateMount({"/proc"}, [] {
        if (::mount("kalder-test", "/proc", "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "no small disk here: " << std::strerror(errno);
        fs::create_directories("/proc/root/proc");
        fs::create_directories("/proc/root/tmp");
        if (::mount("proc", "/proc/root/proc", "proc", 0, nullptr) != 0 ||
            ::mount(nullptr, "/proc/root/proc", nullptr, MS_SHARED, nullptr) != 0)
            GTEST_SKIP() << "no shared /proc can be mounted here: " << std::strerror(errno);
        ASSERT_EQ(::chroot("/proc/root"), 0) << std::strerror(errno);
        ASSERT_EQ(::chdir("/"), 0) << std::strerror(errno);

        const ChildVerdict overProc = InPrivateMount({"/proc"}, [] {
            ASSERT_EQ(::mount("kalder-test", "/proc", "tmpfs", 0, "size=4k"), 0) << std::strerror(errno);
        });
        EXPECT_EQ(overProc, ChildVerdict::kPassed);
        EXPECT_TRUE(fs::exists("/proc/self/mountinfo")) << "the mount over /proc was seen outside its child";
        const ChildVerdict inFolder =
            InPrivateMount({"/tmp/folder"}, [] { ADD_FAILURE() << "ran on a mount out of sight"; });
        EXPECT_EQ(inFolder, ChildVerdict::kNoMount);
    });
    if (verdict == ChildVerdict::kNoMount || verdict == ChildVerdict::kSkipped)
        GTEST_SKIP() << "no mount namespace of the test's own, or no /proc to mount, here";
    EXPECT_EQ(verdict, ChildVerdict::kPassed) << "the child printed its failures above";
}

}  // namespace
