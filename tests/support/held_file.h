// Holds a file open without sharing in another process for as long as the
// object lives, as a program that uses the file would.
#pragma once

#include <sys/types.h>

#include <string>

namespace rivelo::testing {

class FileHeldByAnotherProcess {
 public:
  // Returns once the other process holds the file.
  explicit FileHeldByAnotherProcess(const std::string& path);
  ~FileHeldByAnotherProcess();  // ends the other process, which lets go of the file
  FileHeldByAnotherProcess(const FileHeldByAnotherProcess&) = delete;
  FileHeldByAnotherProcess& operator=(const FileHeldByAnotherProcess&) = delete;

 private:
  pid_t child_ = -1;
};

}  // namespace rivelo::testing
