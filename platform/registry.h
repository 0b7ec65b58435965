// The registry the command-line series keeps its counter in, and the main
// window reads the product's folder from: the real registry on Windows
// (win32/win32_registry.h), hive files on POSIX systems
// (posix/hive_registry.h).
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

}  // namespace rivelo
