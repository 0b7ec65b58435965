/*
 * Turns a format and its arguments into finished text, writes chosen bytes as hex escapes for two
 * kinds of display, and builds file and stream errors from the message table. Arguments are copied
 * once and not scanned again, so a "%s" inside a path stays as it is. The guard at the end turns a
 * damaged code table into a return value.
 */
#include "platform/messages.h"

#include "platform/errors.h"


namespace rivelo {

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 64);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A percent sign without an s after it is plain text: "%s%" filled with "40" gives "40%".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next != args.end()) out.append(*next++);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

namespace {

// `text` with each byte for which `escaped` holds written as "\xNN".
template <typename Escaped>
std::string EscapeBytes(std::string_view text, Escaped escaped) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Without the cast a signed char 0xC3 would be negative and give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (!escaped(byte)) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  return EscapeBytes(text, [](unsigned char byte) { return byte < 0x20 || byte >= 0x7F; });
}

std::string WithControlBytesEscaped(std::string_view text) {
  return EscapeBytes(text, [](unsigned char byte) { return byte < 0x20 || byte == 0x7F; });
}

ReadError::ReadError() : Error(std::string(msg::kStreamRead)) {}
WriteError::WriteError(std::string reason) : Error(std::string(msg::kStreamWrite)), reason_(std::move(reason)) {}
EFOpenError::EFOpenError(const std::string& path, const std::string& reason)
    : FileError(FormatMessage(msg::kFileOpen, {path}), path, reason) {}
EFCreateError::EFCreateError(const std::string& path, const std::string& reason)
    : FileError(FormatMessage(msg::kFileCreate, {path}), path, reason) {}

// Exceptions of other types pass through to the caller.
int RunWithCodeTableGuard(const std::function<int()>& body) {
  try {
    return body();
  } catch (const DamagedCodeTable&) {
    return 1;
  }
}

}  // namespace rivelo
