// A test part that mounts something (a file bound over a name, a small
// file system) runs in a child process with a mount namespace of its own,
// so that nothing it mounts is seen outside it or outlives it.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kalder_testing {

// How InPrivateMount's child ended.
enum class ChildVerdict { kPassed, kFailed, kSkipped, kNoMount };

inline void PrintTo(ChildVerdict verdict, std::ostream* out)
{
    constexpr const char* kWords[] = {"passed", "failed", "skipped", "no private mount"};
    *out << kWords[static_cast<int>(verdict)];
}

// The mount point, as this process sees it, of the mount that holds
// `path` (absolute, without links): the longest mount point in
// /proc/self/mountinfo that is `path` or a folder above it. Empty where none
// is seen: inside a chroot whose root is no mount, a path on none of the
// chroot's own mounts lies on a mount outside it.
inline std::string MountHolding(const std::filesystem::path& path)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line, best;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        // Mount points are written with \040 for a space and so on; such a
        // point is never one of the test's folders above.
        const std::string& text = path.native();
        const bool above = point == "/" || text == point || (text.starts_with(point) && text[point.size()] == '/');
        if (above && point.size() >= best.size()) best = point;
    }
    return best;
}

// Runs `body` in a child process whose mount namespace is its own and in
// which the mount that holds each of `mountPoints` (the paths the body mounts
// on; they need not exist yet) is private: what the body mounts there stays
// in the child. The child's failed expectations are printed by the child and
// make the verdict kFailed; a GTEST_SKIP in the body makes it kSkipped;
// kNoMount where this system gives the test no namespace (no privilege), or
// where a mount that holds one of them is not seen or may not be made
// private.
//
// After unshare the copied mounts keep their propagation: a mount made on a
// copy still shared with the test's own namespace would be seen there too,
// and outlive the child. So the body runs only once every mount it mounts on
// is private. Only those are made private: the others may lie out of sight,
// as the mount that holds the root of a chroot, while /proc in it is seen.
inline ChildVerdict InPrivateMount(const std::vector<std::filesystem::path>& mountPoints,
                                   const std::function<void()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return ChildVerdict::kFailed;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(static_cast<int>(ChildVerdict::kNoMount));
        for (const std::filesystem::path& point : mountPoints) {
            std::error_code error;
            const std::filesystem::path real = std::filesystem::weakly_canonical(point, error);
            const std::string holding = error ? std::string() : MountHolding(real);
            if (holding.empty() || ::mount(nullptr, holding.c_str(), nullptr, MS_PRIVATE, nullptr) != 0) {
                std::printf("no private mount for %s here: %s\n", point.c_str(),
                            holding.empty() ? "no mount that holds it is seen" : std::strerror(errno));
                std::fflush(nullptr);
                ::_exit(static_cast<int>(ChildVerdict::kNoMount));
            }
        }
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
