// The journal's file format, for its writer (engine/undo_journal.h) and its
// reader (engine/journal_reader.h) alike.
//
// A journal is a text file of lines, each closed by "\n".  A line is its
// fields, one blank, and the CRC-32 of the fields as eight upper-case hex
// digits:
//   RIVELO-JOURNAL-1 normal|all-or-nothing   the header, always first
//   W NAME                                   a working file of the run
//   S N TARGET SAVED                         record N: the original of TARGET
//                                            set aside as SAVED (SAVED empty:
//                                            TARGET created by the run)
//   U N                                      record N undone
//   C                                        the commit
//   F SIZE CRC                               the update file the run applies:
//                                            its size and its payload's
//                                            CRC-32, in hex
// A name is one word: ":" then its bytes, with "%", blanks, control bytes and
// bytes above 0x7E written as %XX; names are relative to the target folder.
// A number is at most nine decimal digits.
//
// A crash can tear the last line.  What counts is the valid prefix: the lines
// closed by "\n"; bytes after the last "\n" are a torn line and ignored, and
// the next writer goes on from where the valid prefix ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/stream.h"

namespace rivelo {

inline constexpr const char kJournalName[] = "Rivelo.journal";

// The largest journal that is read: about 150 bytes per file of an
// all-or-nothing update, so over 400,000 files.  A larger one is refused
// rather than read, and what is kept of it in memory stays below this.
inline constexpr std::int64_t kMaxJournalBytes = std::int64_t{64} << 20;

// Longer than any line a run writes (two names of at most 255 bytes, each
// byte at most three characters, and a few small fields).
inline constexpr std::size_t kMaxJournalLineBytes = 4096;

inline constexpr std::string_view kJournalMagic = "RIVELO-JOURNAL-1";
inline constexpr std::string_view kJournalKindNormal = "normal";
inline constexpr std::string_view kJournalKindAllOrNothing = "all-or-nothing";
inline constexpr std::string_view kJournalWorkingFile = "W";
inline constexpr std::string_view kJournalSetAside = "S";
inline constexpr std::string_view kJournalUndone = "U";
inline constexpr std::string_view kJournalCommitted = "C";
inline constexpr std::string_view kJournalUpdateFile = "F";

// Which update file a run applies: enough to know the same file again when
// the run that a kill interrupted is run once more.
struct JournalUpdateFile {
  std::uint64_t size = 0;
  std::uint32_t payload_crc = 0;
  bool operator==(const JournalUpdateFile&) const = default;
};

// The fields of each kind of line; names relative to the target folder.
std::string JournalHeaderFields(bool all_or_nothing);
std::string JournalWorkingFileFields(const std::string& name);
std::string JournalSetAsideFields(std::size_t record, const std::string& target, const std::string& saved);
std::string JournalUndoneFields(std::size_t record);
std::string JournalCommittedFields();
std::string JournalUpdateFileFields(const JournalUpdateFile& file);
// The two words of an update-file line; nothing for words that are none.
std::optional<JournalUpdateFile> DecodeJournalUpdateFile(std::string_view size, std::string_view crc);

// A name as one word, and back; nothing for a word that is no name.
std::string EncodeJournalName(std::string_view name);
std::optional<std::string> DecodeJournalName(std::string_view word);
// A record number; nothing for a word that is none.
std::optional<std::size_t> DecodeJournalNumber(std::string_view word);
// The fields of a line, split at each blank.
std::vector<std::string_view> JournalWords(std::string_view fields);

// The line that holds `fields`: the fields, their CRC-32, the line break.
std::string SealJournalLine(std::string_view fields);
// The fields of a line (without its line break) whose CRC-32 matches;
// nothing for a damaged line.
std::optional<std::string_view> UnsealJournalLine(std::string_view line);

// What is wrong with a file found under the journal's name, for the message
// that refuses it; empty for kOwn.
std::string_view JournalTrustProblem(FileTrust trust);

// Reads a journal line by line from an open file, in pieces, so that what it
// holds in memory is one piece and one line whatever the file's size.
class JournalLineReader {
 public:
  explicit JournalLineReader(Stream& file) : file_(file) {}

  // The next line closed by a line break, without it; nothing at the end of
  // the file.  A line longer than any journal line is returned cut at that
  // length, which fails its check.
  std::optional<std::string> Next();
  // Where the lines returned so far end: the valid prefix, once Next() has
  // returned nothing.
  std::int64_t Consumed() const { return consumed_; }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  Stream& file_;
  std::string piece_;
  std::size_t at_ = 0;
  std::string line_;
  std::int64_t consumed_ = 0;
};

}  // namespace rivelo
