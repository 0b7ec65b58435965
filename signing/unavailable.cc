// The signature interface in a build without libsodium: Available() says no,
// and everything that needs the cryptography raises SignaturesUnavailable,
// so that no caller can take an unchecked file for a checked one.
#include "signing/minisign.h"

namespace rivelo::minisign {

bool Available() { return false; }

SecretKeyFile::~SecretKeyFile() = default;


std::optional<PublicKey> ParsePublicKey(std::string_view) { throw SignaturesUnavailable(); }
std::string EncodePublicKey(const PublicKey&) { throw SignaturesUnavailable(); }
std::optional<Signature> ParseSignature(std::string_view) { throw SignaturesUnavailable(); }
std::string EncodeSignature(const Signature&) { throw SignaturesUnavailable(); }
Hasher::Hasher() { throw SignaturesUnavailable(); }
void Hasher::Update(const void*, std::size_t) { throw SignaturesUnavailable(); }
Digest Hasher::Final() { throw SignaturesUnavailable(); }
Digest HashStream(Stream&) { throw SignaturesUnavailable(); }
Verdict Verify(const Signature&, std::span<const PublicKey>, const Digest&, std::size_t*) {
  throw SignaturesUnavailable();
}
Signature Sign(const SecretKey&, const Digest&, std::string, std::string) { throw SignaturesUnavailable(); }
KeyPair GenerateKeyPair() { throw SignaturesUnavailable(); }
std::string EncodeSecretKey(const SecretKey&, const std::optional<std::string>&, KdfLimits) {
  throw SignaturesUnavailable();
}
std::optional<SecretKeyFile> SecretKeyFile::Parse(std::string_view) { throw SignaturesUnavailable(); }
std::optional<SecretKey> SecretKeyFile::Open(const std::string&) const { throw SignaturesUnavailable(); }

}  // namespace rivelo::minisign
