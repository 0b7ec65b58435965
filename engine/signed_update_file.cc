#include "engine/signed_update_file.h"

#include <optional>
#include <system_error>
#include <utility>

#include "engine/errors.h"
#include "engine/update_file_header.h"
#include "platform/errors.h"
#include "platform/io_buffer.h"
#include "platform/messages.h"
#include "platform/offset_reader.h"

namespace rivelo {
namespace {

// Signatures and key files are a few lines; anything longer is not one.
constexpr std::size_t kMaxSmallFile = 16 * 1024;
// The piece in which an update file is hashed (and copied): large enough
// for few calls, small enough to stay in the cache between the two.
constexpr std::size_t kCopyPiece = 1 << 20;
// Below this size a file read directly is hashed before the run, at once
// (about 15 milliseconds): a thread started for it could wait longer than
// that for a core on a busy machine, and the run would wait for the thread.
constexpr std::int64_t kHashBesideTheRunFrom = std::int64_t{8} << 20;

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

// The run's stream over a file a SignatureCheck holds: its own position,
// everything else the file's.
class LentFileStream final : public OffsetReaderOf<FileStream> {
 public:
  explicit LentFileStream(FileStream& file) : OffsetReaderOf(file), file_(file) {}
  bool SetDosFileTime(std::int32_t) override { return false; }
  void Sync() override {}
  const std::string& Path() const override { return file_.Path(); }
  OtherWriters WhoElseCanWrite() const override { return file_.WhoElseCanWrite(); }

 private:
  FileStream& file_;
};

SignatureCheck::SignatureCheck(std::string update_path, minisign::Signature signature,
                               std::span<const minisign::PublicKey> keys, SignatureReport report)
    : update_path_(std::move(update_path)),
      signature_(std::move(signature)),
      keys_(keys.begin(), keys.end()),
      report_(std::move(report)) {}

std::unique_ptr<SignatureCheck> SignatureCheck::Start(std::unique_ptr<FileStream>& file, std::string update_path,
                                                      minisign::Signature signature,
                                                      std::span<const minisign::PublicKey> keys,
                                                      SignatureReport report) {
  if (!file->CanReadAt()) return nullptr;
  std::unique_ptr<SignatureCheck> check(
      new SignatureCheck(std::move(update_path), std::move(signature), keys, std::move(report)));
  check->file_ = std::move(file);
  try {
    check->thread_ = std::thread([raw = check.get()] { raw->Run(); });
  } catch (const std::system_error&) {
    file = std::move(check->file_);  // no second thread to be had; the file was not taken
    return nullptr;
  }
  return check;
}

std::unique_ptr<FileStream> SignatureCheck::Reader() { return std::make_unique<LentFileStream>(*file_); }

SignatureCheck::~SignatureCheck() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void SignatureCheck::Run() {
  try {
    minisign::Hasher hasher;
    const IoBuffer piece = AllocateIoBuffer(kCopyPiece);
    for (std::int64_t offset = 0;;) {
      if (stop_.load(std::memory_order_relaxed)) return;  // nobody waits for the verdict any more
      const std::size_t n = file_->ReadAt(piece.get(), kCopyPiece, offset);
      if (n == 0) break;
      hasher.Update(piece.get(), n);
      offset += static_cast<std::int64_t>(n);
    }
    Judge(signature_, keys_, hasher.Final(), report_);
  } catch (const ReadError&) {
    failure_ = std::make_exception_ptr(UpdateFileError(FormatMessage(msg::kErrorReading, {update_path_})));
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void SignatureCheck::Await() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  if (report_.state != SignatureState::kValid) {
    throw UpdateFileError(SignatureFailureMessage(report_, update_path_));
  }
}

SignedUpdateFile OpenSignedUpdateFile(FileSystem& fs, const std::string& update_path,
                                      std::span<const minisign::PublicKey> keys) {
  // A missing update file is told as such, not as a missing signature.
  auto source = OpenUpdateFile(fs, update_path);
  SignatureReport report;
  report.signature_path = SignaturePathOf(update_path);
  auto signature = LoadSignature(fs, report);
  if (signature && !KnowsKey(keys, signature->id)) {
    report.key_id = minisign::KeyIdText(signature->id);
    report.state = SignatureState::kUnknownKey;
  }
  if (!signature || report.state == SignatureState::kUnknownKey) {
    throw UpdateFileError(SignatureFailureMessage(report, update_path));
  }

  // Nobody else can change the bytes while the file is held: the run reads
  // it, and a large one is hashed beside the run (a small one, or with no
  // thread to be had, before it).  Otherwise the run reads a private copy,
  // hashed on the way.
  const bool steady = source->WhoElseCanWrite() == OtherWriters::kNone;
  if (steady && source->Size() >= kHashBesideTheRunFrom) {
    if (auto check = SignatureCheck::Start(source, update_path, *signature, keys, report)) {
      auto reader = check->Reader();
      return {std::move(check), std::move(reader)};
    }
  }
  std::unique_ptr<FileStream> copy = steady ? nullptr : CreateScratchFile();
  minisign::Hasher hasher;
  const IoBuffer piece = AllocateIoBuffer(kCopyPiece);
  try {
    for (;;) {
      const std::size_t n = source->ReadUpTo(piece.get(), kCopyPiece);
      if (n == 0) break;
      hasher.Update(piece.get(), n);
      if (copy) copy->Write(piece.get(), n);
    }
  } catch (const ReadError&) {
    throw UpdateFileError(FormatMessage(msg::kErrorReading, {update_path}));
  }
  Judge(*signature, keys, hasher.Final(), report);
  if (report.state != SignatureState::kValid) throw UpdateFileError(SignatureFailureMessage(report, update_path));
  if (copy) source = std::move(copy);
  source->Seek(0);
  return {nullptr, std::move(source)};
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
