// The registry of POSIX systems: hive files in the registry-export format.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/errors.h"
#include "platform/posix/hive_registry.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::PathExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;
constexpr auto kRoot = RegistryRoot::kLocalMachine;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The registry error's text of a write, empty when the write went through.
std::string WriteError(HiveRegistry& registry, const std::string& value = "001") {
  try {
    registry.WriteString(kRoot, "Software\\Rivelo", "Counter", value);
    return {};
  } catch (const RegistryError& e) {
    return e.Message();
  }
}

// Another process that holds a lock (`operation`, LOCK_SH or LOCK_EX) on
// `path`, which it opens itself, as the user nobody when `as_nobody`, until
// the object goes away; it gives up by itself after 30 seconds, so that a
// wait without bound still ends.  error() tells why it could not.
class LockHolder {
 public:
  LockHolder(const std::string& path, int operation, bool as_nobody) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    child_ = ::fork();
    if (child_ == 0) {
      ::alarm(30);
      int result = 0;
      if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        result = errno;
      }
      const int fd = result != 0 ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (result == 0 && (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0)) result = errno;
      (void)!::write(ready[1], &result, sizeof result);
      ::pause();
      std::_Exit(0);
    }
    ::close(ready[1]);
    if (child_ < 0 || ::read(ready[0], &error_, sizeof error_) != sizeof error_) error_ = -1;
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  int error() const { return error_; }

 private:
  pid_t child_ = -1;
  int error_ = 0;
};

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

// Only the lock file's owner can open it, so only its owner can hold it; the
// hive keeps the mode it had (0644 when new); nothing of a write is left
// beside it but the lock.
TEST(HiveRegistry, TheLockIsTheOwnersAloneAndTheHiveKeepsItsMode) {
  TempDir dir;
  const std::string folder = dir / "machine";
  HiveRegistry registry(dir / "user", folder);
  ASSERT_EQ(WriteError(registry), "");
  const std::string hive = registry.HivePath(kRoot);
  EXPECT_EQ(ModeOf(hive), S_IFREG | 0644);
  EXPECT_EQ(ModeOf(hive + ".lock"), S_IFREG | 0600);
  EXPECT_FALSE(PathExists(hive + ".new"));
  ASSERT_EQ(::chmod(hive.c_str(), 0600), 0);
  ASSERT_EQ(WriteError(registry, "002"), "");
  EXPECT_EQ(ModeOf(hive), S_IFREG | 0600);
  EXPECT_EQ(registry.ReadString(kRoot, "Software\\Rivelo", "Counter"), "002");
}

// What someone left under the names the write uses is never followed or
// opened: a link or a pipe as the lock is refused with a message that names
// it (and nothing is made where a link leads); a lock file that others may
// have open is replaced; whatever is under NAME.new is removed by name and a
// new file made; a pipe as the hive itself is refused without waiting.
TEST(HiveRegistry, PlantedFilesAreNeverFollowedOrOpened) {
  struct Case {
    const char* name;
    std::function<void(const std::string& hive, const std::string& outside)> plant;
    const char* error;  // a part of the registry error; nullptr: the write goes through
    bool needs_root = false;
  };
  auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); };
  auto link = [](const std::string& to, const std::string& at) { ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0); };
  auto hard = [](const std::string& to, const std::string& at) { ASSERT_EQ(::link(to.c_str(), at.c_str()), 0); };
  const std::vector<Case> cases = {
      {"lock: a dangling link", [&](auto& h, auto& o) { link(o + ".made", h + ".lock"); }, "is a symbolic link"},
      {"lock: a link to a file", [&](auto& h, auto& o) { link(o, h + ".lock"); }, "is a symbolic link"},
      {"lock: a pipe", [&](auto& h, auto&) { fifo(h + ".lock"); }, "is not a regular file"},
      {"lock: a hard link", [&](auto& h, auto& o) { hard(o, h + ".lock"); }, nullptr},
      {"lock: left open to all", [&](auto& h, auto&) { WriteFile(h + ".lock", ""), ::chmod((h + ".lock").c_str(), 0644); },
       nullptr},
      {"lock: another user's",
       [&](auto& h, auto&) { WriteFile(h + ".lock", ""), (void)!::chown((h + ".lock").c_str(), kNobody, kNobody); },
       nullptr, true},
      {"new: a pipe", [&](auto& h, auto&) { fifo(h + ".new"); }, nullptr},
      {"new: a hard link", [&](auto& h, auto& o) { hard(o, h + ".new"); }, nullptr},
      {"new: a link", [&](auto& h, auto& o) { link(o, h + ".new"); }, nullptr},
      {"new: a dangling link", [&](auto& h, auto& o) { link(o + ".made", h + ".new"); }, nullptr},
      {"hive: a pipe", [&](auto& h, auto&) { fifo(h); }, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    TempDir dir;
    const std::string outside = dir / "outside.txt";
    WriteFile(outside, "outside");
    ASSERT_EQ(::chmod(outside.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "machine").c_str(), 0755), 0);
    HiveRegistry registry(dir / "user", dir / "machine", std::chrono::milliseconds(200));
    const std::string hive = registry.HivePath(kRoot);
    c.plant(hive, outside);

    const std::string error = WriteError(registry);
    if (c.error == nullptr) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(registry.ReadString(kRoot, "Software\\Rivelo", "Counter"), "001");
      struct stat st {};
      ASSERT_EQ(::lstat((hive + ".lock").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode, S_IFREG | 0600);
      EXPECT_EQ(st.st_uid, ::geteuid());
      EXPECT_EQ(st.st_nlink, 1u);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_NE(error.find("Failed to set data for 'Counter'"), std::string::npos) << error;
    }
    EXPECT_FALSE(PathExists(hive + ".new"));
    EXPECT_FALSE(PathExists(outside + ".made"));
    EXPECT_EQ(ReadFile(outside), "outside");
    EXPECT_EQ(ModeOf(outside), S_IFREG | 0600);
  }
  // Reading a pipe as the hive returns at once with the same refusal.
  TempDir dir;
  HiveRegistry registry(dir.path(), dir.path());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(registry.HivePath(kRoot).c_str(), 0666), 0);
  EXPECT_THROW(registry.ReadString(kRoot, "Software\\Rivelo", "Counter"), RegistryError);
  ASSERT_EQ(::mkfifo(registry.HivePath(RegistryRoot::kCurrentUser).c_str(), 0666), 0);
  EXPECT_THROW(registry.ReadString(RegistryRoot::kCurrentUser, "Software\\Rivelo", "Counter"), RegistryError);
}

// The folder of the machine hive is taken only as a folder of root or of the
// user running that nobody else can write to, and not through a link, for
// reading as for writing; a refused folder is left as it was.
TEST(HiveRegistry, AFolderOthersCanChangeIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& good)> make;
    const char* error;
    bool needs_root = false;
  };
  auto folder_with_mode = [](mode_t mode) {
    return [mode](const std::string& folder, const std::string&) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    };
  };
  const std::vector<Case> cases = {
      {"writable by all", folder_with_mode(0777), "is writable by others"},
      {"writable by all, sticky", folder_with_mode(01777), "is writable by others"},
      {"writable by its group", folder_with_mode(0775), "is writable by others"},
      {"a link to a good folder",
       [](const std::string& folder, const std::string& good) { ASSERT_EQ(::symlink(good.c_str(), folder.c_str()), 0); },
       "is a symbolic link"},
      {"another user's",
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
         ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
       },
       "is owned by another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    TempDir dir;
    const std::string good = dir / "good";
    ASSERT_EQ(::mkdir(good.c_str(), 0755), 0);
    WriteFile(good + "/HKEY_LOCAL_MACHINE.reg",
              "Windows Registry Editor Version 5.00\r\n[Software\\Rivelo]\r\n\"Counter\"=\"007\"\r\n");
    const std::string folder = dir / "machine";
    c.make(folder, good);
    HiveRegistry registry(dir / "user", folder + "/");  // a final slash must not make it follow a link
    const std::string error = WriteError(registry);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_NE(error.find("The registry folder\r\n   " + folder + "\r\n"), std::string::npos) << error;
    EXPECT_THROW(registry.ReadString(kRoot, "Software\\Rivelo", "Counter"), RegistryError);
    EXPECT_THROW(registry.OpenKey(kRoot, "Software\\Rivelo", false), RegistryError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(good), {}), 1);
    if (!std::filesystem::is_symlink(folder)) {
      EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
  }
}

// A lock held by another process ends the write within its bound, with an
// error that says so and what to do; once it is let go, the write goes
// through.  A lock file left open to others (by an earlier version) is no
// lock to wait for: another user holding it does not stop the write, and the
// new one is not theirs to open.
TEST(HiveRegistry, AHeldLockEndsTheWriteWithinItsBound) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // for nobody to reach the files below
  const std::string folder = dir / "machine";
  HiveRegistry registry(dir / "user", folder, std::chrono::milliseconds(1000));
  ASSERT_EQ(WriteError(registry), "");
  const std::string lock = registry.HivePath(kRoot) + ".lock";
  {
    LockHolder other(lock, LOCK_EX, /*as_nobody=*/false);
    ASSERT_EQ(other.error(), 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string error = WriteError(registry, "002");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error,
              "Failed to set data for 'Counter'\r\nThe registry file\r\n   " + lock +
                  "\r\nis locked by another process (waited 1 seconds); the value was not written. Let the other "
                  "update end, or end the process that holds the file, then try again.");
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_LT(waited, std::chrono::seconds(10));  // the holder gives up after 30 s
    EXPECT_EQ(registry.ReadString(kRoot, "Software\\Rivelo", "Counter"), "001");
  }
  EXPECT_EQ(WriteError(registry, "002"), "");

  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  LockHolder nobody(lock, LOCK_SH, /*as_nobody=*/true);
  ASSERT_EQ(nobody.error(), 0);
  EXPECT_EQ(WriteError(registry, "003"), "");
  EXPECT_EQ(registry.ReadString(kRoot, "Software\\Rivelo", "Counter"), "003");
  EXPECT_EQ(ModeOf(lock), S_IFREG | 0600);
  LockHolder refused(lock, LOCK_SH, /*as_nobody=*/true);
  EXPECT_EQ(refused.error(), EACCES);
}

}  // namespace
}  // namespace rivelo
