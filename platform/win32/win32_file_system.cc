#include "platform/win32/win32_file_system.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/forwarding_file_system.h"
#include "platform/paths.h"
#include "platform/win32/windows_api.h"

#include <aclapi.h>

namespace rivelo {
namespace {

using win32::ErrorText;
using win32::UniqueHandle;

// Reads and writes go in pieces the 32-bit counts of ReadFile and WriteFile
// can hold.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Local volumes of a known kind.  A file on a network share is written by
// the server's own processes whatever our share mode says, and so may be
// one of a file system the program does not know.
OtherWriters OtherWritersOfHeld(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return OtherWriters::kNotRegular;
  FILE_REMOTE_PROTOCOL_INFO remote{};
  if (::GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &remote, sizeof remote)) {
    return OtherWriters::kUnlistedFileSystem;
  }
  wchar_t name[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) {
    return OtherWriters::kUnknown;
  }
  for (const wchar_t* known : {L"NTFS", L"ReFS", L"FAT", L"FAT32", L"exFAT"}) {
    if (std::wstring_view(name) == known) return OtherWriters::kNone;
  }
  return OtherWriters::kUnlistedFileSystem;
}

OVERLAPPED At(std::int64_t position) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(position) >> 32);
  return ov;
}

class Win32FileStream final : public FileStream {
 public:
  Win32FileStream(UniqueHandle handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override {
    const std::size_t got = ReadAt(buffer, count, position_);
    position_ += static_cast<std::int64_t>(got);
    return got;
  }

  // The offset travels with each call, so threads sharing the handle do not
  // disturb each other (the system serialises reads on a synchronous handle).
  bool CanReadAt() const override { return true; }
  std::size_t ReadAt(void* buffer, std::size_t count, std::int64_t offset) override {
    if (offset < 0) throw ReadError();
    OVERLAPPED ov = At(offset);
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), buffer, static_cast<DWORD>(std::min(count, kMaxPiece)), &got, &ov)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
      throw ReadError();
    }
    return got;
  }

  void Write(const void* buffer, std::size_t count) override {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
      OVERLAPPED ov = At(position_);
      DWORD done = 0;
      if (!::WriteFile(handle_.get(), p, static_cast<DWORD>(std::min(count, kMaxPiece)), &done, &ov) || done == 0)
        throw WriteError(LastSystemReason());
      position_ += done;
      p += done;
      count -= done;
    }
  }

  void Seek(std::int64_t position) override {
    if (position < 0) throw ReadError();
    position_ = position;
  }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) throw ReadError();
    return size.QuadPart;
  }

  // The MS-DOS date and time are local time; the system turns them into the
  // file time it stores, by its own time-zone rules.
  bool SetDosFileTime(std::int32_t dos_date_time) override {
    const auto v = static_cast<std::uint32_t>(dos_date_time);
    FILETIME local, utc;
    if (!::DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v & 0xFFFF), &local)) return false;
    if (!::LocalFileTimeToFileTime(&local, &utc)) return false;
    return ::SetFileTime(handle_.get(), nullptr, nullptr, &utc) != 0;
  }

  void Sync() override {
    if (!::FlushFileBuffers(handle_.get())) throw WriteError(LastSystemReason());
  }

  const std::string& Path() const override { return path_; }

  // Every file here is held without sharing write access (see the opens
  // below): while the handle is open nobody else can write it.
  OtherWriters WhoElseCanWrite() const override { return OtherWritersOfHeld(handle_.get()); }

 private:
  UniqueHandle handle_;
  std::string path_;
  std::int64_t position_ = 0;
};

std::string Folder(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

DWORD Attributes(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesA(path.c_str());
}

bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens a name with no access at all, which no share mode of another opener
// refuses: enough to ask the file system about it.  Follows reparse points
// unless told not to.
UniqueHandle OpenForQuery(const std::string& path, bool follow = true) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return UniqueHandle(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
}

// Refuses what is not a file on a disk (a device such as NUL or COM1, a
// pipe) and what is a reparse point; the handle is open already.
void CheckPlainDiskFile(HANDLE h, const std::string& path, bool create) {
  auto fail = [&](const std::string& reason) {
    if (create) throw EFCreateError(path, reason);
    throw EFOpenError(path, reason);
  };
  if (::GetFileType(h) != FILE_TYPE_DISK) fail(std::string(msg::kNotRegularFile));
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) fail(ErrorText(::GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) fail(ErrorText(ERROR_ACCESS_DENIED));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) fail(std::string(msg::kLinkOrJunction));
}

std::string OpenFailure(DWORD code) {
  return code == ERROR_SHARING_VIOLATION ? std::string(msg::kInUseElsewhere) : ErrorText(code);
}

// True when another opener holds the file without sharing it: an open for
// reading that shares nothing is then refused.  A name that cannot be opened
// for another reason is not held in that sense.
bool HeldElsewhere(const std::string& path) {
  UniqueHandle h(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
  return !h.valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// The volume's serial number and the file's index on it.
std::optional<FileIdentity> IdentityAt(const std::string& path) {
  UniqueHandle h = OpenForQuery(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

}  // namespace

FileSystem& FileSystem::Default() {
  static Win32FileSystem system;
  return system;
}

namespace {

constexpr DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The services beneath one folder.  Windows offers no open relative to a
// folder's handle in its documented calls, so the folders on a path are
// pinned instead: the root is held from the start of the run, and before each
// call every folder from the root down to the one holding the name is opened
// without following a reparse point (a link or junction found there refuses
// the call) and held without sharing delete access, so that none of them can
// be renamed, removed or replaced by a link until the call is done.  The name
// itself is then used by the system's own call, which does not follow a
// reparse point at the last part for a create, an open for writing, a
// rename, a link or a delete; a read and a delete check and use the name
// through one handle opened without following.
class Win32BeneathFileSystem final : public ForwardingFileSystem {
 public:
  explicit Win32BeneathFileSystem(const std::string& root)
      : ForwardingFileSystem(std::make_unique<Win32FileSystem>()),
        root_(WithTrailingSeparator(Folder(root))),
        handle_(::CreateFileA(Folder(root).c_str(), 0, kShareAllButDelete, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr)),
        root_error_(handle_.valid() ? std::string() : ErrorText(::GetLastError())) {}

  std::unique_ptr<FileSystem> OpenBeneath(const std::string& root) override {
    return std::make_unique<Win32BeneathFileSystem>(root);
  }
  bool FileExists(const std::string& path) override { return Pin(path) && target().FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return Pin(path) && target().DirectoryExists(path); }
  std::unique_ptr<FileStream> OpenRead(const std::string& path) override {
    auto pins = Pin(path);
    if (!pins) throw EFOpenError(path, Refusal());
    // The name held without following, not a reparse point, while the
    // system opens it: what is read is the file checked.
    UniqueHandle name(::CreateFileA(path.c_str(), 0, kShareAllButDelete, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (name.valid() && ::GetFileInformationByHandle(name.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      throw EFOpenError(path, std::string(msg::kLinkOrJunction));
    return target().OpenRead(path);
  }
  std::unique_ptr<FileStream> Create(const std::string& path) override {
    if (!Pin(path)) throw EFCreateError(path, Refusal());
    return target().Create(path);
  }
  OwnFile OpenOwnFile(const std::string& path, OwnFileMode mode) override {
    if (!Pin(path)) {
      if (mode == OwnFileMode::kCreate) throw EFCreateError(path, Refusal());
      throw EFOpenError(path, Refusal());
    }
    return target().OpenOwnFile(path, mode);
  }
  std::unique_ptr<FileStream> OpenWrite(const std::string& path) override {
    if (!Pin(path)) throw EFOpenError(path, Refusal());
    return target().OpenWrite(path);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return Pin(from) && Pin(to) && target().Rename(from, to);
  }
  bool Replace(const std::string& from, const std::string& to) override {
    return Pin(from) && Pin(to) && target().Replace(from, to);
  }
  bool Link(const std::string& from, const std::string& to) override {
    return Pin(from) && Pin(to) && target().Link(from, to);
  }
  bool Delete(const std::string& path) override {
    if (!Pin(path)) return false;
    // Checked and deleted through one handle: what is deleted is what was
    // checked, and a link is deleted as itself.  Sharing nothing, the open
    // fails while another opener holds the file.
    UniqueHandle h(::CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info)) return false;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(h.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
  }
  std::optional<FileAttributes> GetAttributes(const std::string& path) override {
    if (!Pin(path)) return std::nullopt;
    return target().GetAttributes(path);
  }
  bool SetAttributes(const std::string& path, const FileAttributes& attributes) override {
    return Pin(path) && !IsReparsePoint(Attributes(path)) && target().SetAttributes(path, attributes);
  }
  bool CopyPermissions(const std::string& from, const std::string& to) override {
    return Pin(from) && Pin(to) && !IsReparsePoint(Attributes(to)) && target().CopyPermissions(from, to);
  }
  FolderLockResult LockFolder(const std::string& folder) override {
    if (!Pin(folder)) return {};
    return target().LockFolder(folder);
  }
  std::optional<std::string> MakeTempFile(const std::string& folder, const std::string& prefix) override {
    if (!Pin(WithTrailingSeparator(folder) + "x")) return std::nullopt;
    return target().MakeTempFile(folder, prefix);
  }
  std::optional<std::string> FreeTempName(const std::string& folder, const std::string& prefix) override {
    if (!Pin(WithTrailingSeparator(folder) + "x")) return std::nullopt;
    return target().FreeTempName(folder, prefix);
  }
  std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask) override {
    if (!Pin(WithTrailingSeparator(folder) + "x")) return {};
    return target().FindFiles(folder, mask);
  }
  void SyncFolder(const std::string& folder) override {
    if (Pin(WithTrailingSeparator(folder) + "x")) target().SyncFolder(folder);
  }
  bool SyncFileSystem(const std::string& folder) override {
    return Pin(WithTrailingSeparator(folder) + "x") && target().SyncFileSystem(folder);
  }
  std::unique_ptr<FileStream> CreateNew(const std::string& path) override {
    if (!Pin(path)) throw EFCreateError(path, Refusal());
    return target().CreateNew(path);
  }

 private:
  std::string Refusal() const { return handle_.valid() ? std::string(msg::kOutsideOrThroughLink) : root_error_; }

  // Holds every folder from below the root down to the one holding the last
  // part of `path`; nothing when the root could not be opened, when `path`
  // is not below the root, has a ".." part, or passes a reparse point.
  std::optional<std::vector<UniqueHandle>> Pin(const std::string& path) {
    if (!handle_.valid()) return std::nullopt;
    const std::string bare = root_.substr(0, root_.size() - 1);
    if (path == root_ || path == bare) return std::vector<UniqueHandle>{};
    if (path.size() <= root_.size() || path.compare(0, root_.size(), root_) != 0) return std::nullopt;
    std::vector<UniqueHandle> pins;
    std::size_t start = root_.size();
    for (;;) {
      std::size_t end = start;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      const std::string part = path.substr(start, end - start);
      if (part == "..") return std::nullopt;
      if (end >= path.size()) return pins;  // the last part is the call's own business
      if (!part.empty() && part != ".") {
        UniqueHandle h(::CreateFileA(path.substr(0, end).c_str(), 0, kShareAllButDelete, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          return std::nullopt;
        pins.push_back(std::move(h));
      }
      start = end + 1;
    }
  }

  std::string root_;  // ends in the separator
  UniqueHandle handle_;  // the root, held for the whole run
  std::string root_error_;  // why the root could not be opened
};

}  // namespace

std::unique_ptr<FileSystem> Win32FileSystem::OpenBeneath(const std::string& root) {
  return std::make_unique<Win32BeneathFileSystem>(root);
}

bool Win32FileSystem::FileExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32FileSystem::DirectoryExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::unique_ptr<FileStream> Win32FileSystem::OpenRead(const std::string& path) {
  UniqueHandle h(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) throw EFOpenError(path, OpenFailure(::GetLastError()));
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) throw EFOpenError(path, std::string(msg::kNotRegularFile));
  return std::make_unique<Win32FileStream>(std::move(h), path);
}

std::unique_ptr<FileStream> Win32FileSystem::OpenWrite(const std::string& path) {
  UniqueHandle h(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) throw EFOpenError(path, OpenFailure(::GetLastError()));
  CheckPlainDiskFile(h.get(), path, /*create=*/false);
  return std::make_unique<Win32FileStream>(std::move(h), path);
}

std::unique_ptr<FileStream> Win32FileSystem::Create(const std::string& path) {
  // Opened without truncating first: a reparse point found under the name
  // is refused before anything is written through it, and a file another
  // opener holds keeps its content because the open itself is refused.
  UniqueHandle h(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) throw EFCreateError(path, OpenFailure(::GetLastError()));
  CheckPlainDiskFile(h.get(), path, /*create=*/true);
  if (!::SetEndOfFile(h.get())) throw EFCreateError(path, ErrorText(::GetLastError()));
  return std::make_unique<Win32FileStream>(std::move(h), path);
}

namespace {

// The SID a token holds of the given kind (TokenUser or TokenOwner).
std::vector<unsigned char> TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
  const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                     : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  const DWORD length = ::GetLengthSid(sid);
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + length);
}

// True when the owner of the open file is the process's user or the owner
// the process gives the files it creates (for an elevated administrator,
// the Administrators group).
bool OwnedByProcessUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  struct Freer {
    PSECURITY_DESCRIPTOR d;
    ~Freer() { ::LocalFree(d); }
  } freer{descriptor};
  HANDLE raw = nullptr;
  if (owner == nullptr || !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const UniqueHandle token(raw);
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    std::vector<unsigned char> sid = TokenSid(token.get(), kind);
    if (!sid.empty() && ::EqualSid(owner, sid.data())) return true;
  }
  return false;
}

}  // namespace

OwnFile Win32FileSystem::OpenOwnFile(const std::string& path, OwnFileMode mode) {
  const bool create = mode == OwnFileMode::kCreate;
  auto fail = [&](const std::string& reason) -> OwnFile {
    if (create) throw EFCreateError(path, reason);
    throw EFOpenError(path, reason);
  };
  // Never truncated on opening: a file found there is emptied only once it
  // is known to be ours.
  UniqueHandle h(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                               create ? OPEN_ALWAYS : OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                               nullptr));
  if (!h.valid()) return fail(OpenFailure(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.get(), &info)) return fail(ErrorText(::GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return {nullptr, FileTrust::kLink};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(h.get()) != FILE_TYPE_DISK) {
    return {nullptr, FileTrust::kNotRegular};
  }
  if (info.nNumberOfLinks != 1) return {nullptr, FileTrust::kSeveralNames};
  if (!OwnedByProcessUser(h.get())) return {nullptr, FileTrust::kOtherOwner};
  if (create && !::SetEndOfFile(h.get())) return fail(ErrorText(::GetLastError()));
  return {std::make_unique<Win32FileStream>(std::move(h), path), FileTrust::kOwn};
}

bool Win32FileSystem::Rename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || DirectoryExists(from)) return false;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, and
  // without MOVEFILE_COPY_ALLOWED it never copies across volumes.
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool Win32FileSystem::Replace(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  const DWORD a = Attributes(from), b = Attributes(to);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (b != INVALID_FILE_ATTRIBUTES) {
    if (b & FILE_ATTRIBUTE_DIRECTORY) return false;
    const auto x = IdentityAt(from), y = IdentityAt(to);
    if (x && y && *x == *y) return ::DeleteFileA(from.c_str()) != 0;  // two names of one file
  }
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A read-only file gets no second name: both names would share the
// attribute, and Windows replaces no read-only file, so the caller's
// replace over the first name would fail; refused here, the caller moves
// the file aside instead, as it does where a volume has no such links.
bool Win32FileSystem::Link(const std::string& from, const std::string& to) {
  const DWORD a = Attributes(from);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_READONLY) || to.empty() || HeldElsewhere(from)) return false;
  return ::CreateHardLinkA(to.c_str(), from.c_str(), nullptr) != 0;
}

bool Win32FileSystem::Delete(const std::string& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) return false;
  return ::DeleteFileA(path.c_str()) != 0;
}

std::optional<FileAttributes> Win32FileSystem::GetAttributes(const std::string& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  FileAttributes out;
  out.read_only = (a & FILE_ATTRIBUTE_READONLY) != 0;
  out.directory = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  UniqueHandle h = OpenForQuery(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (h.valid() && ::GetFileInformationByHandle(h.get(), &info)) out.device = info.dwVolumeSerialNumber;
  out.special = !out.directory && ((a & FILE_ATTRIBUTE_DEVICE) != 0 || (h.valid() && ::GetFileType(h.get()) != FILE_TYPE_DISK));
  return out;
}

bool Win32FileSystem::SetAttributes(const std::string& path, const FileAttributes& attributes) {
  DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  a = attributes.read_only ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  a &= ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesA(path.c_str(), a) != 0;
}

// A new file takes its access rights from its folder, as every file there
// does; what a replaced file passes on is how it shows: hidden, system.
bool Win32FileSystem::CopyPermissions(const std::string& from, const std::string& to) {
  const DWORD a = Attributes(from), b = Attributes(to);
  if (a == INVALID_FILE_ATTRIBUTES || b == INVALID_FILE_ATTRIBUTES) return false;
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD wanted = (b & ~kKept) | (a & kKept);
  return wanted == b || ::SetFileAttributesA(to.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted) != 0;
}

bool Win32FileSystem::IsPlainPathBeneath(const std::string& root, const std::string& path) {
  const std::string base = WithTrailingSeparator(root);
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return false;
  std::size_t start = base.size();
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string part = path.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      const std::string so_far = path.substr(0, end);
      const DWORD a = Attributes(so_far);
      // Only a reparse point is a way out; a missing folder or a file where a
      // folder should be makes the operation itself fail.
      if (IsReparsePoint(a)) return false;
      if (a == INVALID_FILE_ATTRIBUTES || (end < path.size() && (a & FILE_ATTRIBUTE_DIRECTORY) == 0)) return true;
    }
    if (end >= path.size()) return true;
    start = end + 1;
  }
}

namespace {

class Win32FolderLock final : public FolderLock {
 public:
  explicit Win32FolderLock(UniqueHandle semaphore) : semaphore_(std::move(semaphore)) {}
  ~Win32FolderLock() override { ::ReleaseSemaphore(semaphore_.get(), 1, nullptr); }

 private:
  UniqueHandle semaphore_;
};

}  // namespace

FolderLockResult Win32FileSystem::LockFolder(const std::string& folder) {
  const auto id = IdentityAt(Folder(folder));
  if (!id) return {};
  char name[96];
  std::snprintf(name, sizeof name, "Rivelo-folder-%08lX-%08lX%08lX", static_cast<unsigned long>(id->device),
                static_cast<unsigned long>(id->inode >> 32), static_cast<unsigned long>(id->inode & 0xFFFFFFFFu));
  // The machine-wide namespace, so that updaters of all sessions exclude one
  // another; where the account may not create objects there, the session's.
  UniqueHandle semaphore(::CreateSemaphoreA(nullptr, 1, 1, (std::string("Global\\") + name).c_str()));
  if (!semaphore.valid()) semaphore.reset(::CreateSemaphoreA(nullptr, 1, 1, (std::string("Local\\") + name).c_str()));
  if (!semaphore.valid()) return {};
  // A semaphore, not a mutex: a second hold from this very thread must be
  // refused too.
  switch (::WaitForSingleObject(semaphore.get(), 0)) {
    case WAIT_OBJECT_0:
      return {std::make_unique<Win32FolderLock>(std::move(semaphore)), false};
    case WAIT_TIMEOUT:
      return {nullptr, true};
    default:
      return {};
  }
}

namespace {

// The name GetTempFileNameA makes from `number` in `folder`, without creating
// anything.
std::optional<std::string> TempNameFor(const std::string& folder, const std::string& prefix, unsigned number) {
  char buffer[MAX_PATH];
  if (::GetTempFileNameA(Folder(folder).c_str(), prefix.c_str(), number, buffer) == 0) return std::nullopt;
  return std::string(buffer);
}

// The name as the caller gave the folder: the system writes ".\" for an
// empty one.
std::string AsGiven(const std::string& folder, const std::string& made) {
  if (!folder.empty()) return made;
  return SplitFolderAndName(made).second;
}

}  // namespace

std::optional<std::string> Win32FileSystem::MakeTempFile(const std::string& folder, const std::string& prefix) {
  // With number 0 the system picks a name nobody has and creates the file.
  char buffer[MAX_PATH];
  if (::GetTempFileNameA(Folder(folder).c_str(), prefix.c_str(), 0, buffer) == 0) return std::nullopt;
  return AsGiven(folder, buffer);
}

std::optional<std::string> Win32FileSystem::FreeTempName(const std::string& folder, const std::string& prefix) {
  if (!DirectoryExists(Folder(folder))) return std::nullopt;
  // Counted from the microsecond, not the tick (10-16 ms): names asked for
  // in a row, before any file takes them, should seldom start alike.
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
  const unsigned start =
      static_cast<unsigned>(std::chrono::duration_cast<std::chrono::microseconds>(ticks).count());
  for (unsigned i = 0; i < 0x10000; ++i) {
    const unsigned number = (start + i) & 0xFFFF;
    if (number == 0) continue;
    const auto name = TempNameFor(folder, prefix, number);
    if (!name) return std::nullopt;
    if (::GetFileAttributesA(name->c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return AsGiven(folder, *name);
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> Win32FileSystem::FindFiles(const std::string& folder, const std::string& mask) {
  std::vector<std::string> names;
  const std::string pattern = WithTrailingSeparator(Folder(folder)) + mask;
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if (name.empty() || name == "." || name == "..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The system also matches the short 8.3 form of a name ("*.upd" finds
    // "a.updx" through "A~1.UPD"); only the name as it stands counts here.
    if (!MatchesMask(name, mask, /*ignore_case=*/true)) continue;
    names.push_back(name);
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return names;
}

std::string Win32FileSystem::CurrentFolder() {
  const DWORD n = ::GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return {};
  std::string buffer(n, '\0');
  const DWORD got = ::GetCurrentDirectoryA(n, buffer.data());
  if (got == 0 || got >= n) return {};
  buffer.resize(got);
  return buffer;
}

bool Win32FileSystem::SetCurrentFolder(const std::string& path) { return ::SetCurrentDirectoryA(path.c_str()) != 0; }

// Folder entries are kept in the volume's journal, which the system writes
// on its own; flushing the folder's handle asks it to now, where the account
// may open the folder for writing.  Best effort, as the contract says.
void Win32FileSystem::SyncFolder(const std::string& folder) {
  UniqueHandle h(::CreateFileA(Folder(folder).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.valid()) ::FlushFileBuffers(h.get());
}

std::optional<DiskSpace> Win32FileSystem::FreeSpace(const std::string& folder) {
  // The bytes free to the caller (its quota counted); the cluster is the
  // unit a file takes.
  ULARGE_INTEGER available;
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
  const std::string path = Folder(folder);
  if (!::GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  std::uint64_t block = 4096;
  if (::GetDiskFreeSpaceA(path.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters)) {
    block = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
  }
  return DiskSpace{available.QuadPart, block};
}

// CREATE_NEW fails for any name that exists, a reparse point among them, so
// nothing found under the name is ever opened or written.
std::unique_ptr<FileStream> Win32FileSystem::CreateNew(const std::string& path) {
  UniqueHandle h(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) throw EFCreateError(path, OpenFailure(::GetLastError()));
  return std::make_unique<Win32FileStream>(std::move(h), path);
}

// A file in the user's temporary folder that nobody else may open (no
// sharing) and that the system deletes when its handle closes, however the
// process ends.
std::unique_ptr<FileStream> CreateScratchFile() {
  char folder[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) throw EFCreateError("%TEMP%", ErrorText(::GetLastError()));
  char name[MAX_PATH + 1] = {};
  if (::GetTempFileNameA(folder, "Riv", 0, name) == 0) throw EFCreateError(folder, ErrorText(::GetLastError()));
  UniqueHandle h(::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!h.valid()) {
    const DWORD error = ::GetLastError();
    ::DeleteFileA(name);
    throw EFCreateError(name, ErrorText(error));
  }
  return std::make_unique<Win32FileStream>(std::move(h), name);
}

}  // namespace rivelo
