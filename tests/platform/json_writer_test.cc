#include "platform/json_writer.h"

#include <gtest/gtest.h>

namespace rivelo {
namespace {

TEST(JsonString, EscapesAndKeepsEveryByteReadable) {
  EXPECT_EQ(JsonString("a\"b\\c\r\n\t\x01"), "\"a\\\"b\\\\c\\r\\n\\t\\u0001\"");
  EXPECT_EQ(JsonString("docs\\caf\xC3\xA9.txt"), "\"docs\\\\caf\xC3\xA9.txt\"");  // valid UTF-8 stays
  // A code-page byte, a cut sequence, an overlong form and a surrogate become
  // the characters of their byte values.
  EXPECT_EQ(JsonString("caf\xE9"), "\"caf\xC3\xA9\"");
  EXPECT_EQ(JsonString("\xE2\x82"), "\"\xC3\xA2\xC2\x82\"");
  EXPECT_EQ(JsonString("\xC0\xAF"), "\"\xC3\x80\xC2\xAF\"");
  EXPECT_EQ(JsonString("\xED\xA0\x80"), "\"\xC3\xAD\xC2\xA0\xC2\x80\"");
}

TEST(JsonWriter, NestsWithCommasAndIndentation) {
  JsonWriter json;
  json.BeginObject().Key("a").Number(-1).Key("list").BeginArray().Bool(true).Null().BeginObject().EndObject();
  json.EndArray().Key("empty").BeginArray().EndArray().EndObject();
  EXPECT_EQ(json.Text(), "{\n  \"a\": -1,\n  \"list\": [\n    true,\n    null,\n    {}\n  ],\n  \"empty\": []\n}\n");
}

}  // namespace
}  // namespace rivelo
