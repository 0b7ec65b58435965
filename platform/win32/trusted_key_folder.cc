#include "platform/trusted_key_folder.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/win32/windows_api.h"

namespace rivelo {
namespace {

constexpr DWORD kMaxKeyFile = 4096;

}  // namespace

std::string SystemTrustedKeyFolder() { return ExecutableFolder() + "trusted-keys\\"; }

TrustedKeyFolder ReadTrustedKeyFolder(const std::string& folder, std::uint32_t /*owner*/) {
  TrustedKeyFolder result;
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA((folder + "*.pub").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return result;
  std::vector<std::string> names;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      names.push_back(found.cFileName);
    }
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string path = folder + name;
    const win32::UniqueHandle h(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
      result.ignored.push_back(path + ": " + win32::ErrorText(::GetLastError()));
      continue;
    }
    std::string text(kMaxKeyFile + 1, '\0');
    DWORD got = 0;
    if (!::ReadFile(h.get(), text.data(), kMaxKeyFile + 1, &got, nullptr)) got = 0;
    text.resize(got);
    result.keys.push_back({path, std::move(text)});
  }
  return result;
}

}  // namespace rivelo
