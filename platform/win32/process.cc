#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/win32/windows_api.h"

namespace rivelo {
namespace {

// One argument as the C runtime's command-line parser reads it back: quoted,
// with backslashes doubled only where a quote follows them.
std::string Quoted(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  auto put_backslashes = [&](std::size_t n) {
    for (; n > 0; --n) out.push_back('\\');
  };
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    put_backslashes(c == '"' ? backslashes * 2 + 1 : backslashes);
    backslashes = 0;
    out.push_back(c);
  }
  put_backslashes(backslashes * 2);
  out.push_back('"');
  return out;
}

// CreateProcessA of exactly `path`: it is given as the program itself, so
// the system never searches for it or splits it at blanks.
bool Spawn(const std::string& path, const std::string& command_line, PROCESS_INFORMATION& pi, bool inherit) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
  si.wShowWindow = SW_SHOWNORMAL;
  std::string line = command_line;
  return ::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, inherit, NORMAL_PRIORITY_CLASS, nullptr,
                          nullptr, &si, &pi) != 0;
}

class Win32ProcessLauncher final : public ProcessLauncher {
 public:
  bool Start(const std::string& path) override {
    if (path.empty()) return false;
    PROCESS_INFORMATION pi{};
    if (!Spawn(path, Quoted(path), pi, /*inherit=*/false)) return false;
    // Not waited for: the updater ends right after starting it.
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
  }
};

}  // namespace

ProcessLauncher& ProcessLauncher::Default() {
  static Win32ProcessLauncher launcher;
  return launcher;
}

std::string ExecutableFolder() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return buffer.substr(0, buffer.find_last_of("\\/") + 1);
}

// Windows cannot put another program in place of this process; the nearest
// is to run it with our standard handles, wait, and end with its status.
std::string ReplaceProcess(const std::string& path, const std::vector<std::string>& args) {
  if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return LastSystemReason();
  std::string line;
  for (const auto& arg : args) {
    if (!line.empty()) line.push_back(' ');
    line += Quoted(arg);
  }
  std::fflush(nullptr);
  PROCESS_INFORMATION pi{};
  if (!Spawn(path, line, pi, /*inherit=*/true)) return LastSystemReason();
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(pi.hProcess, &status);
  ::CloseHandle(pi.hProcess);
  std::_Exit(static_cast<int>(status));
}

}  // namespace rivelo
