// A run that reads a signed update file directly learns the signature's
// verdict only while it walks the payload: until then nothing in the folder
// may change and nothing be logged, so a refused file leaves the folder and
// the log exactly as a file checked before the run would.
#include <algorithm>
#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/signed_update_file.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

constexpr const char* kOld = "the old version of a file, with some text that stays the same across versions";
constexpr const char* kNew = "the new version of a file, with some more text that stays the same across versions!";

class SignedRunTest : public EngineTest {
 protected:
  // Every kind of entry, and two that fail or are passed over while the
  // payload is walked (each of which logs a line at once).
  UpdateFileWriter Writer(const std::string& new_label, bool all_or_nothing) {
    UpdateFileWriter w;
    Lh5EncoderOptions literals;  // quick to make, and as large as the file added
    literals.find_matches = false;
    w.SetEncoderOptions(literals)
        .SetLabels("1.0", new_label)
        .SetAllOrNothing(all_or_nothing)
        .AddDelete("never-there.txt", {}, {}, 0)
        .AddDifference("doc.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
        .AddContent("sub\\added.bin", {}, Fp(added), kDate, Bytes(added))
        .AddDifference("missing.txt", Fp(kOld), Fp(kNew), kDate, Bytes(Diff(kOld, kNew)))
        .AddDelete("gone.txt", {}, {}, 0);
    return w;
  }
  // Writes the update file and, beside it, a signature of `signed_bytes`.
  std::string SignedUpd(const UpdateFileWriter& w, const UpdateFileWriter& signed_bytes) {
    const std::string path = Upd(w);
    const auto bytes = signed_bytes.Build();
    minisign::Hasher hasher;
    hasher.Update(bytes.data(), bytes.size());
    WriteFile(SignaturePathOf(path),
              minisign::EncodeSignature(minisign::Sign(pair.secret_key, hasher.Final(), "t", "u")));
#ifndef _WIN32
    ::chmod(path.c_str(), 0644);  // nobody else may write it: read directly
#endif
    return path;
  }
  // A run on the system's own files: the update file is read directly.
  void ApplyDirectly(const std::string& upd, bool streamed) {
    RunPresenter direct(state, system, progress, result, shell);
    direct.Engine().SetTrustedKeys({pair.public_key});
    direct.Engine().SetInMemoryPayloadLimit(streamed ? 0 : std::int64_t{64} << 20);
    direct.ApplyUpdateFile(upd);
  }

  // Large enough for the file to be hashed beside the run, not before it.
  const std::string added = [] {
    std::string bytes(9 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    return bytes;
  }();
  minisign::KeyPair pair = minisign::GenerateKeyPair();
};

TEST_F(SignedRunTest, RefusedSignatureFoundDuringTheWalkChangesNothingAndLogsOnlyTheRefusal) {
  WriteFile(T("doc.txt"), kOld);
  WriteFile(T("gone.txt"), "obsolete");
  std::filesystem::create_directory(T("sub"));
  const auto before = SnapshotTree(target.path());
  // The copy, checked before the run begins, gives the log to expect.
  run.Engine().SetTrustedKeys({pair.public_key});

  for (const bool all_or_nothing : {false, true}) {
    // Signed as "2.0", the file says "2.1": a header byte the CRC does not
    // cover, so the run goes on until the signature's verdict.
    const std::string upd = SignedUpd(Writer("2.1", all_or_nothing), Writer("2.0", all_or_nothing));
    run.ApplyUpdateFile(upd);
    const auto refusal = Lines();
    ASSERT_EQ(refusal.front(), "Updates not applied.");
    EXPECT_TRUE(std::any_of(refusal.begin(), refusal.end(), [](const std::string& line) {
      return line.find("does not match the update file") != std::string::npos;
    })) << ::testing::PrintToString(refusal);
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(all_or_nothing ? "all or nothing, " : "") + (streamed ? "streamed" : "in memory"));
      state.UpdateFailed = false;
      ApplyDirectly(upd, streamed);
      EXPECT_TRUE(state.UpdateFailed);
      EXPECT_EQ(Lines(), refusal);
      EXPECT_EQ(SnapshotTree(target.path()), before);
    }
  }

  // The file as signed applies, read directly.
  const std::string upd = SignedUpd(Writer("2.0", false), Writer("2.0", false));
  state.UpdateFailed = false;
  ApplyDirectly(upd, true);
  EXPECT_EQ(ReadFile(T("doc.txt")), kNew);
  EXPECT_EQ(ReadFile(T("sub/added.bin")), added);
  EXPECT_FALSE(PathExists(T("gone.txt")));
  EXPECT_TRUE(state.UpdateFailed);  // missing.txt could not be updated
}

}  // namespace
}  // namespace rivelo::testing
