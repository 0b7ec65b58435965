/*
 * Connects the command line to the signature rules: it collects key files, judges or creates
 * signatures, and prints the result. ReportSignature produces the SignatureReport that
 * PrintSignature and WriteSignatureJson show, and LoadSecretKey supplies the key that
 * SignUpdateFile needs. Both the judging and the signing side read the slot and the digest through
 * one open stream, so the two values describe the same opened file.
 */
#include "tools/signatures.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/output_file.h"
#include "platform/terminal.h"

namespace rivelo::tool {

std::vector<std::string> TakeTrustedKeyOptions(Args& args) {
  std::vector<std::string> keys;
  Args rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--trusted-key") {
      rest.push_back(args[i]);
      continue;
    }
    if (i + 1 == args.size()) throw std::invalid_argument(std::string(msg::kTrustedKeyNeedsFile));
    // The next argument is taken as the file whatever it looks like, so "--trusted-key --json"
    // names a key file "--json".
    keys.push_back(args[++i]);
  }
  // Replaced at the end, so a throw above leaves `args` as it was. From "--trusted-key a --json f"
  // the caller keeps "--json f" and gets "a".
  args = std::move(rest);
  return keys;
}

std::optional<SignatureReport> ReportSignature(const std::string& update_path,
                                               const std::vector<std::string>& key_files) {
  // Comes before the availability test, so a call without keys works even where signatures are
  // unavailable.
  if (key_files.empty()) return std::nullopt;
  if (!minisign::Available()) throw minisign::SignaturesUnavailable();
  FileSystem& fs = FileSystem::Default();
  const TrustedKeys keys = LoadTrustedKeys(fs, key_files);
  const auto file = fs.OpenRead(update_path);
  const SignedSlot slot = SlotOf(*file, update_path);
  return CheckSignature(fs, update_path, keys, minisign::HashStream(*file), slot);
}

void PrintSignature(const SignatureReport& report) {
  const std::string key =
      report.key_id.empty() ? std::string() : FormatMessage(msg::kSignatureKey, {report.key_id.c_str()});
  Show(stdout, msg::kSignatureLine, {SignatureStateName(report.state), key});
  if (report.state == SignatureState::kValid) {
    Show(stdout, msg::kSignatureTrustedComment, {report.trusted_comment.c_str()});
  }
}

void WriteSignatureJson(JsonWriter& json, const SignatureReport& report) {
  json.Key("signature").BeginObject();
  json.Key("state").String(SignatureStateName(report.state));
  json.Key("file").String(report.signature_path);
  json.Key("key_id");
  report.key_id.empty() ? json.Null() : json.String(report.key_id);
  json.Key("trusted_comment");
  // The comment is given for a valid signature; in other states the member is still present, but
  // null.
  report.state == SignatureState::kValid ? json.String(report.trusted_comment) : json.Null();
  json.EndObject();
}

minisign::SecretKey LoadSecretKey(const std::string& path) {
  if (!minisign::Available()) throw minisign::SignaturesUnavailable();
  CheckReadable(path);
  const auto stream = FileSystem::Default().OpenRead(path);
  std::string text(4096, '\0');
  // Cuts the buffer to the bytes read, so Parse gets no zero padding. Content past 4096 bytes is
  // not read.
  text.resize(stream->ReadUpTo(text.data(), text.size()));
  const auto file = minisign::SecretKeyFile::Parse(text);
  if (!file) throw std::runtime_error(FormatMessage(msg::kNotASecretKey, {path}));
  std::string password;
  // A file that is not encrypted causes no prompt and is opened with the empty password.
  if (file->Encrypted()) {
    const auto line = ReadSecretLine(FormatMessage(msg::kPasswordFor, {path}).c_str());
    if (!line) throw std::runtime_error(FormatMessage(msg::kNoPasswordGiven, {path}));
    password = *line;
  }
  auto key = file->Open(password);
  std::fill(password.begin(), password.end(), '\0');
  if (!key) throw std::runtime_error(FormatMessage(msg::kWrongPassword, {path}));
  return *key;
}

std::string SignUpdateFile(const std::string& update_path, const minisign::SecretKey& key) {
  CheckReadable(update_path);
  const auto file = FileSystem::Default().OpenRead(update_path);
  // The name and the header's labels go into the trusted comment, which
  // binds the signature to them (engine/signed_update_file.h).
  const SignedSlot slot = SlotOf(*file, update_path);
  const minisign::Digest digest = minisign::HashStream(*file);
  const std::string comment = SlotComment(static_cast<std::int64_t>(std::time(nullptr)), slot);
  const minisign::Signature signature = minisign::Sign(key, digest, comment, "signature from rivelo-tool secret key");
  const std::string text = minisign::EncodeSignature(signature);
  const std::string path = SignaturePathOf(update_path);
  // The output is created after hashing and signing, so a failure in those leaves an older
  // signature in place.
  OutputFile out = OutputFile::CreateBeside(path);
  out.Write(text.data(), text.size());
  out.Commit();
  return path;
}

}  // namespace rivelo::tool
