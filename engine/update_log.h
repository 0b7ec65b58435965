// The update log: what a run has to say, line by line, in the order it
// happened.  The engine writes it; a front end shows it (the result window's
// text box) or saves it beside the update (the command-line mode).
//
// Appending a message adds it followed by a line break; the "\r\n" pairs
// inside it start new lines, so a message that itself ends in "\r\n" is
// followed by one empty line.  Lone "\r" or "\n" characters do not break a
// line (the text box only knows the pair).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rivelo {

class FileSystem;

class UpdateLog {
 public:
  void Clear() { lines_.clear(); }
  void Append(std::string_view message);
  bool Empty() const { return lines_.empty(); }
  const std::vector<std::string>& Lines() const { return lines_; }

  // The whole text: every line followed by "\r\n".
  std::string Text() const;
  // Writes Text() to `path`, replacing an existing file.  Raises the
  // platform's EFCreateError when the file cannot be created, WriteError when
  // it cannot be written.
  void SaveToFile(FileSystem& fs, const std::string& path) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace rivelo
