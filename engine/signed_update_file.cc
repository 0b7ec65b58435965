#include "engine/signed_update_file.h"

#include <optional>
#include <system_error>
#include <utility>

#include "engine/errors.h"
#include "engine/placement_batch.h"
#include "engine/update_file_header.h"
#include "platform/errors.h"
#include "platform/io_buffer.h"
#include "platform/messages.h"
#include "platform/offset_reader.h"
#include "platform/paths.h"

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

// A value of the trusted comment as SlotComment writes it.
std::string EscapedValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// True when `value`, as a trusted comment holds it, names `text`: escaped as
// SlotComment writes it, or as it stands (minisign writes the file's name
// unescaped).
bool Names(std::string_view value, const std::string& text) { return value == text || value == EscapedValue(text); }

std::string LabelPair(std::string_view old_label, std::string_view new_label) {
  return FormatMessage(msg::kSignedLabels, {PrintableText(old_label), PrintableText(new_label)});
}

// Holds a valid signature's trusted comment to `slot`: every "file:" field
// must name the file (compared as names are on this system), every "old:"
// and "new:" field the header's label.  A comment that names none of them
// binds nothing.
void JudgeSlot(std::string_view comment, const SignedSlot& slot, SignatureReport& report) {
  std::string_view file;
  std::optional<std::string_view> old_label, new_label;
  bool other_file = false;
  bool other_labels = false;
  for (std::size_t start = 0; start <= comment.size();) {
    std::size_t end = comment.find('\t', start);
    if (end == std::string_view::npos) end = comment.size();
    const std::string_view field = comment.substr(start, end - start);
    start = end + 1;
    const auto value_of = [&](std::string_view key, std::string_view& value) {
      if (!field.starts_with(key)) return false;
      value = field.substr(key.size());
      return true;
    };
    std::string_view value;
    if (value_of("file:", value)) {
      const std::string key = PathKey(std::string(value));
      if (key != PathKey(slot.file_name) && key != PathKey(EscapedValue(slot.file_name))) {
        other_file = true;
        file = value;
      }
    } else if (slot.labels_known && value_of("old:", value)) {
      if (!Names(value, slot.old_label)) {
        other_labels = true;
        old_label = value;
      }
    } else if (slot.labels_known && value_of("new:", value)) {
      if (!Names(value, slot.new_label)) {
        other_labels = true;
        new_label = value;
      }
    }
  }
  if (other_file) {
    report.state = SignatureState::kOtherFile;
    report.signed_for = PrintableText(file);
    report.found = PrintableText(slot.file_name);
  } else if (other_labels) {
    report.state = SignatureState::kOtherLabels;
    // A label the comment leaves out is taken as the header's.
    report.signed_for = LabelPair(old_label.value_or(EscapedValue(slot.old_label)),
                                  new_label.value_or(EscapedValue(slot.new_label)));
    report.found = LabelPair(EscapedValue(slot.old_label), EscapedValue(slot.new_label));
  }
}

// The report of checking `signature` against `digest` and, when it is
// valid, against `slot`.
void Judge(const minisign::Signature& signature, std::span<const minisign::PublicKey> keys,
           const minisign::Digest& digest, const SignedSlot& slot, SignatureReport& report) {
  report.key_id = minisign::KeyIdText(signature.id);
  switch (minisign::Verify(signature, keys, digest)) {
    case minisign::Verdict::kValid:
      report.state = SignatureState::kValid;
      report.trusted_comment = signature.trusted_comment;
      JudgeSlot(signature.trusted_comment, slot, report);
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
    case SignatureState::kOtherFile: return "other-file";
    case SignatureState::kOtherLabels: return "other-labels";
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
    case SignatureState::kOtherFile:
      return FormatMessage(msg::kSignatureOtherFile, {update_path, report.signed_for, report.found});
    case SignatureState::kOtherLabels:
      return FormatMessage(msg::kSignatureOtherLabels, {update_path, report.signed_for, report.found});
  }
  return {};
}

SignedSlot SlotOf(FileStream& stream, const std::string& update_path) {
  SignedSlot slot;
  slot.file_name = SplitFolderAndName(update_path).second;
  stream.Seek(0);
  try {
    UpdateFileHeader header = ReadUpdateFileHeaderFields(stream, update_path);
    slot.labels_known = true;
    slot.old_label = std::move(header.OldLabel);
    slot.new_label = std::move(header.NewLabel);
  } catch (const UpdateFileError&) {
    // No header: the run refuses the file when it reads the header itself.
  }
  stream.Seek(0);
  return slot;
}

std::string SlotComment(std::int64_t timestamp, const SignedSlot& slot) {
  std::string comment = "timestamp:" + std::to_string(timestamp) + "\tfile:" + EscapedValue(slot.file_name);
  if (slot.labels_known) {
    comment += "\told:" + EscapedValue(slot.old_label) + "\tnew:" + EscapedValue(slot.new_label);
  }
  return comment + "\thashed";
}

SignatureReport CheckSignature(FileSystem& fs, const std::string& update_path, std::span<const minisign::PublicKey> keys,
                               const minisign::Digest& digest, const SignedSlot& slot) {
  SignatureReport report;
  report.signature_path = SignaturePathOf(update_path);
  if (const auto signature = LoadSignature(fs, report)) Judge(*signature, keys, digest, slot, report);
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
                               std::span<const minisign::PublicKey> keys, SignedSlot slot, SignatureReport report)
    : update_path_(std::move(update_path)),
      signature_(std::move(signature)),
      keys_(keys.begin(), keys.end()),
      slot_(std::move(slot)),
      report_(std::move(report)) {}

std::unique_ptr<SignatureCheck> SignatureCheck::Start(std::unique_ptr<FileStream>& file, std::string update_path,
                                                      minisign::Signature signature,
                                                      std::span<const minisign::PublicKey> keys, SignedSlot slot,
                                                      SignatureReport report) {
  if (!file->CanReadAt()) return nullptr;
  std::unique_ptr<SignatureCheck> check(new SignatureCheck(std::move(update_path), std::move(signature), keys,
                                                           std::move(slot), std::move(report)));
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
    Judge(signature_, keys_, hasher.Final(), slot_, report_);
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
  // The slot is read from the bytes that are applied: from the file when
  // they hold still, otherwise from the copy.
  const bool steady = source->WhoElseCanWrite() == OtherWriters::kNone;
  SignedSlot slot;
  if (steady) slot = SlotOf(*source, update_path);
  if (steady && source->Size() >= kHashBesideTheRunFrom) {
    if (auto check = SignatureCheck::Start(source, update_path, *signature, keys, slot, report)) {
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
  if (copy) slot = SlotOf(*copy, update_path);
  Judge(*signature, keys, hasher.Final(), slot, report);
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
