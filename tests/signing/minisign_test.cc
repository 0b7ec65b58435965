// The key and signature formats beyond what the command-line interop tests
// reach: password-protected secret keys and the forms that must be refused.
#include "signing/minisign.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace rivelo::minisign {
namespace {

// scrypt at its cheapest, so that the test does not take minisign's 1 GiB.
constexpr KdfLimits kCheap{32768, 16777216};

Digest DigestOf(const std::string& text) {
  Hasher hasher;
  hasher.Update(text.data(), text.size());
  return hasher.Final();
}

TEST(MinisignTest, PasswordProtectedKeyOpensOnlyWithItsPassword) {
  const KeyPair pair = GenerateKeyPair();
  const std::string text = EncodeSecretKey(pair.secret_key, std::string("correct horse"), kCheap);
  const auto file = SecretKeyFile::Parse(text);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Encrypted());
  EXPECT_FALSE(file->Open("wrong horse"));
  const auto key = file->Open("correct horse");
  ASSERT_TRUE(key);
  // The key that came out signs what the public half accepts.
  const Digest digest = DigestOf("payload");
  const Signature signature = Sign(*key, digest, "trusted", "untrusted");
  const PublicKey keys[] = {pair.public_key};
  EXPECT_EQ(Verify(signature, keys, digest), Verdict::kValid);
  EXPECT_EQ(Verify(signature, keys, DigestOf("payload!")), Verdict::kMismatch);
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::vector<std::uint8_t> FromBase64(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const char* at = std::char_traits<char>::find(kBase64, 64, c);
    if (at == nullptr) continue;  // the padding
    bits = bits << 6 | static_cast<std::uint32_t>(at - kBase64);
    if ((count += 6) >= 8) out.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
  }
  return out;
}

std::string ToBase64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? bytes[i + k] : 0);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kBase64[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// A key file whose password would cost more than minisign's own highest
// setting is refused before any of that cost is paid.
TEST(MinisignTest, SecretKeyAskingForMoreThanTheHighestCostIsRefused) {
  const KeyPair pair = GenerateKeyPair();
  const std::string text = EncodeSecretKey(pair.secret_key, std::string("pw"), kCheap);
  const std::size_t line = text.find('\n') + 1;
  const std::size_t end = text.find('\n', line);
  const std::string encoded = text.substr(line, end - line);
  for (const KdfLimits limits : {KdfLimits{kSensitive.opslimit + 1, kCheap.memlimit},
                                 KdfLimits{kCheap.opslimit, kSensitive.memlimit * 4}}) {
    std::vector<std::uint8_t> bytes = FromBase64(encoded);
    ASSERT_EQ(ToBase64(bytes), encoded);
    for (int i = 0; i < 8; ++i) {
      bytes[38 + i] = static_cast<std::uint8_t>(limits.opslimit >> (8 * i));
      bytes[46 + i] = static_cast<std::uint8_t>(limits.memlimit >> (8 * i));
    }
    const std::string again = ToBase64(bytes);
    EXPECT_FALSE(SecretKeyFile::Parse(text.substr(0, line) + again + text.substr(end)));
  }
  EXPECT_TRUE(SecretKeyFile::Parse(text));  // at the costs it was written with
}

TEST(MinisignTest, SignatureTextRoundTripsAndDamagedFormsAreRefused) {
  const KeyPair pair = GenerateKeyPair();
  const Signature signature = Sign(pair.secret_key, DigestOf("x"), "timestamp:1\tfile:x\thashed", "c");
  const std::string text = EncodeSignature(signature);
  const auto parsed = ParseSignature(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->trusted_comment, signature.trusted_comment);
  EXPECT_EQ(parsed->signature, signature.signature);
  // CR LF line ends, as an editor on Windows leaves them, are fine.
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(ParseSignature(crlf));

  const auto line_start = text.find('\n') + 1;
  // "ED" -> "Ed": the file itself signed, not its hash.
  const std::string legacy = text.substr(0, line_start) + "RWQ" + text.substr(line_start + 3);
  EXPECT_FALSE(ParseSignature(legacy));
  EXPECT_FALSE(ParseSignature(text.substr(0, text.rfind('\n', text.size() - 2) + 1)));  // no global signature
  const std::size_t line_end = text.find('\n', line_start);
  const std::string longer = text.substr(0, line_end) + "A" + text.substr(line_end);  // one base64 character more
  EXPECT_FALSE(ParseSignature(longer));
  EXPECT_FALSE(ParsePublicKey(text));
  EXPECT_TRUE(ParsePublicKey(EncodePublicKey(pair.public_key)));
}

}  // namespace
}  // namespace rivelo::minisign
