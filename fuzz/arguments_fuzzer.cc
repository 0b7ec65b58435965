// The command line of `rivelo` and the pieces of a series' arguments: every
// input has a defined outcome, checked against a model written here from the
// documented rules (app/options.h, series/auto_update.h), not from the code.
//
// Input: byte 0 chooses the part (modulo 4); the rest is split on NUL bytes
// into words.
//   0  ParseProgramOptions over the words;
//   1  the counter and its names: ReadCounterNumber, PadWithZeros,
//      SeriesFileName, SplitRegistryPath over each word;
//   2  a series' mask: the first word is the mask, the others the folder's
//      file names; PlanSeries from the counter the second word reads;
//   3  rivelo-tool's reading of a command's arguments (CheckArguments), for
//      the rules of the command the first word picks.  The commands that read
//      their own options (make, sign) do so while they run: only their
//      "--help" and count are reached here.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "platform/compare_text.h"
#include "platform/forwarding_file_system.h"
#include "platform/posix/posix_file_system.h"
#include "series/auto_update.h"
#include "tools/command_line.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Words(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size != 0) words.push_back(word);
  return words;
}

// --- rivelo's options --------------------------------------------------------

struct ModelOption {
  std::string_view name;
  bool takes_value;
};
constexpr ModelOption kModelOptions[] = {
    {"--help", false},        {"--version", false},      {"--exit-status", false}, {"--allow-unsafe-path", false},
    {"--check-first", false}, {"--accept-applied", false}, {"--quiet", false},     {"--no-progress", false},
    {"--summary", false},     {"--trusted-key", true},   {"--report", true},       {"--choose", true},
};

const ModelOption* ModelFind(const std::string& word) {
  for (const auto& option : kModelOptions) {
    if (option.name == word) return &option;
  }
  return nullptr;
}

bool SameOptions(const rivelo::ProgramOptions& a, const rivelo::ProgramOptions& b) {
  return a.help == b.help && a.version == b.version && a.exit_status == b.exit_status &&
         a.allow_unsafe_path == b.allow_unsafe_path && a.accept_applied == b.accept_applied &&
         a.console.quiet == b.console.quiet && a.console.no_progress == b.console.no_progress &&
         a.console.summary == b.console.summary && a.check_first == b.check_first &&
         a.trusted_keys == b.trusted_keys && a.choose == b.choose && a.report == b.report &&
         a.usage_error == b.usage_error && a.args == b.args;
}

void CheckProgramOptions(const std::vector<std::string>& words) {
  const rivelo::ProgramOptions o = rivelo::ParseProgramOptions(words);

  // The model: the leading options with their values, then the arguments.
  rivelo::ProgramOptions m;
  std::size_t i = 0;
  bool ended = false, refused = false, dashes = false;
  for (; i < words.size() && !ended && !refused; ++i) {
    const ModelOption* option = ModelFind(words[i]);
    if (option == nullptr) break;
    std::string value;
    if (option->takes_value) {
      if (i + 1 == words.size()) {
        refused = true;
        break;
      }
      value = words[++i];
    }
    const std::string_view n = option->name;
    if (n == "--help") m.help = ended = true;
    if (n == "--version") m.version = ended = true;
    if (n == "--exit-status") m.exit_status = true;
    if (n == "--allow-unsafe-path") m.allow_unsafe_path = true;
    if (n == "--check-first") m.check_first = true;
    if (n == "--accept-applied") m.accept_applied = true;
    if (n == "--quiet") m.console.quiet = true;
    if (n == "--no-progress") m.console.no_progress = true;
    if (n == "--summary") m.console.summary = true;
    if (n == "--trusted-key") m.trusted_keys.push_back(value);
    if (n == "--choose") m.choose = value;
    if (n == "--report") {
      m.report = value;
      if (value.empty()) refused = true;
    }
  }

  if (ended) {
    // What follows --help or --version is not looked at.
    Require(o.usage_error.empty() && o.args.empty() && o.help == m.help && o.version == m.version);
    std::vector<std::string> more = words;
    more.push_back("--no-such-option");
    Require(SameOptions(rivelo::ParseProgramOptions(more), o));
    return;
  }
  Require(!o.help && !o.version);
  if (refused) {
    Require(!o.usage_error.empty() && o.args.empty());
    return;
  }
  if (i < words.size() && words[i] == "--") {
    dashes = true;
    ++i;
  } else if (i < words.size() && words[i].size() > 2 && words[i].starts_with("--")) {
    // An unknown leading option.
    Require(!o.usage_error.empty() && o.args.empty());
    return;
  }
  const std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
  const bool option_among_args =
      !dashes && std::any_of(rest.begin(), rest.end(), [](const std::string& w) { return ModelFind(w) != nullptr; });
  if (option_among_args) {
    Require(!o.usage_error.empty() && o.args.empty());
    return;
  }
  // Accepted: the options as the model read them, the arguments exactly the
  // words after them.
  m.args = rest;
  Require(o.usage_error.empty());
  Require(SameOptions(o, m));

  // After "--" every word is a path, whatever it spells.
  std::vector<std::string> quoted{"--"};
  quoted.insert(quoted.end(), words.begin(), words.end());
  const rivelo::ProgramOptions q = rivelo::ParseProgramOptions(quoted);
  Require(q.usage_error.empty() && q.args == words && !q.help && !q.exit_status);
}

// --- the counter -------------------------------------------------------------

// Whole number as the counter is read, accumulated wide enough never to
// overflow: the last value that fitted is kept.
std::int64_t ModelCounter(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (text.substr(i).starts_with("$")) {
    base = 16, i += 1;
  } else if (text.substr(i).starts_with("0x") || text.substr(i).starts_with("0X")) {
    base = 16, i += 2;
  } else if (text.substr(i).starts_with("x") || text.substr(i).starts_with("X")) {
    base = 16, i += 1;
  }
  __int128 value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    const __int128 next = value * base + digit;
    if (next > INT64_MAX) break;
    value = next;
  }
  return static_cast<std::int64_t>(negative ? -value : value);
}

void CheckCounterWord(const std::string& word) {
  Require(rivelo::ReadCounterNumber(word) == ModelCounter(word));

  // Blanks and control bytes trimmed, then zeros in front up to the length.
  std::size_t begin = 0, end = word.size();
  while (begin < end && static_cast<unsigned char>(word[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(word[end - 1]) <= ' ') --end;
  const std::string trimmed = word.substr(begin, end - begin);
  for (const std::size_t length : {std::size_t{0}, std::size_t{3}, word.size() % 17}) {
    const std::string padded = rivelo::PadWithZeros(word, length);
    Require(padded.size() == std::max(trimmed.size(), length));
    Require(padded.ends_with(trimmed));
    Require(std::all_of(padded.begin(), padded.end() - static_cast<std::ptrdiff_t>(trimmed.size()),
                        [](char c) { return c == '0'; }));
  }

  // A series file's name is the prefix, the number in three digits or more,
  // ".upd"; the number reads back.
  const std::int64_t number = ModelCounter(word);
  if (number >= 0) {
    const std::string name = rivelo::SeriesFileName(word, number);
    Require(name.starts_with(word) && name.ends_with(".upd"));
    const std::string digits = name.substr(word.size(), name.size() - word.size() - 4);
    Require(digits.size() >= 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }));
    Require(rivelo::ReadCounterNumber(digits) == number);
    Require(digits.size() == 3 || digits.front() != '0');
  }

  // Key path up to and including the last backslash, the rest the value name.
  const auto [key, value_name] = rivelo::SplitRegistryPath(word);
  Require(key + value_name == word);
  Require(value_name.find('\\') == std::string::npos);
  Require(key.empty() || key.back() == '\\');
}

// --- a series' mask ----------------------------------------------------------

// A folder that holds exactly the names given.
class ListedFolder final : public rivelo::ForwardingFileSystem {
 public:
  ListedFolder(rivelo::FileSystem& target, std::vector<std::string> names)
      : ForwardingFileSystem(target), names_(std::move(names)) {}
  std::vector<std::string> FindFiles(const std::string&, const std::string&) override { return names_; }

 private:
  std::vector<std::string> names_;
};

void CheckSeries(const std::vector<std::string>& words) {
  if (words.size() < 2) return;
  const std::string& mask = words[0];
  const auto marks = mask.find("???");
  if (marks == std::string::npos) return;  // one update file, not a series
  const std::string prefix = mask.substr(0, marks);
  const std::int64_t number = rivelo::ReadCounterNumber(words[1].substr(0, 3)) + 1;
  const std::vector<std::string> names(words.begin() + 2, words.end());
  rivelo::PosixFileSystem posix;
  ListedFolder folder(posix, names);
  const rivelo::SeriesPlan plan = rivelo::PlanSeries(folder, "dir/", mask, prefix, number);
  Require(!plan.files.empty() || !plan.refusal.empty());
  // The files run from the counter's next number on without a gap, each
  // one of the folder's (names compared without regard to case).
  for (std::size_t k = 0; k < plan.files.size(); ++k) {
    const std::string expected = "dir/" + rivelo::SeriesFileName(prefix, number + static_cast<std::int64_t>(k));
    Require(plan.files[k] == expected);
    Require(std::any_of(names.begin(), names.end(),
                        [&](const std::string& n) { return rivelo::CompareIgnoreCase("dir/" + n, expected) == 0; }));
  }
}

// --- rivelo-tool ---------------------------------------------------------------

// The kinds of rules of rivelo-tool's command table (tools/main.cc).
constexpr rivelo::tool::ArgumentRules kToolRules[] = {
    {"", 1, 0},                                // fingerprint
    {"--json --trusted-key=", 1, 1},           // info
    {"--no-password", 2, 2},                   // keygen
    {nullptr, 0, 0},                           // make, sign
    {"--json --series --trusted-key=", 2, 3},  // verify
    {"", 2, 2},                                // unpack
};

void CheckToolArguments(const std::vector<std::string>& words) {
  if (words.empty()) return;
  using O = rivelo::tool::ArgumentCheck::Outcome;
  const auto& rules = kToolRules[words[0].size() % std::size(kToolRules)];
  const rivelo::tool::Args args(words.begin() + 1, words.end());
  const rivelo::tool::ArgumentCheck got = rivelo::tool::CheckArguments(rules, args);

  // The model: flags are the table's words; "--name=" takes the next word.
  std::vector<std::string> flags, valued;
  if (rules.flags != nullptr) {
    std::string word;
    for (const char* p = rules.flags;; ++p) {
      if (*p == ' ' || *p == '\0') {
        if (word.ends_with("=")) {
          valued.push_back(word.substr(0, word.size() - 1));
        } else if (!word.empty()) {
          flags.push_back(word);
        }
        word.clear();
        if (*p == '\0') break;
      } else {
        word += *p;
      }
    }
  }
  const auto among = [](const std::vector<std::string>& list, const std::string& w) {
    return std::find(list.begin(), list.end(), w) != list.end();
  };
  std::size_t positional = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      Require(got.outcome == O::kHelp);
      return;
    }
    if (rules.flags == nullptr || among(flags, a)) continue;
    if (among(valued, a)) {
      if (i + 1 == args.size()) {
        Require(got.outcome == O::kNeedsValue && got.word == a);
        return;
      }
      ++i;
      continue;
    }
    if (!(flags.empty() && valued.empty()) && a.starts_with("--")) {
      Require(got.outcome == O::kUnknownOption && got.word == a);
      return;
    }
    ++positional;
  }
  if (rules.flags == nullptr) positional = args.size();
  const bool count_right = positional >= rules.min_args && (rules.max_args == 0 || positional <= rules.max_args);
  Require(got.outcome == (count_right ? O::kRun : O::kWrongCount));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<std::string> words = Words(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: CheckProgramOptions(words); break;
    case 1:
      for (const auto& word : words) CheckCounterWord(word);
      break;
    case 2: CheckSeries(words); break;
    case 3: CheckToolArguments(words); break;
  }
  return 0;
}
