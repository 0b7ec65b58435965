// The fixed place where an administrator puts the public keys that every run
// of `rivelo` must check update files against, as if each were given with
// --trusted-key.  Only the texts are read here; what a key is belongs to
// signing/.
//
// The folder fails closed: a key that anybody but the administrator could
// have put there, changed or taken away would let that person decide which
// update files apply, so any key file, the folder or a folder above it that
// is not the administrator's alone makes the run refuse every update (the
// caller's part: `refused` not empty), as a damaged key does.  Only a folder
// that is not there at all means no system keys.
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
  // "PATH: why" for each key file, or for the folder or the one of its
  // parents, that cannot be trusted; when not empty, `keys` must not be
  // used.
  std::vector<std::string> refused;
};

// Whose the folder must be, and from where that is checked.
struct KeyFolderRules {
  // On Linux the user id that must own the folder, each folder above it and
  // each key (root, 0, for the system's place); on Windows the
  // administrators (the Administrators group, SYSTEM, TrustedInstaller)
  // always, and this is not looked at.
  std::uint32_t owner = 0;
  // The folder from which the walk down to the keys begins, itself checked
  // like the rest; `folder` must lie below it.  The system's place is
  // checked from the root; tests begin lower, below a temporary folder.
  std::string checked_from;
};

// /etc/rivelo/trusted-keys on Linux; on Windows the folder "trusted-keys"
// beside rivelo.exe.  No trailing separator.
std::string SystemTrustedKeyFolder();

// Reads every "*.pub" file of `folder` (an absolute path).  The folder and
// each folder above it, from `rules.checked_from` (the root when empty)
// down, must be owned by the owner and writable by nobody else (on Linux no
// group or other write bit, a sticky bit notwithstanding; on Windows no
// right granted to anybody else to change, rename or delete it, or its
// entries, or its permissions) and no symbolic link, reparse point or
// anything but a folder; each key file the same and a regular file.  Every
// folder is opened from its parent's open handle without following links,
// and the entries are read through the folder's own, so that what was
// checked is what is read.  A missing folder (or a missing folder above it
// whose parents passed) gives nothing.
TrustedKeyFolder ReadTrustedKeyFolder(const std::string& folder, const KeyFolderRules& rules = {});

}  // namespace rivelo
