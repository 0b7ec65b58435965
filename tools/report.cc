/*
 * Formats the tools' messages and writes them to a stdio stream. ReportFailure picks a wording by
 * the exception's type, cleans the text with ForTerminal where it uses the message as it came, and
 * prints through Show.
 */
#include <cstdio>

#include "platform/errors.h"
#include "platform/messages.h"
#include "tools/commands.h"

namespace rivelo::tool {

// Drops a '\r' when a '\n' follows and keeps a lone one: "a\r\nb" becomes "a\nb", while "\r\r\n"
// still keeps its first '\r'.
std::string ForTerminal(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    out.push_back(message[i]);
  }
  return out;
}

int ReportFailure(const std::exception& error, const std::string& file) {
  std::string text;
  const auto* open = dynamic_cast<const EFOpenError*>(&error);
  const auto* create = dynamic_cast<const EFCreateError*>(&error);
  const auto* file_error = dynamic_cast<const FileError*>(&error);
  // The platform's open and create errors are the product's German texts,
  // kept for the update logs; here the tool speaks for itself.
  if ((open || create) && !file_error->Reason().empty()) {
    text = FormatMessage(open ? msg::kToolCannotOpen : msg::kToolCannotCreate,
                         {file_error->Path(), file_error->Reason()});
  } else if (dynamic_cast<const ReadError*>(&error) != nullptr) {
    text = FormatMessage(msg::kToolFileEndsEarly, {file, error.what()});
  } else {
    // An open or create error without a reason also ends up here and keeps its own message.
    const auto* e = dynamic_cast<const Error*>(&error);
    text = ForTerminal(e ? e->Message() : error.what());
    // Names the file unless the message does so already, so a path isn't printed twice.
    if (text.find(file) == std::string::npos) text = FormatMessage(msg::kToolAboutFile, {file, text});
  }
  // Everything before the failure is already out; the message follows it.
  std::fflush(stdout);
  Show(stderr, msg::kToolFailure, {text});
  return 1;
}

void Show(std::FILE* out, std::string_view format, std::initializer_list<std::string_view> args) {
  const std::string text = FormatMessage(format, args);
  std::fwrite(text.data(), 1, text.size(), out);
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string out(text);
  // Longer text is returned whole, not cut: "missing" at width 16 gains nine spaces.
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace rivelo::tool
