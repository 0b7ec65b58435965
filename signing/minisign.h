// Detached signatures in minisign's format, so that files signed with
// `minisign -S` verify here and files signed here verify with `minisign -V`.
//
// Public key file (two lines):
//   untrusted comment: <text>
//   base64("Ed" || key_id[8] || ed25519_public_key[32])
// Signature file NAME.minisig (four lines):
//   untrusted comment: <text>
//   base64("ED" || key_id[8] || ed25519(BLAKE2b-512(file))[64])
//   trusted comment: <text>
//   base64(ed25519(signature[64] || trusted comment text)[64])
// Secret key file (two lines):
//   untrusted comment: <text>
//   base64("Ed" || kdf "Sc" (or two zero bytes: not encrypted) || "B2" ||
//          salt[32] || opslimit[8, LE] || memlimit[8, LE] ||
//          (key_id[8] || ed25519_secret_key[64] || checksum[32]) XOR scrypt(password))
//   where checksum = BLAKE2b-256("Ed" || key_id || secret key).
//
// Only the prehashed form "ED" is taken: the file is hashed as it is read,
// never held whole.  The legacy form "Ed" (the file itself signed) is
// refused as not understood.  The global signature binds the trusted
// comment, so a changed comment fails like a changed file.
//
// Every function here works on bytes; reading the files is the caller's.
// Where the build has no cryptography (Available() false), every function
// that needs it raises SignaturesUnavailable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream.h"

namespace rivelo::minisign {

using KeyId = std::array<std::uint8_t, 8>;
using Digest = std::array<std::uint8_t, 64>;  // BLAKE2b-512

// True when this build can check and make signatures.
bool Available();

class SignaturesUnavailable : public std::runtime_error {
 public:
  SignaturesUnavailable();
};

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
};

// The secret half; wiped when destroyed.
struct SecretKey {
  KeyId id{};
  std::array<std::uint8_t, 64> key{};  // Ed25519 seed and public key, as libsodium keeps it
  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();
};

struct Signature {
  std::string untrusted_comment;
  KeyId id{};
  std::array<std::uint8_t, 64> signature{};  // over the file's Digest
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted_comment
};

// The key id as minisign prints it: the 8 bytes as one little-endian
// number in upper-case hex.
std::string KeyIdText(const KeyId& id);

// Parses a public key file's text (or the bare base64 line).  Nothing when it
// is not one.
std::optional<PublicKey> ParsePublicKey(std::string_view text);
std::string EncodePublicKey(const PublicKey& key);

// Parses a signature file's text.  Nothing when it is not a prehashed
// minisign signature: lines missing or out of order, bad base64, wrong
// lengths, the legacy algorithm.
std::optional<Signature> ParseSignature(std::string_view text);
std::string EncodeSignature(const Signature& signature);

// BLAKE2b-512 of everything passed to Update, as minisign hashes a file.
class Hasher {
 public:
  Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void Update(const void* data, std::size_t size);
  Digest Final();

 private:
  alignas(64) std::array<unsigned char, 512> state_{};
};

// The Digest of a stream from its position to its end.
Digest HashStream(Stream& stream);

enum class Verdict {
  kValid,
  kUnknownKey,      // signed by a key that is not among the trusted ones
  kMismatch,        // the signature does not fit these bytes
  kCommentChanged,  // the bytes fit, the trusted comment was changed
};

// Checks `signature` against the file's `digest` with the one of `keys`
// whose id it names.  `by` (when given) receives that key's index.
Verdict Verify(const Signature& signature, std::span<const PublicKey> keys, const Digest& digest,
               std::size_t* by = nullptr);

// Signs a file's `digest`.
Signature Sign(const SecretKey& key, const Digest& digest, std::string trusted_comment,
               std::string untrusted_comment);

struct KeyPair {
  PublicKey public_key;
  SecretKey secret_key;
};
KeyPair GenerateKeyPair();

// The cost of deriving the key that protects a secret key from its password
// (scrypt).  minisign's own choice, kSensitive, takes about 1 GiB and a few
// seconds; it is what keygen writes.  Whoever reads the key takes the costs
// written in the file, up to kSensitive: a file asking for more is refused.
struct KdfLimits {
  std::uint64_t opslimit;
  std::uint64_t memlimit;
};
inline constexpr KdfLimits kSensitive{33554432, 1073741824};

// The text of a secret key file; without a password the key is stored
// unencrypted, as `minisign -W` does.
std::string EncodeSecretKey(const SecretKey& key, const std::optional<std::string>& password,
                            KdfLimits limits = kSensitive);

// A secret key file as read, still protected by its password.
class SecretKeyFile {
 public:
  // Nothing when `text` is not a minisign secret key file, or is one whose
  // password costs more than kSensitive.
  static std::optional<SecretKeyFile> Parse(std::string_view text);
  ~SecretKeyFile();
  SecretKeyFile(const SecretKeyFile&) = default;
  SecretKeyFile& operator=(const SecretKeyFile&) = default;

  bool Encrypted() const { return encrypted_; }
  // The key, or nothing when the password is wrong (its checksum does not
  // match).  The password is ignored for an unencrypted key.
  std::optional<SecretKey> Open(const std::string& password) const;

 private:
  SecretKeyFile() = default;
  bool encrypted_ = false;
  std::array<std::uint8_t, 32> salt_{};
  KdfLimits limits_{0, 0};
  std::array<std::uint8_t, 104> sealed_{};  // key_id || secret key || checksum, maybe XORed
};

}  // namespace rivelo::minisign
