#include "engine/signed_update_file.h"

#include <optional>

#include "engine/errors.h"
#include "engine/update_file_header.h"
#include "platform/errors.h"
#include "platform/messages.h"

namespace rivelo {
namespace {

// Signatures and key files are a few lines; anything longer is not one.
constexpr std::size_t kMaxSmallFile = 16 * 1024;
// The piece in which an update file is hashed and copied: large enough for
// few calls, small enough to stay in the cache between the two.
constexpr std::size_t kCopyPiece = 1 << 20;

// The whole of a small file, or nothing when it is longer than kMaxSmallFile.
std::optional<std::string> ReadSmallFile(FileSystem& fs, const std::string& path) {
  const auto stream = fs.OpenRead(path);
  std::string text(kMaxSmallFile + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const std::size_t n = stream->ReadUpTo(text.data() + got, text.size() - got);
    if (n == 0) break;
    got += n;
  }
  if (got > kMaxSmallFile) return std::nullopt;
  text.resize(got);
  return text;
}

// The signature file read and parsed; `report` learns what went wrong.
std::optional<minisign::Signature> LoadSignature(FileSystem& fs, SignatureReport& report) {
  if (!fs.FileExists(report.signature_path)) {
    report.state = SignatureState::kMissing;
    return std::nullopt;
  }
  std::optional<std::string> text;
  try {
    text = ReadSmallFile(fs, report.signature_path);
  } catch (const Error&) {
    text.reset();
  }
  auto signature = text ? minisign::ParseSignature(*text) : std::nullopt;
  if (!signature) report.state = SignatureState::kMalformed;
  return signature;
}

bool KnowsKey(std::span<const minisign::PublicKey> keys, const minisign::KeyId& id) {
  for (const auto& key : keys) {
    if (key.id == id) return true;
  }
  return false;
}

// The report of checking `signature` against `digest`.
void Judge(const minisign::Signature& signature, std::span<const minisign::PublicKey> keys,
           const minisign::Digest& digest, SignatureReport& report) {
  report.key_id = minisign::KeyIdText(signature.id);
  switch (minisign::Verify(signature, keys, digest)) {
    case minisign::Verdict::kValid:
      report.state = SignatureState::kValid;
      report.trusted_comment = signature.trusted_comment;
      return;
    case minisign::Verdict::kUnknownKey: report.state = SignatureState::kUnknownKey; return;
    case minisign::Verdict::kMismatch: report.state = SignatureState::kMismatch; return;
    case minisign::Verdict::kCommentChanged: report.state = SignatureState::kCommentChanged; return;
  }
}

}  // namespace

std::string SignaturePathOf(const std::string& update_path) { return update_path + ".minisig"; }

const char* SignatureStateName(SignatureState state) {
  switch (state) {
    case SignatureState::kValid: return "valid";
    case SignatureState::kMissing: return "missing";
    case SignatureState::kMalformed: return "malformed";
    case SignatureState::kUnknownKey: return "unknown-key";
    case SignatureState::kMismatch: return "mismatch";
    case SignatureState::kCommentChanged: return "comment-changed";
  }
  return "malformed";
}

std::string SignatureFailureMessage(const SignatureReport& report, const std::string& update_path) {
  switch (report.state) {
    case SignatureState::kValid: return {};
    case SignatureState::kMissing:
      return FormatMessage(msg::kSignatureMissing, {update_path, report.signature_path});
    case SignatureState::kMalformed: return FormatMessage(msg::kSignatureMalformed, {report.signature_path});
    case SignatureState::kUnknownKey: return FormatMessage(msg::kSignatureUnknownKey, {update_path, report.key_id});
    case SignatureState::kMismatch: return FormatMessage(msg::kSignatureMismatch, {report.signature_path});
    case SignatureState::kCommentChanged:
      return FormatMessage(msg::kSignatureCommentChanged, {report.signature_path});
  }
  return {};
}

SignatureReport CheckSignature(FileSystem& fs, const std::string& update_path, std::span<const minisign::PublicKey> keys,
                               const minisign::Digest& digest) {
  SignatureReport report;
  report.signature_path = SignaturePathOf(update_path);
  if (const auto signature = LoadSignature(fs, report)) Judge(*signature, keys, digest, report);
  return report;
}

std::unique_ptr<FileStream> OpenSignedUpdateFile(FileSystem& fs, const std::string& update_path,
                                                 std::span<const minisign::PublicKey> keys) {
  // A missing update file is told as such, not as a missing signature.
  const auto source = OpenUpdateFile(fs, update_path);
  SignatureReport report;
  report.signature_path = SignaturePathOf(update_path);
  const auto signature = LoadSignature(fs, report);
  if (signature && !KnowsKey(keys, signature->id)) {
    report.key_id = minisign::KeyIdText(signature->id);
    report.state = SignatureState::kUnknownKey;
  }
  if (!signature || report.state == SignatureState::kUnknownKey) {
    throw UpdateFileError(SignatureFailureMessage(report, update_path));
  }

  // The one reading of the file: every byte the run will see is hashed on
  // its way into the copy.
  auto copy = CreateScratchFile();
  minisign::Hasher hasher;
  std::vector<std::uint8_t> piece(kCopyPiece);
  try {
    for (;;) {
      const std::size_t n = source->ReadUpTo(piece.data(), piece.size());
      if (n == 0) break;
      hasher.Update(piece.data(), n);
      copy->Write(piece.data(), n);
    }
  } catch (const ReadError&) {
    throw UpdateFileError(FormatMessage(msg::kErrorReading, {update_path}));
  }
  Judge(*signature, keys, hasher.Final(), report);
  if (report.state != SignatureState::kValid) throw UpdateFileError(SignatureFailureMessage(report, update_path));
  copy->Seek(0);
  return copy;
}

minisign::PublicKey ParseTrustedKey(const std::string& path, const std::string& text) {
  const auto key = minisign::ParsePublicKey(text);
  if (!key) throw UpdateFileError(FormatMessage(msg::kKeyFileMalformed, {path}));
  return *key;
}

TrustedKeys LoadTrustedKeys(FileSystem& fs, const std::vector<std::string>& paths) {
  TrustedKeys keys;
  for (const auto& path : paths) {
    std::optional<std::string> text;
    try {
      text = ReadSmallFile(fs, path);
    } catch (const Error& e) {
      throw UpdateFileError(FormatMessage(msg::kKeyFileUnreadable, {path, e.Message()}));
    }
    if (!text) throw UpdateFileError(FormatMessage(msg::kKeyFileMalformed, {path}));
    keys.push_back(ParseTrustedKey(path, *text));
  }
  return keys;
}

}  // namespace rivelo
