// Error classes shared by every layer.
//
// Every error the program reports carries exactly one message text, already
// formatted for the user.  The platform layer raises the classes below with the
// platform's own messages (see messages.h); the engine adds its own classes on
// top of `Error` (engine/errors.h).
//
// `DamagedCodeTable` is deliberately NOT an `Error` and not a std::exception:
// a damaged code table in a payload must end the process with exit code 1 and
// nothing else, so no layer may catch it by accident with a handler meant for
// ordinary failures.  Only the program entry catches it.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace rivelo {

// Base of every error that carries a message for the user.  A plain `Error`
// is the "general" error kind (for example the difference applier's
// "CRC Error").
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message), message_(message) {}
  // The whole message; unlike what(), it keeps bytes after a NUL (an ID label
  // found in a damaged file is shown as the 15 bytes it is).
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A read delivered fewer bytes than required: "Stream-Read-Fehler".
class ReadError : public Error {
 public:
  ReadError();
};

// A write was short: "Stream-Write-Fehler", with the system's reason when
// the writer knows it ("No space left on device").
class WriteError : public Error {
 public:
  explicit WriteError(std::string reason = {});
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

// A file that could not be opened or created: the path and the system's
// reason, kept beside the message for tools that report them their own way.
class FileError : public Error {
 public:
  FileError(const std::string& message, const std::string& path, const std::string& reason)
      : Error(message), path_(path), reason_(reason) {}
  const std::string& Path() const noexcept { return path_; }
  // The system's words for the failure ("No such file or directory"); empty
  // when the raiser did not know it.
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// A file could not be opened: "Datei <path> kann nicht geöffnet werden".
class EFOpenError : public FileError {
 public:
  explicit EFOpenError(const std::string& path, const std::string& reason = {});
};

// A file could not be created: "Datei <path> kann nicht erstellt werden".
class EFCreateError : public FileError {
 public:
  explicit EFCreateError(const std::string& path, const std::string& reason = {});
};

// The system's words for the C library's error number `errnum`.
std::string SystemReason(int errnum);

// The system's words for why the last failed system call of this thread
// failed (errno here, the thread's last error on Windows).
std::string LastSystemReason();

// Other input/output failures of the platform (changing the current folder,
// writing a log file that cannot be created is EFCreateError instead).
class InOutError : public Error {
 public:
  using Error::Error;
};

// Registry stand-in failures: a value of another type read as text, a hive
// that cannot be written.
class RegistryError : public Error {
 public:
  using Error::Error;
};

// Raised by the -lh5- decoder when a Huffman table fails its code-space test
// (or is otherwise malformed).  Not an Error: see the file comment.
struct DamagedCodeTable {
  const char* where = "";
};

// Runs a program's body and returns its exit status.  A damaged code table
// ends the program with status 1 and nothing else: no message, no clean-up of
// the body's own beyond what the unwinding of its objects does.
int RunWithCodeTableGuard(const std::function<int()>& body);

}  // namespace rivelo
