#include "series/auto_update.h"

#include <algorithm>
#include <chrono>
#include <cctype>

#include "platform/compare_text.h"
#include "platform/errors.h"
#include "engine/run_check.h"
#include "series/run_summary.h"
#include "platform/paths.h"

namespace rivelo {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool LessIgnoreCase(const std::string& a, const std::string& b) { return CompareIgnoreCase(a, b) < 0; }

}  // namespace

std::string PadWithZeros(const std::string& text, std::size_t length) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  std::string out = text.substr(begin, end - begin);
  if (out.size() < length) out.insert(0, length - out.size(), '0');
  return out;
}

std::pair<std::string, std::string> SplitRegistryPath(const std::string& registry_path) {
  const auto slash = registry_path.rfind('\\');
  if (slash == std::string::npos) return {std::string(), registry_path};
  return {registry_path.substr(0, slash + 1), registry_path.substr(slash + 1)};
}

std::int64_t ReadCounterNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    if (value > (INT64_MAX - digit) / base) break;  // keeps what fits
    value = value * base + digit;
  }
  return negative ? -value : value;
}

void SearchFiles(FileSystem& fs, const std::string& folder, const std::string& mask, std::vector<std::string>& list) {
  const std::string base = WithTrailingSeparator(folder);
  for (const auto& name : fs.FindFiles(base.empty() ? "." : base, mask)) {
    if (name.empty() || name == "." || name == "..") continue;
    list.push_back(base + name);
  }
}

std::string CommandLineSeries::ReadRegistryString(const std::string& registry_path) {
  const auto [key, name] = SplitRegistryPath(registry_path);
  // The key is opened with full access and created when missing, also for
  // reading; a key that cannot be opened leaves the value empty.
  if (!registry_.OpenKey(RegistryRoot::kLocalMachine, key, /*create=*/true)) return {};
  return registry_.ReadString(RegistryRoot::kLocalMachine, key, name).value_or(std::string());
}

void CommandLineSeries::WriteRegistryString(const std::string& registry_path, const std::string& value) {
  const auto [key, name] = SplitRegistryPath(registry_path);
  registry_.WriteString(RegistryRoot::kLocalMachine, key, name, value);
}

bool CommandLineSeries::RunProgram(const std::string& path) { return launcher_.Start(path); }

bool CommandLineSeries::RunAutoUpdate(const std::vector<std::string>& args) {
  if (args.size() < 2) return false;
  state_.CommandLineMode = true;
  outcome_ = SeriesOutcome::kFailed;  // until the run gets to an end of its own

  bool refused = false;
  bool nothing_newer = false;  // the only refusal may be "up to date"
  const std::string& arg1 = args[0];

  // 1. Extension.
  std::string folder, mask;
  {
    const auto [f, name] = SplitFolderAndName(arg1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && Upper(name.substr(dot)) == ".UPD") {
      folder = f;
      mask = name;
    } else {
      Refuse(FormatMessage(msg::kNotAnUpdFile, {arg1}));
      refused = true;
      mask = arg1;
    }
  }

  // 2. Target folder.
  state_.TargetDir = WithTrailingSeparator(args[1]);
  if (!fs_.DirectoryExists(state_.TargetDir)) {
    Refuse(FormatMessage(msg::kTargetDirMissing, {state_.TargetDir}));
    refused = true;
  }

  // 3. Series.
  std::size_t program_position = 3;
  const std::string counter_path = args.size() > 2 ? args[2] : std::string();
  bool series = false;
  std::string prefix;
  std::int64_t number = 0;
  const auto marks = mask.find("???");
  if (marks != std::string::npos) {
    program_position = 4;
    const std::string counter = ReadRegistryString(counter_path);
    if (recorder_ != nullptr) recorder_->CounterRead(counter_path, counter);
    if (!counter.empty() && counter.size() != 3) {
      Refuse(FormatMessage(msg::kCounterNotThreeDigits, {counter}));
      refused = true;
    } else {
      number = ReadCounterNumber(counter) + 1;
      prefix = mask.substr(0, marks);
      series = true;
      const std::string expected = SeriesFileName(prefix, number);
      if (!fs_.FileExists(folder + expected)) {
        if (number == 1) {
          Refuse(FormatMessage(msg::kFirstFileMissing, {folder + expected}));
          refused = true;
        } else {
          SayNothingToDo(FormatMessage(msg::kNoNewerFile, {folder + prefix + counter}));
          nothing_newer = true;
        }
      }
    }
  }

  // 4. Program.
  if (args.size() >= program_position) {
    state_.ProgramToRun = args[program_position - 1];
    if (!fs_.FileExists(state_.ProgramToRun)) {
      Refuse(FormatMessage(msg::kProgramMissing, {state_.ProgramToRun}));
      refused = true;
    }
  }

  if (refused || nothing_newer) {
    outcome_ = refused ? SeriesOutcome::kRefused : SeriesOutcome::kUpToDate;
    // A kill after the last file's counter was written, before its journal
    // went, leaves that journal: finished here, or it would stay until a
    // newer file comes.
    if (!refused) {
      std::string finished;
      for (const auto& line : run_.FinishInterruptedRun(state_.TargetDir)) finished += line + "\r\n";
      if (!finished.empty()) front_end_.ShowNothingToDo(std::string(msg::kErrorCaption), finished);
    }
    return true;
  }

  front_end_.SetProgressCaption(FormatMessage(msg::kUpdatingFilesIn, {state_.TargetDir}));
  {
    // One hold on the folder for the whole run (a series: from before its
    // first file to after its last), let go before the program starts: no
    // other run comes between two of its files, or between the check first
    // and the run.  Held elsewhere, the first file's run says so (nothing is
    // written there) and the series stops there.  A run's journal stays
    // until what records its end is written (the log, and in a series the
    // counter), so a kill before that is finished by the next run of the
    // same command.
    struct FolderHold {
      UpdateRun& run;
      ~FolderHold() { run.ReleaseFolder(); }
    } hold{run_};
    folder_held_ = run_.HoldFolder(state_.TargetDir);
    if (!series) {
      if (!(check_first_ && folder_held_ && !CheckFirst({folder + mask}, {}))) ApplyAndSummarize(folder + mask);
    } else if (!RunSeries(folder, mask, prefix, number, counter_path)) {
      return true;
    }
  }
  outcome_ = state_.UpdateFailed ? SeriesOutcome::kFailed : SeriesOutcome::kApplied;
  FinalStep();
  return true;
}

SeriesPlan PlanSeries(FileSystem& fs, const std::string& folder, const std::string& mask, const std::string& prefix,
                      std::int64_t number) {
  SeriesPlan plan;
  std::vector<std::string> list;
  SearchFiles(fs, folder, mask, list);
  if (list.empty()) {
    plan.refusal = FormatMessage(msg::kNoFileMatchesMask, {mask});
    return plan;
  }
  std::stable_sort(list.begin(), list.end(), LessIgnoreCase);

  std::string expected = SeriesFileName(prefix, number);
  const auto found = std::lower_bound(list.begin(), list.end(), folder + expected, LessIgnoreCase);
  if (found == list.end() || CompareIgnoreCase(*found, folder + expected) != 0) {
    plan.refusal = FormatMessage(msg::kNotInList, {expected});
    return plan;
  }
  for (auto it = found; it != list.end(); ++it) {
    if (Upper(*it) != Upper(folder + expected)) {
      plan.refusal = FormatMessage(msg::kMissingInRow, {expected});
      break;
    }
    plan.files.push_back(folder + expected);
    expected = SeriesFileName(prefix, ++number);
  }
  return plan;
}

std::string SeriesFileName(const std::string& prefix, std::int64_t number) {
  return prefix + PadWithZeros(std::to_string(number), 3) + ".upd";
}

bool CommandLineSeries::RunSeries(const std::string& folder, const std::string& mask, const std::string& prefix,
                                  std::int64_t number, const std::string& counter_path) {
  const SeriesPlan plan = PlanSeries(fs_, folder, mask, prefix, number);
  if (plan.files.empty()) {
    Refuse(plan.refusal);
    outcome_ = SeriesOutcome::kRefused;
    return false;
  }
  if (check_first_ && folder_held_ && !CheckFirst(plan.files, plan.refusal)) return false;
  for (const auto& file : plan.files) {
    ApplyAndSummarize(file);
    if (state_.UpdateFailed) return false;
    // After every applied file the registry names the last one, so a stop at
    // any point resumes with the right file.
    const std::string counter = PadWithZeros(std::to_string(number), 3);
    WriteRegistryString(counter_path, counter);
    if (recorder_ != nullptr) recorder_->CounterWritten(counter);
    run_.EndedRunRecorded();
    ++number;
  }
  if (!plan.refusal.empty()) {
    Refuse(plan.refusal);
    return false;
  }
  return true;
}

bool CommandLineSeries::CheckFirst(const std::vector<std::string>& files, const std::string& refusal) {
  RunCheck check = CheckRunBeforehand(fs_, files, state_.TargetDir, run_.CheckSettings());
  if (!refusal.empty()) check.reasons.push_back(OnOneLine(refusal));
  if (check.Passed()) return true;
  std::vector<std::string> lines{
      FormatMessage(msg::kUpdatesNotApplied, {FormatMessage(msg::kCheckFailed, {std::to_string(check.reasons.size())})})};
  for (const auto& reason : check.reasons) lines.push_back("   " + reason);
  state_.UpdateFailed = true;
  front_end_.PresentRefusedRun(files.front(), lines);
  return false;
}

void CommandLineSeries::ApplyAndSummarize(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  try {
    front_end_.ApplyUpdateFile(path);
  } catch (...) {
    // The report has the file as far as it went, its log unsaved.
    if (recorder_ != nullptr) recorder_->FileFinished({}, state_.StoppedBySignal);
    throw;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool failed = state_.UpdateFailed;
  const std::string log_path = state_.TargetDir + LogFileName(path, failed ? ".err" : ".log");
  if (recorder_ != nullptr) recorder_->FileFinished(state_.WriteLogFile ? log_path : std::string(), state_.StoppedBySignal);
  front_end_.ShowSummary(SummaryLine(SplitFolderAndName(path).second, CountLogEntries(front_end_.Log().Lines()), seconds,
                                     failed, log_path));
}

void CommandLineSeries::FinalStep() {
  front_end_.HideResult();
  // Asked to stop, the updater starts nothing more.
  if (state_.ProgramToRun.empty() || state_.StoppedBySignal != 0) return;
  // A relative path names the program as seen from the folder the updater
  // was started in, where its existence was checked; it must still name that
  // program after the change of folder below.
  std::string program = state_.ProgramToRun;
  if (!program.empty() && !IsAbsolutePath(program)) program = WithTrailingSeparator(fs_.CurrentFolder()) + program;
  const std::string program_folder = FolderPart(program);
  if (!fs_.SetCurrentFolder(program_folder)) {
    throw InOutError(FormatMessage(msg::kCannotChangeFolder, {program_folder, LastSystemReason()}));
  }
  // A program that cannot be started (not executable, say) would otherwise
  // be dropped without a word.
  if (!RunProgram(program)) {
    Refuse(FormatMessage(msg::kProgramNotStarted, {program}));
  }
}

}  // namespace rivelo
