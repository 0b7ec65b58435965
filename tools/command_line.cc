#include "tools/command_line.h"

#include <string_view>

namespace rivelo::tool {
namespace {

// True when `word` is one of the blank-separated words of `flags`, compared
// whole: a word with a blank in it, or an empty one, names no flag.
bool IsWordOf(const char* flags, std::string_view word) {
  std::string_view rest(flags);
  while (!rest.empty()) {
    const std::size_t end = rest.find(' ');
    if (rest.substr(0, end) == word) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// A word that ends in "=" names the table's spelling of a flag with a value, not a flag.
bool IsFlagOf(const char* flags, const std::string& arg) {
  return !arg.empty() && !arg.ends_with('=') && IsWordOf(flags, arg);
}

// A flag written "--name=" in the table takes the next argument as its value.
bool TakesValue(const char* flags, const std::string& arg) { return !arg.empty() && IsWordOf(flags, arg + "="); }

}  // namespace

ArgumentCheck CheckArguments(const ArgumentRules& rules, const Args& args) {
  using Outcome = ArgumentCheck::Outcome;
  std::size_t positional = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") return {Outcome::kHelp, {}};
    if (rules.flags == nullptr) continue;
    if (IsFlagOf(rules.flags, arg)) continue;
    if (TakesValue(rules.flags, arg)) {
      if (i + 1 == args.size()) return {Outcome::kNeedsValue, arg};
      ++i;
      continue;
    }
    if (arg.starts_with("--") && *rules.flags != '\0') return {Outcome::kUnknownOption, arg};
    ++positional;
  }
  if (rules.flags == nullptr) positional = args.size();
  if (positional < rules.min_args || (rules.max_args != 0 && positional > rules.max_args)) {
    return {Outcome::kWrongCount, {}};
  }
  return {Outcome::kRun, {}};
}

}  // namespace rivelo::tool
