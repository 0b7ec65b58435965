/*
 * Checks the helpers that an update series and its reports rely on, from plain inputs to expected
 * results: padding and reading the counter, splitting its registry path, finding the update files,
 * reading and writing a registry hive as text, and summing up a run from its log. The hive tests
 * go in a circle: text is parsed, keys and values are looked up, and the hive is serialized and
 * parsed again to show that nothing was lost or swallowed. Only the file search touches the disk,
 * in a temporary folder.
 */
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/hive.h"
#include "series/run_summary.h"
#include "platform/file_system.h"
#include "series/auto_update.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::TempDir;

// The length is a minimum, so "1000" at 3 comes back whole. White space goes from both ends before
// the length is measured: " 7\t\r\n" becomes "7", then "007". The text is not taken as a number,
// which is why "-1" gets its zero in front of the sign.
TEST(PadWithZeros, TrimsThenPads) {
  struct Case {
    const char* text;
    std::size_t length;
    const char* expected;
  } cases[] = {{"1", 3, "001"}, {"12", 3, "012"}, {"999", 3, "999"}, {"1000", 3, "1000"},
               {" 7\t\r\n", 3, "007"}, {"", 3, "000"}, {"-1", 3, "0-1"}, {"5", 0, "5"}};
  for (const auto& c : cases) EXPECT_EQ(PadWithZeros(c.text, c.length), c.expected) << c.text;
}

// The backslash stays with the key, so the two halves joined give the input again. Without a
// backslash the key is empty; with one at the very end the value name is.
TEST(SplitRegistryPath, LastBackslashSeparatesValueName) {
  EXPECT_EQ(SplitRegistryPath("Software\\Vendor\\Counter"),
            (std::pair<std::string, std::string>{"Software\\Vendor\\", "Counter"}));
  EXPECT_EQ(SplitRegistryPath("Counter"), (std::pair<std::string, std::string>{"", "Counter"}));
  EXPECT_EQ(SplitRegistryPath("Key\\"), (std::pair<std::string, std::string>{"Key\\", ""}));
}

// Leading zeros do not mean octal, while "$", "0x" and a bare "x" mean hex: "$1F" is 1 * 16 + 15 =
// 31. Reading stops at the first character that is no digit, so "12a" gives 12 and "9z9" gives 9,
// and text without a digit to read gives 0 instead of an error.
TEST(ReadCounterNumber, ReadsLikeTheCounterIsRead) {
  struct Case {
    const char* text;
    std::int64_t expected;
  } cases[] = {{"", 0},     {"002", 2},   {"  12", 12}, {"-01", -1}, {"+07", 7},  {"$1F", 31},
               {"0x1f", 31}, {"x10", 16}, {"12a", 12},  {"abc", 0},  {"0x", 0},   {"9z9", 9}};
  for (const auto& c : cases) EXPECT_EQ(ReadCounterNumber(c.text), c.expected) << c.text;
}

TEST(SearchFiles, ListsMatchingFilesWithTheirFolder) {
  TempDir dir;
  FileSystem& fs = FileSystem::Default();
  for (const char* name : {"patch001.upd", "patch002.upd", "patch02.upd", "other.upd"}) testing::WriteFile(dir / name, "");
  std::vector<std::string> list;
  // Each "?" has to match one character: patch02.upd has only two after "patch" and stays out.
  SearchFiles(fs, dir.path(), "patch???.upd", list);
  // Sorted because the test does not rely on the order in which the folder lists its files.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{dir / "patch001.upd", dir / "patch002.upd"}));
}

TEST(Hive, RoundTripCaseTypesAndHandEditedFiles) {
  const std::string edited =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; written by hand\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\r\n"
      "\"Counter\"=\"002\"\r\n"
      "\"Quoted\"=\"a \\\"b\\\" c\\\\d\"\r\n"
      "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      "\"Number\"=dword:00000010\r\n"
      "\"Long\"=hex:01,02,\\\r\n"
      "  03,04\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Elsewhere]\r\n"
      "\"Ignored\"=\"x\"\r\n";
  // Only sections below the root named here are kept, which is why "Elsewhere", under
  // HKEY_CURRENT_USER, is not found further down.
  Hive hive = Hive::Parse(edited, "HKEY_LOCAL_MACHINE");
  // Neither the case of the path nor a backslash at its end matters to the lookup.
  HiveKey* key = hive.FindKey("SOFTWARE\\vendor\\");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Hive::FindValue(*key, "counter")->text, "002");
  EXPECT_EQ(Hive::FindValue(*key, "Quoted")->text, "a \"b\" c\\d");
  EXPECT_EQ(Hive::FindValue(*key, "path")->type, HiveValue::Type::kExpandString);
  // The bytes of hex(2) are UTF-16, low byte first: 25,00 41,00 25,00 is "%A%", and the closing
  // 00,00 ends the string without becoming part of the text.
  EXPECT_EQ(Hive::FindValue(*key, "path")->text, "%A%");
  EXPECT_EQ(Hive::FindValue(*key, "Number")->type, HiveValue::Type::kOther);
  // The backslash, the line break and the blanks that indent the next line are all dropped, so the
  // raw data is one unbroken list.
  EXPECT_EQ(Hive::FindValue(*key, "Long")->raw, "hex:01,02,03,04");
  EXPECT_EQ(hive.FindKey("Elsewhere"), nullptr);

  // Written back and read again, everything survives, spelling included.
  const std::string text = hive.Serialize("HKEY_LOCAL_MACHINE");
  // The name is written as the file spelled it, not as the lookup above did.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Vendor]"), std::string::npos);
  Hive again = Hive::Parse(text, "HKEY_LOCAL_MACHINE");
  HiveKey* k2 = again.FindKey("software\\vendor");
  ASSERT_NE(k2, nullptr);
  EXPECT_EQ(Hive::FindValue(*k2, "Quoted")->text, "a \"b\" c\\d");
  EXPECT_EQ(Hive::FindValue(*k2, "Path")->text, "%A%");
  EXPECT_EQ(Hive::FindValue(*k2, "Number")->raw, "dword:00000010");
}

// A hand-written hive often leaves the root out of its sections; they are the
// same keys as with the root, and the root is written back.
TEST(Hive, SectionsWithoutTheRootAreTheHivesOwnKeys) {
  const std::string edited =
      "Windows Registry Editor Version 5.00\r\n"
      "[Software\\Rivelo]\r\n"
      "\"Counter\"=\"004\"\r\n"
      "[HKEY_USERS\\Software\\Rivelo]\r\n"
      "\"Counter\"=\"009\"\r\n"
      "[hkey_local_machine\\SOFTWARE\\rivelo]\r\n"
      "\"Other\"=\"x\"\r\n";
  Hive hive = Hive::Parse(edited, "HKEY_LOCAL_MACHINE");
  HiveKey* key = hive.FindKey("software\\Rivelo");
  ASSERT_NE(key, nullptr);
  // Still "004": the "009" stands under HKEY_USERS, another root, and must not replace it.
  EXPECT_EQ(Hive::FindValue(*key, "Counter")->text, "004");
  EXPECT_EQ(Hive::FindValue(*key, "Other")->text, "x");
  const std::string text = hive.Serialize("HKEY_LOCAL_MACHINE");
  // The first and third sections became one key, written with the spelling of the first.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Rivelo]"), std::string::npos) << text;
}

// Hex data goes on after a final backslash, whatever the blanks around its
// "=", and only hex data does; a backslash at the end of the file takes
// nothing.  Written back, such a hive reads the same: no value takes the
// line that follows it there.
TEST(Hive, OnlyHexDataGoesOnAndTheHiveWrittenBackReadsTheSame) {
  struct Case {
    std::string text;
    // The value to look up and the raw data expected for it. An empty raw means that only
    // "Counter" is checked, as in the case of the comment line.
    std::string value, raw;
  };
  const std::vector<Case> cases = {
      // The last line replaces an earlier value, which is not last when written.
      {"[K]\r\n\"Long\"=\"x\"\r\n\"Counter\"=\"001\"\r\n\"Long\"=hex:01,\\", "Long", "hex:01,"},
      {"[K]\r\n\"Long\"=\"x\"\r\n\"Counter\"=\"001\"\r\n\"Long\"=hex:01,\\\\", "Long", "hex:01,"},
      {"[K]\r\n\"Long\"=hex:01,\\ \r\\\n\r\n\r\n\"Counter\"=\"001\"\r\n", "Long", "hex:01,"},
      {"[K]\r\n\"Long\" = hex:01,\\\r\n  02\r\n\"Counter\"=\"001\"\r\n", "Long", "hex:01,02"},
      {"[K]\r\n@= HEX(7):61,00,\\\r\n00,00\r\n\"Counter\"=\"001\"\r\n", "", "HEX(7):61,00,00,00"},
      {"[K]\r\n\"Dir\"=dword:1\\\r\n\"Counter\"=\"001\"\r\n", "Dir", "dword:1\\"},
      {"[K]\r\n; \"Old\"=hex:01,\\\r\n\"Counter\"=\"001\"\r\n", "Counter", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Hive hive = Hive::Parse(c.text, "HKEY_LOCAL_MACHINE");
    // The first pass looks at the hive parsed from the case's text, the second at the same hive
    // written and read back. The key is looked up in each pass because the end of the loop
    // replaces the hive.
    for (int pass = 0; pass < 2; ++pass) {
      HiveKey* key = hive.FindKey("K");
      ASSERT_NE(key, nullptr);
      const HiveValue* counter = Hive::FindValue(*key, "Counter");
      ASSERT_NE(counter, nullptr) << pass;
      EXPECT_EQ(counter->text, "001");
      if (!c.raw.empty()) {
        ASSERT_NE(Hive::FindValue(*key, c.value), nullptr);
        EXPECT_EQ(Hive::FindValue(*key, c.value)->raw, c.raw);
      }
      hive = Hive::Parse(hive.Serialize("HKEY_LOCAL_MACHINE"), "HKEY_LOCAL_MACHINE");
    }
  }
}

TEST(RunSummary, CountsEntriesByTheirLogLines) {
  const std::vector<std::string> log = {"Updated file to version \"2\":", "   /t/a", "",  "Added new file:", "   /t/b",
                                        "", "Skipping file: /t/c", "   File not found.", "", "Deleted obsolete file:",
                                        "   /t/d", "", "Updated file to version \"2\":", "   /t/e", ""};
  // Only the headline of an entry counts. The indented lines, such as "File not found.", and the
  // blank ones belong to the entry above them.
  const RunCounts counts = CountLogEntries(log);
  // 1.25 lies exactly between two tenths and is shown as 1.2, the even one.
  EXPECT_EQ(SummaryLine("p001.upd", counts, 1.25, false, "/t/p001.log"),
            "p001.upd: 2 updated, 1 added, 1 deleted, 1 skipped in 1.2 s; log: /t/p001.log");
  EXPECT_EQ(SummaryLine("p001.upd", RunCounts{}, 0, true, "/t/p001.err"),
            "p001.upd: FAILED, 0 updated, 0 added, 0 deleted, 0 skipped in 0.0 s; log: /t/p001.err");

  // A rollback: what was counted before it did not stay.
  std::vector<std::string> rolled_back = log;
  rolled_back.insert(rolled_back.end(), {"Undoing changes because this update must be \"all or nothing.\"", ""});
  EXPECT_EQ(SummaryLine("p001.upd", CountLogEntries(rolled_back), 0, true, "/t/p001.err"),
            "p001.upd: FAILED, nothing changed (all or nothing: every change was undone) in 0.0 s; log: /t/p001.err");
  // One file that could not be put back is enough to change the wording: the line may no longer
  // claim that nothing changed.
  rolled_back.insert(rolled_back.end(), {"Cannot restore original file", "   /t/a", "which had been temporarily renamed"});
  EXPECT_EQ(SummaryLine("p001.upd", CountLogEntries(rolled_back), 0, true, "/t/p001.err"),
            "p001.upd: FAILED, changes undone, but not all could be put back in 0.0 s; log: /t/p001.err");
}

}  // namespace
}  // namespace rivelo
