// Replacing a file in one rename: the new text goes to a temporary file of
// this process beside the file and takes the file's name only when it is
// whole, so a reader (or a second writer) finds the old file or the new one,
// never a mix of the two and never a cut one.
//
// A temporary is named ".<name>.<pid>.<n>.tmp": hidden beside the file it
// replaces, with the id of the process that writes it and a count of that
// process's temporaries. A writer killed before its rename leaves its
// temporary behind; the next temporary made for the same file removes those
// whose process is gone. A temporary of a process that is alive is never
// touched: it may be another instance's file in progress (the pid is taken
// in this machine's process space, so two machines that share a folder must
// not write one file at once).
#pragma once

#include <sys/types.h>

#include <string>

// The file that a replace of `path` writes: `path` itself, or the file a
// symbolic link there points to (followed to its end), so that the link stays
// a link.
std::string ReplacedFile(const std::string& path);

// Creates a new temporary for the file `target` (as ReplacedFile gives it)
// with permission bits `mode` (less the umask) and opens it for writing;
// first removes the stale temporaries of `target`. Returns the descriptor
// and sets *temporary to its path, or returns -1 with errno set.
int CreateTemporaryFor(const std::string& target, mode_t mode, std::string* temporary);

// The process id in the name of a temporary of the file named `name` (no
// folder), or 0 when `entry` is not such a temporary.
pid_t TemporaryOwner(const std::string& name, const std::string& entry);

// Removes the temporaries of `target` whose process is gone; returns how many.
int RemoveStaleTemporaries(const std::string& target);

// Puts the finished temporary (written, synced and closed) in the place of
// `target`; 0, or the errno of the rename, after which the temporary is
// removed. The folder is synced, so that the rename itself survives a crash.
int CommitTemporary(const std::string& temporary, const std::string& target);
