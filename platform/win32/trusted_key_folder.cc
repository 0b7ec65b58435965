#include "platform/trusted_key_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/messages.h"
#include "platform/process.h"
#include "platform/win32/key_folder_security.h"
#include "platform/win32/windows_api.h"

namespace rivelo {
namespace win32 {
namespace {

constexpr DWORD kMaxKeyFile = 4096;

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

// The administrators: the Administrators group, SYSTEM and TrustedInstaller,
// and OWNER RIGHTS (the owner, who is one of them once that is checked).
bool IsAdministrator(PSID sid) {
  for (const WELL_KNOWN_SID_TYPE type : {WinBuiltinAdministratorsSid, WinLocalSystemSid, WinCreatorOwnerRightsSid}) {
    std::array<BYTE, SECURITY_MAX_SID_SIZE> known{};
    DWORD size = static_cast<DWORD>(known.size());
    if (::CreateWellKnownSid(type, nullptr, known.data(), &size) && ::EqualSid(sid, known.data())) return true;
  }
  PSID installer = nullptr;
  if (!::ConvertStringSidToSidA("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer)) {
    return false;
  }
  const std::unique_ptr<void, LocalFreer> freer(installer);
  return ::EqualSid(sid, installer) != FALSE;
}

// The rights that let their holder change what `place` says.
ACCESS_MASK ChangingRights(KeyPlace place) {
  ACCESS_MASK rights = WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_ALL;
  switch (place) {
    case KeyPlace::kAbove: return rights | FILE_DELETE_CHILD;
    case KeyPlace::kFolder: return rights | FILE_DELETE_CHILD | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | GENERIC_WRITE;
    case KeyPlace::kKeyFile: return rights | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE;
  }
  return rights;
}

}  // namespace

std::string UntrustedDescriptor(PSECURITY_DESCRIPTOR descriptor, KeyPlace place) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr || !IsAdministrator(owner)) {
    return std::string(msg::kNotOwnedByAdministrators);
  }
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return ErrorText(::GetLastError());
  if (!present || dacl == nullptr) return std::string(msg::kWritableByOthers);
  const ACCESS_MASK changing = ChangingRights(place);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw)) return ErrorText(::GetLastError());
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    // Deny entries only take away; inherit-only ones apply to children,
    // which are checked on their own.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    auto* sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&ace->SidStart));
    if ((ace->Mask & changing) != 0 && !IsAdministrator(sid)) return std::string(msg::kWritableByOthers);
  }
  return {};
}

namespace {

// Why the object open as `handle` cannot be trusted as `place` (a folder
// unless kKeyFile), or empty.
std::string Untrusted(HANDLE handle, KeyPlace place) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return ErrorText(::GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::string(msg::kLinkOrJunction);
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder != (place != KeyPlace::kKeyFile)) {
    return std::string(folder ? msg::kNotRegularFile : msg::kNotAFolder);
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return ErrorText(error);
  const std::unique_ptr<void, LocalFreer> freer(descriptor);
  return UntrustedDescriptor(descriptor, place);
}

// Opens `path` itself (a link or junction is not followed), to be looked
// at and, for a folder, listed.  Renaming or deleting it, or a folder above
// it, is refused to others while the handle is held (no FILE_SHARE_DELETE).
UniqueHandle OpenUnfollowed(const std::string& path) {
  return UniqueHandle(::CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The names of the folder open as `folder`, read through that handle.
bool ListFolder(HANDLE folder, std::vector<std::string>& names, DWORD& error) {
  std::vector<unsigned char> buffer(64 * 1024);
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
    if (!::GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      error = ::GetLastError();
      return error == ERROR_NO_MORE_FILES;
    }
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const int wide = static_cast<int>(entry->FileNameLength / sizeof(WCHAR));
      const int size = ::WideCharToMultiByte(CP_ACP, 0, entry->FileName, wide, nullptr, 0, nullptr, nullptr);
      std::string name(static_cast<std::size_t>(size), '\0');
      ::WideCharToMultiByte(CP_ACP, 0, entry->FileName, wide, name.data(), size, nullptr, nullptr);
      names.push_back(std::move(name));
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

bool EndsWithPub(const std::string& name) {
  if (name.size() <= 4) return false;
  std::string end = name.substr(name.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return end == ".pub";
}

}  // namespace
}  // namespace win32

std::string SystemTrustedKeyFolder() { return ExecutableFolder() + "trusted-keys"; }

TrustedKeyFolder ReadTrustedKeyFolder(const std::string& folder, const KeyFolderRules& rules) {
  using namespace win32;
  TrustedKeyFolder result;
  const auto refuse = [&](const std::string& path, const std::string& why) {
    result.refused.push_back(path + ": " + why);
    return result;
  };
  // Nothing by that name: no keys.  This is asked first, since the folders
  // above are the program's own (whoever may change them may change the
  // program too) and need not be the administrators' where no keys are kept.
  if (::GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES && IsMissing(::GetLastError())) return result;

  // From the top (the drive's root) down, each folder held while the next
  // is looked at, so that none of them can be renamed meanwhile.
  std::string top = rules.checked_from;
  if (top.empty()) top = folder.size() >= 3 && folder[1] == ':' ? folder.substr(0, 3) : std::string();
  if (top.empty() || folder.compare(0, top.size(), top) != 0) return refuse(folder, std::string(msg::kNotAFolder));
  std::vector<std::string> paths{top};
  for (std::size_t at = top.size(); at < folder.size();) {
    const std::size_t end = std::min(folder.find_first_of("\\/", at), folder.size());
    const std::string name = folder.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") continue;
    const std::string& parent = paths.back();
    paths.push_back(parent + (parent.back() == '\\' || parent.back() == '/' ? "" : "\\") + name);
    if (name == "..") return refuse(paths.back(), std::string(msg::kNotAFolder));
  }
  std::vector<UniqueHandle> held;
  for (const auto& path : paths) {
    UniqueHandle h = OpenUnfollowed(path);
    if (!h.valid()) {
      const DWORD error = ::GetLastError();
      return IsMissing(error) ? result : refuse(path, ErrorText(error));
    }
    const KeyPlace place = &path == &paths.back() ? KeyPlace::kFolder : KeyPlace::kAbove;
    if (const std::string why = Untrusted(h.get(), place); !why.empty()) return refuse(path, why);
    held.push_back(std::move(h));
  }
  const std::string& path = paths.back();

  std::vector<std::string> names;
  DWORD error = 0;
  if (!ListFolder(held.back().get(), names, error)) return refuse(path, ErrorText(error));
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !EndsWithPub(n); }),
              names.end());
  std::sort(names.begin(), names.end());
  const std::string prefix = path.back() == '\\' ? path : path + "\\";
  for (const auto& name : names) {
    const std::string key_path = prefix + name;
    const UniqueHandle h = OpenUnfollowed(key_path);
    std::string why = h.valid() ? Untrusted(h.get(), KeyPlace::kKeyFile) : ErrorText(::GetLastError());
    std::string text(kMaxKeyFile + 1, '\0');
    DWORD got = 0;
    if (why.empty() && !::ReadFile(h.get(), text.data(), kMaxKeyFile + 1, &got, nullptr)) {
      why = ErrorText(::GetLastError());
    }
    if (!why.empty()) {
      result.refused.push_back(key_path + ": " + why);
      continue;
    }
    text.resize(got);
    result.keys.push_back({key_path, std::move(text)});
  }
  return result;
}

}  // namespace rivelo
