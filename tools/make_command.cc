#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "authoring/diff_writer.h"
#include "authoring/update_file_writer.h"
#include "codecs/crc32.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "platform/errors.h"
#include "platform/output_file.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "tools/commands.h"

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

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MakeError("cannot read " + path.string() + ": " + SystemReason(errno));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TFileFingerprint FingerprintOf(const std::string& content) {
  return TFileFingerprint::Make(Crc32(content.data(), content.size()), content.size());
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
  if (!fs::is_directory(root)) throw MakeError(root + " is not a folder");
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      std::fprintf(stderr, "rivelo-tool: skipping the symbolic link %s\n", it->path().string().c_str());
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      tree.folders.insert(rel);
    } else if (it->is_regular_file()) {
      tree.files.insert(rel);
    } else {
      std::fprintf(stderr, "rivelo-tool: skipping %s (not a regular file)\n", it->path().string().c_str());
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
      throw MakeError("the folder " + file.substr(0, slash) +
                      " exists only in the new tree; the update file format has no way to create a folder (its "
                      "entries only rebuild, add or delete files), so create it in the old tree first and in "
                      "the target folders before the update");
    }
    if (old_tree.folders.count(file) != 0) {
      throw MakeError(file + " is a folder in the old tree and a file in the new one; an update file cannot express that");
    }
    if (StoredName(file).size() > kMaxName) {
      throw MakeError("the name " + file + " is longer than the " + std::to_string(kMaxName) +
                      " characters an update file can hold");
    }
  }
}

class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), terminal_(IsTerminal(stderr)) {}
  void Step(const std::string& name) {
    ++done_;
    if (!terminal_) return;
    const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
    std::fprintf(stderr, "\r\033[K%3d%% [%zu/%zu] %s", percent, done_, total_, name.c_str());
  }
  ~Progress() {
    if (terminal_ && done_ > 0) std::fputs("\r\033[K", stderr);
  }

 private:
  std::size_t total_, done_ = 0;
  bool terminal_;
};

// A front end that shows nothing: the self-check reads the log afterwards.
class SilentResult final : public ResultWindow {
 public:
  void ShowModal() override {}
};
class SilentShell final : public Shell {
 public:
  void SetBusyCursor(bool) override {}
  void ShowError(const std::string&, const std::string&) override {}
};

std::map<std::string, std::string> Contents(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = ReadWhole(e.path());
  }
  return out;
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
  RunState state;
  state.TargetDir = WithTrailingSeparator(copy);
  ProgressWindow progress;
  SilentResult result;
  SilentShell shell;
  UpdateRun run(state, system, progress, result, shell);
  run.ApplyUpdateFile(fs::absolute(update_file).string());
  std::string log;
  for (const auto& line : result.Log().Lines()) log += "  " + line + "\n";
  if (state.UpdateFailed) return "applying it to a copy of " + options.old_dir + " failed:\n" + log;
  if (Contents(copy) != Contents(options.new_dir)) {
    return "applied to a copy of " + options.old_dir + ", it does not give " + options.new_dir + ":\n" + log;
  }
  return {};
}

MakeOptions ParseMakeArgs(const Args& args) {
  MakeOptions o;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw MakeUsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--all-or-nothing") {
      o.all_or_nothing = true;
    } else if (a == "--fast" || a == "--best") {
      const int effort = a == "--fast" ? 0 : 2;
      if (o.effort != 1 && o.effort != effort) throw MakeUsageError("--fast and --best cannot be used together");
      o.effort = effort;
    } else if (a == "--no-check") {
      o.check = false;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--old-label") {
      o.old_label = value();
    } else if (a == "--new-label") {
      o.new_label = value();
    } else if (a.starts_with("--")) {
      throw MakeUsageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 3) throw MakeUsageError("expected OLD_DIR NEW_DIR OUT.upd");
  o.old_dir = positional[0];
  o.new_dir = positional[1];
  o.out = positional[2];
  for (const auto* label : {&o.old_label, &o.new_label}) {
    if (label->size() > kMaxLabel) {
      throw MakeError("the label \"" + *label + "\" has " + std::to_string(label->size()) + " characters; at most " +
                      std::to_string(kMaxLabel) + " fit in an update file");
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
      throw MakeError(options.out + " already exists; give --force to replace it");
    }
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
          writer.AddDelete(StoredName(rel), FingerprintOf(ReadWhole(old_path)), {}, 0);
          ++deleted;
          continue;
        }
        const std::string new_bytes = ReadWhole(new_path);
        if (!in_old) {
          if (new_bytes.size() >= (std::size_t{1} << 31)) throw MakeError(rel + " is too large for an update file");
          writer.AddContent(StoredName(rel), {}, FingerprintOf(new_bytes), DosTimeOf(new_path), AsBytes(new_bytes));
          ++added;
          continue;
        }
        const std::string old_bytes = ReadWhole(old_path);
        if (old_bytes == new_bytes) {
          ++unchanged;
          continue;
        }
        const auto diff = MakeDifferences(AsBytes(old_bytes), AsBytes(new_bytes), diff_options);
        writer.AddDifference(StoredName(rel), FingerprintOf(old_bytes), FingerprintOf(new_bytes), DosTimeOf(new_path),
                             diff);
        ++changed;
      }
    }
    const auto bytes = writer.Build();
    // The result takes OUT's name only once it is complete and checked: a
    // failed check or write leaves OUT as it was.
    OutputFile out = OutputFile::CreateBeside(options.out);
    out.Write(bytes.data(), bytes.size());
    out.Close();
    std::printf("%s: %zu changed, %zu added, %zu deleted, %zu unchanged; %zu bytes\n", options.out.c_str(), changed,
                added, deleted, unchanged, bytes.size());
    if (options.check) {
      const std::string problem = SelfCheck(options, out.Path());
      if (!problem.empty()) {
        std::fprintf(stderr, "rivelo-tool: %s: check failed, the file is not written: %s", options.out.c_str(),
                     problem.c_str());
        return 1;
      }
      std::printf("checked: applied to a copy of %s it gives %s\n", options.old_dir.c_str(), options.new_dir.c_str());
    }
    out.Commit();
    return 0;
  } catch (const MakeUsageError& e) {
    return UsageError("make", e.what());
  } catch (const MakeError& e) {
    std::fprintf(stderr, "rivelo-tool: %s\n", e.what());
    return 1;
  } catch (const Error& e) {
    return ReportFailure(e, out_path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rivelo-tool: %s\n", e.what());
    return 1;
  }
}

}  // namespace rivelo::tool
