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
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>

namespace kalder_testing {

// How InPrivateMount's child ended.
enum class ChildVerdict { kPassed, kFailed, kSkipped, kNoMount };

inline void PrintTo(ChildVerdict verdict, std::ostream* out)
{
    constexpr const char* kWords[] = {"passed", "failed", "skipped", "no private mount"};
    *out << kWords[static_cast<int>(verdict)];
}

// The mount point, as this process sees it, of the mount that holds
// `folder` (an absolute path without links): the longest mount point in
// /proc/self/mountinfo that is `folder` or a folder above it. Empty where
// none is seen, as inside a chroot whose root is no mount: the mount that
// holds it lies outside.
inline std::string MountHolding(const std::filesystem::path& folder)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line, best;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        // Mount points are written with \040 for a space and so on; such a
        // point is never one of the test's folders above.
        const std::string& text = folder.native();
        const bool above = point == "/" || text == point || (text.starts_with(point) && text[point.size()] == '/');
        if (above && point.size() >= best.size()) best = point;
    }
    return best;
}

// Runs `body` in a child process whose mount namespace is its own and in
// which the mount that holds the folder `folder` is private: what the body
// mounts in the folder stays in the child. The child's failed expectations
// are printed by the child and make the verdict kFailed; a GTEST_SKIP in the
// body makes it kSkipped; kNoMount where this system gives the test no
// namespace (no privilege) or no mount it may make private.
//
// "/" and all below it are made private where "/" is a mount. Inside a
// chroot it is none: then the mount that holds the folder is made private,
// before anything is mounted, where this process sees it. Nothing is
// mounted while a mount on the way is shared with the test's own namespace,
// where it would be seen too.
inline ChildVerdict InPrivateMount(const std::filesystem::path& folder, const std::function<void()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return ChildVerdict::kFailed;
    if (child == 0) {
        std::error_code error;
        const std::filesystem::path real = std::filesystem::canonical(folder, error);
        const auto makePrivate = [&] {
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return true;
            const std::string holding = error ? std::string() : MountHolding(real);
            return !holding.empty() && ::mount(nullptr, holding.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        };
        if (::unshare(CLONE_NEWNS) != 0 || !makePrivate()) ::_exit(static_cast<int>(ChildVerdict::kNoMount));
        body();
        std::fflush(nullptr);
        ::_exit(static_cast<int>(::testing::Test::HasFailure()   ? ChildVerdict::kFailed
                                 : ::testing::Test::IsSkipped() ? ChildVerdict::kSkipped
                                                                : ChildVerdict::kPassed));
    }
    int status = 0;
    const bool ended = ::waitpid(child, &status, 0) == child;
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) > static_cast<int>(ChildVerdict::kNoMount))
        return ChildVerdict::kFailed;
    return static_cast<ChildVerdict>(WEXITSTATUS(status));
}

}  // namespace kalder_testing
