/*
 * Reads and writes text values in the Windows registry through the ANSI calls. Each operation
 * trims the key path, opens its own key handle and lets UniqueKey close it on return or throw, so
 * no handle is kept between calls. A missing key or value reads as nullopt, while a value of
 * another type or a failed write raises RegistryError.
 */
#include "platform/win32/win32_registry.h"

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/win32/windows_api.h"

namespace rivelo {
namespace {

HKEY RootKey(RegistryRoot root) { return root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// Key paths are written as the user gives them ("Software\Vendor\"); the
// system takes no separator at either end.
std::string Trimmed(std::string key) {
  while (!key.empty() && key.back() == '\\') key.pop_back();
  std::size_t start = 0;
  while (start < key.size() && key[start] == '\\') ++start;
  // "\Software\Vendor\" becomes "Software\Vendor"; a path of separators alone becomes empty.
  return key.substr(start);
}

class UniqueKey {
 public:
  UniqueKey() = default;
  // A copy would close the same handle twice.
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;
  ~UniqueKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  // Call this on an empty object: a handle already held would be overwritten without being closed.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

Registry& Registry::Default() {
  static Win32Registry registry;
  return registry;
}

bool Win32Registry::OpenKey(RegistryRoot root, const std::string& key, bool create) {
  UniqueKey k;
  const std::string path = Trimmed(key);
  // Creating also opens a key that exists, so true does not mean the key is new. Full access is
  // requested, so an existing key fails too when the caller lacks those rights.
  if (create) {
    return ::RegCreateKeyExA(RootKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             k.out(), nullptr) == ERROR_SUCCESS;
  }
  return ::RegOpenKeyExA(RootKey(root), path.c_str(), 0, KEY_READ, k.out()) == ERROR_SUCCESS;
}

std::optional<std::string> Win32Registry::ReadString(RegistryRoot root, const std::string& key,
                                                     const std::string& name) {
  UniqueKey k;
  if (::RegOpenKeyExA(RootKey(root), Trimmed(key).c_str(), 0, KEY_QUERY_VALUE, k.out()) != ERROR_SUCCESS)
    return std::nullopt;
  for (;;) {
    DWORD type = 0, size = 0;
    // With no buffer, this call reports just the type and the size in bytes.
    LONG r = ::RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (r == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (r != ERROR_SUCCESS) throw RegistryError(FormatMessage(msg::kRegistryType, {name}));
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw RegistryError(FormatMessage(msg::kRegistryType, {name}));
    std::string data(size, '\0');
    r = ::RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (r == ERROR_MORE_DATA) continue;  // it grew in between: ask again
    if (r != ERROR_SUCCESS) throw RegistryError(FormatMessage(msg::kRegistryType, {name}));
    // The second call sets size to the bytes it stored, fewer than first reported if the value
    // shrank in between.
    data.resize(size);
    // Stored text normally ends in a NUL, but nothing makes a writer add it.
    while (!data.empty() && data.back() == '\0') data.pop_back();
    return data;
  }
}

void Win32Registry::WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                                const std::string& value) {
  UniqueKey k;
  // The size counts the closing NUL, so "007" is stored as 4 bytes. The value is set only once the
  // key is open.
  const bool ok = ::RegCreateKeyExA(RootKey(root), Trimmed(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_SET_VALUE, nullptr, k.out(), nullptr) == ERROR_SUCCESS &&
                  ::RegSetValueExA(k.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  if (!ok) throw RegistryError(FormatMessage(msg::kRegistryWrite, {name}));
  // The counter must survive a power loss right after the update it counts.
  ::RegFlushKey(k.get());
}

}  // namespace rivelo
