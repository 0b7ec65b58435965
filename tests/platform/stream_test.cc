#include "platform/stream.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

TEST(MemoryStream, ReadWriteSeekAndErrors) {
  MemoryStream s;
  s.WriteU32(0x04030201u);
  s.Write("xyz", 3);
  EXPECT_EQ(s.Size(), 7);
  s.Seek(0);
  EXPECT_EQ(s.ReadU32(), 0x04030201u);
  char buf[8] = {};
  EXPECT_EQ(s.ReadUpTo(buf, 8), 3u);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  EXPECT_EQ(s.ReadUpTo(buf, 8), 0u);
  s.Seek(5);
  try {
    s.ReadExactly(buf, 3);
    FAIL() << "short read must raise";
  } catch (const ReadError& e) {
    EXPECT_EQ(e.Message(), "Stream-Read-Fehler");
  }
  s.Seek(100);  // past the end is allowed; a write there fills the gap with zeros
  EXPECT_EQ(s.ReadUpTo(buf, 1), 0u);
  s.WriteU8(9);
  EXPECT_EQ(s.Size(), 101);
}

TEST(Messages, FormatFillsPlaceholdersLiterally) {
  EXPECT_EQ(FormatMessage("a %s b %s", {"%s%d", "x"}), "a %s%d b x");
  EXPECT_EQ(FormatMessage("%s!", {}), "!");
  EXPECT_EQ(EFOpenError("/x/y").Message(), "Datei /x/y kann nicht ge\xC3\xB6" "ffnet werden");
  EXPECT_EQ(EFCreateError("/x/y").Message(), "Datei /x/y kann nicht erstellt werden");
  EXPECT_EQ(WriteError().Message(), "Stream-Write-Fehler");
}

}  // namespace
}  // namespace rivelo
