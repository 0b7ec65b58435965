// Reads the fuzzed bytes as a hive file, writes the hive back and reads that
// again: the second reading must hold the same keys and values, spelling,
// types and data included, so writing it back once more gives the very same
// text.  A hive written back is what the registry leaves on disk for the
// next run, so a value lost or changed here is a counter lost there.
//
// Also, whatever follows it, a section of the hive's own is read as
// documented: its well-formed values are kept, a line
// that is no value (a comment, a name without its closing quote, a name
// without quotes) is ignored, and data we do not interpret is kept as it
// stands.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hive.h"

namespace {

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_hive: %s\n", what);
    std::abort();
  }
}

// A section that follows the fuzzed text; the key's name is one no input
// line can reach without this section.
constexpr std::string_view kProbe =
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Probe\\After the input]\r\n"
    "; a comment\r\n"
    "\"unclosed=\"1\"\r\n"
    "bare=\"2\"\r\n"
    "\"Kept\"=\"3\"\r\n"
    "\"Number\"=dword:00000004\r\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string first = rivelo::Hive::Parse(input, kRoot).Serialize(kRoot);
  Check(first.starts_with("Windows Registry Editor Version 5.00\r\n"), "written without the header");
  const std::string second = rivelo::Hive::Parse(first, kRoot).Serialize(kRoot);
  if (first != second) {
    std::fprintf(stderr, "first writing:\n%s\nsecond writing:\n%s\n", first.c_str(), second.c_str());
    Check(false, "a hive written back reads differently");
  }

  // The probe, before the input's lines (which could go on into it if it
  // came after them), unless the input names its key itself.
  if (input.starts_with("\xFF\xFE") || input.starts_with("\xEF\xBB\xBF")) return 0;
  std::string lower(input);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("after the input") != std::string::npos) return 0;
  // A deletion ends the probe's section: the input's first values belong to none.
  const std::string text = std::string(kProbe) + "[-HKEY_LOCAL_MACHINE\\Gone]\r\n" + std::string(input);
  rivelo::Hive hive = rivelo::Hive::Parse(text, kRoot);
  rivelo::HiveKey* key = hive.FindKey("probe\\after the input");
  Check(key != nullptr, "the probe section is missing");
  Check(key->values.size() == 3, "the probe holds other values than its three well-formed ones");
  const rivelo::HiveValue* kept = rivelo::Hive::FindValue(*key, "kept");
  Check(kept && kept->type == rivelo::HiveValue::Type::kString && kept->text == "3", "a string value is lost");
  const rivelo::HiveValue* number = rivelo::Hive::FindValue(*key, "NUMBER");
  Check(number && number->type == rivelo::HiveValue::Type::kOther && number->raw == "dword:00000004",
        "data not interpreted is not kept as it stands");
  const rivelo::HiveValue* expand = rivelo::Hive::FindValue(*key, "Expand");
  Check(expand && expand->type == rivelo::HiveValue::Type::kExpandString && expand->text == "%A%",
        "an expandable string is lost");
  return 0;
}
