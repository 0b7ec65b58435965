// The system's registry, below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE,
// through RegCreateKeyExA, RegOpenKeyExA, RegQueryValueExA and
// RegSetValueExA.  Values of type REG_SZ and REG_EXPAND_SZ read as text (the
// latter as written, not expanded); any other type raises RegistryError, as
// does a value that cannot be written (no rights below HKEY_LOCAL_MACHINE).
#pragma once

#include "platform/registry.h"

namespace rivelo {

class Win32Registry final : public Registry {
 public:
  bool OpenKey(RegistryRoot root, const std::string& key, bool create) override;
  std::optional<std::string> ReadString(RegistryRoot root, const std::string& key, const std::string& name) override;
  void WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                   const std::string& value) override;
};

}  // namespace rivelo
