#include <cstdio>

#include "engine/errors.h"
#include "engine/file_fingerprint.h"
#include "engine/file_operations.h"
#include "engine/payload_source.h"
#include "engine/payload_walk.h"
#include "engine/update_file_header.h"
#include "engine/run_state.h"
#include "platform/errors.h"
#include "platform/posix_file_system.h"
#include "tools/commands.h"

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

struct Finding {
  Verdict verdict;
  std::string detail;
};

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// What applying the entry to the folder as it is now would do; changes nothing.
Finding Judge(FileSystem& fs, const std::string& target_dir, const TUpdateEntry& entry) {
  if (LeadsOutsideTarget(entry.FileName)) return {Verdict::kRefused, "the name leads outside the target folder"};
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
      if (!fs.FileExists(path)) return {Verdict::kMissing, "the file to rebuild does not exist"};
      const auto current = fingerprint();
      if (!current) return {Verdict::kRefused, "the file cannot be read (in use?)"};
      if (*current == entry.NewFingerprint) return {Verdict::kAlreadyApplied, ""};
      if (*current == entry.OldFingerprint) return {Verdict::kWouldApply, "rebuild"};
      return {Verdict::kOtherVersion, "fingerprint " + current->ToString() + ", expected " + entry.OldFingerprint.ToString()};
    }
    case kOpAddFile: {
      if (!fs.DirectoryExists(FolderOf(path))) return {Verdict::kRefused, "its folder does not exist"};
      if (fs.FileExists(path)) {
        const auto current = fingerprint();
        if (current && *current == entry.NewFingerprint) return {Verdict::kAlreadyApplied, ""};
        return {Verdict::kWouldApply, "replace"};
      }
      return {Verdict::kWouldApply, "add"};
    }
    case kOpDeleteFile:
      if (!fs.FileExists(path)) return {Verdict::kAlreadyApplied, "already gone"};
      return {Verdict::kWouldApply, "delete"};
    default:
      return {Verdict::kSkipped, "unknown operation " + std::to_string(entry.Operation)};
  }
}

}  // namespace

// A dry run: says for every entry whether it would apply to TARGETDIR.
// Exit status 0 when every entry would apply (unknown operations, which the
// update passes over, do not count), 1 otherwise.
int VerifyCommand(const Args& args) {
  const std::string& path = args.at(0);
  const std::string target_dir = WithTrailingSeparator(args.at(1));
  PosixFileSystem fs;
  if (!fs.DirectoryExists(target_dir)) {
    std::fprintf(stderr, "rivelo-tool verify: the target folder %s does not exist\n", target_dir.c_str());
    return 1;
  }
  try {
    const UpdateFileHeader header = ReadUpdateFileHeader(fs, path);
    CheckPayloadCrc(*header.stream, ReadPayloadCrc(*header.stream, path));
    const auto payload = OpenPayload(*header.stream);
    std::printf("%s: from \"%s\" to \"%s\"%s\n", path.c_str(), header.OldLabel.c_str(), header.NewLabel.c_str(),
                header.AllOrNothing ? ", all or nothing" : "");
    bool ready = true;
    PayloadWalk walk(*payload);
    TUpdateEntry entry;
    while (walk.Next(entry)) {
      const Finding f = Judge(fs, target_dir, entry);
      if (f.verdict != Verdict::kWouldApply && f.verdict != Verdict::kSkipped) ready = false;
      std::printf("%-16s %s%s%s\n", VerdictText(f.verdict), entry.FileName.c_str(), f.detail.empty() ? "" : ": ",
                  f.detail.c_str());
    }
    std::printf("%s\n", ready ? "ready: every entry would apply" : "not ready: see the entries above");
    return ready ? 0 : 1;
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n", ForTerminal(e.Message()).c_str());
    return 1;
  }
}

}  // namespace rivelo::tool
