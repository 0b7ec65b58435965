#include "engine/update_log.h"

#include "platform/file_system.h"

namespace rivelo {

void UpdateLog::Append(std::string_view message) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t brk = message.find("\r\n", start);
    if (brk == std::string_view::npos) {
      lines_.emplace_back(message.substr(start));
      return;
    }
    lines_.emplace_back(message.substr(start, brk - start));
    start = brk + 2;
  }
}

std::string UpdateLog::Text() const {
  std::string text;
  for (const auto& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void UpdateLog::SaveToFile(FileSystem& fs, const std::string& path) const {
  const std::string text = Text();
  auto file = fs.Create(path);
  file->Write(text.data(), text.size());
}

}  // namespace rivelo
