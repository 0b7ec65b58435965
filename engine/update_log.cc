#include "engine/update_log.h"

#include <memory>
#include <optional>

#include "engine/entry_paths.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace rivelo {

void UpdateLog::Append(std::string_view message) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t brk = message.find("\r\n", start);
    if (brk == std::string_view::npos) {
      AppendLine(message.substr(start));
      return;
    }
    AppendLine(message.substr(start, brk - start));
    start = brk + 2;
  }
}

void UpdateLog::AppendLine(std::string_view line) {
  // A log stays what a person can read and a disk can hold, whatever an
  // update file makes the run say: once full, it keeps its first lines.
  if (left_out_ == 0 && text_size_ + line.size() + 2 <= max_text_) {
    lines_.emplace_back(line);
    text_size_ += line.size() + 2;
    return;
  }
  if (left_out_ == 0) lines_.emplace_back();
  ++left_out_;
  lines_.back() = FormatMessage(msg::kLogLinesLeftOut, {std::to_string(left_out_)});
}

std::string UpdateLog::Text() const {
  std::string text;
  for (const auto& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string FreshLogName(const std::string& path) { return path + ".new"; }

void UpdateLog::SaveToFile(FileSystem& fs, const std::string& path) const {
  const std::string text = Text();
  // Written under a name that nothing had, then put in place in one step: a
  // file found under the log's name (a hard link to another's file, say) is
  // never opened, only replaced as a name.  The new name is the log's own
  // with ".new", which a run killed while saving leaves for the next one to
  // take over (a name only: what stands there is never opened either); when
  // that name cannot be had, a temporary name of the folder.
  std::string reason;
  const auto create = [&](const std::string& name) -> std::unique_ptr<FileStream> {
    try {
      return fs.CreateNew(name);
    } catch (const EFCreateError& e) {
      if (reason.empty()) reason = e.Reason();
      return nullptr;
    }
  };
  std::string fresh = FreshLogName(path);
  std::unique_ptr<FileStream> file = create(fresh);
  if (!file && fs.Delete(fresh)) file = create(fresh);
  for (int attempt = 0; !file && attempt < 4; ++attempt) {
    const auto temp = fs.FreeTempName(SplitFolderAndName(path).first, kWorkingNamePrefix);
    if (!temp) break;
    fresh = *temp;
    file = create(fresh);
  }
  if (!file) throw EFCreateError(path, reason);
  // However the saving ends, the new name does not outlive it.
  struct Fresh {
    FileSystem& fs;
    const std::string& name;
    std::unique_ptr<FileStream>& file;
    bool placed = false;
    ~Fresh() {
      file.reset();
      if (!placed) fs.DeleteRunFile(name);  // read-only too, should the umask make it so
    }
  } written{fs, fresh, file};
  file->Write(text.data(), text.size());
  file.reset();
  if (!fs.Replace(fresh, path)) throw EFCreateError(path);
  written.placed = true;
}

}  // namespace rivelo
