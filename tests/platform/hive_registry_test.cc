// The registry of POSIX systems: hive files in the registry-export format.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/posix/hive_registry.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::TempDir;

TEST(HiveRegistry, WriteReadTypesAndUnwritableHive) {
  TempDir dir;
  HiveRegistry registry(dir / "user", dir / "machine");
  const auto root = RegistryRoot::kLocalMachine;
  EXPECT_FALSE(registry.ReadString(root, "Software\\X\\", "Counter").has_value());
  EXPECT_TRUE(registry.OpenKey(root, "Software\\X\\", true));  // created, also for reading
  EXPECT_TRUE(registry.OpenKey(root, "software\\x", false));
  registry.WriteString(root, "Software\\X\\", "Counter", "001");
  registry.WriteString(root, "SOFTWARE\\X", "COUNTER", "002");
  EXPECT_EQ(registry.ReadString(root, "software\\x", "counter"), "002");
  EXPECT_EQ(testing::ReadFile(registry.HivePath(root)),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"Counter\"=\"002\"\r\n");

  testing::WriteFile(registry.HivePath(root),
                     "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"N\"=dword:00000001\r\n");
  EXPECT_THROW(registry.ReadString(root, "K", "N"), RegistryError);

  HiveRegistry blocked(dir / "user", dir / "file-not-folder");
  testing::WriteFile(dir / "file-not-folder", "");
  EXPECT_THROW(blocked.WriteString(root, "K", "N", "1"), RegistryError);
  EXPECT_FALSE(blocked.OpenKey(root, "K", true));
}

}  // namespace
}  // namespace rivelo
