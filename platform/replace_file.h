// Replacing a file in one rename: the new text goes to a temporary file of
// this process beside the file and takes the file's name only when it is
// whole, so a reader (or a second writer) finds the old file or the new one,
// never a mix of the two and never a cut one.
//
// A temporary is named ".<name>.<pid>.<n>.tmp": hidden beside the file it
// replaces, with the id of the process that writes it and a count of that
// process's temporaries. Its writer holds a lock on it (an open file
// description lock, F_OFD_SETLK) from its creation until it has taken the
// file's name or been removed. The lock belongs to the open file, not to a
// process id, so it holds between programs that cannot see each other's
// processes (a sandbox or a container sharing the folder) and goes when its
// writer dies, however it died. A killed writer's temporary is thus the one
// whose lock can be taken: the next temporary made for the same file
// removes those, and never a locked one.
#pragma once

#include <sys/types.h>

#include <string>

// The file that a replace of `path` writes: `path` itself, or the file a
// symbolic link there points to (followed to its end), so that the link stays
// a link.
std::string ReplacedFile(const std::string& path);

// Creates a new temporary for the file `target` (as ReplacedFile gives it)
// with permission bits `mode` (less the umask), opens it for reading and
// writing and locks it; first removes the stale temporaries of `target`.
// Returns the descriptor, which holds the lock until it is closed, and sets
// *temporary to its path; or returns -1 with errno set.
int CreateTemporaryFor(const std::string& target, mode_t mode, std::string* temporary);

// The process id in the name of a temporary of the file named `name` (no
// folder), or 0 when `entry` is not such a temporary.
pid_t TemporaryOwner(const std::string& name, const std::string& entry);

// Removes the temporaries of `target` that no writer holds locked; returns
// how many.
int RemoveStaleTemporaries(const std::string& target);

// Puts the finished temporary (written and synced; its descriptor
// `temporaryFd` still open) in the place of `target` and removes it; 0, or
// the errno of the failure. A rename does it, and the folder is synced so
// that the rename survives a crash; a failed rename leaves the old file as
// it was. Where the name cannot be renamed over because it is a mount point
// (a file bound over it: EBUSY, EXDEV), or where `copyInPlace` asks for it,
// the text is copied into the target's own file `targetFd` instead, so that
// a whole new text is never lost at the last step; -1 when there is no old
// file.
int CommitTemporary(const std::string& temporary, int temporaryFd, const std::string& target, int targetFd,
                    bool copyInPlace);
