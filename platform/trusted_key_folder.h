// The fixed place where an administrator puts the public keys that every run
// of `rivelo` must check update files against, as if each were given with
// --trusted-key.  Only the texts are read here; what a key is belongs to
// signing/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rivelo {

struct KeyFileText {
  std::string path;
  std::string text;
};

struct TrustedKeyFolder {
  std::vector<KeyFileText> keys;
  // "PATH: why" for each key file (or the folder) that is not honoured.
  std::vector<std::string> ignored;
};

// /etc/rivelo/trusted-keys/ on Linux; on Windows the folder "trusted-keys"
// beside rivelo.exe.
std::string SystemTrustedKeyFolder();

// Reads every "*.pub" file of `folder` (which ends in the separator).  A
// missing folder gives nothing.  On Linux the folder and each file are
// honoured only when they are owned by `owner` (root, 0, for the system's
// place), are writable by nobody else (no group or other write bit) and are
// no symbolic link, so that nobody but that owner can add or change a key;
// they are opened once and checked on the open descriptor.  On Windows the
// folder's protection is that of the program's folder and `owner` is not
// looked at.
TrustedKeyFolder ReadTrustedKeyFolder(const std::string& folder, std::uint32_t owner = 0);

}  // namespace rivelo
