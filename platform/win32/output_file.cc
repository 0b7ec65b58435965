/*
 * Writes output through C runtime descriptors: straight to the target or standard output, or to a
 * new file beside the target that a rename then puts in its place. A non-empty final_path_ marks
 * that second kind as uncommitted: Commit closes, renames and clears it, while the destructor
 * deletes a file still marked. The helpers for scratch folders, readability and times share the
 * same error texts.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/win32/windows_api.h"

namespace rivelo {
namespace {

// `format` names the path, then the reason (platform/messages.h).
[[noreturn]] void Fail(std::string_view format, const std::string& path, const std::string& reason) {
  throw FileError(FormatMessage(format, {path, reason}), path, reason);
}
[[noreturn]] void Fail(std::string_view format, const std::string& path, int errnum) {
  Fail(format, path, SystemReason(errnum));
}

// A number that differs from call to call and from process to process.
unsigned Salt(unsigned i) {
  return static_cast<unsigned>(::GetTickCount64()) * 2654435761u ^ ::GetCurrentProcessId() << 16 ^ i * 40503u;
}

}  // namespace

// The descriptor is closed first, because Windows will not delete a file the C runtime still holds
// open. After a failed rename fd_ is already -1 and only the deletion remains.
OutputFile::~OutputFile() {
  if (owns_ && fd_ >= 0) ::_close(fd_);
  if (!final_path_.empty()) ::DeleteFileA(path_.c_str());  // never committed
}

OutputFile OutputFile::Open(const std::string& path) {
  if (path == "-") {
    // Bytes as they are: standard output would otherwise turn each LF into
    // CR LF.
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    return OutputFile(::_fileno(stdout), std::string(msg::kStandardOutput), {}, false);
  }
  // An existing file is emptied here, and with no final path the destructor leaves a partly
  // written one in place.
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) Fail(msg::kCannotCreateOutput, path, errno);
  return OutputFile(fd, path, {}, true);
}

OutputFile OutputFile::CreatePrivateBeside(const std::string& path) { return CreateBeside(path); }

OutputFile OutputFile::CreateBeside(const std::string& path) {
  for (unsigned i = 0; i < 100; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06X", Salt(i) & 0xFFFFFF);
    const std::string name = path + suffix;
    // _O_EXCL makes a taken name fail with EEXIST instead of opening somebody's file; only that
    // error is worth another suffix.
    const int fd = ::_open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return OutputFile(fd, name, path, true);
    if (errno != EEXIST) Fail(msg::kCannotCreateBeside, path, errno);
  }
  Fail(msg::kCannotCreateBeside, path, EEXIST);
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // _write returns an int, so a piece is at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5 when
    // each write is complete.
    const unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int n = ::_write(fd_, p, piece);
    // Zero bytes written would loop forever, so it is reported as a full disk.
    if (n <= 0) Fail(msg::kCannotWriteOutput, path_, n < 0 ? errno : ENOSPC);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  struct _stat64 st;
  // Only a file's data on a disk can and must be flushed to the device.
  if (::_fstat64(fd_, &st) == 0 && (st.st_mode & _S_IFREG) && ::_commit(fd_) != 0) {
    Fail(msg::kCannotWriteOutput, path_, errno);
  }
  if (owns_) {
    const int fd = fd_;
    // Forgotten before closing, so that a failed close is not repeated by the destructor.
    fd_ = -1;
    if (::_close(fd) != 0) Fail(msg::kCannotWriteOutput, path_, errno);
  } else {
    fd_ = -1;
  }
}

void OutputFile::Commit() {
  Close();
  // Needs the file closed; write-through returns only once the move has reached the disk.
  if (!::MoveFileExA(path_.c_str(), final_path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string reason = LastSystemReason();
    throw FileError(FormatMessage(msg::kCannotRenameOutput, {path_, final_path_, reason}), final_path_, reason);
  }
  final_path_.clear();
}

std::string MakeScratchFolder(const std::string& prefix) {
  char base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof base, base);
  // A result of the buffer's size or more is the length needed, not a path, so the current folder
  // serves instead.
  const std::string folder = n > 0 && n < sizeof base ? std::string(base, n) : std::string(".\\");
  for (unsigned i = 0; i < 100; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%06X", Salt(i) & 0xFFFFFF);
    const std::string name = WithTrailingSeparator(folder) + prefix + suffix;
    if (::CreateDirectoryA(name.c_str(), nullptr)) return name;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) Fail(msg::kCannotMakeFolder, name, LastSystemReason());
  }
  Fail(msg::kCannotMakeFolder, folder + prefix, std::string(msg::kNoFreeName));
}

void CheckReadable(const std::string& path) {
  const DWORD a = ::GetFileAttributesA(path.c_str());
  // Asked first because _open on a folder reports only a denied access.
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) throw EFOpenError(path, SystemReason(EISDIR));
  const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) throw EFOpenError(path, SystemReason(errno));
  ::_close(fd);
}

std::tm LocalTime(long long seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_s(&tm, &t);
  return tm;
}

long long ModificationTime(const std::string& path) {
  struct _stat64 st;
  if (::_stat64(path.c_str(), &st) != 0) Fail(msg::kCannotReadTime, path, errno);
  return static_cast<long long>(st.st_mtime);
}

}  // namespace rivelo
