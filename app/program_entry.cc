#include "app/program_entry.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "app/front_end_choice.h"
#include "app/options.h"
#include "engine/run_state.h"
#include "engine/signed_update_file.h"
#include "engine/update_run.h"
#include "engine/version.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "platform/trusted_key_folder.h"
#include "platform/messages.h"
#include "platform/output_file.h"
#include "platform/path_safety.h"
#include "platform/paths.h"
#include "series/auto_update.h"
#include "series/run_report.h"
#include "ui/console/console_front_end.h"
#include "ui/run_presenter.h"
#include "ui/shell.h"
#include "ui/update_form.h"

namespace rivelo {
namespace {

constexpr const char kNoDesktop[] =
    "rivelo: window mode (no argument, or one update file) needs a desktop session (DISPLAY or WAYLAND_DISPLAY); "
    "to update from the command line, run: rivelo UPDFILE TARGETDIR [PROGRAM]\n";

// The application's title, also the caption under which errors that end the
// program are reported.
constexpr const char kApplicationTitle[] = "Rivelo";

// Why `folder` may not be a run's target: a run by root on a folder whose
// path another user can change (platform/path_safety.h), unless
// --allow-unsafe-path accepts it.  Empty when the run may go on.  Judged
// before anything in the folder is read, for every run: the command line's
// (one file or a series) and each one the main window starts.
std::string UnsafeTargetRefusal(const std::string& folder, bool allowed) {
  if (allowed || !RunsAsRoot()) return {};
  const PathSafety safety = JudgePathSafety(folder);
  if (safety.safe) return {};
  return FormatMessage(msg::kTargetPathUnsafe, {folder, safety.reason});
}

// What the main window asks of the engine: the target folder of its next run
// and the run itself.  A target refused as unsafe is said under "Fehler" and
// the run does not start.
class EngineActions final : public UpdateActions {
 public:
  EngineActions(RunState& state, Shell& shell, bool allow_unsafe_path)
      : state_(state), shell_(shell), allow_unsafe_path_(allow_unsafe_path) {}
  void Bind(RunPresenter& run) { run_ = &run; }

  void SetTargetFolder(const std::string& folder) override { state_.TargetDir = WithTrailingSeparator(folder); }
  void ApplyUpdateFile(const std::string& path) override {
    if (run_ == nullptr) return;
    if (const std::string refusal = UnsafeTargetRefusal(state_.TargetDir, allow_unsafe_path_); !refusal.empty()) {
      shell_.ShowError(std::string(msg::kErrorCaption), refusal);
      return;
    }
    run_->ApplyUpdateFile(path);
  }

 private:
  RunState& state_;
  Shell& shell_;
  bool allow_unsafe_path_;
  RunPresenter* run_ = nullptr;
};

// A message of the message table as lines for standard error.
std::string ForStandardError(const std::string& text) {
  std::string lines;
  for (const char c : text) {
    if (c != '\r') lines += c;
  }
  return lines;
}

// The keys every update file of the run must be signed with: those given
// with --trusted-key and those at the system's place.  Nothing when a key
// cannot be used or the system's keys cannot be trusted (after saying why on
// standard error): a run that was asked to check signatures must not go on
// without them, and one that cannot tell whether it was asked must not
// either.
// `said` gets each of those reasons too.
std::optional<TrustedKeys> TrustedKeysOfRun(const ProgramOptions& options, std::vector<std::string>& said) {
  const auto say = [&said](const std::string& reason) {
    std::fprintf(stderr, "rivelo: %s\n", reason.c_str());
    said.push_back(reason);
  };
  try {
    const TrustedKeyFolder system = ReadTrustedKeyFolder(SystemTrustedKeyFolder());
    for (const auto& refused : system.refused) say(FormatMessage(msg::kKeyFileRefused, {refused}));
    if (!system.refused.empty()) return std::nullopt;
    if ((!options.trusted_keys.empty() || !system.keys.empty()) && !minisign::Available()) {
      throw minisign::SignaturesUnavailable();
    }
    TrustedKeys keys = LoadTrustedKeys(FileSystem::Default(), options.trusted_keys);
    for (const auto& file : system.keys) keys.push_back(ParseTrustedKey(file.path, file.text));
    return keys;
  } catch (const Error& e) {
    say(ForStandardError(e.Message()));
  } catch (const std::exception& e) {
    say(e.what());
  }
  return std::nullopt;
}

// Writes the report under a new name beside `path` and renames it over
// `path` (platform/output_file.h): a reader finds the last run's report
// whole or the one before, never a part.  False after saying on standard
// error why it could not be.
bool WriteReport(const std::string& path, const RunReport& report) {
  try {
    const std::string text = RunReportJson(report);
    OutputFile file = OutputFile::CreateBeside(path);
    file.Write(text.data(), text.size());
    file.Commit();
    return true;
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n", FormatMessage(msg::kReportNotWritten, {e.Message()}).c_str());
  }
  return false;
}

// The report's word for how a command-line run ended.
std::string StatusWord(SeriesOutcome outcome) {
  switch (outcome) {
    case SeriesOutcome::kApplied: return "applied";
    case SeriesOutcome::kFailed: return "failed";
    case SeriesOutcome::kRefused: return "refused";
    case SeriesOutcome::kUpToDate: return "up_to_date";
  }
  return "failed";
}

// Creates the windows in their order (main, result, progress; the main
// window's creation reads the user hive in both modes), lets the
// command-line series take the run, and otherwise runs the main window.
// `outcome` learns how the command-line series ended.
// `chosen_file`, when not empty, is preselected in the main window (--choose).
// `unsafe_target` is set when the command line's target folder was refused
// as unsafe (nothing was done then); `stopped_by_signal` learns the signal
// that stopped a run of the command line, if one did.  `recorder`, when
// there is one, follows the run for its report.
void RunWithFrontEnd(const std::vector<std::string>& args, TrustedKeys keys, const ProgramOptions& options,
                     FrontEnd& front_end, SeriesOutcome& outcome, bool& unsafe_target, int& stopped_by_signal,
                     RunRecorder* recorder) {
  FileSystem& fs = FileSystem::Default();
  RunState state = InitialRunState(fs);
  front_end.SetTitle(kApplicationTitle);

  Registry& registry = Registry::Default();
  EngineActions actions(state, front_end.GetShell(), options.allow_unsafe_path);
  UpdateForm form(registry, fs, actions);
  form.FormCreate();
  if (!options.choose.empty()) form.FileChosen(options.choose);
  front_end.CreateMainWindow(form, args);
  front_end.CreateResultWindow();
  front_end.CreateProgressWindow();

  ProcessLauncher& launcher = ProcessLauncher::Default();
  RunPresenter run(state, fs, front_end.Progress(), front_end.Result(), front_end.GetShell());
  run.Engine().SetTrustedKeys(std::move(keys));
  run.Engine().SetAcceptApplied(options.accept_applied);
  run.Engine().SetProgressShown(front_end.ShowsProgress());
  actions.Bind(run);
  if (recorder != nullptr) {
    recorder->FollowLog(run.Log());
    run.SetObserver(recorder);
  }
  if (args.size() >= 2) {
    if (const std::string refusal = UnsafeTargetRefusal(args[1], options.allow_unsafe_path); !refusal.empty()) {
      if (recorder != nullptr) recorder->Refused(refusal);
      front_end.GetShell().ShowError(std::string(msg::kErrorCaption), refusal);
      unsafe_target = true;
      return;
    }
  }
  // A run of the command line, unattended, stops cleanly when asked to (a
  // service manager, a shutdown, Ctrl-C): at its next safe point, with
  // nothing of it left in the folder and a log that says what stopped it.
  std::optional<StopSignals> stop_signals;
  if (args.size() >= 2) {
    stop_signals.emplace();
    run.Engine().SetStopQuery([&stop_signals] { return stop_signals->Received(); });
  }
  CommandLineSeries series(state, fs, registry, launcher, run.Engine(), run);
  series.SetCheckFirst(options.check_first);
  series.SetRecorder(recorder);
  const bool handled = series.RunAutoUpdate(args);
  outcome = series.Outcome();
  stopped_by_signal = state.StoppedBySignal;
  run.Engine().SetStopQuery({});
  run.SetObserver(nullptr);
  stop_signals.reset();
  if (handled) return;
  front_end.RunMainWindow();
}

}  // namespace

int RunProgramEntry(const std::vector<std::string>& command_line, const MakeDesktopFrontEnd& make_desktop) {
  const ProgramOptions options = ParseProgramOptions(command_line);
  if (options.help || options.version) {
    std::fputs(options.help ? UsageText() : VersionText("rivelo").c_str(), stdout);
    return 0;
  }
  if (!options.usage_error.empty()) {
    std::fprintf(stderr, "%s\n", options.usage_error.c_str());
    return 2;
  }
  const std::vector<std::string>& args = options.args;
  // The file to choose stands for the window mode's one file: it is not
  // applied at once, and nothing may follow it.
  if (!options.choose.empty() && !args.empty()) {
    std::fputs("rivelo: --choose takes one update file and no further arguments; see rivelo --help\n", stderr);
    return 2;
  }
  // The report of a command-line run, when one is asked for.  Its path is
  // taken as the updater was started: the run changes the current folder
  // before it starts its program.
  if (!options.report.empty() && args.size() < 2) {
    std::fprintf(stderr, "%s\n", msg::kRiveloReportNeedsRun.data());
    return 2;
  }
  std::optional<RunRecorder> recorder;
  std::string report_path;
  if (!options.report.empty()) {
    recorder.emplace(args);
    report_path = options.report;
    if (!IsAbsolutePath(report_path)) {
      report_path = WithTrailingSeparator(FileSystem::Default().CurrentFolder()) + report_path;
    }
  }
  // Writes the report of the run that ended as `status` says and gives the
  // exit status: `exit_status`, but a report that cannot be written is an
  // error of the run (status 3 with --exit-status) where the run itself
  // went well or had nothing to do; a refusal, a signal and an error keep
  // their statuses.
  const auto finish = [&](int exit_status, std::string status, int signal, std::optional<std::string> error) {
    if (!recorder) return exit_status;
    recorder->RunFinished(std::move(status), signal, std::move(error));
    if (WriteReport(report_path, recorder->Report())) return exit_status;
    return options.exit_status && (exit_status == 0 || exit_status == 5) ? 3 : exit_status;
  };

  std::vector<std::string> key_refusals;
  std::optional<TrustedKeys> keys = TrustedKeysOfRun(options, key_refusals);
  if (!keys) {
    if (recorder) {
      for (const auto& refusal : key_refusals) recorder->Refused(refusal);
    }
    return finish(2, "refused", 0, std::nullopt);
  }

  const FrontEndChoice choice = ChooseFrontEndFromEnvironment(args.size() >= 2);
  if (!choice.error.empty()) {
    std::fprintf(stderr, "%s\n", choice.error.c_str());
    return finish(2, "refused", 0, choice.error);
  }
  if (args.size() < 2 && choice.kind == FrontEndKind::kConsole) {
    std::fputs(kNoDesktop, stderr);
    return 2;
  }

  std::unique_ptr<FrontEnd> front_end;
  if (choice.kind == FrontEndKind::kDesktop) {
    front_end = make_desktop();
    if (front_end == nullptr) return finish(2, "refused", 0, std::string(msg::kDesktopNotStarted));
  } else {
    front_end = std::make_unique<ConsoleFrontEnd>(stderr, DecideConsoleOutput(IsTerminal(stderr), options.console));
  }
  // A run that ends on an error counts as failed.
  SeriesOutcome outcome = SeriesOutcome::kFailed;
  // A target refused as unsafe is status 2 with or without --exit-status,
  // as an unusable key is: the run was refused before it began, and a
  // script that reads only the log files would find none.
  bool unsafe_target = false;
  // A run stopped by a signal ends the process as the signal would have,
  // seen from a shell or a service manager (128 + its number), with or
  // without --exit-status: a script must not take it for a finished run.
  int stopped_by_signal = 0;
  std::optional<std::string> error;  // what ended the run early
  try {
    RunWithFrontEnd(args, std::move(*keys), options, *front_end, outcome, unsafe_target, stopped_by_signal,
                    recorder ? &*recorder : nullptr);
  } catch (const Error& e) {
    error = e.Message();
    front_end->GetShell().ShowError(kApplicationTitle, e.Message());
  } catch (const std::bad_alloc&) {
    // The run has logged it already, where it could; the program says it in
    // its own words, not the library's.
    error = std::string(msg::kOutOfMemory);
    front_end->GetShell().ShowError(kApplicationTitle, std::string(msg::kOutOfMemory));
  } catch (const std::exception& e) {
    error = e.what();
    front_end->GetShell().ShowError(kApplicationTitle, e.what());
  }
  if (unsafe_target) return finish(2, "refused", 0, std::nullopt);
  if (stopped_by_signal != 0) return finish(ExitStatusAfterSignal(stopped_by_signal), "stopped", stopped_by_signal, error);
  return finish(options.exit_status ? ExitStatusOf(outcome) : 0, error ? "failed" : StatusWord(outcome), 0, error);
}

}  // namespace rivelo
