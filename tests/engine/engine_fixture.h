// Shared pieces of the engine's integration tests: a target folder, an
// update-file folder, recording front-end doubles and a run wired to them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "authoring/diff_writer.h"
#include "authoring/update_file_writer.h"
#include "codecs/crc32.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "platform/file_system.h"
#include "ui/run_presenter.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tests/support/temp_dir.h"

namespace rivelo::testing {

// The span borrows the string's storage and copies nothing. A temporary, as in Bytes(Diff(a, b)),
// lasts only until the full expression ends, so don't keep the span in a variable.
inline std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Takes CRC and size from the content itself; "123456789" gives CRC 0xCBF43926 and size 9.
inline TFileFingerprint Fp(const std::string& content) {
  return TFileFingerprint::Make(Crc32(content.data(), content.size()), content.size());
}

class RecordingProgress final : public ProgressWindow {
 public:
  int shows = 0;

 protected:
  void OnShow() override { ++shows; }
};

class RecordingResult final : public ResultWindow {
 public:
  int modal_shows = 0;
  // Captions are copied at each show, so later changes to the window's caption don't alter earlier
  // entries.
  std::vector<std::string> shown_captions;
  void ShowModal() override {
    ++modal_shows;
    shown_captions.push_back(Caption());
  }
};

class RecordingShell final : public Shell {
 public:
  std::vector<std::string> errors;
  void SetBusyCursor(bool busy) override { busy_ = busy; }
  void ShowError(const std::string&, const std::string& message) override { errors.push_back(message); }
  bool busy() const { return busy_; }

 private:
  bool busy_ = false;
};

// 2001-06-15 13:45:30
inline constexpr std::int32_t kDate = static_cast<std::int32_t>(((21u << 9 | 6u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u));

class EngineTest : public ::testing::Test {
 protected:
  // With RIVELO_TEST_STREAMED_PAYLOAD set (a second ctest run of these
  // tests), every payload is streamed instead of decoded into memory.
  EngineTest() : faulty(system), run(state, faulty, progress, result, shell) {
    state.TargetDir = target.path();
    // Only the variable's presence counts, so even an empty value or "0" turns streaming on.
    if (std::getenv("RIVELO_TEST_STREAMED_PAYLOAD") != nullptr) run.Engine().SetInMemoryPayloadLimit(0);
  }

  // Calls with the same name share one path, so updates needed side by side must be given
  // different names.
  std::string Upd(const UpdateFileWriter& writer, const std::string& name = "patch.upd") {
    const auto bytes = writer.Build();
    WriteFile(updates / name, std::string(bytes.begin(), bytes.end()));
    return updates / name;
  }
  // Argument order matters: the result rebuilds `to` from `from`. It is binary data held in a
  // string, zero bytes included.
  std::string Diff(const std::string& from, const std::string& to) {
    const auto d = MakeDifferences(Bytes(from), Bytes(to));
    return std::string(d.begin(), d.end());
  }
  std::vector<std::string> Lines() const { return result.Log().Lines(); }
  std::string T(const std::string& name) const { return target / name; }

  TempDir target;
  TempDir updates;
  FileSystem& system = FileSystem::Default();
  // The run's file calls pass through here, while a test can use `system` directly to stay clear
  // of planned faults.
  FaultInjectingFileSystem faulty;
  RunState state;
  RecordingProgress progress;
  RecordingResult result;
  RecordingShell shell;
  // Must stay the last member: members are initialized in declaration order, and this one is built
  // from the state, file system and windows above.
  RunPresenter run;  // the engine's run as a front end presents it
};

}  // namespace rivelo::testing
