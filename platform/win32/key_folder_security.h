// The Windows half of the key folder's rules (platform/trusted_key_folder.h):
// whose a folder or file is and who else may change it, from its security
// descriptor.
#pragma once

#include <string>

#include "platform/win32/windows_api.h"

namespace rivelo::win32 {

// Where a file or folder stands on the way to the keys.
enum class KeyPlace {
  kAbove,    // a folder above the keys' folder: nobody else may rename, delete or re-permit it (or its entries)
  kFolder,   // the keys' folder: nor add anything to it
  kKeyFile,  // a key: nor write it
};

// Empty when `descriptor` (with its owner and DACL) leaves the object to the
// administrators alone: owned by the Administrators group, SYSTEM or
// TrustedInstaller, and no ACE that applies to the object itself allows
// anybody else (Users, Authenticated Users, Everyone, ...) a right that
// changes it as `place` says.  Otherwise why not.  A missing (NULL) DACL
// allows everything to everybody.
std::string UntrustedDescriptor(PSECURITY_DESCRIPTOR descriptor, KeyPlace place);

}  // namespace rivelo::win32
