// Reads whatever bytes as a minisign signature, public key or secret key
// file, the way the run and rivelo-tool read them.  Nothing is ever accepted
// unless it is valid, every refusal has the state that names its reason, and
// whatever is accepted survives being written and read again.
//
// Input: byte 0 chooses the kind (modulo 3): 0 a signature file of the fixed
// message below, checked as a run checks NAME.upd.minisig; 1 a public key
// file; 2 a secret key file.  The rest is the file's text.
//
// The signatures are checked against a fixed key pair of minisign's own
// making (`minisign -G -W`), so that the seeds in fuzz/corpus/minisign/,
// signed with it by `minisign -S`, are valid and their mutations reach every
// state.  Ed25519 as libsodium checks it admits one signature per message
// and key: a mutation that still verifies can differ from the seed only in
// its untrusted comment.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "engine/errors.h"
#include "engine/signed_update_file.h"
#include "platform/posix/posix_file_system.h"
#include "signing/minisign.h"

namespace {

namespace fs = std::filesystem;
namespace ms = rivelo::minisign;

constexpr std::string_view kPublicKeyText =
    "untrusted comment: minisign public key C47B23C69F24E0E1\n"
    "RWTh4CSfxiN7xM7Cm0BYqtH3vBMY4ZFiQ9B5Qm/X1Gv4xMJc88LNib2d\n";
// Stored without a password, as `minisign -W` writes it (its checksum zero).
constexpr std::string_view kSecretKeyText =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA4eAkn8Yje8ScqwkgjVMb8wFqHxpPEfmvR6ShHs9"
    "Jzv6tYNgd1CsBTM7Cm0BYqtH3vBMY4ZFiQ9B5Qm/X1Gv4xMJc88LNib2dAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
// The bytes the seeds sign: fuzz/corpus/minisign/ holds signatures of this.
constexpr std::string_view kMessage = "rivelo fuzz message\n";

// The cheapest cost scrypt takes: enough to prove the round trip, once.
constexpr ms::KdfLimits kCheap{32768, 16777216};

void Require(bool condition) {
  if (!condition) std::abort();
}

ms::Digest DigestOf(std::string_view text) {
  ms::Hasher hasher;
  hasher.Update(text.data(), text.size());
  return hasher.Final();
}

bool SameKey(const ms::SecretKey& a, const ms::SecretKey& b) { return a.id == b.id && a.key == b.key; }

// Everything fixed, made and checked once per process.
struct Fixture {
  fs::path folder;
  std::string update_path;
  ms::PublicKey public_key;
  ms::SecretKey secret_key;
  ms::Digest digest;
  ms::Digest other_digest;
  rivelo::SignedSlot slot;

  Fixture() {
    const std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string templ = base + "/rivelo-fuzz-minisign-XXXXXX";
    Require(::mkdtemp(templ.data()) != nullptr);
    folder = templ;
    update_path = (folder / "u.upd").string();
    const auto key = ms::ParsePublicKey(kPublicKeyText);
    Require(key.has_value());
    public_key = *key;
    const auto file = ms::SecretKeyFile::Parse(kSecretKeyText);
    Require(file.has_value() && !file->Encrypted());
    const auto secret = file->Open("");
    Require(secret.has_value() && secret->id == public_key.id);
    secret_key = *secret;
    digest = DigestOf(kMessage);
    other_digest = DigestOf("rivelo fuzz message, changed\n");
    slot.file_name = "u.upd";
    slot.labels_known = true;
    slot.old_label = "1";
    slot.new_label = "2";

    // The fixed key signs, and what it signs verifies with minisign's public key.
    const ms::Signature made = ms::Sign(secret_key, digest, "timestamp:1\tfile:u.upd\thashed", "made here");
    const ms::PublicKey keys[] = {public_key};
    Require(ms::Verify(made, keys, digest) == ms::Verdict::kValid);
    Require(ms::Verify(made, keys, other_digest) == ms::Verdict::kMismatch);

    // A password-protected key comes back with its password, and only with it.
    const std::string sealed = ms::EncodeSecretKey(secret_key, std::string("fuzz password"), kCheap);
    const auto reread = ms::SecretKeyFile::Parse(sealed);
    Require(reread.has_value() && reread->Encrypted());
    const auto opened = reread->Open("fuzz password");
    Require(opened.has_value() && SameKey(*opened, secret_key));
    Require(!reread->Open("fuzz passwore").has_value());
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const Fixture& Fixed() {
  static const Fixture fixture;
  return fixture;
}

void CheckSignatureFile(const Fixture& f, std::string_view text) {
  {
    std::ofstream out(rivelo::SignaturePathOf(f.update_path), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  rivelo::PosixFileSystem posix;
  const ms::PublicKey keys[] = {f.public_key};
  const rivelo::SignatureReport report = rivelo::CheckSignature(posix, f.update_path, keys, f.digest, f.slot);
  const auto parsed = ms::ParseSignature(text);

  using State = rivelo::SignatureState;
  // The run reads no signature file longer than this.
  if (!parsed || text.size() > 16 * 1024) {
    Require(report.state == State::kMalformed);
    return;
  }
  Require(report.state != State::kMalformed && report.state != State::kMissing);
  Require(report.key_id == ms::KeyIdText(parsed->id));

  // A signature that parses is written back as the same signature.  (A
  // comment that ends in CR cannot be: the line break it is written with
  // takes that CR, as it would for minisign.)
  const auto ends_in_cr = [](const std::string& s) { return !s.empty() && s.back() == '\r'; };
  if (!ends_in_cr(parsed->trusted_comment) && !ends_in_cr(parsed->untrusted_comment)) {
    const auto again = ms::ParseSignature(ms::EncodeSignature(*parsed));
    Require(again && again->id == parsed->id && again->signature == parsed->signature &&
            again->global_signature == parsed->global_signature &&
            again->trusted_comment == parsed->trusted_comment && again->untrusted_comment == parsed->untrusted_comment);
  }

  if (parsed->id != f.public_key.id) {
    Require(report.state == State::kUnknownKey);
    return;
  }
  const ms::Verdict verdict = ms::Verify(*parsed, keys, f.digest);
  switch (verdict) {
    case ms::Verdict::kUnknownKey: std::abort();
    case ms::Verdict::kMismatch: Require(report.state == State::kMismatch); return;
    case ms::Verdict::kCommentChanged: Require(report.state == State::kCommentChanged); return;
    case ms::Verdict::kValid: break;
  }
  Require(report.state == State::kValid || report.state == State::kOtherFile || report.state == State::kOtherLabels);
  Require(report.state != State::kValid || report.trusted_comment == parsed->trusted_comment);

  // Accepted: it is the fixed key's signature of exactly this message and
  // this trusted comment, by the key's own signing.
  Require(ms::Verify(*parsed, keys, f.other_digest) == ms::Verdict::kMismatch);
  if (parsed->trusted_comment.find('\r') == std::string::npos) {
    const ms::Signature ours = ms::Sign(f.secret_key, f.digest, parsed->trusted_comment, "u");
    Require(ours.signature == parsed->signature && ours.global_signature == parsed->global_signature);
  }
  ms::Signature retold = *parsed;
  retold.trusted_comment += "x";
  Require(ms::Verify(retold, keys, f.digest) == ms::Verdict::kCommentChanged);
  // Neither verdict on the slot applies to a comment that names no file and
  // no label.
  if (parsed->trusted_comment.find("file:") == std::string::npos &&
      parsed->trusted_comment.find("old:") == std::string::npos &&
      parsed->trusted_comment.find("new:") == std::string::npos) {
    Require(report.state == State::kValid);
  }
}

void CheckPublicKeyFile(std::string_view text) {
  const auto key = ms::ParsePublicKey(text);
  bool refused = false;
  try {
    const ms::PublicKey trusted = rivelo::ParseTrustedKey("fuzz.pub", std::string(text));
    Require(key && trusted.id == key->id && trusted.key == key->key);
  } catch (const rivelo::UpdateFileError&) {
    refused = true;
  }
  Require(refused == !key.has_value());
  if (!key) return;
  const auto again = ms::ParsePublicKey(ms::EncodePublicKey(*key));
  Require(again && again->id == key->id && again->key == key->key);
}

void CheckSecretKeyFile(const Fixture& f, std::string_view text) {
  const auto file = ms::SecretKeyFile::Parse(text);
  if (!file) return;
  // Opening an encrypted key costs what its file says (up to gigabytes of
  // scrypt): only the parse of those is fuzzed; the password's round trip is
  // proved once in the fixture.
  if (file->Encrypted()) return;
  const auto key = file->Open("ignored");
  if (!key) return;
  const auto unsealed = ms::SecretKeyFile::Parse(ms::EncodeSecretKey(*key, std::nullopt));
  Require(unsealed && !unsealed->Encrypted());
  const auto reopened = unsealed->Open("");
  Require(reopened && SameKey(*reopened, *key));
  // The fixed key is the only one whose signatures the fixed public key takes.
  const ms::Signature made = ms::Sign(*key, f.digest, "c", "u");
  const ms::PublicKey keys[] = {f.public_key};
  if (ms::Verify(made, keys, f.digest) == ms::Verdict::kValid) Require(key->key == f.secret_key.key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Fixture& f = Fixed();
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: CheckSignatureFile(f, text); break;
    case 1: CheckPublicKeyFile(text); break;
    case 2: CheckSecretKeyFile(f, text); break;
  }
  return 0;
}
