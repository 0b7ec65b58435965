// The forwarding base hands each call, with its arguments, to the same call
// of the wrapped file system and its answer back: a wrapper built on it
// misses no call and crosses no wires.
#include "platform/forwarding_file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rivelo {
namespace {

// Answers every call with something that names the call and its arguments.
class Recorder final : public FileSystem {
 public:
  // One entry for each call, in order of arrival. Its length also decides the true or false
  // answers, so calls that return something else still shift the answers after them.
  std::vector<std::string> calls;

  std::unique_ptr<FileSystem> OpenBeneath(const std::string& root) override {
    Note("OpenBeneath " + root);
    // Null is enough for the calls that return a service or a stream: the test never uses the
    // object, and the entry in `calls` shows which of them was reached.
    return nullptr;
  }
  bool FileExists(const std::string& path) override { return Note("FileExists " + path); }
  bool DirectoryExists(const std::string& path) override { return Note("DirectoryExists " + path); }
  std::unique_ptr<FileStream> OpenRead(const std::string& path) override {
    Note("OpenRead " + path);
    return nullptr;
  }
  std::unique_ptr<FileStream> Create(const std::string& path) override {
    Note("Create " + path);
    return nullptr;
  }
  std::unique_ptr<FileStream> OpenWrite(const std::string& path) override {
    Note("OpenWrite " + path);
    return nullptr;
  }
  OwnFile OpenOwnFile(const std::string& path, OwnFileMode mode) override {
    // The mode is spelled out in the entry, so a wrapper that passed on a fixed mode would show in
    // the list.
    Note("OpenOwnFile " + path + (mode == OwnFileMode::kCreate ? " create" : " existing"));
    // The trust value is what the test looks for, since the null file would not tell this answer
    // from an empty one.
    return {nullptr, FileTrust::kOtherOwner};
  }
  bool Rename(const std::string& from, const std::string& to) override { return Note("Rename " + from + " " + to); }
  bool Replace(const std::string& from, const std::string& to) override { return Note("Replace " + from + " " + to); }
  bool Link(const std::string& from, const std::string& to) override { return Note("Link " + from + " " + to); }
  bool Delete(const std::string& path) override { return Note("Delete " + path); }
  std::optional<FileAttributes> GetAttributes(const std::string& path) override {
    Note("GetAttributes " + path);
    // The device number serves as a mark that the answer came from here and was handed back whole.
    return FileAttributes{.read_only = true, .device = 7};
  }
  bool SetAttributes(const std::string& path, const FileAttributes& attributes) override {
    // Only the read-only flag goes into the entry; other attributes that get lost on the way would
    // not be noticed here.
    return Note("SetAttributes " + path + (attributes.read_only ? " read-only" : " writable"));
  }
  bool CopyPermissions(const std::string& from, const std::string& to) override {
    return Note("CopyPermissions " + from + " " + to);
  }
  bool IsPlainPathBeneath(const std::string& root, const std::string& path) override {
    return Note("IsPlainPathBeneath " + root + " " + path);
  }
  FolderLockResult LockFolder(const std::string& folder) override {
    Note("LockFolder " + folder);
    // No lock, but held elsewhere: the flag set to true is what the test recognises.
    return {nullptr, true};
  }
  std::optional<std::string> MakeTempFile(const std::string& folder, const std::string& prefix) override {
    Note("MakeTempFile " + folder + " " + prefix);
    // This call and FreeTempName have the same parameters and return type, so the compiler would
    // accept one in place of the other; the different answers tell them apart.
    return "made";
  }
  std::optional<std::string> FreeTempName(const std::string& folder, const std::string& prefix) override {
    Note("FreeTempName " + folder + " " + prefix);
    return "free";
  }
  std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask) override {
    Note("FindFiles " + folder + " " + mask);
    return {"found"};
  }
  std::string CurrentFolder() override {
    Note("CurrentFolder");
    return "current";
  }
  bool SetCurrentFolder(const std::string& path) override { return Note("SetCurrentFolder " + path); }
  // There is no answer to check, so only the entry shows that this call arrived.
  void SyncFolder(const std::string& folder) override { Note("SyncFolder " + folder); }
  bool SyncFileSystem(const std::string& folder) override { return Note("SyncFileSystem " + folder); }
  std::unique_ptr<FileStream> CreateNew(const std::string& path) override {
    Note("CreateNew " + path);
    return nullptr;
  }

 private:
  // Every other call answers true, so that a crossed answer shows too.
  bool Note(const std::string& call) {
    // The entry goes in before the size is read, so the first call counts as 1 and answers true,
    // the second counts as 2 and answers false.
    calls.push_back(call);
    return calls.size() % 2 == 1;
  }
};

// The order of the calls is part of the test. FileExists is second and expects false,
// DirectoryExists is third and expects true; a call added in the middle turns round every true or
// false expected after it.
TEST(ForwardingFileSystem, EveryCallReachesItsOwnCounterpart) {
  Recorder recorder;
  // The recorder is declared first so that it outlives the wrapper, and stays at hand for reading
  // its list at the end.
  ForwardingFileSystem fs(recorder);
  EXPECT_EQ(fs.OpenBeneath("r"), nullptr);
  EXPECT_FALSE(fs.FileExists("a"));
  EXPECT_TRUE(fs.DirectoryExists("b"));
  EXPECT_EQ(fs.OpenRead("c"), nullptr);
  EXPECT_EQ(fs.Create("d"), nullptr);
  EXPECT_EQ(fs.OpenWrite("e"), nullptr);
  EXPECT_EQ(fs.OpenOwnFile("f", FileSystem::OwnFileMode::kCreate).trust, FileTrust::kOtherOwner);
  // This is the eighth call, hence false. The two names differ, so swapped arguments would show as
  // "Rename h g".
  EXPECT_FALSE(fs.Rename("g", "h"));
  EXPECT_TRUE(fs.Replace("i", "j"));
  EXPECT_FALSE(fs.Link("k", "l"));
  EXPECT_TRUE(fs.Delete("m"));
  EXPECT_EQ(fs.GetAttributes("n")->device, 7u);
  // GetAttributes took number 12 without giving a true or false, so this is call 13 and answers
  // true.
  EXPECT_TRUE(fs.SetAttributes("o", {.read_only = true}));
  EXPECT_FALSE(fs.CopyPermissions("p", "q"));
  EXPECT_TRUE(fs.IsPlainPathBeneath("s", "t"));
  EXPECT_TRUE(fs.LockFolder("u").held_elsewhere);
  EXPECT_EQ(fs.MakeTempFile("v", "Riv"), "made");
  EXPECT_EQ(fs.FreeTempName("w", "Riv"), "free");
  EXPECT_EQ(fs.FindFiles("x", "*.upd"), std::vector<std::string>{"found"});
  EXPECT_EQ(fs.CurrentFolder(), "current");
  EXPECT_TRUE(fs.SetCurrentFolder("y"));
  // Call 22 returns nothing but still counts, which makes SyncFileSystem number 23 and true.
  fs.SyncFolder("z");
  EXPECT_TRUE(fs.SyncFileSystem("zz"));
  EXPECT_EQ(fs.CreateNew("zzz"), nullptr);
  // Comparing the whole list catches what single answers cannot: a call forwarded twice, one sent
  // to a counterpart with a like answer, or arguments changed on the way. Almost every argument is
  // used just once, so an entry points to the call that made it.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"OpenBeneath r", "FileExists a", "DirectoryExists b", "OpenRead c", "Create d",
                                      "OpenWrite e", "OpenOwnFile f create", "Rename g h", "Replace i j", "Link k l",
                                      "Delete m", "GetAttributes n", "SetAttributes o read-only", "CopyPermissions p q",
                                      "IsPlainPathBeneath s t", "LockFolder u", "MakeTempFile v Riv",
                                      "FreeTempName w Riv", "FindFiles x *.upd", "CurrentFolder",
                                      "SetCurrentFolder y", "SyncFolder z", "SyncFileSystem zz",
                                      "CreateNew zzz"}));
}

}  // namespace
}  // namespace rivelo
