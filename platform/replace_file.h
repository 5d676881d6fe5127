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
//
// The folder. What the walk returns holds no link. Its folder is then
// opened once without following any link (HeldFolder) and held open while
// the file is written; the file is opened in it without following a link,
// and every later step works in that folder through its descriptor: the
// temporary is made there, named, renamed over the file or removed there,
// the sweep and the kept new text (below) are there, and it is that folder
// that is synced. TMPDIR, where a text may wait or be kept, is reached by
// the same rule for links and held the same way. A link put on the path after the walk, or the folder
// moved away and another put in its place, changes nothing: the text goes
// into the folder that was checked, wherever it now is.
//
// The temporary. Where the file system allows it, the temporary has no name
// while it is written (O_TMPFILE): a writer killed meanwhile leaves nothing
// behind. Once whole it takes the file's name at once where there is no
// file yet, else a temporary's name for the moment before the rename.
// Elsewhere (or where /proc, through which such a file is given a name, is
// missing) it is named from the start
// ".<name>.kalder.<pid>.<random>.tmp": hidden beside the file it replaces,
// with the program's mark, the id of the process that writes it and eight
// random letters and digits, so that nobody can take the names its writer
// would try before it does. A name longer than 180 bytes gives these names,
// and those of its kept texts (below), its first bytes, a "~" and a hash of
// the whole name, so that two long names that begin alike have names of
// their own. Its writer holds a lock on it (an open file
// description lock, F_OFD_SETLK) from its creation until it has taken the
// file's name or been removed. The lock belongs to the open file, not to a
// process id, so it holds between programs that cannot see each other's
// processes (a sandbox or a container sharing the folder) and goes when its
// writer dies, however it died. A killed writer's temporary is thus one
// whose lock can be taken: the next temporary made for the same file
// removes those, never a locked one, and never a file without the mark in
// its name (a user's own ".report.txt.2024.1.tmp"); in a sticky folder that
// others may write, only this user's own: another user's is theirs to
// remove, also where this user is the superuser, whom the sticky bit does
// not stop.
//
// Another user's file in a shared folder. A regular file in a folder with
// the sticky bit that others may write (every user, as /tmp, or a group, as
// a course's shared folder) that belongs neither to this user (the
// effective user id) nor to the folder's owner is not written at all, by
// the superuser neither: the one who put it there chose it and may still
// read and change it. It is the rule the kernel applies to an open that
// may create (fs.protected_regular, here at its level 2 whatever that
// setting), applied as the rule for links is, and applied again where the
// text takes the name: a name that was free at the start and that such a
// file has taken meanwhile is refused too, not renamed over (there only
// that user or the folder's owner may change the name once it holds that
// file, so the file looked at is the one a rename would replace). The new
// text is written all the same, to an owner-only temporary, and kept as a
// failed copy keeps it (below), under a name of this user's own that the
// message gives; where it cannot be kept either, the message gives the
// refusal and then why.
//
// In place. A file of several names (hard links), a file bound over its
// name (a mount point: EBUSY or EXDEV at the rename), a file of the
// folder's owner in a sticky folder (EPERM at the rename) and a file whose
// access control list the temporary cannot take get the new text copied
// into the file itself once it is whole, so that every name shows it and
// nobody gains or loses access. So does a writable file in a folder that takes no new file;
// its text waits in a temporary under TMPDIR meanwhile. In a sticky folder
// that others may write (every user, or a group), several names do not ask
// for the copy: one of them may have made the second name to a file of this
// user's elsewhere, so the name is replaced as a file of one name is, and
// the other names keep the old text.
//
// The copy. Before the first byte of the old text is overwritten, the whole
// new text gets a name of its own that no sweep of temporaries removes, and
// the folder that holds the name is synced (where it may be opened for
// reading): "<name>.kalder.new" beside the file ("<name>.kalder.2.new" and on
// to the fifth where those are taken), else
// "<name>.kalder.<folder>.<random>.new" in TMPDIR, the file's folder by its
// device and inode, and eight random letters and digits that nobody can
// foresee; there at most five of this user's for one file (see below). Each
// is a copy of the text, made where no name is (never through a link someone
// put there), this user's alone (its owner and group, mode 0600, no access
// control list beyond it), locked before anyone can find it, and filled
// before it has its name: without a name (O_TMPFILE), else under a
// temporary's name as above, which the sweep removes once its writer is
// gone, renamed to the kept name, never over one, only when whole. A kept
// name thus only ever holds a whole text. It is never a second name of the
// temporary: that has the owner and permissions of the file it replaces,
// and whoever they let in may have it open, and would keep writing it.
// Where no such name can be made, there is no copy: the file keeps its old
// text, and the message says why beside the file and why in TMPDIR. The
// file then gets the space for the new length (fallocate, and on a
// copy-on-write file system such as btrfs or reflinked XFS the shared blocks
// unshared where that file system can), so that a full disk stops the copy
// before it starts; where its file system cannot reserve the space, the copy
// goes on without, and a failure says so. The copy holds write locks of both
// kinds on the file (an F_OFD_SETLK lock, which conflicts with POSIX locks
// too, and a flock lock), tried again for a few seconds while another holds
// either, so two copies into one file take turns instead of mixing; a file
// kept locked longer (by another program, or by flock(1) in a script) is left
// as it was, with the new text kept. A copy that succeeds removes the kept
// name again; a copy that fails leaves it, and the message names it (but
// for a sixth text in TMPDIR where the copy wrote nothing, below). A writer
// killed during the copy leaves the file part new, part old, and the whole
// new text under that name; so may a full disk on a copy-on-write file
// system that cannot unshare in advance (btrfs).
//
// Outdated texts. A kept text may be the only whole text of a file that a
// copy left part new; it is outdated, and goes, only once no state of the
// file that it may be the whole text of is left: once a newer text has been
// written over the file by a copy, whole or in part (a copy that fails
// midway is kept whole itself), or renamed over the file's name where the
// file replaced has no other name (one that has keeps what a copy left;
// where the name was free, nothing was replaced, and nothing goes). Kept
// texts are known by the file's name: a copy takes those of its name for
// texts of the file it writes.
// Such a text outdates the new texts kept for the same file that are older
// than it: this user's own regular files of one name under the names above
// (beside the file, and in TMPDIR those of the file's folder), last modified
// before the new text was, that no writer holds locked (a kept text is
// locked while its write goes on). A copy removes them before it lets the
// file's lock go, so that no other copy fails in between: one that waits
// for the lock holds its own kept text locked. A newer one stays, and so
// does another user's file, a link, a second name (someone may make one to
// a file of this user's) and every name without the mark. In TMPDIR a new
// text is kept first, also where five are there; the sixth stays only
// where an older one is there to give way once the new text is written over
// the file. Where none is, or where the copy writes nothing (the file left
// as it was, whose only whole text an older one may be), or where there is
// no copy, the sixth goes again, and the message says why it is not kept.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

// The file that a replace of `path` writes: `path` with its symbolic links
// followed (see above), so that a link stays a link. Empty where a link is
// not followed: *refusal (when given) is then kErrorProtectedLink
// (platform/file_access.h) for a link that the rule for sticky folders
// keeps, or the errno (ELOOP past the kernel's limit of links), and *words
// the words for it, with the link's path where that is not `path`.
std::string ReplacedFile(const std::string& path, int* refusal = nullptr, std::string* words = nullptr);

// The folder of `path` ("." for a bare name) and its last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// The folder where a text waits that cannot wait beside its file: $TMPDIR,
// else /tmp.
std::string TemporaryFolder();

// A folder held open (O_PATH): its descriptor stays the folder that was
// opened, whatever its path names later.
class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder() { Close(); }
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Opens the folder `path`, following no link on the way (openat2 with
    // RESOLVE_NO_SYMLINKS, else one component at a time); 0, or the errno
    // (ELOOP where the path holds a link, ENOTDIR where it names no
    // folder).
    int Open(const std::string& path);
    // A second descriptor of the same folder; 0 or the errno.
    int Share(HeldFolder* other) const;
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // The path it was opened by, for messages.
    const std::string& Path() const { return m_path; }
    // Whether its sticky bit is set and others may write it: every user
    // (/tmp), or a group (a shared folder of mode 1770).
    bool IsSharedSticky() const;

private:
    int m_fd = -1;
    std::string m_path;
};

// A temporary that holds a new text: open as `fd` (which holds its lock), in
// `folder`, for a file named `name`. `entry` is its own name there, empty
// while it has none.
struct Temporary {
    int fd = -1;
    HeldFolder folder;
    std::string name;
    std::string entry;
    // It lies under TMPDIR (TemporaryPlace::kHeld).
    bool held = false;
};

enum class TemporaryPlace {
    kBeside,       // beside the file, without a name where that can be
    kBesideNamed,  // beside the file, named (as where it cannot)
    kHeld,         // under TMPDIR, owner-only: a text that waits to be copied
};

// Creates a new temporary for the file named `name` in `folder` (as
// ReplacedFile gives them) in `place`, with permission bits `mode` (less the
// umask), open for reading and writing and locked; first removes the stale
// temporaries of that name there. 0, or the errno of the failure.
int CreateTemporary(const HeldFolder& folder, const std::string& name, mode_t mode, TemporaryPlace place,
                    Temporary* t);
// The same for the file `target`, whose folder is held here.
int CreateTemporary(const std::string& target, mode_t mode, TemporaryPlace place, Temporary* t);

// Removes the temporary (its name first, while its lock is held) and closes
// it.
void DropTemporary(Temporary* t);

// The process id in the name of a temporary of the file named `name` (no
// folder), or 0 when `entry` is not such a temporary.
pid_t TemporaryOwner(const std::string& name, const std::string& entry);

// What putting a text in place came to: 0 and empty words, or the errno of
// the failure and the words that tell it (the cause, what the file holds
// and where the whole new text is kept).
struct Commit {
    int error = 0;
    std::string words;
};

// Puts the finished temporary `t` (written and synced) in the place of the
// file named `name` in `folder`, and drops it; the kept texts it outdates
// go (above). A rename does it where `t` lies beside the file and
// `copyInPlace` does not ask for the copy, and the folder is synced so that
// the rename survives a crash (a sync that fails is not told: the text is
// in place, and was itself synced before the rename); a failed rename
// leaves the old file as it was. Otherwise, and where the rename is refused
// as above, the text is copied into the file's own descriptor `fileFd`
// (-1: there is no old file), as above. A name that another user's file has
// taken meanwhile, in a sticky folder that others may write, is refused as
// RefuseTemporary refuses it (kErrorOthersFile).
Commit CommitTemporary(Temporary* t, const HeldFolder& folder, const std::string& name, int fileFd,
                       bool copyInPlace);

// Keeps the finished temporary `t` of a file in `folder` that is not written
// (`refusal`: kErrorOthersFile) under a name of its own, as a failed copy
// keeps it, and drops it: the error is `refusal`, and the words tell why
// and where the text is kept.
Commit RefuseTemporary(Temporary* t, const HeldFolder& folder, int refusal);

// The words for a file not written for `refusal` (kErrorOthersFile) whose
// new text could not be kept either, for the reason `why` (its words).
std::string RefusedTextNotKept(int refusal, const std::string& why);

// Where the text of the temporary `t`, for a file that is not written, is
// to be kept, for the one who writes it to know from the start: "in " and
// the path of the first of the names beside the file that is free now;
// where all five are taken, or where `t` waits under TMPDIR, "in the folder
// for temporary files, " and its path. RefuseTemporary gives the name it
// takes in the end, another where this one has been taken meanwhile.
std::string KeptTextPlace(const Temporary& t);

// Whether `file` (its status) is another user's regular file in `folder`,
// which is sticky and may be written by others: a file this user does not
// write (above).
bool IsOthersFileInSharedFolder(const HeldFolder& folder, const struct stat& file);

// The steps of a commit at which a test may come between two writers, or
// stop one.
enum class CommitStep {
    kFillingKept,  // a kept text is made, none of the text in it yet
    kLockBusy,     // another holds a lock of the file a copy goes into
    kCopying,      // the file is locked; the copy into it begins
    kCopied,       // the copy is whole; the kept texts it outdates go next
};

// For tests: `hook` is called at each such step of this process's commits;
// an empty one ends that.
void SetCommitStepHook(std::function<void(CommitStep)> hook);
