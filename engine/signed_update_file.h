// Update files that must be signed.  With trusted keys a run applies an
// update file only when NAME.upd.minisig beside it is a valid minisign
// signature, by one of those keys, of exactly the bytes the run applies.
//
// Checking the file and then reading it again to apply it would leave a
// moment in which another process could change it.  Where nobody but the
// running user and the administrator can change the open file (a file of
// theirs, writable by its owner alone, on a local disk; on Windows one held
// without sharing write access: FileStream::WhoElseCanWrite), every reading
// of it gives the same bytes, and those two could change the product folder
// directly anyway.  The run then reads the file itself and its bytes are
// hashed on a thread of its own meanwhile (SignatureCheck); nothing in the
// folder changes and nothing is logged before the verdict.  Any other file
// is read once, copied into a private scratch file (no name, readable by
// this process alone, platform/file_system.h) while it is hashed, and the
// run reads only the copy.  Either way what is applied is what was checked.
// The signature itself is read first, so a missing, damaged or foreign
// signature costs nothing.
//
// A signature also names what it was made for: rivelo-tool sign writes the
// update file's name and its two labels into the trusted comment (see
// SlotComment), and a signed file is applied only under that name and with
// those labels, so that a signed file cannot be replayed into another slot
// of a series under another name.  minisign's own comment names the file as
// well and is held to the same rule; a comment that names neither (older
// signatures, `minisign -t TEXT`) binds nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <thread>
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
  kOtherFile,       // valid, but the trusted comment names another file name
  kOtherLabels,     // valid, but the trusted comment names other labels than the header's
};

// What a signature binds an update file to: the name it is applied under
// (no folder) and, when its header could be read, its two labels.
struct SignedSlot {
  std::string file_name;
  bool labels_known = false;
  std::string old_label;
  std::string new_label;
};

// The slot of the update file `update_path` whose bytes `stream` reads, its
// labels taken from the header at offset 0 (unknown when there is no header
// to read: the run tells that fault when it reads the header itself).  The
// stream is at offset 0 afterwards.
SignedSlot SlotOf(FileStream& stream, const std::string& update_path);

// The trusted comment that binds a signature to `slot`, minisign's own
// default with the labels added:
//   timestamp:SECONDS<TAB>file:NAME<TAB>old:LABEL<TAB>new:LABEL<TAB>hashed
// (without old: and new: when the labels are unknown).  Fields are separated
// by tabs; in a value, control bytes, DEL and "%" are written "%XX" (two
// upper-case hex digits), so that the comment stays one line.
std::string SlotComment(std::int64_t timestamp, const SignedSlot& slot);

struct SignatureReport {
  SignatureState state = SignatureState::kMissing;
  std::string signature_path;   // NAME.minisig
  std::string key_id;           // as minisign prints it; empty when unknown
  std::string trusted_comment;  // only when the state is kValid
  // kOtherFile and kOtherLabels: what the trusted comment names and what
  // the update file is (the name, or the labels as "OLD" to "NEW").
  std::string signed_for;
  std::string found;
};

// The name of the signature of `update_path`: the same with ".minisig".
std::string SignaturePathOf(const std::string& update_path);

// A short name for scripts and the tools' output: "valid", "missing",
// "malformed", "unknown-key", "mismatch", "comment-changed", "other-file",
// "other-labels".
const char* SignatureStateName(SignatureState state);

// The message that tells the user why an update file is not applied (a state
// other than kValid).
std::string SignatureFailureMessage(const SignatureReport& report, const std::string& update_path);

// Checks the signature of `update_path` against the Digest of its bytes,
// however they were read, and a valid one's trusted comment against `slot`.
SignatureReport CheckSignature(FileSystem& fs, const std::string& update_path, std::span<const minisign::PublicKey> keys,
                               const minisign::Digest& digest, const SignedSlot& slot);

// The verdict on the signature of an update file that the run reads
// directly, reached by hashing the file's bytes on a thread of its own.
// Contract: nothing in the target folder may change, and nothing be logged,
// before Await() has returned.  The check holds the file itself and lends
// the run a stream over it (Reader), so the file stays open for the thread
// whatever the run does with its stream; the destructor stops the thread,
// waits for it and closes the file, so it must outlive every reader.
class SignatureCheck {
 public:
  // Starts hashing `file` (which must be readable at offsets, and which
  // nobody else can change while it is open) from its first byte to its
  // last, and takes the file.  Nothing, and `file` left as it was, when no
  // thread can be had.
  static std::unique_ptr<SignatureCheck> Start(std::unique_ptr<FileStream>& file, std::string update_path,
                                               minisign::Signature signature,
                                               std::span<const minisign::PublicKey> keys, SignedSlot slot,
                                               SignatureReport report);
  ~SignatureCheck();
  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;

  // A stream over the file, with a position of its own, at 0.
  std::unique_ptr<FileStream> Reader();

  // Waits for the verdict.  Raises UpdateFileError with
  // SignatureFailureMessage when the signature is not valid, or the message
  // of a read error when the file could not be read whole.  Every later
  // call gives the same outcome.
  void Await();

 private:
  SignatureCheck(std::string update_path, minisign::Signature signature, std::span<const minisign::PublicKey> keys,
                 SignedSlot slot, SignatureReport report);
  void Run();

  std::unique_ptr<FileStream> file_;
  const std::string update_path_;
  const minisign::Signature signature_;
  const std::vector<minisign::PublicKey> keys_;
  const SignedSlot slot_;
  SignatureReport report_;
  std::exception_ptr failure_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // started once the members above exist
};

// An update file opened for a run that demands signatures: the file itself
// with its check still running, or a private copy checked already.
struct SignedUpdateFile {
  std::unique_ptr<SignatureCheck> check;   // empty when the signature is known good
  std::unique_ptr<FileStream> stream;      // at position 0; must not outlive `check`
};

// Opens `update_path` for a run with trusted keys (see the top of this file).
// Raises UpdateFileError with SignatureFailureMessage when the signature is
// missing, damaged or by no trusted key, or, for a copy, not over its bytes
// or made for another slot (or the header's message for a file that is
// missing or cannot be read);
// nothing has been applied then.
SignedUpdateFile OpenSignedUpdateFile(FileSystem& fs, const std::string& update_path,
                                      std::span<const minisign::PublicKey> keys);

// The keys of the public key files `paths` (minisign's format).  Raises
// UpdateFileError with a message naming the file that cannot be read or is
// no public key.
TrustedKeys LoadTrustedKeys(FileSystem& fs, const std::vector<std::string>& paths);
// The same for key files already read.
minisign::PublicKey ParseTrustedKey(const std::string& path, const std::string& text);

}  // namespace rivelo
