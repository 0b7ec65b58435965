/*
 * Reads and writes minisign's text forms of public keys, signatures and secret keys, and signs and
 * verifies digests through libsodium. The parsers decode base64 to an exact size, copy the fields
 * from fixed offsets and return nullopt for text that does not fit; the encoders write the same
 * layouts. Content is signed through its digest, from Hasher or HashStream, and a second signature
 * ties the trusted comment to the first. A secret key file is opened in two steps: Parse keeps the
 * sealed bytes, Open unseals and checks them.
 */
#include "signing/minisign.h"

#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace rivelo::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::uint8_t kPublicAlgorithm[2] = {'E', 'd'};
// Signatures carry this mark, for content hashed before signing; ParseSignature refuses the "Ed"
// kind, which signs the content itself.
constexpr std::uint8_t kPrehashedAlgorithm[2] = {'E', 'D'};
constexpr std::uint8_t kScrypt[2] = {'S', 'c'};
constexpr std::uint8_t kBlake2[2] = {'B', '2'};
// minisign's own bound on the trusted comment.
constexpr std::size_t kMaxComment = 8192;
// Algorithm, key derivation and checksum marks, salt, two limits and the sealed part of 104 bytes
// (id 8, key 64, checksum 32): 158 in all.
constexpr std::size_t kSecretKeyFileSize = 2 + 2 + 2 + 32 + 8 + 8 + 104;

// libsodium must be set up once before use; it is safe to ask again.
void Init() {
  if (sodium_init() < 0) throw std::runtime_error(std::string(msg::kCryptoUnavailable));
}

crypto_generichash_state* StateOf(std::array<unsigned char, 512>& storage) {
  static_assert(sizeof(crypto_generichash_state) <= 512);
  return reinterpret_cast<crypto_generichash_state*>(storage.data());
}

// The lines of a small text file, each without its line break (LF or CR LF).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this break a last line with no line feed would loop forever: npos + 1 is 0, so
    // nothing would be removed from the text.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Blank lines after the last one carry nothing.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Decodes standard base64 that must give exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text, std::size_t size) {
  std::vector<std::uint8_t> bytes(size + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even if it stopped at a foreign character, so
  // the end and the length are checked as well.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

std::string ToBase64(const std::vector<std::uint8_t>& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes the terminating zero, which must not stay in the string: 3 bytes
  // give 5 characters, cut to 4.
  text.resize(std::strlen(text.c_str()));
  return text;
}

// A line break inside a comment would add a line to the signature text, whose parts are found by
// their line's position.
bool CommentIsPlain(std::string_view comment) {
  return comment.size() <= kMaxComment && comment.find_first_of("\r\n") == std::string_view::npos;
}

void Append(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const std::size_t at = out.size();
  out.resize(at + size);
  if (size != 0) std::memcpy(out.data() + at, data, size);
}

void StoreU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  // Lowest byte first: 258 is stored as 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t LoadU64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  // The reverse of StoreU64: starts from the highest byte, p[7], so `p` must have 8 readable
  // bytes.
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// BLAKE2b-256 over "Ed" || id || secret key: tells a right password from a wrong one.
std::array<std::uint8_t, 32> Checksum(const KeyId& id, const std::array<std::uint8_t, 64>& key) {
  std::array<std::uint8_t, 32> sum{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, sum.size());
  crypto_generichash_update(&state, kPublicAlgorithm, 2);
  crypto_generichash_update(&state, id.data(), id.size());
  crypto_generichash_update(&state, key.data(), key.size());
  crypto_generichash_final(&state, sum.data(), sum.size());
  return sum;
}

// XORs `sealed` with the key scrypt derives from the password.
bool ApplyPassword(std::array<std::uint8_t, 104>& sealed, const std::string& password,
                   const std::array<std::uint8_t, 32>& salt, KdfLimits limits) {
  std::array<std::uint8_t, 104> stream{};
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(),
                                         salt.data(), limits.opslimit, limits.memlimit) != 0) {
    return false;
  }
  // XOR undoes itself, so the same call seals and opens, given the same password, salt and limits.
  // If the derivation failed, `sealed` was left untouched.
  for (std::size_t i = 0; i < sealed.size(); ++i) sealed[i] ^= stream[i];
  sodium_memzero(stream.data(), stream.size());
  return true;
}

}  // namespace

bool Available() { return true; }

// An ordinary fill may be optimized away in a destructor, since nothing reads the key afterwards;
// sodium_memzero is not.
SecretKey::~SecretKey() { sodium_memzero(key.data(), key.size()); }

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
  Init();
  const auto lines = Lines(text);
  std::string_view encoded;
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) {
    encoded = lines[1];
  } else if (lines.size() == 1) {
    encoded = lines[0];
  } else {
    return std::nullopt;
  }
  const auto bytes = FromBase64(encoded, 2 + 8 + 32);
  if (!bytes || std::memcmp(bytes->data(), kPublicAlgorithm, 2) != 0) return std::nullopt;
  PublicKey key;
  std::memcpy(key.id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

std::string EncodePublicKey(const PublicKey& key) {
  Init();
  std::vector<std::uint8_t> bytes;
  Append(bytes, kPublicAlgorithm, 2);
  Append(bytes, key.id.data(), key.id.size());
  Append(bytes, key.key.data(), key.key.size());
  // The id in the comment is for people to read; ParsePublicKey takes it from the encoded bytes.
  return std::string(kUntrustedPrefix) + "minisign public key " + KeyIdText(key.id) + "\n" + ToBase64(bytes) + "\n";
}

std::optional<Signature> ParseSignature(std::string_view text) {
  Init();
  const auto lines = Lines(text);
  // The lines are the untrusted comment, the mark with id and signature, the trusted comment, and
  // the signature that covers it.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto main = FromBase64(lines[1], 2 + 8 + 64);
  const auto global = FromBase64(lines[3], 64);
  if (!main || !global || std::memcmp(main->data(), kPrehashedAlgorithm, 2) != 0) return std::nullopt;
  Signature signature;
  signature.untrusted_comment = lines[0].substr(kUntrustedPrefix.size());
  signature.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  if (signature.trusted_comment.size() > kMaxComment) return std::nullopt;
  std::memcpy(signature.id.data(), main->data() + 2, 8);
  std::memcpy(signature.signature.data(), main->data() + 10, 64);
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

std::string EncodeSignature(const Signature& signature) {
  Init();
  std::vector<std::uint8_t> main;
  Append(main, kPrehashedAlgorithm, 2);
  Append(main, signature.id.data(), signature.id.size());
  Append(main, signature.signature.data(), signature.signature.size());
  const std::vector<std::uint8_t> global(signature.global_signature.begin(), signature.global_signature.end());
  // The comments go in as they are, so the caller must pass single lines; Sign checks this for the
  // signatures it makes.
  return std::string(kUntrustedPrefix) + signature.untrusted_comment + "\n" + ToBase64(main) + "\n" +
         std::string(kTrustedPrefix) + signature.trusted_comment + "\n" + ToBase64(global) + "\n";
}

Hasher::Hasher() {
  Init();
  // The output length enters into BLAKE2b itself, so it must agree with the size Final asks for.
  crypto_generichash_init(StateOf(state_), nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Hasher::Update(const void* data, std::size_t size) {
  crypto_generichash_update(StateOf(state_), static_cast<const unsigned char*>(data), size);
}

Digest Hasher::Final() {
  Digest digest{};
  crypto_generichash_final(StateOf(state_), digest.data(), digest.size());
  return digest;
}

Digest HashStream(Stream& stream) {
  Hasher hasher;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const std::size_t n = stream.ReadUpTo(buffer.data(), buffer.size());
    if (n == 0) break;
    hasher.Update(buffer.data(), n);
  }
  return hasher.Final();
}

Verdict Verify(const Signature& signature, std::span<const PublicKey> keys, const Digest& digest, std::size_t* by) {
  Init();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const PublicKey& key = keys[i];
    // The id only selects the key and proves nothing. The first key with the id decides: a later
    // one with the same id is not tried.
    if (key.id != signature.id) continue;
    // Set before the checks, so it names the key for a mismatch too; with an unknown key `*by` is
    // left as it was.
    if (by != nullptr) *by = i;
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
      return Verdict::kMismatch;
    }
    std::vector<std::uint8_t> global;
    Append(global, signature.signature.data(), signature.signature.size());
    Append(global, signature.trusted_comment.data(), signature.trusted_comment.size());
    // Covers the first signature followed by the trusted comment, so a comment taken from another
    // signature does not pass. It is checked second, which is why kCommentChanged also says that
    // the digest itself matched.
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
      return Verdict::kCommentChanged;
    }
    return Verdict::kValid;
  }
  return Verdict::kUnknownKey;
}

Signature Sign(const SecretKey& key, const Digest& digest, std::string trusted_comment,
               std::string untrusted_comment) {
  Init();
  if (!CommentIsPlain(trusted_comment) || !CommentIsPlain(untrusted_comment)) {
    throw std::invalid_argument(FormatMessage(msg::kCommentNotOneLine, {std::to_string(kMaxComment)}));
  }
  Signature signature;
  signature.id = key.id;
  signature.untrusted_comment = std::move(untrusted_comment);
  signature.trusted_comment = std::move(trusted_comment);
  crypto_sign_detached(signature.signature.data(), nullptr, digest.data(), digest.size(), key.key.data());
  // The comment is read from `signature` because the parameter was moved from. The order must be
  // the one Verify rebuilds.
  std::vector<std::uint8_t> global;
  Append(global, signature.signature.data(), signature.signature.size());
  Append(global, signature.trusted_comment.data(), signature.trusted_comment.size());
  crypto_sign_detached(signature.global_signature.data(), nullptr, global.data(), global.size(), key.key.data());
  return signature;
}

KeyPair GenerateKeyPair() {
  Init();
  KeyPair pair;
  randombytes_buf(pair.secret_key.id.data(), pair.secret_key.id.size());
  // Verify finds the public key by comparing ids, so both halves must carry the same random one.
  pair.public_key.id = pair.secret_key.id;
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
  return pair;
}

std::string EncodeSecretKey(const SecretKey& key, const std::optional<std::string>& password, KdfLimits limits) {
  Init();
  // Id at 0, key at 8, checksum at 72; Open reads the same offsets.
  std::array<std::uint8_t, 104> sealed{};
  std::memcpy(sealed.data(), key.id.data(), 8);
  std::memcpy(sealed.data() + 8, key.key.data(), 64);
  const auto sum = Checksum(key.id, key.key);
  std::memcpy(sealed.data() + 72, sum.data(), 32);
  std::array<std::uint8_t, 32> salt{};
  if (password) {
    randombytes_buf(salt.data(), salt.size());
    // Running out of memory is the usual reason for scrypt to fail, hence this exception.
    if (!ApplyPassword(sealed, *password, salt, limits)) throw std::bad_alloc();
  } else {
    limits = {0, 0};
  }
  std::vector<std::uint8_t> bytes;
  Append(bytes, kPublicAlgorithm, 2);
  if (password) {
    Append(bytes, kScrypt, 2);
  } else {
    // Zeros where "Sc" would stand are what Parse takes for a key without password.
    bytes.insert(bytes.end(), 2, 0);
  }
  Append(bytes, kBlake2, 2);
  Append(bytes, salt.data(), salt.size());
  StoreU64(bytes, limits.opslimit);
  StoreU64(bytes, limits.memlimit);
  Append(bytes, sealed.data(), sealed.size());
  sodium_memzero(sealed.data(), sealed.size());
  std::string text = std::string(kUntrustedPrefix) + "minisign " + (password ? "encrypted " : "") + "secret key\n" +
                     ToBase64(bytes) + "\n";
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

SecretKeyFile::~SecretKeyFile() { sodium_memzero(sealed_.data(), sealed_.size()); }

std::optional<SecretKeyFile> SecretKeyFile::Parse(std::string_view text) {
  Init();
  const auto lines = Lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::nullopt;
  auto bytes = FromBase64(lines[1], kSecretKeyFileSize);
  if (!bytes) return std::nullopt;
  // Offsets: marks at 0, 2 and 4, salt at 6, limits at 38 and 46, sealed part at 54, up to 158.
  const std::uint8_t* p = bytes->data();
  const bool encrypted = std::memcmp(p + 2, kScrypt, 2) == 0;
  const bool plain = p[2] == 0 && p[3] == 0;
  if (std::memcmp(p, kPublicAlgorithm, 2) != 0 || (!encrypted && !plain) || std::memcmp(p + 4, kBlake2, 2) != 0) {
    sodium_memzero(bytes->data(), bytes->size());
    return std::nullopt;
  }
  SecretKeyFile file;
  file.encrypted_ = encrypted;
  std::memcpy(file.salt_.data(), p + 6, 32);
  file.limits_ = {LoadU64(p + 38), LoadU64(p + 46)};
  std::memcpy(file.sealed_.data(), p + 54, 104);
  sodium_memzero(bytes->data(), bytes->size());
  // The costs come from the file: beyond minisign's own highest, opening it
  // would take whatever memory and time its writer chose before the
  // password is even looked at.
  if (encrypted && (file.limits_.opslimit > kSensitive.opslimit || file.limits_.memlimit > kSensitive.memlimit)) {
    return std::nullopt;
  }
  return file;
}

std::optional<SecretKey> SecretKeyFile::Open(const std::string& password) const {
  Init();
  // Works on a copy, so the sealed bytes stay as they were and Open can be tried again with
  // another password.
  std::array<std::uint8_t, 104> sealed = sealed_;
  // An empty result here means the derivation failed, which the caller cannot tell from a wrong
  // password.
  if (encrypted_ && !ApplyPassword(sealed, password, salt_, limits_)) {
    sodium_memzero(sealed.data(), sealed.size());
    return std::nullopt;
  }
  SecretKey key;
  std::memcpy(key.id.data(), sealed.data(), 8);
  std::memcpy(key.key.data(), sealed.data() + 8, 64);
  const auto sum = Checksum(key.id, key.key);
  // A wrong password unseals to noise, whose checksum does not fit the one unsealed with it.
  bool right = sodium_memcmp(sum.data(), sealed.data() + 72, 32) == 0;
  // `minisign -W` leaves the checksum of a key without password at zero:
  // with no password to tell right from wrong, it checks nothing.
  if (!encrypted_ && !right) {
    static constexpr std::array<std::uint8_t, 32> kNoChecksum{};
    right = sodium_memcmp(kNoChecksum.data(), sealed.data() + 72, 32) == 0;
  }
  sodium_memzero(sealed.data(), sealed.size());
  if (!right) return std::nullopt;
  return key;
}

}  // namespace rivelo::minisign
