// A journal left in the target folder is acted on only when it is ours beyond
// doubt.  Each case hand-writes a journal of a killed all-or-nothing run (its
// original of a.txt set aside as Riv1111.TMP) with one thing wrong, or with
// nothing wrong, and runs an update on the folder: a journal that is not
// trusted leaves every file in and outside the folder as it was, journal and
// working files included, and the run fails saying why; a trusted one is
// finished and the update applied.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>

#include "engine/journal_format.h"
#include "engine/journal_reader.h"
#include "platform/forwarding_file_system.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

std::string Line(const std::string& fields) { return SealJournalLine(fields); }

const std::string kHeader = Line("RIVELO-JOURNAL-1 all-or-nothing");
const std::string kWorking = Line("W :Riv1111.TMP");
const std::string kSetAside = Line("S 0 :a.txt :Riv1111.TMP");

struct JournalCase {
  const char* name;
  // Writes the journal (and whatever else the case needs) into the target,
  // with `outside` a folder beside it.
  std::function<void(const std::string& target, const std::string& outside)> make;
  // Empty: the journal is trusted.  Otherwise what the refusal says is wrong.
  std::string problem;
  // A trusted journal that names no working file leaves Riv1111.TMP alone.
  bool names_nothing = false;
};

void Journal(const std::string& target, const std::string& text) { WriteFile(target + kJournalName, text); }

// A run in a folder others may write sets its originals aside in a private
// folder of its own: the original of a.txt as Riv3333.TMP/Riv1111.TMP.
void PrivateFolderJournal(const std::string& target, mode_t folder_mode) {
  std::filesystem::remove(target + "Riv1111.TMP");
  std::filesystem::create_directory(target + "Riv3333.TMP");
  WriteFile(target + "Riv3333.TMP/Riv1111.TMP", "a, original");
  ::chmod((target + "Riv3333.TMP").c_str(), folder_mode);
  Journal(target, kHeader + Line("W :Riv3333.TMP") + Line("W :Riv3333.TMP/Riv1111.TMP") +
                      Line("S 0 :a.txt :Riv3333.TMP/Riv1111.TMP"));
}

std::vector<JournalCase> Cases() {
  auto plain = [](const std::string& text) {
    return [text](const std::string& target, const std::string&) { Journal(target, text); };
  };
  std::string damaged = kWorking;
  damaged[3] = 'X';  // Riv1111 -> RiX1111: the line's CRC no longer fits
  return {
      {"intact", plain(kHeader + kWorking + kSetAside), ""},
      {"torn last line", plain(kHeader + kWorking + kSetAside + "S 1 :b.t"), ""},
      {"torn overlong last line", plain(kHeader + kWorking + kSetAside + std::string(10000, 'x')), ""},
      {"empty (killed before its header)", plain(""), "", true},
      {"torn header", plain("RIVELO-JOURN"), "", true},
      {"record number far beyond the others, kept without room for the ones between",
       plain(kHeader + kWorking + Line("S 999999999 :a.txt :Riv1111.TMP")), ""},
      {"naming the update file it applied", plain(kHeader + Line("F 1A2B 0000BEEF") + kWorking + kSetAside), ""},
      {"an update file that is no size and CRC", plain(kHeader + Line("F 1a2b BEEF") + kWorking + kSetAside),
       "line 2 is damaged"},
      {"damaged middle line", plain(kHeader + damaged + kSetAside), "line 2 is damaged"},
      {"line without its check", plain(kHeader + "W :Riv1111.TMP\n" + kSetAside), "line 2 is damaged"},
      {"overlong middle line", plain(kHeader + Line("W :" + std::string(5000, 'R')) + kSetAside),
       "line 2 is damaged"},
      {"huge record number", plain(kHeader + kWorking + Line("S 99999999999999999999 :a.txt :Riv1111.TMP")),
       "line 3 is damaged"},
      {"records out of order", plain(kHeader + kWorking + Line("S 3 :b.txt :") + Line("S 2 :a.txt :Riv1111.TMP")),
       "line 4 is damaged"},
      {"undone mark of no record", plain(kHeader + kWorking + kSetAside + Line("U 7")), "line 4 is damaged"},
      {"no header", plain(kWorking + kSetAside), "it does not begin with the header of a journal"},
      {"header of an unknown kind", plain(Line("RIVELO-JOURNAL-1 sometimes") + kWorking),
       "it does not begin with the header of a journal"},
      {"unknown record", plain(kHeader + kWorking + Line("X :a.txt")),
       "line 3 is of a kind this version does not know"},
      {"name with ..", plain(kHeader + kWorking + Line("S 0 :../outside/x.txt :Riv1111.TMP")),
       "line 3 names a file outside the target folder"},
      {"name with .. in the middle", plain(kHeader + Line("W :sub/../../Riv2222.TMP") + kSetAside),
       "line 2 names a file outside the target folder"},
      {"absolute name",
       [](const std::string& target, const std::string& outside) {
         Journal(target, kHeader + kWorking + Line("S 0 :" + outside + "x.txt :Riv1111.TMP"));
       },
       "line 3 names a file outside the target folder"},
      {"name through a symbolic link to a folder",
       [](const std::string& target, const std::string& outside) {
         std::filesystem::create_directory_symlink(outside, target + "lnk");
         Journal(target, kHeader + kWorking + Line("S 0 :lnk/x.txt :Riv1111.TMP"));
       },
       "line 3 names a file through a symbolic link"},
      {"working file not named as ours", plain(kHeader + Line("W :a.txt")),
       "line 2 names a working file that does not have the form of the updater's own"},
      {"original set aside under a name not given as working",
       plain(kHeader + Line("S 0 :a.txt :Riv2222.TMP")),
       "line 2 sets an original aside under a name that the journal does not give as a working name"},
      {"a symbolic link as the journal",
       [](const std::string& target, const std::string& outside) {
         WriteFile(outside + "planted", kHeader + kWorking + kSetAside);
         std::filesystem::create_symlink(outside + "planted", target + kJournalName);
       },
       "it is a symbolic link"},
      {"a dangling symbolic link as the journal",
       [](const std::string& target, const std::string& outside) {
         std::filesystem::create_symlink(outside + "nothing", target + kJournalName);
       },
       "it is a symbolic link"},
      {"a folder as the journal",
       [](const std::string& target, const std::string&) {
         std::filesystem::create_directory(target + kJournalName);
       },
       "it is not a regular file"},
      {"a second name of the journal elsewhere",
       [](const std::string& target, const std::string&) {
         Journal(target, kHeader + kWorking + kSetAside);
         std::filesystem::create_hard_link(target + kJournalName, target + "sub/second");
       },
       "the same file has another name (a hard link)"},
      {"writable by others",
       [](const std::string& target, const std::string&) {
         Journal(target, kHeader + kWorking + kSetAside);
         ::chmod((target + kJournalName).c_str(), 0666);
       },
       "other users may write to it"},
      {"original set aside in a private folder of the run",
       [](const std::string& target, const std::string&) { PrivateFolderJournal(target, 0700); }, ""},
      {"a private folder of the run that others may write to",
       [](const std::string& target, const std::string&) { PrivateFolderJournal(target, 0777); },
       "its working folder " + std::string("%TARGET%Riv3333.TMP") + " is not the updater's own"},
      {"a symbolic link as the run's private folder",
       [](const std::string& target, const std::string& outside) {
         PrivateFolderJournal(target, 0700);
         std::filesystem::rename(target + "Riv3333.TMP", outside + "moved");
         std::filesystem::create_directory_symlink(outside + "moved", target + "Riv3333.TMP");
       },
       "line 2 names a file through a symbolic link"},
      {"larger than any journal",
       [](const std::string& target, const std::string&) {
         Journal(target, kHeader);
         std::filesystem::resize_file(target + kJournalName, kMaxJournalBytes + 1);  // sparse: no disk taken
       },
       "it is larger than any journal of an update"},
  };
}

class JournalTrust : public EngineTest {
 protected:
  // The folder an all-or-nothing run left when killed after it set the
  // original of a.txt aside and put its new version in place.
  void Populate() {
    for (const auto& e : std::filesystem::directory_iterator(target.path())) std::filesystem::remove_all(e.path());
    for (const auto& e : std::filesystem::directory_iterator(outside.path())) std::filesystem::remove_all(e.path());
    std::filesystem::create_directory(T("sub"));
    WriteFile(T("a.txt"), "a, new");
    WriteFile(T("Riv1111.TMP"), "a, original");
    WriteFile(T("b.txt"), "b");
    WriteFile(outside / "x.txt", "outside");
  }

  std::string Update() {
    UpdateFileWriter w;
    w.SetAllOrNothing(true).AddContent("c.txt", {}, Fp("c"), kDate, Bytes("c"));
    return Upd(w);
  }

  // Every entry in both folders, links shown as links, files by content.
  std::map<std::string, std::string> Everything() const {
    std::map<std::string, std::string> tree;
    for (const TempDir* dir : {&target, &outside}) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir->path())) {
        const std::string name = (dir == &target ? "target/" : "outside/") +
                                 e.path().string().substr(dir->path().size());
        if (e.is_symlink()) {
          tree[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
          tree[name] = "<folder>";
        } else {
          tree[name] = e.file_size() > 1000 ? "<" + std::to_string(e.file_size()) + " bytes>" : ReadFile(e.path());
        }
      }
    }
    return tree;
  }

  TempDir outside;
};

TEST_F(JournalTrust, OnlyAJournalOfOurOwnIsActedOn) {
  const std::string upd = Update();
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    Populate();
    c.make(target.path(), outside.path());
    const auto before = Everything();
    state.UpdateFailed = false;
    run.ApplyUpdateFile(upd);
    auto after = Everything();
    if (c.problem.empty()) {
      EXPECT_FALSE(state.UpdateFailed) << ::testing::PrintToString(Lines());
      EXPECT_EQ(after.count("target/" + std::string(kJournalName)), 0u);
      // Restored, or left alone when the journal does not name it.
      EXPECT_EQ(after.count("target/Riv1111.TMP"), c.names_nothing ? 1u : 0u);
      EXPECT_EQ(after.count("target/Riv3333.TMP"), 0u);
      EXPECT_EQ(after["target/a.txt"], c.names_nothing ? "a, new" : "a, original");
      EXPECT_EQ(after["target/c.txt"], "c");
      EXPECT_EQ(after["outside/x.txt"], "outside");
      continue;
    }
    EXPECT_TRUE(state.UpdateFailed);
    after.erase("target/patch.err");
    EXPECT_EQ(after, before);
    ASSERT_FALSE(Lines().empty());
    std::string log;
    for (const auto& line : Lines()) log += line + "\n";
    EXPECT_NE(log.find(target.path() + kJournalName), std::string::npos) << log;
    std::string problem = c.problem;
    if (const auto at = problem.find("%TARGET%"); at != std::string::npos) problem.replace(at, 8, target.path());
    EXPECT_NE(log.find("cannot be trusted: " + problem), std::string::npos) << log;
  }
}

// A journal of another user's is refused whatever it says: only the
// superuser can give a file away, so the case needs one.
TEST_F(JournalTrust, AJournalOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to give the journal to another user";
  Populate();
  Journal(target.path(), kHeader + kWorking + kSetAside);
  ASSERT_EQ(::chown(T(kJournalName).c_str(), 65534, 65534), 0);
  const auto before = Everything();
  run.ApplyUpdateFile(Update());
  EXPECT_TRUE(state.UpdateFailed);
  auto after = Everything();
  after.erase("target/patch.err");
  EXPECT_EQ(after, before);
  std::string log;
  for (const auto& line : Lines()) log += line + "\n";
  EXPECT_NE(log.find("cannot be trusted: it belongs to another user"), std::string::npos) << log;
}

// Services that refuse every way of opening a file for writing or changing
// the folder: what a look at the journal may not need.
class ReadOnlyFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<FileStream> Create(const std::string& path) override { Refuse(path); }
  std::unique_ptr<FileStream> CreateNew(const std::string& path) override { Refuse(path); }
  std::unique_ptr<FileStream> OpenWrite(const std::string& path) override { Refuse(path); }
  OwnFile OpenOwnFile(const std::string& path, OwnFileMode) override { Refuse(path); }
  bool Rename(const std::string& path, const std::string&) override { Refuse(path); }
  bool Replace(const std::string& path, const std::string&) override { Refuse(path); }
  bool Delete(const std::string& path) override { Refuse(path); }
  FolderLockResult LockFolder(const std::string& path) override { Refuse(path); }

 private:
  [[noreturn]] static void Refuse(const std::string& path) {
    ADD_FAILURE() << "a look at the journal wrote or locked " << path;
    throw std::logic_error("written");
  }
};

// rivelo-tool verify looks at the journal to say what the run will do: it
// reads it only, and refuses what the run refuses, with the same words.
// What it cannot tell from a file opened for reading (a second name; a
// private folder, which the run adopts before it trusts it) it leaves to the
// run.
TEST_F(JournalTrust, ALookAtTheJournalReadsOnlyAndJudgesAsTheRun) {
  const std::set<std::string> left_to_the_run = {"a second name of the journal elsewhere",
                                                 "a private folder of the run that others may write to"};
  ReadOnlyFileSystem looking(FileSystem::Default());
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    Populate();
    c.make(target.path(), outside.path());
    const auto before = Everything();
    std::string refused;
    std::optional<InterruptedRun> found;
    try {
      found = LookAtJournal(looking, target.path());
    } catch (const UntrustedJournalError& e) {
      refused = e.Message();
    }
    EXPECT_EQ(Everything(), before);
    if (c.problem.empty() || left_to_the_run.count(c.name) != 0) {
      EXPECT_EQ(refused, "");
      EXPECT_TRUE(found.has_value());
      continue;
    }
    EXPECT_NE(refused.find("cannot be trusted: " + c.problem), std::string::npos) << refused;
  }
  // The update file the run named is read back for the tool to compare.
  Populate();
  Journal(target.path(), kHeader + Line("F 1A2B 0000BEEF") + kWorking + kSetAside);
  const auto found = LookAtJournal(looking, target.path());
  ASSERT_TRUE(found && found->update_file);
  EXPECT_EQ(*found->update_file, (JournalUpdateFile{0x1A2B, 0xBEEF}));
  std::filesystem::remove(T(kJournalName));
  EXPECT_FALSE(LookAtJournal(looking, target.path()));
}

}  // namespace
}  // namespace rivelo::testing
