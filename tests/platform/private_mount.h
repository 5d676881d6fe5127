// A test part that mounts something (a file bound over a name, a small
// file system) runs in a child process with a mount namespace of its own,
// so that nothing it mounts is seen outside it or outlives it.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>

namespace kalder_testing {

// How InPrivateMount's child ended.
enum class ChildVerdict { kPassed, kFailed, kSkipped, kNoMount };

inline void PrintTo(ChildVerdict verdict, std::ostream* out)
{
    constexpr const char* kWords[] = {"passed", "failed", "skipped", "no mount namespace"};
    *out << kWords[static_cast<int>(verdict)];
}

// Runs `body` in a child process whose mount namespace is its own and in
// which the folder `folder` is a private mount: what the body mounts there
// stays in the child. The child's failed expectations are printed by the
// child and make the verdict kFailed; a GTEST_SKIP in the body makes it
// kSkipped; kNoMount where this system gives the test no namespace (no
// privilege).
//
// "/" is made private where it is a mount. Inside a chroot it is none: the
// folder is then bound over itself and that bind made private. A bind made
// in a mount that is shared with the test's own namespace reaches that
// namespace too; it is taken off again there when the child has ended.
inline ChildVerdict InPrivateMount(const std::filesystem::path& folder, const std::function<void()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return ChildVerdict::kFailed;
    if (child == 0) {
        const bool privateMount =
            ::unshare(CLONE_NEWNS) == 0 && (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
                                            (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                                             ::mount(nullptr, folder.c_str(), nullptr, MS_PRIVATE, nullptr) == 0));
        if (!privateMount) ::_exit(static_cast<int>(ChildVerdict::kNoMount));
        body();
        std::fflush(nullptr);
        ::_exit(static_cast<int>(::testing::Test::HasFailure()   ? ChildVerdict::kFailed
                                 : ::testing::Test::IsSkipped() ? ChildVerdict::kSkipped
                                                                : ChildVerdict::kPassed));
    }
    int status = 0;
    const bool ended = ::waitpid(child, &status, 0) == child;
    // Not a mount here (EINVAL) where the bind stayed in the child.
    ::umount2(folder.c_str(), MNT_DETACH);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) > static_cast<int>(ChildVerdict::kNoMount))
        return ChildVerdict::kFailed;
    return static_cast<ChildVerdict>(WEXITSTATUS(status));
}

}  // namespace kalder_testing
