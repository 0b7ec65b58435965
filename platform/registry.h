// The registry the command-line series keeps its counter in, and the main
// window reads the product's folder from.
//
// On Linux it is stood in for by two hive files in the registry-export text
// format ("Windows Registry Editor Version 5.00", sections "[ROOT\Key\Path]",
// values "Name"="text", "Name"=hex(2):... for expandable text,
// "Name"=dword:...), one per root: HKEY_CURRENT_USER.reg and
// HKEY_LOCAL_MACHINE.reg.  Key and value names are compared without regard to
// case.  A write takes a lock file, writes a new hive beside the old one,
// flushes it and renames it into place, so a value is never lost or torn.
#pragma once

#include <optional>
#include <string>

namespace rivelo {

enum class RegistryRoot { kCurrentUser, kLocalMachine };

class Registry {
 public:
  virtual ~Registry() = default;

  // The system's registry for this process: the hive files below on POSIX
  // systems (their folders read from the environment on first use), the real
  // registry on Windows.
  static Registry& Default();

  // Opens `key` below `root`, creating it when it does not exist (the key is
  // then written to the hive).  False when the key cannot be opened or
  // created.
  virtual bool OpenKey(RegistryRoot root, const std::string& key, bool create) = 0;

  // The text of a value (plain or expandable text); nothing when the key or
  // the value does not exist.  A value of another type raises RegistryError.
  virtual std::optional<std::string> ReadString(RegistryRoot root, const std::string& key,
                                                const std::string& name) = 0;

  // Stores a plain text value, creating the key when needed.  Raises
  // RegistryError when the hive cannot be written.
  virtual void WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& value) = 0;
};

// Hive files in one folder per root:
//   $RIVELO_REGISTRY when set (both hives);
//   otherwise $XDG_CONFIG_HOME/rivelo (or ~/.config/rivelo) for the user hive
//   and /var/lib/rivelo for the machine hive.
class HiveRegistry final : public Registry {
 public:
  HiveRegistry();  // folders from the environment
  HiveRegistry(std::string user_folder, std::string machine_folder);

  bool OpenKey(RegistryRoot root, const std::string& key, bool create) override;
  std::optional<std::string> ReadString(RegistryRoot root, const std::string& key, const std::string& name) override;
  void WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                   const std::string& value) override;

  std::string HivePath(RegistryRoot root) const;

 private:
  std::string user_folder_;
  std::string machine_folder_;
};

}  // namespace rivelo
