// Signatures in rivelo-tool: making keys, signing update files, and telling
// whether an update file's signature would be accepted by `rivelo
// --trusted-key`.  The rules themselves are engine/signed_update_file.h's
// and signing/minisign.h's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/signed_update_file.h"
#include "platform/json_writer.h"
#include "signing/minisign.h"
#include "tools/commands.h"

namespace rivelo::tool {

// Takes every "--trusted-key FILE" pair out of `args` and returns the files.
// Raises std::invalid_argument when the option has no value.
std::vector<std::string> TakeTrustedKeyOptions(Args& args);

// The state of the signature of `update_path` against the keys in
// `key_files`, or nothing when no key is given.  Raises Error for a key
// file that cannot be used.
std::optional<SignatureReport> ReportSignature(const std::string& update_path,
                                               const std::vector<std::string>& key_files);

// "signature: STATE (key ID, trusted comment: TEXT)" for people.
void PrintSignature(const SignatureReport& report);
// The member "signature" of the --json output.
void WriteSignatureJson(JsonWriter& json, const SignatureReport& report);

// Reads a secret key file, asking for its password when it has one.
// Raises std::runtime_error with the reason when it cannot be had.
minisign::SecretKey LoadSecretKey(const std::string& path);

// Writes UPDATE_PATH.minisig, a signature of the file by `key`, in its place
// at once (a new file renamed over an old one).  Returns its path.
std::string SignUpdateFile(const std::string& update_path, const minisign::SecretKey& key);

}  // namespace rivelo::tool
