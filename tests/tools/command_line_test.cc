#include "tools/command_line.h"

#include <gtest/gtest.h>

namespace rivelo::tool {
namespace {

// What rivelo-tool makes of a command's arguments before it runs the
// command.  A flag is one whole word of the command's table: a word that
// merely contains flags with the blank between them, an empty word, or the
// table's own spelling "--name=" is an ordinary argument (or an unknown
// option), not a flag to be skipped.
TEST(CheckArguments, FlagsAreWholeWordsOfTheTable) {
  using O = ArgumentCheck::Outcome;
  const ArgumentRules verify{"--json --series --trusted-key=", 2, 3};
  const ArgumentRules unpack{"", 2, 2};
  const ArgumentRules make{nullptr, 0, 0};
  struct Case {
    const ArgumentRules* rules;
    Args args;
    O want;
    std::string word;
  };
  const Case cases[] = {
      {&verify, {"--json", "--trusted-key", "k.pub", "u.upd", "t/"}, O::kRun, ""},
      {&verify, {"u.upd", "t/", "--trusted-key"}, O::kNeedsValue, "--trusted-key"},
      {&verify, {"--jsn", "u.upd", "t/"}, O::kUnknownOption, "--jsn"},
      {&verify, {"u.upd"}, O::kWrongCount, ""},
      {&verify, {"u.upd", "t/", "-h"}, O::kHelp, ""},
      // Not flags, though the table's text holds them.
      {&verify, {"--json --series", "u.upd", "t/"}, O::kUnknownOption, "--json --series"},
      {&verify, {"--trusted-key=", "u.upd", "t/"}, O::kUnknownOption, "--trusted-key="},
      {&verify, {"u.upd", "t/", "", ""}, O::kWrongCount, ""},
      {&unpack, {"", "t/"}, O::kRun, ""},
      {&unpack, {"--x", "t/"}, O::kRun, ""},
      {&make, {"--anything", "at", "all"}, O::kRun, ""},
      {&make, {"--help"}, O::kHelp, ""},
  };
  for (const auto& c : cases) {
    const ArgumentCheck got = CheckArguments(*c.rules, c.args);
    EXPECT_EQ(got.outcome, c.want) << c.args.front();
    EXPECT_EQ(got.word, c.word) << c.args.front();
  }
}

}  // namespace
}  // namespace rivelo::tool
