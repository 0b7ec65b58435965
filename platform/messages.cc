#include "platform/messages.h"

#include "platform/errors.h"


namespace rivelo {

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 64);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next != args.end()) out.append(*next++);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

EReadError::EReadError() : Error(std::string(msg::kStreamRead)) {}
EWriteError::EWriteError() : Error(std::string(msg::kStreamWrite)) {}
EFOpenError::EFOpenError(const std::string& path, const std::string& reason)
    : EFileError(FormatMessage(msg::kFileOpen, {path}), path, reason) {}
EFCreateError::EFCreateError(const std::string& path, const std::string& reason)
    : EFileError(FormatMessage(msg::kFileCreate, {path}), path, reason) {}

int RunWithCodeTableGuard(const std::function<int()>& body) {
  try {
    return body();
  } catch (const DamagedCodeTable&) {
    return 1;
  }
}

}  // namespace rivelo
