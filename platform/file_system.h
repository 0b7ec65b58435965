// The file services the engine relies on, with the semantics the update
// format was designed around (Windows-like): opening without sharing, a
// rename that never replaces, a delete that refuses read-only files, and
// temporary names made and reserved in a given folder.
//
// Drawn as an interface so that tests can pass a fault-injecting wrapper
// (tests/support) and prove what a failed call leaves behind.  The program
// uses FileSystem::Default(): PosixFileSystem (posix/posix_file_system.h) or, on
// Windows, Win32FileSystem (win32/win32_file_system.h).
//
// Contracts common to every call: paths are byte strings used as they stand;
// "a file exists" means the path names something that is not a directory.
// Calls that return bool report failure by false and leave nothing half done;
// calls that return streams raise EFOpenError / EFCreateError naming the path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream.h"

namespace rivelo {

// Who, besides this process's user and the system's administrator (who may
// change anything anyway), could change the bytes of an open file while a
// stream holds it.
enum class OtherWriters {
  kNone,             // nobody: see FileStream::WhoElseCanWrite
  kUnknown,          // the stream cannot tell
  kOpenToOthers,     // its permissions let others write it, or a writer holds it open now
  kOtherOwner,       // its owner is another user, who may give itself the right to write
  kNotRegular,       // a pipe, a device...
  kUnlistedFileSystem,  // not a local disk file system known to the program: a server (NFS,
                        // SMB), a daemon (FUSE) or a lower layer may change what a read returns
};

// Which file a name or a descriptor leads to: equal for two names of one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A stream over an open file.  Closing happens when the object is destroyed.
class FileStream : public Stream {
 public:
  // The file the stream holds; nothing where the system cannot say.
  virtual std::optional<FileIdentity> Identity() const { return std::nullopt; }
  // kNone when nobody but this process's user and the administrator can
  // change the file's bytes for as long as the stream stays open: on POSIX
  // systems a regular file owned by the user or by root, writable by its
  // owner alone, held open for writing by nobody at the moment of asking,
  // on a local file system of a known kind; on Windows a file held without
  // sharing write access on a local volume.  Asked of the open file, so it
  // holds for the file read, whatever its name leads to meanwhile.
  virtual OtherWriters WhoElseCanWrite() const { return OtherWriters::kUnknown; }
  // Sets the last-write time from an MS-DOS date (high 16 bits) and time (low
  // 16 bits) taken as local time.  Returns false when it could not be set.
  virtual bool SetDosFileTime(std::int32_t dos_date_time) = 0;
  // Flushes the file's data to the device; raises WriteError on failure.
  virtual void Sync() = 0;
  virtual const std::string& Path() const = 0;
};

struct FileAttributes {
  bool read_only = false;
  bool directory = false;
  // Neither a regular file nor a folder: a pipe, a socket, a device.
  bool special = false;
  // The file system the entry lives on; renames work only within one.
  std::uint64_t device = 0;
};

// An exclusive hold on a folder for one process at a time; let go when the
// object is destroyed, and by the system when the process ends however it
// ends, so no lock file is ever left behind.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// What keeps a file found in a folder from being trusted as one that this
// process's user wrote: anyone who may write to the folder can leave a file
// there, and a file that steers what a run changes must not come from them.
enum class FileTrust {
  kOwn,            // a regular file with one name, owned by the running user, writable by nobody else
  kLink,           // a symbolic link (or, on Windows, a reparse point)
  kNotRegular,     // a folder, pipe, socket or device
  kSeveralNames,   // a hard link: the same file has another name elsewhere
  kOtherOwner,     // owned by another user than the one running
  kOpenToOthers,   // others may write to it
};

struct OwnFile {
  std::unique_ptr<FileStream> stream;  // set only when `trust` is kOwn
  FileTrust trust = FileTrust::kOwn;
};

// The room left on a file system.
struct DiskSpace {
  std::uint64_t available = 0;   // bytes this process's user may still fill
  std::uint64_t block_size = 0;  // a file takes whole blocks of this size
};

struct FolderLockResult {
  std::unique_ptr<FolderLock> lock;  // empty when not taken
  bool held_elsewhere = false;       // another process holds the folder
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The system's own file services (POSIX or Windows), alive for the whole
  // process.  They keep no state of their own, so sharing them is safe.
  static FileSystem& Default();

  // The services for one run in the folder `root`: the folder is opened once,
  // here, and every later path below it is reached from that opened folder
  // without following a symbolic link at any part, so that nothing swapped
  // into the folder meanwhile can lead a call outside it; ".." is refused,
  // and so is any path that is not below `root`.  `root` itself is taken as
  // the caller gives it, links in it followed.  When the folder cannot be
  // opened, calls below it fail as they do for a missing folder.
  virtual std::unique_ptr<FileSystem> OpenBeneath(const std::string& root) = 0;

  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;

  // Opens an existing file for reading.  No other opener (of this or another
  // process using the same convention) can hold it at the same time: while it
  // is held elsewhere the open fails.  Raises EFOpenError.
  virtual std::unique_ptr<FileStream> OpenRead(const std::string& path) = 0;
  // Creates (or truncates) a file for reading and writing, without sharing.
  // Never follows a symbolic link at `path`.  A new file is readable and
  // writable by its owner alone until CopyPermissions or SetNewFileMode gives
  // it its final mode, so no one else reads what is written meanwhile.
  // Raises EFCreateError.
  virtual std::unique_ptr<FileStream> Create(const std::string& path) = 0;

  // Opens an existing file for reading and writing without truncating it,
  // without sharing and without following a symbolic link.  Raises EFOpenError.
  virtual std::unique_ptr<FileStream> OpenWrite(const std::string& path) = 0;

  // Opens a file for reading and writing, without sharing and without
  // following a symbolic link at `path`, and says whether it can be trusted
  // as written by the user the process runs as (see FileTrust).  The checks
  // are made on the open file, so nothing can be swapped in between.  The
  // stream is handed out only for a file of the user's own.
  // kExisting: the file must exist; raises EFOpenError when nothing can be
  // opened at `path` (missing, in use, no rights).
  // kCreate: a missing file is created; a file of the user's own found there
  // is emptied; in both cases it is then writable by its owner alone,
  // whatever the umask.  A file that is not the user's own is left
  // untouched.  Raises EFCreateError.
  // On Windows the owner is the file's owner SID, taken as the user's own
  // when it is the process's user or its default owner (the Administrators
  // group for an elevated run); who else may write is left to the folder's
  // access rights there.
  enum class OwnFileMode { kExisting, kCreate };
  virtual OwnFile OpenOwnFile(const std::string& path, OwnFileMode mode) = 0;

  // Moves `from` to `to`; fails when `to` exists or its folder does not, or
  // when `from` is held by another opener.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Moves `from` over the existing file `to` in one step: anyone looking at
  // `to` finds the old file or the new one, never neither.  When both names
  // lead to the same file, `from` is just removed.  Fails when either file is
  // held by another opener or the two lie on different file systems.
  virtual bool Replace(const std::string& from, const std::string& to) = 0;
  // Gives the file `from` a second name `to` (a hard link), so that the file
  // stays under `from` too.  Fails when `to` exists, `from` is held by
  // another opener, or the file system has no such links.
  virtual bool Link(const std::string& from, const std::string& to) = 0;
  // Deletes a file; fails for a read-only file, a folder, a missing file or a
  // file held by another opener.
  virtual bool Delete(const std::string& path) = 0;

  virtual std::optional<FileAttributes> GetAttributes(const std::string& path) = 0;
  virtual bool SetAttributes(const std::string& path, const FileAttributes& attributes) = 0;
  // Gives `to` (a file of this process's user) the permission bits of `from`
  // and, where the process may, its owner and group.  Only a regular file at
  // `from` gives them (a link put there gives nothing), and only a file of
  // the user's own with one name takes them, changed through its open
  // descriptor.  False when that could not be done.
  virtual bool CopyPermissions(const std::string& from, const std::string& to) = 0;

  // True when `path` lies below `root` (which ends in the separator) and no
  // component from `root` down, the last one included, is a symbolic link;
  // the last component need not exist, the others must be folders.
  virtual bool IsPlainPathBeneath(const std::string& root, const std::string& path) = 0;

  // Takes the exclusive hold on `folder` without waiting.
  virtual FolderLockResult LockFolder(const std::string& folder) = 0;

  // Makes a new name in `folder` (which ends in the separator) from the first
  // three characters of `prefix`, four upper-case hex digits and ".TMP", and
  // creates the empty file so that the name is reserved.  Returns the full path,
  // or nothing when no name could be made (for example the folder is missing).
  virtual std::optional<std::string> MakeTempFile(const std::string& folder, const std::string& prefix) = 0;
  // A name of the same form that nothing in `folder` has, without creating
  // anything: for a caller that must record the name before a file can
  // exist under it.  Nothing when the folder is missing or unreadable.
  virtual std::optional<std::string> FreeTempName(const std::string& folder, const std::string& prefix) = 0;

  // Building where nobody else can reach.  In a folder that someone besides
  // this process's user can write, a name is only a proposal: between two
  // calls its owner can rename a file of their own over it, and whatever the
  // run then does by that name (give it an owner and a mode, put it in place)
  // it does to their file.  So a run builds its files in a private folder of
  // its own there, on the same file system, and moves each into place with
  // one rename from it.
  //
  // True when someone besides this process's user and the administrator may
  // add, rename or remove entries of `folder`: its owner is another user, or
  // its group or others may write to it (a sticky folder too: others may
  // still make names in it).  False where the system cannot tell, and on
  // Windows, where a folder's access rights decide who may change it.
  virtual bool OpenToOthers(const std::string& /*folder*/) { return false; }
  // Makes the folder `path` (a free name), usable by this process's user
  // alone, and pins it: from then on every path inside it leads into the
  // folder made here, through the descriptor opened when it was made,
  // whatever is later put under its name; nobody else can add, rename or
  // open anything in it.  False (and no folder pinned) when it cannot be
  // made or what is found under the name is not the folder made.
  virtual bool MakePrivateFolder(const std::string& /*path*/) { return false; }
  // Pins the existing folder `path` as MakePrivateFolder pins the one it
  // makes, when it can be a private folder a killed run of this user left:
  // a folder (not a link) of the user's own that nobody else may write to.
  // False, and nothing pinned, otherwise.  (The system's own services, which
  // take every path as it stands, only check it.)
  virtual bool AdoptPrivateFolder(const std::string& /*path*/) { return false; }
  // Removes the empty private folder `path` (made here, or left by a run
  // that was killed), when it is the user's own, and unpins it.  False when
  // it still holds something or is not there any more; the pin goes anyway.
  virtual bool RemovePrivateFolder(const std::string& /*path*/) { return false; }
  // The device and inode of the file at `path`, without following a link;
  // nothing when there is none or the system has no such numbers.  A run
  // checks that a name still holds the file it wrote before it puts it in place.
  virtual std::optional<FileIdentity> IdentityOf(const std::string& /*path*/) { return std::nullopt; }
  // Gives `path`, a file this process made (created readable and writable by
  // its owner alone), the mode a new file gets: on POSIX 0666 less the umask.
  // True where there is nothing to do.
  virtual bool SetNewFileMode(const std::string& /*path*/) { return true; }
  // Deletes a file of the run's own (a working file, an original set aside)
  // even when it is read-only.  Where removing a name needs no write right on
  // the file (POSIX), the file's mode is left alone: the name may be one of
  // several for one file, and a mode changed through it would change them all.
  // Fails for a folder, a missing file or a file held by another opener.
  virtual bool DeleteRunFile(const std::string& path) {
    if (Delete(path)) return true;
    auto attributes = GetAttributes(path);
    if (!attributes || attributes->directory || !attributes->read_only) return false;
    attributes->read_only = false;
    return SetAttributes(path, *attributes) && Delete(path);
  }

  // Names (not paths) of the entries of `folder` that are not folders and whose
  // names match `mask` ("?" one character, "*" any run; case-sensitive here,
  // without regard to case on Windows, as its names are).
  // Hidden files are included; subfolders are not searched.
  virtual std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask) = 0;

  virtual std::string CurrentFolder() = 0;
  virtual bool SetCurrentFolder(const std::string& path) = 0;

  // Flushes a folder's entries (after renames) to the device.  Best effort.
  virtual void SyncFolder(const std::string& folder) = 0;
  // Flushes to the device, in one go, everything written to the file system
  // that holds `folder`: cheaper than flushing many small files one by one.
  // True only when it is done and no write on that file system failed; on
  // false (or where the system has no such call) the caller flushes each of
  // its files itself.
  virtual bool SyncFileSystem(const std::string& /*folder*/) { return false; }

  // The room left on the file system that holds `folder`, for this
  // process's user (the blocks kept for the administrator not counted);
  // nothing where the system cannot say.
  virtual std::optional<DiskSpace> FreeSpace(const std::string& /*folder*/) { return std::nullopt; }

  // Creates a file that must not exist yet, for reading and writing, without
  // sharing; whatever stands at `path` (a file, a link, a hard link to
  // another's file) makes the call fail without being opened.  The mode is
  // the system's default for new files (0666 less the umask).  Raises
  // EFCreateError.
  virtual std::unique_ptr<FileStream> CreateNew(const std::string& path) = 0;
};

// A new file with no name, readable and writable by this process alone, in
// the system's folder for temporary files ($TMPDIR or /tmp; on Windows the
// user's temporary folder); it vanishes when the stream is destroyed,
// however the process ends.  For a private copy of data that others could
// change while it is used.  Raises EFCreateError.
std::unique_ptr<FileStream> CreateScratchFile();

// Wildcard match of a whole name: "?" is one byte, "*" any run of bytes;
// with `ignore_case`, ASCII letters match either case.
bool MatchesMask(std::string_view name, std::string_view mask, bool ignore_case = false);

// True when `name` (a name, not a path) has the form of the temporary names
// MakeTempFile and FreeTempName make from `prefix`: its first three
// characters, a number in hex and ".TMP".  Taken in every spelling a system
// writes them: either case, and (as Wine does) fewer or more than four
// digits.
bool HasTempNameForm(std::string_view name, std::string_view prefix);

// The local time given by an MS-DOS date/time as seconds since the epoch, by
// the machine's time-zone rules.  Nothing when the fields are out of range.
std::optional<std::int64_t> DosDateTimeToUnix(std::int32_t dos_date_time);

}  // namespace rivelo
