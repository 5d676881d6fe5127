// Replacing a file in one rename: the new text goes to a temporary file of
// this process beside the file and takes the file's name only when it is
// whole, so a reader (or a second writer) finds the old file or the new one,
// never a mix of the two and never a cut one.
//
// The name. Its symbolic links are followed here, one component at a time,
// so that a link stays a link and the file it points to is replaced. A link
// in a folder that every user may write and whose sticky bit is set (/tmp)
// is followed only when it belongs to this user (the effective user id) or
// to the folder's owner: the rule the kernel applies with
// fs.protected_symlinks, applied here whatever that setting, since the
// kernel never sees the links followed here. Another user's link there may
// point at a file of this user's that they could not write themselves.
// What the walk returns holds no link, and the file is then opened without
// following one (O_NOFOLLOW), so a link put at the name after the walk is
// not followed either.
//
// The temporary. Where the file system allows it, the temporary has no name
// while it is written (O_TMPFILE): a writer killed meanwhile leaves nothing
// behind. Once whole it takes the file's name at once where there is no
// file yet, else a temporary's name for the moment before the rename.
// Elsewhere (or where /proc, through which such a file is given a name, is
// missing) it is named from the start
// ".<name>.kalder.<pid>.<n>.tmp": hidden beside the file it replaces, with
// the program's mark, the id of the process that writes it and a count of
// that process's temporaries. Its writer holds a lock on it (an open file
// description lock, F_OFD_SETLK) from its creation until it has taken the
// file's name or been removed. The lock belongs to the open file, not to a
// process id, so it holds between programs that cannot see each other's
// processes (a sandbox or a container sharing the folder) and goes when its
// writer dies, however it died. A killed writer's temporary is thus one
// whose lock can be taken: the next temporary made for the same file
// removes those, never a locked one, and never a file without the mark in
// its name (a user's own ".report.txt.2024.1.tmp").
//
// In place. A file of several names (hard links), a file bound over its
// name (a mount point: EBUSY or EXDEV at the rename), another user's file in
// a sticky folder (EPERM at the rename) and a file whose access control
// list the temporary cannot take get the new text copied into the file
// itself once it is whole, so that every name shows it and nobody gains or
// loses access. So does a writable file in a folder that takes no new file;
// its text waits in a temporary under TMPDIR meanwhile. Before the first
// byte of the old text is overwritten, the new text gets a name of its own
// that no sweep removes ("<name>.new", beside the file, or in TMPDIR) and
// the file gets the space for the new length (fallocate), so that a full
// disk stops the copy before it starts; where its file system cannot
// reserve space, the copy goes on without, and a failure says so. A copy
// that succeeds removes that name again; a copy that fails leaves it, and
// the message names it. A writer killed during the copy leaves the file
// part new, part old, and the whole new text under that name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The file that a replace of `path` writes: `path` with its symbolic links
// followed (see above), so that a link stays a link. Empty where a link is
// not followed: *refusal (when given) is then kErrorProtectedLink
// (platform/file_access.h) for a link that the rule for sticky folders
// keeps, or the errno (ELOOP past the kernel's limit of links), and *words
// the words for it, with the link's path where that is not `path`.
std::string ReplacedFile(const std::string& path, int* refusal = nullptr, std::string* words = nullptr);

// The folder where a text waits that cannot wait beside its file: $TMPDIR,
// else /tmp.
std::string TemporaryFolder();

// A temporary that holds a new text: open as `fd` (which holds its lock),
// in `folder`, for a file named `name`. `path` is its own path, empty while
// it has no name.
struct Temporary {
    int fd = -1;
    std::string folder;
    std::string name;
    std::string path;
};

enum class TemporaryPlace {
    kBeside,       // beside the file, without a name where that can be
    kBesideNamed,  // beside the file, named (as where it cannot)
    kHeld,         // under TMPDIR, owner-only: a text that waits to be copied
};

// Creates a new temporary for the file `target` (as ReplacedFile gives it)
// in `place`, with permission bits `mode` (less the umask), open for
// reading and writing and locked; first removes the stale temporaries of
// that file's name there. 0, or the errno of the failure.
int CreateTemporary(const std::string& target, mode_t mode, TemporaryPlace place, Temporary* t);

// Removes the temporary (its name first, while its lock is held) and closes
// it.
void DropTemporary(Temporary* t);

// The process id in the name of a temporary of the file named `name` (no
// folder), or 0 when `entry` is not such a temporary.
pid_t TemporaryOwner(const std::string& name, const std::string& entry);

// Removes the temporaries of `target` that no writer holds locked; returns
// how many.
int RemoveStaleTemporaries(const std::string& target);

// What putting a text in place came to: 0 and empty words, or the errno of
// the failure and the words that tell it (the cause, what the file holds
// and where the whole new text is kept).
struct Commit {
    int error = 0;
    std::string words;
};

// Puts the finished temporary `t` (written and synced) in the place of
// `target` and drops it. A rename does it where `t` lies beside `target`
// and `copyInPlace` does not ask for the copy, and the folder is synced so
// that the rename survives a crash; a failed rename leaves the old file as
// it was. Otherwise, and where the rename is refused as above, the text is
// copied into the target's own file `targetFd` (-1: there is no old file).
// A new text that could not be put in place is kept (see above).
Commit CommitTemporary(Temporary* t, const std::string& target, int targetFd, bool copyInPlace);
