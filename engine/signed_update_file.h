// Update files that must be signed.  With trusted keys a run applies an
// update file only when NAME.upd.minisig beside it is a valid minisign
// signature, by one of those keys, of exactly the bytes the run applies.
//
// Checking the file and then reading it again to apply it would leave a
// moment in which another process could change it.  So the file is read
// once: copied into a private scratch file (no name, readable by this
// process alone, platform/file_system.h) while it is hashed, and the
// signature is checked against that hash.  The run then reads only the
// copy: what it applies is what was checked, whatever happens to the file
// afterwards.  The signature itself is read before the copy is made, so a
// missing, damaged or foreign signature costs nothing.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "signing/minisign.h"

namespace rivelo {

using TrustedKeys = std::vector<minisign::PublicKey>;

enum class SignatureState {
  kValid,
  kMissing,         // no NAME.minisig
  kMalformed,       // not a prehashed minisign signature
  kUnknownKey,      // signed, but not by a trusted key
  kMismatch,        // not a signature of these bytes
  kCommentChanged,  // the trusted comment was changed after signing
};

struct SignatureReport {
  SignatureState state = SignatureState::kMissing;
  std::string signature_path;   // NAME.minisig
  std::string key_id;           // as minisign prints it; empty when unknown
  std::string trusted_comment;  // only when the state is kValid
};

// The name of the signature of `update_path`: the same with ".minisig".
std::string SignaturePathOf(const std::string& update_path);

// A short name for scripts and the tools' output: "valid", "missing",
// "malformed", "unknown-key", "mismatch", "comment-changed".
const char* SignatureStateName(SignatureState state);

// The message that tells the user why an update file is not applied (a state
// other than kValid).
std::string SignatureFailureMessage(const SignatureReport& report, const std::string& update_path);

// Checks the signature of `update_path` against the Digest of its bytes,
// however they were read.
SignatureReport CheckSignature(FileSystem& fs, const std::string& update_path, std::span<const minisign::PublicKey> keys,
                               const minisign::Digest& digest);

// Reads `update_path` once, into a private copy, and checks its signature
// over those bytes.  Returns the copy at position 0 when the signature is
// valid; otherwise raises UpdateFileError with SignatureFailureMessage (or
// the header's message for a file that is missing or cannot be read), and
// nothing has been applied.
std::unique_ptr<FileStream> OpenSignedUpdateFile(FileSystem& fs, const std::string& update_path,
                                                 std::span<const minisign::PublicKey> keys);

// The keys of the public key files `paths` (minisign's format).  Raises
// UpdateFileError with a message naming the file that cannot be read or is
// no public key.
TrustedKeys LoadTrustedKeys(FileSystem& fs, const std::vector<std::string>& paths);
// The same for key files already read.
minisign::PublicKey ParseTrustedKey(const std::string& path, const std::string& text);

}  // namespace rivelo
