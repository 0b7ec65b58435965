// The contract every FileSystem keeps, whichever system it stands on: one
// suite (file_system_contract_test.cc) run over each implementation.  The
// tests of one system (file_system_test.cc, win32_file_system_test.cc)
// instantiate it with theirs, and keep only what differs between systems.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace rivelo::testing {

// Makes the file system under test for a test whose scratch folder is
// `folder` (services anchored beneath a folder are anchored there).
struct FileSystemMaker {
  const char* name;
  std::function<std::unique_ptr<FileSystem>(const std::string& folder)> make;
};

class FileSystemContract : public ::testing::TestWithParam<FileSystemMaker> {
 protected:
  TempDir dir;
  std::unique_ptr<FileSystem> fs = GetParam().make(dir.path());  // let go before the folder is removed
};

inline std::string MakerName(const ::testing::TestParamInfo<FileSystemMaker>& info) { return info.param.name; }

// Shown by name in test listings (instead of the object's bytes).
inline void PrintTo(const FileSystemMaker& maker, std::ostream* out) { *out << maker.name; }

// The makers every system shares: the system's own services wrapped by the
// fault injector with nothing set to fail, which must keep the contract as
// it stands.
FileSystemMaker ForwardedDefaultMaker();

}  // namespace rivelo::testing
