// The unattended command-line front end: started with two or more
// arguments, it checks them, applies one update file or the next files of a
// numbered series to the target folder, keeps the number of the last applied
// series file in the registry, and finally starts a program.
//
//   rivelo UPDFILE TARGETDIR [PROGRAM]
//   rivelo DIR/prefix???.upd TARGETDIR KEY\PATH\ValueName [PROGRAM]
//
// Refused arguments are each reported in an error box captioned "Fehler"; the
// message pieces are joined with "\n\r" line breaks.  Every update file's log
// is saved in the target folder by the update run (command-line mode).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/run_state.h"
#include "engine/update_log.h"
#include "engine/update_run.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "series/run_report.h"

namespace rivelo {

// What a command-line run came to, for callers that turn it into an exit
// status.  An error that ends the run early leaves kFailed.
enum class SeriesOutcome {
  kApplied,  // every update file of the run applied without a failure
  kFailed,   // an update file failed or was not applied, or the series stopped after applying some
  kRefused,  // the arguments were refused or no file matched: nothing was applied
  kUpToDate, // a series with no file newer than its counter, and nothing else refused
};

// What the series asks of the front end that shows it (ui/run_presenter.h).
class SeriesFrontEnd {
 public:
  virtual ~SeriesFrontEnd() = default;
  // Applies one update file to the state's TargetDir and presents its log as
  // the mode asks (in command-line mode: saves it); returns when that is
  // done.  Raises what the update run does not handle.
  virtual void ApplyUpdateFile(const std::string& path) = 0;
  // The log of the last update file applied.
  virtual const UpdateLog& Log() const = 0;
  // An error box with an OK button; returns when it was closed.
  virtual void ShowError(const std::string& caption, const std::string& message) = 0;
  // The same for the one refusal that means "nothing to do": a series with
  // no file newer than its counter.
  virtual void ShowNothingToDo(const std::string& caption, const std::string& message) { ShowError(caption, message); }
  // A one-line account of an update file just finished.
  virtual void ShowSummary(const std::string& line) = 0;
  // The progress window's caption for the runs to come.
  virtual void SetProgressCaption(const std::string& caption) = 0;
  // The series is over: its last result window goes.
  virtual void HideResult() = 0;
  // A run refused before it began, with `lines` as the log of update file
  // `path`: saved as its ".err" file in command-line mode and shown
  // captioned "Error in Update !".  Raises what saving it raises.
  virtual void PresentRefusedRun(const std::string& path, const std::vector<std::string>& lines) = 0;
};

class CommandLineSeries {
 public:
  // `run`: the engine's, for holding the folder through a series; the runs
  // themselves go through `front_end`.
  CommandLineSeries(RunState& state, FileSystem& fs, Registry& registry, ProcessLauncher& launcher, UpdateRun& run,
                    SeriesFrontEnd& front_end)
      : state_(state), fs_(fs), registry_(registry), launcher_(launcher), run_(run), front_end_(front_end) {}

  // `args` are the command-line arguments after the program name.  False only
  // when there are fewer than two (nothing has happened then); true in every
  // other case, whatever the outcome.  Registry errors, a log file that cannot
  // be written, a program folder that cannot be entered and errors the update
  // run does not handle pass to the caller.
  bool RunAutoUpdate(const std::vector<std::string>& args);

  // The outcome of the last RunAutoUpdate that returned true.
  SeriesOutcome Outcome() const { return outcome_; }

  // With it, nothing is applied unless every file the run would apply
  // passes the check before the run (engine/run_check.h); otherwise the
  // run ends as failed with nothing changed.
  void SetCheckFirst(bool check_first) { check_first_ = check_first; }

  // Tells `recorder` (which follows the engine's events too) the refusals,
  // the counter and the end of every update file of the runs to come.
  void SetRecorder(RunRecorder* recorder) { recorder_ = recorder; }

  std::string ReadRegistryString(const std::string& registry_path);
  void WriteRegistryString(const std::string& registry_path, const std::string& value);
  bool RunProgram(const std::string& path);

 private:
  void Refuse(const std::string& message) {
    if (recorder_ != nullptr) recorder_->Refused(message);
    front_end_.ShowError(std::string(msg::kErrorCaption), message);
  }
  // A refusal that says there is nothing to do (a series up to date): kept
  // as one, but a quiet front end need not show it.
  void SayNothingToDo(const std::string& message) {
    if (recorder_ != nullptr) recorder_->Refused(message);
    front_end_.ShowNothingToDo(std::string(msg::kErrorCaption), message);
  }
  // Walks the series from `number`; true when it reached the end of the list.
  bool RunSeries(const std::string& folder, const std::string& mask, const std::string& prefix, std::int64_t number,
                 const std::string& counter_path);
  // ApplyUpdateFile, then a summary line for the front end to show.
  void ApplyAndSummarize(const std::string& path);
  void FinalStep();
  // --check-first: checks the run of `files` (and the series' refusal at a
  // gap) before anything changes; false, after saving the first file's log
  // as ".err" with every reason and showing it, when the run would fail.
  bool CheckFirst(const std::vector<std::string>& files, const std::string& refusal);

  RunState& state_;
  FileSystem& fs_;
  Registry& registry_;
  ProcessLauncher& launcher_;
  UpdateRun& run_;
  SeriesFrontEnd& front_end_;
  SeriesOutcome outcome_ = SeriesOutcome::kFailed;
  bool check_first_ = false;
  bool folder_held_ = false;  // this run holds the target folder (UpdateRun::HoldFolder)
  RunRecorder* recorder_ = nullptr;
};

// The files of a series that a run from `number` on applies, in order: those
// of `folder` matching `mask`, numbered `number`, `number` + 1 and so on
// without a gap (names compared without regard to case).  `refusal`, when
// not empty, is the message that ends the run: with no files, before the
// first (none matches, or the first is not among them); after them, at a
// gap in the row.
struct SeriesPlan {
  std::vector<std::string> files;
  std::string refusal;
};
SeriesPlan PlanSeries(FileSystem& fs, const std::string& folder, const std::string& mask, const std::string& prefix,
                      std::int64_t number);

// The name of the series file numbered `number`: `prefix`, the number in at
// least three digits, ".upd".
std::string SeriesFileName(const std::string& prefix, std::int64_t number);

// Removes leading and trailing blanks and control characters, then puts "0"
// in front until the text has at least `length` characters.
std::string PadWithZeros(const std::string& text, std::size_t length);

// Everything up to and including the last backslash is the key path, the rest
// the value name.
std::pair<std::string, std::string> SplitRegistryPath(const std::string& registry_path);

// Reads a whole number as the counter is read: leading blanks skipped, a sign,
// "$", "0x" or "x" for hexadecimal, stopping at the first character that does
// not fit and keeping the value read so far (0 when nothing was read).
std::int64_t ReadCounterNumber(const std::string& text);

// Appends folder + name for every file of `folder` matching `mask` ("?" one
// character, "*" any run), folders excepted.  An empty folder means the
// current folder, and its entries are then listed by name alone.
void SearchFiles(FileSystem& fs, const std::string& folder, const std::string& mask, std::vector<std::string>& list);

}  // namespace rivelo
