// The key and signature formats beyond what the command-line interop tests
// reach: password-protected secret keys and the forms that must be refused.
#include "signing/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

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
    std::vector<unsigned char> bytes(encoded.size());
    std::size_t size = 0;
    ASSERT_EQ(sodium_base642bin(bytes.data(), bytes.size(), encoded.data(), encoded.size(), nullptr, &size, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    for (int i = 0; i < 8; ++i) {
      bytes[38 + i] = static_cast<unsigned char>(limits.opslimit >> (8 * i));
      bytes[46 + i] = static_cast<unsigned char>(limits.memlimit >> (8 * i));
    }
    std::string again(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(again.data(), again.size(), bytes.data(), size, sodium_base64_VARIANT_ORIGINAL);
    again.resize(std::strlen(again.c_str()));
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
