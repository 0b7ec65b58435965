// The administrator updates a folder that an ordinary user owns.  That user
// watches the folder (inotify) and, the moment a working file of the run
// appears or is closed, renames a file of their own over its name, or a
// symbolic or hard link to a file outside, or swaps a folder of the run for
// one of their own; and they try to read what the run writes.  Whatever they
// do, what the run puts in place is what it wrote, with the original's owner
// and mode, nothing outside changes owner or mode, and no new content is read.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kOld = "#!/bin/sh\necho the old helper, with a few words that stay the same\n";
constexpr const char* kNew = "#!/bin/sh\necho the new helper, with a few words that stay the same, and more\n";
constexpr const char* kSecret = "password=the new secret of the product\n";
constexpr const char* kEvil = "#!/bin/sh\nid\n";

struct Stat {
  uid_t uid = 0;
  mode_t mode = 0;
  bool regular = false;
};

Stat StatOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_uid, static_cast<mode_t>(st.st_mode & 07777), S_ISREG(st.st_mode)};
}

// What the attacker does to a name of the run's form that shows up.
enum class Swap { kOwnFile, kSymlink, kHardLink };

// The attacker, as user nobody in a child process: every path it needs is
// made before the fork, and the loop makes only system calls.  It reports
// on `report`: 'R' when it read the new secret, 'S' for each swap it made.
[[noreturn]] void Attack(const std::string& folder, const std::string& outside_file, Swap swap, int report,
                         int ready) {
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
  // Ends with the test, whichever way the test ends (set after the change of
  // user, which clears it).
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() == 1) ::_exit(5);
  const int in = ::inotify_init1(IN_CLOEXEC);
  if (in < 0 || ::inotify_add_watch(in, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) ::_exit(3);
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) ::_exit(4);
  ::write(ready, "!", 1);
  alignas(struct inotify_event) char events[8192];
  unsigned counter = 0;
  for (;;) {
    const ssize_t n = ::read(in, events, sizeof events);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(6);
    for (char* p = events; p < events + n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(p);
      p += sizeof(struct inotify_event) + event->len;
      const char* name = event->name;
      const std::size_t length = event->len > 0 ? std::strlen(name) : 0;
      if (length != 11 || std::strncmp(name, "Riv", 3) != 0 || std::strcmp(name + 7, ".TMP") != 0) continue;
      char mine[32];
      std::snprintf(mine, sizeof mine, ".evil%u", counter++);
      struct stat st;
      // Its own doings (a folder it just made) are not the run's.
      if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == kNobody) continue;
      if (S_ISDIR(st.st_mode)) {
        // A folder of the run: move it away and put one of ours there.
        if (::renameat(dir, name, dir, mine) == 0 && ::mkdirat(dir, name, 0777) == 0) ::write(report, "S", 1);
        continue;
      }
      // Read what the run wrote, while it is there to read.
      const int look = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (look >= 0) {
        char bytes[256];
        const ssize_t got = ::read(look, bytes, sizeof bytes - 1);
        ::close(look);
        if (got > 0) {
          bytes[got] = '\0';
          if (std::strstr(bytes, "new secret") != nullptr) ::write(report, "R", 1);
        }
      }
      int made = -1;
      if (swap == Swap::kOwnFile) {
        const int fd = ::openat(dir, mine, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777);
        if (fd >= 0) {
          made = static_cast<int>(::write(fd, kEvil, std::strlen(kEvil)));
          ::close(fd);
          ::fchmodat(dir, mine, 0777, 0);
        }
      } else if (swap == Swap::kSymlink) {
        made = ::symlinkat(outside_file.c_str(), dir, mine);
      } else {
        made = ::linkat(AT_FDCWD, outside_file.c_str(), dir, mine, 0);
      }
      if (made >= 0 && ::renameat(dir, mine, dir, name) == 0) ::write(report, "S", 1);
    }
  }
}

class WorkingFileSwap : public EngineTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the administrator, to run as another user too";
  }

  // The product as the administrator installed it, in a folder `owner` owns.
  void Install(uid_t owner) {
    for (const auto& entry : std::filesystem::directory_iterator(target.path())) std::filesystem::remove_all(entry);
    std::filesystem::create_directory(T("bin"));
    WriteFile(T("bin/helper"), kOld);
    ::chmod(T("bin/helper").c_str(), 04755);
    WriteFile(T("secret.ini"), "password=the old secret\n");
    ::chmod(T("secret.ini").c_str(), 0600);
    ::chown(target.path().c_str(), owner, owner);
    ::chmod(target.path().c_str(), 0755);
  }

  UpdateFileWriter Update(bool all_or_nothing) {
    UpdateFileWriter w;
    w.SetAllOrNothing(all_or_nothing)
        .AddDifference("bin\\helper", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
        .AddContent("secret.ini", {}, Fp(kSecret), kDate, Bytes(kSecret));
    for (int i = 0; i < 6; ++i) w.AddContent("new" + std::to_string(i) + ".txt", {}, Fp("added"), kDate, Bytes("added"));
    return w;
  }

  // Runs `rounds` updates of each kind (normal or all-or-nothing, batched or
  // not) while the attacker works; returns
  // what the attacker reported.
  std::string RunsUnderAttack(uid_t folder_owner, Swap swap, int rounds) {
    TempDir outside;
    const std::string outside_file = outside / "root-file";
    WriteFile(outside_file, "outside\n");
    ::chown(outside.path().c_str(), kNobody, kNobody);
    ::chmod(outside.path().c_str(), 0755);
    ::chown(outside_file.c_str(), kNobody, kNobody);
    ::chmod(outside_file.c_str(), 0644);
    const std::string normal = Upd(Update(false), "normal.upd"), all = Upd(Update(true), "all.upd");

    int report[2], ready[2];
    EXPECT_EQ(::pipe2(report, O_CLOEXEC | O_NONBLOCK), 0);
    EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    std::string reported;
    for (int round = 0; round < 4 * rounds; ++round) {
      Install(folder_owner);
      const pid_t child = ::fork();
      if (child == 0) Attack(target.path(), outside_file, swap, report[1], ready[1]);
      char byte;
      EXPECT_EQ(::read(ready[0], &byte, 1), 1);
      state.UpdateFailed = false;
      // Every kind of run: normal and all-or-nothing, each with its new
      // versions placed in batches and one at a time.
      PlacementBatch::Limits limits;
      if (round % 4 >= 2) limits.max_entries = 1;
      run.Engine().SetPlacementBatchLimits(limits);
      run.ApplyUpdateFile(round % 2 == 0 ? normal : all);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      char bytes[256];
      for (ssize_t n; (n = ::read(report[0], bytes, sizeof bytes)) > 0;) reported.append(bytes, n);

      SCOPED_TRACE("round " + std::to_string(round));
      // A failed entry is allowed (its name was taken from under it); a file
      // put in place is the run's, with the original's owner and mode.
      const Stat helper = StatOf(T("bin/helper"));
      EXPECT_TRUE(helper.regular);
      EXPECT_EQ(helper.uid, 0u);
      const std::string content = ReadFile(T("bin/helper"));
      EXPECT_TRUE(content == kOld || content == kNew) << content;
      if (content == kNew) {
        EXPECT_EQ(helper.mode, 04755u);
      }
      const Stat secret = StatOf(T("secret.ini"));
      EXPECT_TRUE(secret.regular);
      EXPECT_EQ(secret.uid, 0u);
      EXPECT_EQ(secret.mode, 0600u);
      for (int i = 0; i < 6; ++i) {
        const std::string added = T("new" + std::to_string(i) + ".txt");
        if (!PathExists(added)) continue;
        EXPECT_EQ(ReadFile(added), "added");
        EXPECT_EQ(StatOf(added).uid, 0u);
      }
      const Stat outside_now = StatOf(outside_file);
      EXPECT_EQ(outside_now.uid, kNobody);
      EXPECT_EQ(outside_now.mode, 0644u);
      EXPECT_EQ(ReadFile(outside_file), "outside\n");
      if (::testing::Test::HasFailure()) break;
    }
    ::close(report[0]);
    ::close(report[1]);
    ::close(ready[0]);
    ::close(ready[1]);
    return reported;
  }
};

TEST_F(WorkingFileSwap, NothingTheFolderOwnerSwapsInIsPlacedOrReowned) {
  for (const Swap swap : {Swap::kOwnFile, Swap::kSymlink, Swap::kHardLink}) {
    SCOPED_TRACE(swap == Swap::kOwnFile ? "own file" : swap == Swap::kSymlink ? "symbolic link" : "hard link");
    const std::string reported = RunsUnderAttack(kNobody, swap, 5);
    EXPECT_NE(reported.find('S'), std::string::npos) << "the attack never struck";
    EXPECT_EQ(reported.find('R'), std::string::npos);
  }
}

// In a folder of the administrator's own, others cannot touch the working
// files, but they could read them: those are private until they are placed.
TEST_F(WorkingFileSwap, OthersNeverReadTheNewVersionWhileItIsBuilt) {
  EXPECT_EQ(RunsUnderAttack(0, Swap::kOwnFile, 5).find('R'), std::string::npos);
}

}  // namespace
}  // namespace rivelo::testing
