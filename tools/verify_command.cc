#include <cstdio>
#include <vector>

#include "engine/entry_paths.h"
#include "engine/errors.h"
#include "engine/file_fingerprint.h"
#include "engine/payload_walk.h"
#include "engine/run_state.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "tools/commands.h"
#include "tools/json_writer.h"
#include "tools/signatures.h"
#include "tools/payload_reader.h"

namespace rivelo::tool {
namespace {

enum class Verdict { kWouldApply, kAlreadyApplied, kOtherVersion, kMissing, kRefused, kSkipped };

const char* VerdictText(Verdict v) {
  switch (v) {
    case Verdict::kWouldApply: return "would apply";
    case Verdict::kAlreadyApplied: return "already applied";
    case Verdict::kOtherVersion: return "other version";
    case Verdict::kMissing: return "missing";
    case Verdict::kRefused: return "refused";
    case Verdict::kSkipped: return "skipped";
  }
  return "";
}

// The verdict as a word for scripts (the --json output).
std::string VerdictKey(Verdict v) {
  std::string key = VerdictText(v);
  for (char& c : key) c = c == ' ' ? '_' : c;
  return key;
}

struct Finding {
  Verdict verdict;
  std::string detail;
};

// What applying the entry to the folder as it is now would do; changes nothing.
Finding Judge(FileSystem& fs, const std::string& target_dir, const TUpdateEntry& entry) {
  if (LeadsOutsideTarget(entry.FileName)) return {Verdict::kRefused, std::string(msg::kVerifyOutside)};
  const std::string path = MakeFullPath(target_dir, entry.FileName);
  auto fingerprint = [&]() -> std::optional<TFileFingerprint> {
    try {
      return GetFileFingerprint(fs, path);
    } catch (const Error&) {
      return std::nullopt;
    }
  };
  switch (entry.Operation) {
    case kOpUpdateByDifference: {
      if (!fs.FileExists(path)) return {Verdict::kMissing, std::string(msg::kVerifyNothingToRebuild)};
      const auto current = fingerprint();
      if (!current) return {Verdict::kRefused, std::string(msg::kVerifyUnreadable)};
      if (*current == entry.NewFingerprint) return {Verdict::kAlreadyApplied, ""};
      if (*current == entry.OldFingerprint) return {Verdict::kWouldApply, std::string(msg::kVerifyRebuild)};
      return {Verdict::kOtherVersion,
              FormatMessage(msg::kVerifyOtherFingerprint, {current->ToString(), entry.OldFingerprint.ToString()})};
    }
    case kOpAddFile: {
      if (!fs.DirectoryExists(SplitFolderAndName(path).first)) {
        return {Verdict::kRefused, std::string(msg::kVerifyNoFolder)};
      }
      if (fs.FileExists(path)) {
        const auto current = fingerprint();
        if (current && *current == entry.NewFingerprint) return {Verdict::kAlreadyApplied, ""};
        return {Verdict::kWouldApply, std::string(msg::kVerifyReplace)};
      }
      return {Verdict::kWouldApply, std::string(msg::kVerifyAdd)};
    }
    case kOpDeleteFile:
      if (!fs.FileExists(path)) return {Verdict::kAlreadyApplied, std::string(msg::kVerifyAlreadyGone)};
      return {Verdict::kWouldApply, std::string(msg::kVerifyDelete)};
    default:
      return {Verdict::kSkipped, FormatMessage(msg::kVerifyUnknownOperation, {std::to_string(entry.Operation)})};
  }
}

}  // namespace

// A dry run: says for every entry whether it would apply to TARGETDIR.
// Exit status (unknown operations, which the update passes over, do not
// count): 0 every entry would apply; 3 every entry is already applied, the
// folder is up to date; 4 some entries are already applied and the others
// would apply (an update cut short: running it again completes it); 1 an
// entry would not apply (another version, missing, refused), a file could
// not be read or the signature would be refused.
int VerifyCommand(const Args& command_args) {
  Args args = command_args;
  std::vector<std::string> key_files;
  try {
    key_files = TakeTrustedKeyOptions(args);
  } catch (const std::invalid_argument& e) {
    return UsageError("verify", e.what());
  }
  bool as_json = false;
  std::vector<std::string> positional;
  for (const auto& arg : args) {
    if (arg == "--json") {
      as_json = true;
    } else {
      positional.push_back(arg);
    }
  }
  const std::string& path = positional.at(0);
  const std::string target_dir = WithTrailingSeparator(positional.at(1));
  FileSystem& fs = FileSystem::Default();
  if (!fs.DirectoryExists(target_dir)) {
    Show(stderr, msg::kVerifyNoTarget, {target_dir.c_str()});
    return 1;
  }
  // Before the file is opened for its entries: it is held without sharing.
  std::optional<SignatureReport> signature;
  try {
    signature = ReportSignature(path, key_files);
  } catch (const std::exception& e) {
    return ReportFailure(e, path);
  }
  CheckedUpdateFile file;
  try {
    OpenUpdateFile(fs, path, file);
  } catch (const Error& e) {
    return ReportFailure(e, path);
  }
  JsonWriter json;
  if (as_json) {
    json.BeginObject();
    json.Key("file").String(path).Key("target").String(target_dir);
    if (signature) WriteSignatureJson(json, *signature);
    json.Key("old_version").String(file.header.OldLabel).Key("new_version").String(file.header.NewLabel);
    json.Key("all_or_nothing").Bool(file.header.AllOrNothing != 0);
    json.Key("entries").BeginArray();
  } else {
    Show(stdout, msg::kVerifyHeading,
         {path.c_str(), file.header.OldLabel.c_str(), file.header.NewLabel.c_str(),
          file.header.AllOrNothing ? msg::kVerifyAllOrNothing : std::string_view()});
    if (signature) PrintSignature(*signature);
  }
  // A file whose signature would be refused would not apply at all.
  bool ready = !signature || signature->state == SignatureState::kValid;
  int would_apply = 0, already_applied = 0;
  std::string problem;
  try {
    const auto payload = OpenDecodedPayload(*file.header.stream);
    PayloadWalk walk(*payload);
    TUpdateEntry entry;
    while (walk.Next(entry)) {
      const Finding f = Judge(fs, target_dir, entry);
      if (f.verdict == Verdict::kWouldApply) ++would_apply;
      else if (f.verdict == Verdict::kAlreadyApplied) ++already_applied;
      else if (f.verdict != Verdict::kSkipped) ready = false;
      if (as_json) {
        json.BeginObject().Key("verdict").String(VerdictKey(f.verdict)).Key("name").String(entry.FileName);
        json.Key("detail").String(f.detail).EndObject();
      } else {
        Show(stdout, msg::kVerifyEntry,
             {PadRight(VerdictText(f.verdict), 16), entry.FileName.c_str(),
              f.detail.empty() ? std::string() : FormatMessage(msg::kVerifyDetail, {f.detail.c_str()})});
      }
    }
  } catch (const Error& e) {
    problem = ForTerminal(e.Message());
    ready = false;
  }
  if (as_json) {
    json.EndArray().Key("ready").Bool(ready).Key("error");
    if (problem.empty()) {
      json.Null();
    } else {
      json.String(problem);
    }
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    Show(stdout, !ready                  ? msg::kVerifyNotReady
                 : already_applied == 0 ? msg::kVerifyReady
                 : would_apply == 0     ? msg::kVerifyUpToDate
                                        : msg::kVerifyPartly);
  }
  if (!problem.empty()) return ReportFailure(Error(problem), path);
  if (!ready) return 1;
  if (already_applied == 0) return 0;
  return would_apply == 0 ? 3 : 4;
}

}  // namespace rivelo::tool
