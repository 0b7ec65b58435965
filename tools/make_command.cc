#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <cstring>
#include <memory>
#include <utility>

#include "authoring/diff_writer.h"
#include "authoring/update_file_writer.h"
#include "codecs/crc32.h"
#include "codecs/fingerprint.h"
#include "engine/update_run.h"
#include "platform/errors.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/terminal.h"
#include "tools/commands.h"
#include "tools/signatures.h"

namespace fs = std::filesystem;

namespace rivelo::tool {
namespace {

constexpr std::size_t kMaxLabel = 31;
constexpr std::size_t kMaxName = 255;

struct MakeOptions {
  std::string old_dir, new_dir, out;
  std::string old_label = "old", new_label = "new";
  bool all_or_nothing = false;
  bool check = true;
  bool force = false;  // replace an existing OUT
  int effort = 1;  // 0 --fast, 1 default, 2 --best
  std::string sign_key;  // --sign: the secret key that signs OUT
};

class MakeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Wrong arguments: exit status 2 and the command's usage.
class MakeUsageError : public MakeError {
 public:
  using MakeError::MakeError;
};

// A whole file in one buffer of its own size, read once: the old files the
// writer matches against, and the files carried whole.
std::vector<std::uint8_t> ReadAll(Stream& file) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  file.Seek(0);
  file.ReadExactly(bytes.data(), bytes.size());
  return bytes;
}

std::unique_ptr<FileStream> OpenForReading(const fs::path& path) {
  return FileSystem::Default().OpenRead(path.string());
}

// The new file read forwards as the writer asks for it: only the window at
// hand (a few MiB) is held, however large the file.
class StreamSource final : public NewBytesSource {
 public:
  explicit StreamSource(Stream& stream) : stream_(stream), size_(static_cast<std::size_t>(stream.Size())) {
    stream_.Seek(0);
  }
  std::size_t Size() const override { return size_; }
  std::span<const std::uint8_t> Window(std::size_t start, std::size_t length) override {
    const std::size_t end = start + length;
    if (end > buffer_start_ + buffer_.size()) {
      const std::size_t drop = std::min(start - buffer_start_, buffer_.size());
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
      buffer_start_ += drop;
      const std::size_t have = buffer_.size();
      const std::size_t want = std::min(size_ - buffer_start_, std::max(end - buffer_start_, have + kChunk));
      buffer_.resize(want);
      stream_.Seek(static_cast<std::int64_t>(buffer_start_ + have));
      stream_.ReadExactly(buffer_.data() + have, want - have);
    }
    return std::span<const std::uint8_t>(buffer_).subspan(start - buffer_start_, length);
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{4} << 20;
  Stream& stream_;
  std::size_t size_;
  std::size_t buffer_start_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// Whether the stream holds exactly `bytes`, read in pieces.
bool SameContent(Stream& stream, std::span<const std::uint8_t> bytes) {
  if (static_cast<std::uint64_t>(stream.Size()) != bytes.size()) return false;
  stream.Seek(0);
  std::vector<std::uint8_t> piece(std::size_t{1} << 20);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(piece.size(), bytes.size() - at);
    stream.ReadExactly(piece.data(), n);
    if (std::memcmp(piece.data(), bytes.data() + at, n) != 0) return false;
    at += n;
  }
  return true;
}

// Whether two files have the same content, read in pieces.
bool SameFiles(const fs::path& a, const fs::path& b) {
  const auto fa = OpenForReading(a), fb = OpenForReading(b);
  if (fa->Size() != fb->Size()) return false;
  std::vector<std::uint8_t> pa(std::size_t{1} << 20), pb(pa.size());
  for (std::int64_t left = fa->Size(); left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(pa.size())));
    fa->ReadExactly(pa.data(), n);
    fb->ReadExactly(pb.data(), n);
    if (std::memcmp(pa.data(), pb.data(), n) != 0) return false;
    left -= static_cast<std::int64_t>(n);
  }
  return true;
}

// The file's modification time as an MS-DOS date and time in local time,
// kept within the years the format can hold.
std::int32_t DosTimeOf(const fs::path& path) {
  const std::tm tm = LocalTime(ModificationTime(path.string()));
  int year = tm.tm_year + 1900;
  if (year < 1980) return static_cast<std::int32_t>((0u << 9 | 1u << 5 | 1u) << 16);  // 1980-01-01 00:00
  year = std::min(year, 2107);
  const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  const auto time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return static_cast<std::int32_t>(date << 16 | time);
}

struct Tree {
  std::set<std::string> files;    // relative paths with "/"
  std::set<std::string> folders;  // relative paths with "/"
};

Tree Scan(const std::string& root) {
  if (!fs::is_directory(root)) throw MakeError(FormatMessage(msg::kMakeNotAFolder, {root}));
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      Show(stderr, msg::kMakeSkippingLink, {it->path().string().c_str()});
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      tree.folders.insert(rel);
    } else if (it->is_regular_file()) {
      tree.files.insert(rel);
    } else {
      Show(stderr, msg::kMakeSkippingSpecial, {it->path().string().c_str()});
    }
  }
  return tree;
}

std::string StoredName(const std::string& rel) {
  std::string name = rel;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Checks what an update file cannot express: folders are never created or
// removed by applying it.
void CheckShapes(const Tree& old_tree, const Tree& new_tree) {
  for (const auto& file : new_tree.files) {
    const auto slash = file.rfind('/');
    if (slash != std::string::npos && old_tree.folders.count(file.substr(0, slash)) == 0) {
      throw MakeError(FormatMessage(msg::kMakeFolderOnlyInNew, {file.substr(0, slash)}));
    }
    if (old_tree.folders.count(file) != 0) {
      throw MakeError(FormatMessage(msg::kMakeFolderBecomesFile, {file}));
    }
    if (StoredName(file).size() > kMaxName) {
      throw MakeError(FormatMessage(msg::kMakeNameTooLong, {file, std::to_string(kMaxName)}));
    }
  }
}

// A percentage in three columns and a rate in whole numbers, for the
// progress lines.
std::string Percent(int percent) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", percent);
  return text;
}

std::string MegabytesPerSecond(double rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", rate);
  return text;
}

// On a terminal: which file of how many, and for long work the percentage
// and rate of the file at hand, redrawn at most ten times a second.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), terminal_(IsTerminal(stderr)) {}
  void Step(const std::string& name) {
    ++done_;
    name_ = name;
    started_ = std::chrono::steady_clock::now();
    drawn_ = {};
    if (terminal_) {
      tool::Show(stderr, msg::kMakeProgress, {std::to_string(done_), std::to_string(total_), name.c_str()});
    }
  }
  // Bytes of the file at hand done so far, of `size`.
  void Within(std::uint64_t done, std::uint64_t size) {
    if (!terminal_ || size == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (done < size && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    tool::Show(stderr, msg::kMakeProgressWithin,
               {std::to_string(done_), std::to_string(total_), name_.c_str(),
                Percent(static_cast<int>(done * 100 / size)),
                MegabytesPerSecond(seconds > 0 ? static_cast<double>(done) / seconds / 1e6 : 0.0)});
  }
  ~Progress() {
    if (terminal_ && done_ > 0) std::fputs("\r\033[K", stderr);
  }

 private:
  std::size_t total_, done_ = 0;
  bool terminal_;
  std::string name_;
  std::chrono::steady_clock::time_point started_, drawn_;
};

// The self-check's progress on a terminal: the file being rebuilt (its name
// within the tree), its percentage and rate.
class CheckProgress final : public RunEvents {
 public:
  // `copy_root`: the copy being updated; `new_root`: the tree it must become.
  CheckProgress(std::string copy_root, std::string new_root)
      : copy_root_(std::move(copy_root)), new_root_(std::move(new_root)), terminal_(IsTerminal(stderr)) {}
  ~CheckProgress() override {
    if (terminal_ && drawn_once_) std::fputs("\r\033[K", stderr);
  }

  void EntryStarted(const EntryStart& entry) override {
    name_ = entry.full_path;
    if (name_.starts_with(copy_root_)) name_ = name_.substr(copy_root_.size());
    std::error_code error;
    const auto size = fs::file_size(fs::path(new_root_) / name_, error);
    size_ = error ? 0 : size;
    started_ = std::chrono::steady_clock::now();
    drawn_once_ = false;
    Draw();
    if (rebuilt_before_) SetPercent(0);  // the gauge of the entry before starts again
  }
  void EntryProgress(std::int32_t done, std::int32_t total) override {
    if (total <= 0) return;
    rebuilt_before_ = true;
    const std::int64_t rounded = (std::int64_t{done} * 100 + total / 2) / total;
    SetPercent(static_cast<int>(std::clamp<std::int64_t>(rounded, 0, 100)));
  }

 private:
  void SetPercent(int percent) {
    if (percent == percent_) return;
    percent_ = percent;
    Draw();
  }
  void Draw() {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_once_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    drawn_once_ = true;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double done = static_cast<double>(size_) * percent_ / 100;
    tool::Show(stderr, msg::kMakeCheckProgress,
               {name_.c_str(), Percent(percent_), MegabytesPerSecond(seconds > 0 ? done / seconds / 1e6 : 0.0)});
  }

  std::string copy_root_, new_root_;
  bool terminal_;
  std::string name_;
  std::uintmax_t size_ = 0;
  int percent_ = 0;
  bool rebuilt_before_ = false;
  bool drawn_once_ = false;
  std::chrono::steady_clock::time_point started_, drawn_;
};

std::set<std::string> FileNames(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).generic_string());
  }
  return out;
}

// Whether two trees hold the same files with the same contents, compared a
// piece at a time.
bool SameTrees(const std::string& a, const std::string& b) {
  const auto names = FileNames(a);
  if (names != FileNames(b)) return false;
  for (const auto& name : names)
    if (!SameFiles(fs::path(a) / name, fs::path(b) / name)) return false;
  return true;
}

// Applies the update file to a copy of the old tree and compares the result
// with the new tree.  Returns an empty text when they agree.
std::string SelfCheck(const MakeOptions& options, const std::string& update_file) {
  const std::string templ = MakeScratchFolder("rivelo-make-check");
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } remove{templ};
  const std::string copy = WithTrailingSeparator(templ) + "tree";
  fs::copy(options.old_dir, copy, fs::copy_options::recursive);

  FileSystem& system = FileSystem::Default();
  CheckProgress progress(WithTrailingSeparator(copy), options.new_dir);
  UpdateLog run_log;
  UpdateRun run(system, run_log, progress);
  const RunOutcome outcome = run.ApplyUpdateFile({fs::absolute(update_file).string(), WithTrailingSeparator(copy), {}});
  if (outcome.unhandled) std::rethrow_exception(outcome.unhandled);
  std::string log;
  for (const auto& line : run_log.Lines()) log += "  " + line + "\n";
  if (outcome.failed) return FormatMessage(msg::kMakeCopyFailed, {options.old_dir, log});
  if (!SameTrees(copy, options.new_dir)) {
    return FormatMessage(msg::kMakeCopyDiffers, {options.old_dir, options.new_dir, log});
  }
  return {};
}

MakeOptions ParseMakeArgs(const Args& args) {
  MakeOptions o;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw MakeUsageError(FormatMessage(msg::kToolNeedsValue, {a}));
      return args[++i];
    };
    if (a == "--all-or-nothing") {
      o.all_or_nothing = true;
    } else if (a == "--fast" || a == "--best") {
      const int effort = a == "--fast" ? 0 : 2;
      if (o.effort != 1 && o.effort != effort) throw MakeUsageError(std::string(msg::kMakeFastAndBest));
      o.effort = effort;
    } else if (a == "--no-check") {
      o.check = false;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--old-label") {
      o.old_label = value();
    } else if (a == "--new-label") {
      o.new_label = value();
    } else if (a == "--sign") {
      o.sign_key = value();
    } else if (a.starts_with("--")) {
      throw MakeUsageError(FormatMessage(msg::kToolUnknownOption, {a}));
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 3) throw MakeUsageError(std::string(msg::kMakeExpectedFolders));
  o.old_dir = positional[0];
  o.new_dir = positional[1];
  o.out = positional[2];
  for (const auto* label : {&o.old_label, &o.new_label}) {
    if (label->size() > kMaxLabel) {
      throw MakeError(
          FormatMessage(msg::kMakeLabelTooLong, {*label, std::to_string(label->size()), std::to_string(kMaxLabel)}));
    }
  }
  return o;
}

}  // namespace

// Compares two folder trees and writes an update file that brings the old
// one to the new one; then proves it on a copy of the old tree.
int MakeCommand(const Args& args) {
  std::string out_path = "make";  // what a failure is about, once it is known
  try {
    const MakeOptions options = ParseMakeArgs(args);
    out_path = options.out;
    std::error_code exists_error;
    if (!options.force && fs::exists(fs::symlink_status(options.out, exists_error))) {
      throw MakeError(FormatMessage(msg::kMakeOutExists, {options.out}));
    }
    // The password is asked before the long work, not after it.
    std::optional<minisign::SecretKey> sign_key;
    if (!options.sign_key.empty()) sign_key = LoadSecretKey(options.sign_key);
    const Tree old_tree = Scan(options.old_dir);
    const Tree new_tree = Scan(options.new_dir);
    CheckShapes(old_tree, new_tree);

    std::set<std::string> all = old_tree.files;
    all.insert(new_tree.files.begin(), new_tree.files.end());

    const DiffWriterOptions diff_options = DiffWriterOptionsForEffort(options.effort);
    UpdateFileWriter writer;
    writer.SetLabels(options.old_label, options.new_label).SetAllOrNothing(options.all_or_nothing);
    writer.SetEncoderOptions(Lh5EncoderOptionsForEffort(options.effort));
    std::size_t changed = 0, added = 0, deleted = 0, unchanged = 0;
    {
      Progress progress(all.size());
      for (const auto& rel : all) {
        progress.Step(rel);
        const bool in_old = old_tree.files.count(rel) != 0, in_new = new_tree.files.count(rel) != 0;
        const fs::path old_path = fs::path(options.old_dir) / rel, new_path = fs::path(options.new_dir) / rel;
        if (in_old && !in_new) {
          writer.AddDelete(StoredName(rel), StreamFingerprint(*OpenForReading(old_path)), {}, 0);
          ++deleted;
          continue;
        }
        if (!in_old) {
          const auto new_file = OpenForReading(new_path);
          if (new_file->Size() >= (std::int64_t{1} << 31)) throw MakeError(FormatMessage(msg::kMakeFileTooLarge, {rel}));
          const auto content = ReadAll(*new_file);
          writer.AddContent(StoredName(rel), {}, TFileFingerprint::Make(Crc32(content.data(), content.size()), content.size()),
                            DosTimeOf(new_path), content);
          ++added;
          continue;
        }
        // The old file is closed before the new one is opened: both may be
        // one file through a hard link, and a file is opened without sharing.
        const auto old_bytes = ReadAll(*OpenForReading(old_path));
        const auto new_file = OpenForReading(new_path);
        const TFileFingerprint old_fp = TFileFingerprint::Make(Crc32(old_bytes.data(), old_bytes.size()), old_bytes.size());
        const TFileFingerprint new_fp = StreamFingerprint(*new_file);
        if (old_fp == new_fp && SameContent(*new_file, old_bytes)) {
          ++unchanged;
          continue;
        }
        StreamSource source(*new_file);
        const auto diff = MakeDifferences(old_bytes, source, diff_options,
                                          [&](std::uint64_t done, std::uint64_t size) { progress.Within(done, size); });
        writer.AddDifference(StoredName(rel), old_fp, new_fp, DosTimeOf(new_path), diff);
        ++changed;
      }
    }
    const auto bytes = writer.Build();
    // The result takes OUT's name only once it is complete and checked: a
    // failed check or write leaves OUT as it was.
    OutputFile out = OutputFile::CreateBeside(options.out);
    out.Write(bytes.data(), bytes.size());
    out.Close();
    Show(stdout, msg::kMakeSummary,
         {options.out.c_str(), std::to_string(changed), std::to_string(added), std::to_string(deleted),
          std::to_string(unchanged), std::to_string(bytes.size())});
    if (options.check) {
      const std::string problem = SelfCheck(options, out.Path());
      if (!problem.empty()) {
        Show(stderr, msg::kMakeCheckFailed, {options.out.c_str(), problem.c_str()});
        return 1;
      }
      Show(stdout, msg::kMakeChecked, {options.old_dir.c_str(), options.new_dir.c_str()});
    }
    out.Commit();
    if (sign_key) Show(stdout, msg::kMakeSigned, {SignUpdateFile(options.out, *sign_key).c_str()});
    return 0;
  } catch (const MakeUsageError& e) {
    return UsageError("make", e.what());
  } catch (const MakeError& e) {
    Show(stderr, msg::kToolFailure, {e.what()});
    return 1;
  } catch (const Error& e) {
    return ReportFailure(e, out_path);
  } catch (const std::exception& e) {
    Show(stderr, msg::kToolFailure, {e.what()});
    return 1;
  }
}

}  // namespace rivelo::tool
