// The update log: what a run has to say, line by line, in the order it
// happened.  The engine writes it; a front end shows it (the result window's
// text box) or saves it beside the update (the command-line mode).
//
// Appending a message adds it followed by a line break; the "\r\n" pairs
// inside it start new lines, so a message that itself ends in "\r\n" is
// followed by one empty line.  Lone "\r" or "\n" characters do not break a
// line (the text box only knows the pair).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rivelo {

class FileSystem;

// The name beside a log file under which its new text is written before it
// takes the log's name: a name the run keeps for itself, as the log's own.
std::string FreshLogName(const std::string& path);

class UpdateLog {
 public:
  // The text a log holds at most (its lines and their line breaks): past
  // it, lines are left out, and one last line says how many.
  static constexpr std::size_t kMaxText = std::size_t{16} << 20;

  explicit UpdateLog(std::size_t max_text = kMaxText) : max_text_(max_text) {}

  void Clear() {
    lines_.clear();
    text_size_ = 0;
    left_out_ = 0;
  }
  void Append(std::string_view message);
  bool Empty() const { return lines_.empty(); }
  const std::vector<std::string>& Lines() const { return lines_; }

  // The whole text: every line followed by "\r\n".
  std::string Text() const;
  // Writes Text() to a new file beside `path` and renames it over `path`,
  // so that whatever stood there is replaced as a name and never written
  // through.  Nothing new is left behind when that fails.  Raises the
  // platform's EFCreateError when the file cannot be created or put in
  // place, WriteError when it cannot be written.
  void SaveToFile(FileSystem& fs, const std::string& path) const;

 private:
  void AppendLine(std::string_view line);

  std::size_t max_text_;
  std::vector<std::string> lines_;
  std::size_t text_size_ = 0;  // of the lines kept, with their line breaks
  std::size_t left_out_ = 0;   // lines not kept, told by the last line
};

}  // namespace rivelo
