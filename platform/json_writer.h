// A small writer of JSON text, for the tools' --json output and the updater's
// --report file: objects, arrays, strings, numbers, booleans and null, two
// blanks of indentation per level.  Pure text: it calls nothing of the
// system, and sits here so that every layer that writes JSON has the one.
//
// Strings from update files are bytes in the product's code page.  Valid UTF-8
// passes through; any other byte is written as the character of the same
// number (Latin-1), so the output is always valid JSON and a name can be
// told apart from its neighbours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rivelo {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the current object.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view value);
  JsonWriter& Number(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The text so far; complete once every object and array is ended.
  const std::string& Text() const { return out_; }

 private:
  void BeforeValue();
  void NewLine();

  std::string out_;
  // One entry per open object or array: whether it has a member yet.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

// `text` as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

}  // namespace rivelo
