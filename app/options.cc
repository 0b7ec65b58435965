#include "app/options.h"

#include <string_view>

#include "platform/messages.h"

namespace rivelo {
namespace {

// How an option is read.  An option that takes a value reads the next word;
// one that ends the reading (--help, --version) leaves the rest unread.
struct OptionSpec {
  std::string_view name;
  bool takes_value;
  bool ends_reading;
  std::string_view needs_value;  // the usage error when the value is missing
  void (*apply)(ProgramOptions&, const std::string& value);
};

// Every option of `rivelo`, the one list both readings use: the options in
// front of the arguments, and the words after them that are refused because
// they spell an option.  A new option is added here and nowhere else.
constexpr OptionSpec kOptions[] = {
    {"--help", false, true, {}, [](ProgramOptions& o, const std::string&) { o.help = true; }},
    {"--version", false, true, {}, [](ProgramOptions& o, const std::string&) { o.version = true; }},
    {"--exit-status", false, false, {}, [](ProgramOptions& o, const std::string&) { o.exit_status = true; }},
    {"--allow-unsafe-path", false, false, {},
     [](ProgramOptions& o, const std::string&) { o.allow_unsafe_path = true; }},
    {"--check-first", false, false, {}, [](ProgramOptions& o, const std::string&) { o.check_first = true; }},
    {"--accept-applied", false, false, {},
     [](ProgramOptions& o, const std::string&) { o.accept_applied = true; }},
    {"--quiet", false, false, {}, [](ProgramOptions& o, const std::string&) { o.console.quiet = true; }},
    {"--no-progress", false, false, {},
     [](ProgramOptions& o, const std::string&) { o.console.no_progress = true; }},
    {"--summary", false, false, {}, [](ProgramOptions& o, const std::string&) { o.console.summary = true; }},
    {"--trusted-key", true, false, msg::kRiveloTrustedKeyNeedsFile,
     [](ProgramOptions& o, const std::string& file) { o.trusted_keys.push_back(file); }},
    {"--report", true, false, msg::kRiveloReportNeedsFile,
     [](ProgramOptions& o, const std::string& file) {
       if (file.empty()) o.usage_error = std::string(msg::kRiveloReportNeedsFile);
       o.report = file;
     }},
    {"--choose", true, false, msg::kRiveloChooseNeedsFile,
     [](ProgramOptions& o, const std::string& file) { o.choose = file; }},
};

const OptionSpec* FindOption(const std::string& word) {
  for (const auto& option : kOptions) {
    if (option.name == word) return &option;
  }
  return nullptr;
}

}  // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& command_line) {
  ProgramOptions options;
  std::size_t i = 0;
  bool ended_by_dashes = false;
  for (; i < command_line.size(); ++i) {
    const std::string& arg = command_line[i];
    if (const OptionSpec* option = FindOption(arg)) {
      std::string value;
      if (option->takes_value) {
        if (i + 1 == command_line.size()) {
          options.usage_error = std::string(option->needs_value);
          return options;
        }
        value = command_line[++i];
      }
      option->apply(options, value);
      if (option->ends_reading || !options.usage_error.empty()) return options;
      continue;
    }
    if (arg == "--") {
      ++i;
      ended_by_dashes = true;
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      options.usage_error = FormatMessage(msg::kRiveloUnknownOption, {arg});
      return options;
    }
    break;
  }
  options.args.assign(command_line.begin() + static_cast<std::ptrdiff_t>(i), command_line.end());
  // An option's spelling among the arguments is an option put in the wrong
  // place (a script that appended --exit-status to be safe), not a path:
  // taken as one, it would run with the option unheeded.  After "--" every
  // word is a path.
  if (!ended_by_dashes) {
    for (const auto& arg : options.args) {
      if (FindOption(arg) != nullptr) {
        options.usage_error = FormatMessage(msg::kRiveloOptionAfterArguments, {arg});
        options.args.clear();
        return options;
      }
    }
  }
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
