/*
 * Writes output either straight to a named file or standard output, or to a temporary file beside
 * the target that Commit renames into place. A non-empty final_path_ marks the temporary kind:
 * until Commit clears it, destruction unlinks the temporary name and the old target stays as it
 * was. Callers Write, then Commit a temporary or Close a direct output; failed writes, flushes and
 * renames throw FileError. The free functions make scratch folders, test readability and handle
 * file times.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/errors.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

// `format` names the path, then the reason (platform/messages.h).
[[noreturn]] void Fail(std::string_view format, const std::string& path, int errnum) {
  throw FileError(FormatMessage(format, {path, SystemReason(errnum)}), path, SystemReason(errnum));
}

}  // namespace

OutputFile::~OutputFile() {
  if (owns_ && fd_ >= 0) ::close(fd_);
  if (!final_path_.empty()) ::unlink(path_.c_str());  // never committed
}

OutputFile OutputFile::Open(const std::string& path) {
  // Standard output is not owned, so neither Close nor the destructor closes it.
  if (path == "-") return OutputFile(STDOUT_FILENO, std::string(msg::kStandardOutput), {}, false);
  // O_TRUNC is ignored for devices and pipes, which is what a shell does too.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail(msg::kCannotCreateOutput, path, errno);
  return OutputFile(fd, path, {}, true);
}

OutputFile OutputFile::CreatePrivateBeside(const std::string& path) {
  // The temporary shares the target's folder because rename cannot cross file systems; for out.bin
  // the template is out.bin.XXXXXX.
  std::string name = path + ".XXXXXX";
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');
  const int fd = ::mkostemp(templ.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) Fail(msg::kCannotCreateBeside, path, errno);
  return OutputFile(fd, templ.data(), path, true);
}

OutputFile OutputFile::CreateBeside(const std::string& path) {
  OutputFile file = CreatePrivateBeside(path);
  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(file.fd_, 0666 & ~mask);
  return file;
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    // Returning 0 would otherwise loop forever, so it is reported as a full disk. A short write
    // only advances: 60 of 100 bytes taken leaves 40.
    if (n <= 0) Fail(msg::kCannotWriteOutput, path_, n < 0 ? errno : ENOSPC);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  struct stat st;
  // Only a regular file's data can and must be flushed to the device.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd_) != 0) {
    Fail(msg::kCannotWriteOutput, path_, errno);
  }
  if (owns_) {
    const int fd = fd_;
    // Cleared before the close, so that a throw below cannot make the destructor close the same
    // descriptor number again.
    fd_ = -1;
    if (::close(fd) != 0) Fail(msg::kCannotWriteOutput, path_, errno);
  } else {
    fd_ = -1;
  }
}

void OutputFile::Commit() {
  // The data is flushed before the rename, or a crash could leave the final name on incomplete
  // content.
  Close();
  if (::rename(path_.c_str(), final_path_.c_str()) != 0) {
    const std::string reason = SystemReason(errno);
    throw FileError(FormatMessage(msg::kCannotRenameOutput, {path_, final_path_, reason}), final_path_, reason);
  }
  final_path_.clear();
}

std::string MakeScratchFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');
  if (::mkdtemp(templ.data()) == nullptr) Fail(msg::kCannotMakeFolder, name, errno);
  return templ.data();
}

void CheckReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(path, SystemReason(errno));
  struct stat st;
  // Opening a folder read-only succeeds, so only its status tells it from a file.
  const bool is_folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (is_folder) throw EFOpenError(path, SystemReason(EISDIR));
}

std::tm LocalTime(long long seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

long long ModificationTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) Fail(msg::kCannotReadTime, path, errno);
  return static_cast<long long>(st.st_mtime);
}

}  // namespace rivelo
