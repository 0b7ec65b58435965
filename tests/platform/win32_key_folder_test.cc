// On Windows the key folder is the administrators' alone when its security
// descriptor says so: their owner, and no entry that lets anybody else
// change it (or, above it, rename or delete what lies below).  The rules are
// checked on descriptors written in SDDL, so that they hold whatever the
// machine's own files say; the folder itself on a temporary folder of the
// test's user, which is not the administrators'.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/trusted_key_folder.h"
#include "platform/win32/key_folder_security.h"
#include "tests/support/temp_dir.h"

// After windows.h (platform/win32/windows_api.h).
#include <sddl.h>

namespace rivelo::win32 {
namespace {

std::string Judge(const char* sddl, KeyPlace place) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
      << sddl;
  const std::unique_ptr<void, decltype(&::LocalFree)> freer(descriptor, &::LocalFree);
  return UntrustedDescriptor(descriptor, place);
}

TEST(Win32KeyFolderTest, OnlyTheAdministratorsMayChangeTheKeysOrWhatLeadsToThem) {
  // The administrators' own, readable by Users; subfolders' rights for
  // Authenticated Users are inherit-only and do not apply here.
  constexpr const char* kAdministrators =
      "O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-80-956008885-3418522649-1831038044-"
      "1853292631-2271478464)(A;OICI;FRFX;;;BU)(A;OICIIO;FA;;;AU)";
  struct Case {
    const char* name;
    std::string sddl;
    KeyPlace place;
    const char* refusal;  // nullptr: trusted
  };
  const std::string base = kAdministrators;
  const std::vector<Case> cases = {
      {"the administrators' key", base, KeyPlace::kKeyFile, nullptr},
      {"the administrators' folder", base, KeyPlace::kFolder, nullptr},
      {"owned by SYSTEM", "O:SYD:(A;;FA;;;SY)", KeyPlace::kFolder, nullptr},
      {"owned by Users", "O:BUG:SYD:(A;;FA;;;BA)", KeyPlace::kKeyFile, "not owned by the administrators"},
      {"owned by a user", "O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)", KeyPlace::kAbove, "not owned by the administrators"},
      {"a key Users may write", base + "(A;;FW;;;BU)", KeyPlace::kKeyFile, "writable by others"},
      {"a key Everyone may append to", base + "(A;;0x4;;;WD)", KeyPlace::kKeyFile, "writable by others"},
      {"a key Authenticated Users may delete", base + "(A;;SD;;;AU)", KeyPlace::kKeyFile, "writable by others"},
      {"the folder Users may add files to", base + "(A;;0x2;;;BU)", KeyPlace::kFolder, "writable by others"},
      {"a folder above that Users may add folders to (a drive's root)", base + "(A;;0x4;;;AU)", KeyPlace::kAbove,
       nullptr},
      {"the keys' folder that Users may add folders to", base + "(A;;0x4;;;AU)", KeyPlace::kFolder,
       "writable by others"},
      {"a folder above whose entries Users may delete", base + "(A;;0x40;;;BU)", KeyPlace::kAbove,
       "writable by others"},
      {"a folder above whose permissions Everyone may change", base + "(A;;WD;;;WD)", KeyPlace::kAbove,
       "writable by others"},
      {"full control for Users", base + "(A;;GA;;;BU)", KeyPlace::kAbove, "writable by others"},
      {"denied, not allowed", base + "(D;;FA;;;BU)", KeyPlace::kKeyFile, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = Judge(c.sddl.c_str(), c.place);
    if (c.refusal == nullptr) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_EQ(why, c.refusal);
    }
  }
}

TEST(Win32KeyFolderTest, NoDaclLetsEverybodyDoEverything) {
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  std::array<BYTE, SECURITY_MAX_SID_SIZE> administrators{};
  DWORD size = static_cast<DWORD>(administrators.size());
  ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators.data(), &size));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&descriptor, administrators.data(), FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
  EXPECT_EQ(UntrustedDescriptor(&descriptor, KeyPlace::kAbove), "writable by others");
}

TEST(Win32KeyFolderTest, AMissingFolderGivesNothingAndAUsersFolderIsRefused) {
  testing::TempDir dir;
  const std::string top = dir.path();
  const TrustedKeyFolder none = ReadTrustedKeyFolder(top + "trusted-keys", {0, top});
  EXPECT_TRUE(none.keys.empty());
  EXPECT_TRUE(none.refused.empty());

  ASSERT_TRUE(::CreateDirectoryA((top + "trusted-keys").c_str(), nullptr));
  testing::WriteFile(top + "trusted-keys\\a.pub", "key a");
  const TrustedKeyFolder users = ReadTrustedKeyFolder(top + "trusted-keys", {0, top});
  EXPECT_TRUE(users.keys.empty());
  ASSERT_EQ(users.refused.size(), 1u);
  EXPECT_EQ(users.refused[0].find(top), 0u) << users.refused[0];
}

}  // namespace
}  // namespace rivelo::win32
