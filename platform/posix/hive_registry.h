// The registry on POSIX systems, stood in for by two hive files in the
// registry-export text format ("Windows Registry Editor Version 5.00",
// sections "[ROOT\Key\Path]", values "Name"="text", "Name"=hex(2):... for
// expandable text, "Name"=dword:...), one per root: HKEY_CURRENT_USER.reg and
// HKEY_LOCAL_MACHINE.reg.  Key and value names are compared without regard to
// case.  A write takes a lock file, writes a new hive beside the old one,
// flushes it and renames it into place, so a value is never lost or torn.
//
// The machine hive is written by root and decides which update a series
// applies next, so the folder it is written in, and read from, must be a
// folder (not a symbolic link) of root or of the user running that nobody
// else can write to; otherwise the registry error says why.  Everything in
// it is then reached through that folder's descriptor.  The lock is waited
// for a few seconds at most.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace rivelo {

// Hive files in one folder per root:
//   $RIVELO_REGISTRY when set (both hives);
//   otherwise $XDG_CONFIG_HOME/rivelo (or ~/.config/rivelo) for the user hive
//   and /var/lib/rivelo for the machine hive.
class HiveRegistry final : public Registry {
 public:
  // How long a write waits for another process to let go of the lock file.
  static constexpr std::chrono::milliseconds kLockWait{5000};

  HiveRegistry();  // folders from the environment
  HiveRegistry(std::string user_folder, std::string machine_folder,
               std::chrono::milliseconds lock_wait = kLockWait);

  bool OpenKey(RegistryRoot root, const std::string& key, bool create) override;
  std::optional<std::string> ReadString(RegistryRoot root, const std::string& key, const std::string& name) override;
  void WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                   const std::string& value) override;

  std::string HivePath(RegistryRoot root) const;

 private:
  const std::string& Folder(RegistryRoot root) const;

  std::string user_folder_;
  std::string machine_folder_;
  std::chrono::milliseconds lock_wait_ = kLockWait;
};

}  // namespace rivelo
