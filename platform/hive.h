// A registry hive held in memory, read from and written to the
// registry-export text format.  Key paths are stored without the root name;
// names compare without regard to (ASCII) case and keep the spelling they
// were first written with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivelo {

struct HiveValue {
  std::string name;  // empty: the key's default value ("@")
  // The value's data exactly as it stands after "=" in the file for types we
  // do not interpret, so that writing the hive back keeps them.
  enum class Type { kString, kExpandString, kOther } type = Type::kString;
  std::string text;  // the text of kString and kExpandString values
  std::string raw;   // kOther: the data as written
};

struct HiveKey {
  std::string path;  // "Software\Vendor\Product"
  std::vector<HiveValue> values;
};

class Hive {
 public:
  // Parses a hive file's text.  Unknown lines are ignored, as regedit does
  // with comments; a malformed value line is kept as it stands.  A value's
  // hex data that ends in a backslash goes on on the next line (at the end
  // of the file, on nothing); no other line goes on.
  static Hive Parse(std::string_view text, std::string_view root_name);
  std::string Serialize(std::string_view root_name) const;

  HiveKey* FindKey(std::string_view path);
  HiveKey& AddKey(std::string_view path);  // the key and, implicitly, its parents
  static HiveValue* FindValue(HiveKey& key, std::string_view name);

 private:
  std::vector<HiveKey> keys_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace rivelo
