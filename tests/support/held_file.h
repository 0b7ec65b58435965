// Holds a file open without sharing, as a program that uses the file would,
// for as long as the object lives.  Here another process holds it; on
// Windows, whose sharing rules hold between the handles of one process too,
// a handle of this process does.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace rivelo::testing {

class FileHeldByAnotherProcess {
 public:
  // Returns once the file is held.
  explicit FileHeldByAnotherProcess(const std::string& path);
  ~FileHeldByAnotherProcess();  // lets go of the file
  FileHeldByAnotherProcess(const FileHeldByAnotherProcess&) = delete;
  FileHeldByAnotherProcess& operator=(const FileHeldByAnotherProcess&) = delete;

 private:
  int child_ = -1;
  std::unique_ptr<FileStream> held_;
};

}  // namespace rivelo::testing
