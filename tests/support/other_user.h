// Another user, for tests of what one user may do to another's files: the
// shared folders (sticky, open to all, as /tmp) and the links planted there.
// Only the superuser may give a file to another user; elsewhere the helpers
// say that they could not.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kalder_testing {

// The user nobody, and its group nogroup, as Debian numbers them.
constexpr uid_t kNobody = 65534;
// A third user (daemon, as Debian numbers it), neither the test nor nobody.
constexpr uid_t kThirdUser = 1;

// Makes `folder` one that every user may write, with the sticky bit (as
// /tmp), owned by `owner`; false where it cannot be given to that owner.
inline bool MakeStickyFolder(const std::filesystem::path& folder, uid_t owner = ::geteuid())
{
    return (owner == ::geteuid() || ::chown(folder.c_str(), owner, owner) == 0) &&
           ::chmod(folder.c_str(), 01777) == 0;
}

// A symbolic link `link` to `to`, made by `owner` (another user); false
// where it cannot be given to that owner.
inline bool PlantLink(const std::filesystem::path& to, const std::filesystem::path& link, uid_t owner = kNobody)
{
    std::error_code error;
    std::filesystem::create_symlink(to, link, error);
    return !error && ::lchown(link.c_str(), owner, owner) == 0;
}

}  // namespace kalder_testing
