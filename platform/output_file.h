// Where the tools write what they make: a regular file, a device, a pipe, or
// standard output.  Unlike FileSystem::Create (made for the update's own
// files), it opens whatever the path names the way a shell redirection would:
// character devices and FIFOs included, "-" meaning standard output.
//
// Errors are FileError carrying the path and the system's reason.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <utility>

namespace rivelo {

class OutputFile {
 public:
  // "-" is standard output; any other path is opened for writing, created
  // when missing and truncated when it is a regular file.
  static OutputFile Open(const std::string& path);

  // A new file beside `path` (same folder, a unique name starting with its
  // name), so that a finished result can take `path`'s place with Commit.
  // The file is removed again unless Commit succeeds.
  static OutputFile CreateBeside(const std::string& path);
  // The same for a secret: the file is and stays readable by its owner
  // alone (on Windows it has the protection of the user's folder).
  static OutputFile CreatePrivateBeside(const std::string& path);

  OutputFile(OutputFile&& other) noexcept
      : fd_(other.fd_), path_(std::move(other.path_)), final_path_(std::move(other.final_path_)), owns_(other.owns_) {
    other.fd_ = -1;
    other.final_path_.clear();
  }
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  void Write(const void* data, std::size_t size);
  // Flushes and closes; raises FileError when the data did not reach the file.
  void Close();
  // For a file made by CreateBeside: closes it and renames it to the path it
  // was made for, replacing what stood there.
  void Commit();

  // The name written to (the temporary name for CreateBeside).
  const std::string& Path() const { return path_; }

 private:
  OutputFile(int fd, std::string path, std::string final_path, bool owns)
      : fd_(fd), path_(std::move(path)), final_path_(std::move(final_path)), owns_(owns) {}

  int fd_;
  std::string path_;
  std::string final_path_;  // CreateBeside only
  bool owns_;               // false for standard output
};

// The name of a new folder for scratch work under $TMPDIR (or /tmp), made
// from `prefix`; raises FileError when none can be made.
std::string MakeScratchFolder(const std::string& prefix);

// Raises EFOpenError with the system's reason when `path` cannot be opened
// for reading as a file (missing, no permission, a folder).  For tools that
// report why before a reader gives its own, shorter message.
void CheckReadable(const std::string& path);

// The modification time of `path` in seconds since the epoch; raises
// FileError when the file cannot be looked at.
long long ModificationTime(const std::string& path);

// `seconds` since the epoch as the machine's local time (its time-zone rules).
std::tm LocalTime(long long seconds);

}  // namespace rivelo
