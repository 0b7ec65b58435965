// rivelo-tool keygen and sign: a key pair in minisign's format, and
// signatures of update files that `rivelo --trusted-key` (and `minisign -V`)
// accept.
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/output_file.h"
#include "platform/terminal.h"
#include "tools/commands.h"
#include "tools/signatures.h"

namespace rivelo::tool {
namespace {

// symlink_status does not follow links, so a dangling link counts as existing and its name is
// refused as well. The error_code overload reports a failed lookup without throwing.
bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The new key's password: asked twice on a terminal, read once from a pipe.
std::string AskNewPassword() {
  const auto first = ReadSecretLine(std::string(msg::kNewKeyPassword).c_str());
  // End of input and an empty line are both refused; a key without a password has to be asked for
  // with --no-password.
  if (!first || first->empty()) {
    throw std::runtime_error(std::string(msg::kNewKeyNoPassword));
  }
  if (IsTerminal(stdin)) {
    const auto again = ReadSecretLine(std::string(msg::kNewKeyPasswordAgain).c_str());
    if (!again || *again != *first) throw std::runtime_error(std::string(msg::kNewKeyPasswordsDiffer));
  }
  return *first;
}

// Takes the OutputFile by value, so the caller chooses between a private and an ordinary file and
// this function ends its life after the commit.
void WriteFile(OutputFile out, const std::string& text) {
  out.Write(text.data(), text.size());
  out.Commit();
}

}  // namespace

int KeygenCommand(const Args& args) {
  bool with_password = true;
  std::vector<std::string> files;
  for (const auto& arg : args) {
    if (arg == "--no-password") {
      with_password = false;
    } else {
      files.push_back(arg);
    }
  }
  // Options are already taken out, so "--no-password a.pub a.key" gives a.pub here and a.key as
  // the secret path. at() throws std::out_of_range for a missing name, outside the try below.
  const std::string& public_path = files.at(0);
  const std::string& secret_path = files.at(1);
  try {
    if (!minisign::Available()) throw minisign::SignaturesUnavailable();
    // Both names are tested before the password prompt and before anything is written, so one
    // existing file stops the command with neither key made.
    for (const auto* path : {&public_path, &secret_path}) {
      if (Exists(*path)) throw std::runtime_error(FormatMessage(msg::kKeyNeverReplaced, {*path}));
    }
    // Left unset for --no-password, which tells EncodeSecretKey that there is no password.
    std::optional<std::string> password;
    if (with_password) password = AskNewPassword();
    const minisign::KeyPair pair = minisign::GenerateKeyPair();
    // The secret key is committed first, so a failure here leaves no public key whose secret half
    // was lost.
    WriteFile(OutputFile::CreatePrivateBeside(secret_path), minisign::EncodeSecretKey(pair.secret_key, password));
    if (password) std::fill(password->begin(), password->end(), '\0');
    WriteFile(OutputFile::CreateBeside(public_path), minisign::EncodePublicKey(pair.public_key));
    Show(stdout, msg::kKeyMade, {minisign::KeyIdText(pair.public_key.id), public_path.c_str(), secret_path.c_str()});
    return 0;
  } catch (const Error& e) {
    return ReportFailure(e, secret_path);
  } catch (const std::exception& e) {
    Show(stderr, msg::kToolCommandFailure, {"keygen", e.what()});
    return 1;
  }
}

int SignCommand(const Args& args) {
  std::string key_path;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key") {
      if (i + 1 == args.size()) return UsageError("sign", std::string(msg::kSignNeedsKeyFile));
      // A repeated --key replaces the earlier one.
      key_path = args[++i];
    } else if (args[i].starts_with("--")) {
      return UsageError("sign", FormatMessage(msg::kToolUnknownOption, {args[i]}));
    } else {
      files.push_back(args[i]);
    }
  }
  // Usage is settled before the key is loaded, so an incomplete command doesn't ask for a
  // password.
  if (key_path.empty()) return UsageError("sign", std::string(msg::kSignKeyRequired));
  if (files.empty()) return UsageError("sign", std::string(msg::kSignNoFile));
  // Tracks what is being worked on, so that a failure names the key file or the right update file.
  std::string current = key_path;
  try {
    // Loaded once for the whole list, so a password is asked for once. The first failing file ends
    // the loop, and signatures written before it stay.
    const minisign::SecretKey key = LoadSecretKey(key_path);
    for (const auto& file : files) {
      current = file;
      Show(stdout, msg::kSignedFile, {SignUpdateFile(file, key).c_str()});
    }
    return 0;
  } catch (const Error& e) {
    return ReportFailure(e, current);
  } catch (const std::exception& e) {
    Show(stderr, msg::kToolCommandFailure, {"sign", e.what()});
    return 1;
  }
}

}  // namespace rivelo::tool
