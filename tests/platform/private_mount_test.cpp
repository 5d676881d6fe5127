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

#include "tests/support/temp_files.h"

namespace fs = std::filesystem;

namespace {

using kalder_testing::ChildVerdict;
using kalder_testing::InPrivateMount;

TEST(PrivateMount, InAChrootAMountOverProcRunsAndStaysInItsChild)
{
    kalder_testing::TempPath temp("chroot");
    const fs::path proc = fs::path(temp.Path()) / "proc";
    fs::create_directories(proc);
    fs::create_directories(fs::path(temp.Path()) / "tmp");
    const ChildVerdict verdict = InPrivateMount({proc}, [&] {
        if (::mount("proc", proc.c_str(), "proc", 0, nullptr) != 0 ||
            ::mount(nullptr, proc.c_str(), nullptr, MS_SHARED, nullptr) != 0)
            GTEST_SKIP() << "no shared /proc can be mounted here: " << std::strerror(errno);
        ASSERT_EQ(::chroot(temp.Path().c_str()), 0) << std::strerror(errno);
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
