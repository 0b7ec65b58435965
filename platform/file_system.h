// The file services the engine relies on, with the semantics the update
// format was designed around (Windows-like): opening without sharing, a
// rename that never replaces, a delete that refuses read-only files, and
// temporary names made and reserved in a given folder.
//
// Drawn as an interface so that tests can pass a fault-injecting wrapper
// (tests/support) and prove what a failed call leaves behind.  The program
// uses PosixFileSystem (posix_file_system.h).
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
#include <vector>

#include "platform/stream.h"

namespace rivelo {

// A stream over an open file.  Closing happens when the object is destroyed.
class FileStream : public Stream {
 public:
  // Sets the last-write time from an MS-DOS date (high 16 bits) and time (low
  // 16 bits) taken as local time.  Returns false when it could not be set.
  virtual bool SetDosFileTime(std::int32_t dos_date_time) = 0;
  // Flushes the file's data to the device; raises EWriteError on failure.
  virtual void Sync() = 0;
  virtual const std::string& Path() const = 0;
};

struct FileAttributes {
  bool read_only = false;
  bool directory = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;

  // Opens an existing file for reading.  No other opener (of this or another
  // process using the same convention) can hold it at the same time: while it
  // is held elsewhere the open fails.  Raises EFOpenError.
  virtual std::unique_ptr<FileStream> OpenRead(const std::string& path) = 0;
  // Creates (or truncates) a file for reading and writing, without sharing.
  // Never follows a symbolic link at `path`.  Raises EFCreateError.
  virtual std::unique_ptr<FileStream> Create(const std::string& path) = 0;

  // Moves `from` to `to`; fails when `to` exists or its folder does not.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Deletes a file; fails for a read-only file, a folder or a missing file.
  virtual bool Delete(const std::string& path) = 0;

  virtual std::optional<FileAttributes> GetAttributes(const std::string& path) = 0;
  virtual bool SetAttributes(const std::string& path, const FileAttributes& attributes) = 0;

  // Makes a new name in `folder` (which ends in the separator) from the first
  // three characters of `prefix`, four upper-case hex digits and ".TMP", and
  // creates the empty file so that the name is reserved.  Returns the full path,
  // or nothing when no name could be made (for example the folder is missing).
  virtual std::optional<std::string> MakeTempFile(const std::string& folder, const std::string& prefix) = 0;

  // Names (not paths) of the entries of `folder` that are not folders and whose
  // names match `mask` ("?" one character, "*" any run; case-sensitive).
  // Hidden files are included; subfolders are not searched.
  virtual std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask) = 0;

  virtual std::string CurrentFolder() = 0;
  virtual bool SetCurrentFolder(const std::string& path) = 0;

  // Flushes a folder's entries (after renames) to the device.  Best effort.
  virtual void SyncFolder(const std::string& folder) = 0;
};

// Wildcard match of a whole name: "?" is one byte, "*" any run of bytes.
bool MatchesMask(std::string_view name, std::string_view mask);

// The local time given by an MS-DOS date/time as seconds since the epoch, by
// the machine's time-zone rules.  Nothing when the fields are out of range.
std::optional<std::int64_t> DosDateTimeToUnix(std::int32_t dos_date_time);

}  // namespace rivelo
