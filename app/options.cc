#include "app/options.h"

#include "platform/messages.h"

namespace rivelo {

ProgramOptions ParseProgramOptions(const std::vector<std::string>& command_line) {
  ProgramOptions options;
  std::size_t i = 0;
  for (; i < command_line.size(); ++i) {
    const std::string& arg = command_line[i];
    if (arg == "--help") {
      options.help = true;
      return options;
    }
    if (arg == "--version") {
      options.version = true;
      return options;
    }
    if (arg == "--exit-status") {
      options.exit_status = true;
      continue;
    }
    if (arg == "--allow-unsafe-path") {
      options.allow_unsafe_path = true;
      continue;
    }
    if (arg == "--trusted-key") {
      if (i + 1 == command_line.size()) {
        options.usage_error = std::string(msg::kRiveloTrustedKeyNeedsFile);
        return options;
      }
      options.trusted_keys.push_back(command_line[++i]);
      continue;
    }
    if (arg == "--report") {
      if (i + 1 == command_line.size() || command_line[i + 1].empty()) {
        options.usage_error = std::string(msg::kRiveloReportNeedsFile);
        return options;
      }
      options.report = command_line[++i];
      continue;
    }
    if (arg == "--choose") {
      if (i + 1 == command_line.size()) {
        options.usage_error = std::string(msg::kRiveloChooseNeedsFile);
        return options;
      }
      options.choose = command_line[++i];
      continue;
    }
    if (arg == "--") {
      ++i;
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      options.usage_error = FormatMessage(msg::kRiveloUnknownOption, {arg});
      return options;
    }
    break;
  }
  options.args.assign(command_line.begin() + static_cast<std::ptrdiff_t>(i), command_line.end());
  return options;
}

int ExitStatusOf(SeriesOutcome outcome) {
  switch (outcome) {
    case SeriesOutcome::kApplied: return 0;
    case SeriesOutcome::kFailed: return 3;
    case SeriesOutcome::kRefused: return 4;
    case SeriesOutcome::kUpToDate: return 5;
  }
  return 3;
}

const char* UsageText() { return msg::kRiveloUsage.data(); }

}  // namespace rivelo
