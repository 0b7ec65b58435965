// A program for the command-line tests to start: it writes the folder it was
// started in to "started.txt" in that folder, which shows both that it ran
// and where.
#include <windows.h>

#include <cstdio>

int main() {
  char folder[MAX_PATH];
  const DWORD n = GetCurrentDirectoryA(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder) return 1;
  std::FILE* out = std::fopen("started.txt", "wb");
  if (out == nullptr) return 1;
  std::fwrite(folder, 1, n, out);
  return std::fclose(out) == 0 ? 0 : 1;
}
