// The message table: every text the program shows or writes to a log is
// built from one of these formats.  Formats use "%s" placeholders only and
// are filled by FormatMessage, which never interprets its arguments, so a file
// name full of percent signs is shown as it is.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace rivelo::msg {

// Platform layer.
inline constexpr std::string_view kStreamRead = "Stream-Read-Fehler";
inline constexpr std::string_view kStreamWrite = "Stream-Write-Fehler";
inline constexpr std::string_view kFileOpen = "Datei %s kann nicht ge\xC3\xB6" "ffnet werden";
inline constexpr std::string_view kFileCreate = "Datei %s kann nicht erstellt werden";
inline constexpr std::string_view kRegistryType = "Invalid data type for '%s'";
inline constexpr std::string_view kRegistryWrite = "Failed to set data for '%s'";

// Update file header and payload.
inline constexpr std::string_view kCantFindFile = "Can't find file containing changes\r\n   %s";
inline constexpr std::string_view kErrorReading = "Error reading the changes in file\r\n   %s";
inline constexpr std::string_view kNotAnUpdateFile =
    "The file\r\n   %s\r\nis not an Update File supported by this version of Rivelo.\r\n"
    "Expecting ID label \"%s\" but found \"%s\" instead.";
inline constexpr std::string_view kInvalidChanges = "Invalid changes. The Update File may be corrupt.";

// Update run.
inline constexpr std::string_view kSkippingFile = "Skipping file: %s\r\n   %s\r\n";
inline constexpr std::string_view kUpdatesNotApplied = "Updates not applied.\r\n%s";
inline constexpr std::string_view kNoMessages = "There are no messages to report.";
inline constexpr std::string_view kErrorInUpdate = "Error in Update !";
inline constexpr std::string_view kLogNotSaved = "This log could not be saved as\r\n   %s\r\n%s";
inline constexpr std::string_view kAnotherRun = "Another update is running in this folder";
inline constexpr std::string_view kOutOfMemory = "Out of memory.";
inline constexpr std::string_view kInterruptedUndone =
    "An earlier update of this folder was interrupted before its end; its changes were undone.";
inline constexpr std::string_view kInterruptedFinished =
    "An earlier update of this folder was interrupted after its last file; its saved originals were removed.";
inline constexpr std::string_view kInterruptedCleaned =
    "An earlier update of this folder was interrupted; its working files were removed.";
inline constexpr std::string_view kJournalNotTrusted =
    "The journal of an interrupted update\r\n   %s\r\ncannot be trusted: %s.\r\n"
    "Nothing in the folder was changed. Make sure that no other update is running there and that the folder "
    "holds what it should (an original may lie under a working name Riv????.TMP), then remove the journal and "
    "run the update again.";
inline constexpr std::string_view kJournalIsLink = "it is a symbolic link";
inline constexpr std::string_view kJournalNotRegular = "it is not a regular file";
inline constexpr std::string_view kJournalSeveralNames = "the same file has another name (a hard link)";
inline constexpr std::string_view kJournalOtherOwner =
    "it belongs to another user (run the update as the user who ran the interrupted one)";
inline constexpr std::string_view kJournalOpenToOthers = "other users may write to it";
inline constexpr std::string_view kJournalCannotOpen = "it cannot be read (%s)";
inline constexpr std::string_view kJournalTooLarge = "it is larger than any journal of an update (%s bytes)";
inline constexpr std::string_view kJournalLineDamaged = "line %s is damaged";
inline constexpr std::string_view kJournalNoHeader = "it does not begin with the header of a journal";
inline constexpr std::string_view kJournalUnknownLine = "line %s is of a kind this version does not know";
inline constexpr std::string_view kJournalNameOutside = "line %s names a file outside the target folder";
inline constexpr std::string_view kJournalNameThroughLink = "line %s names a file through a symbolic link";
inline constexpr std::string_view kJournalNotWorkingName =
    "line %s names a working file that does not have the form of the updater's own";
inline constexpr std::string_view kJournalSavedElsewhere =
    "line %s sets an original aside under a name that the journal does not give as a working name";
inline constexpr std::string_view kDamagedCodeTable =
    "The update file %s has a damaged code table; it was not applied.";

// Signatures (with trusted keys, only signed update files are applied).
inline constexpr std::string_view kSignatureMissing =
    "The update file\r\n   %s\r\nis not signed: its signature file\r\n   %s\r\nis missing. "
    "Only update files signed with a trusted key are applied.";
inline constexpr std::string_view kSignatureMalformed =
    "The signature file\r\n   %s\r\nis damaged or is not a minisign signature of the prehashed kind.";
inline constexpr std::string_view kSignatureUnknownKey =
    "The update file\r\n   %s\r\nis signed with the key %s, which is not a trusted key.";
inline constexpr std::string_view kSignatureMismatch =
    "The signature file\r\n   %s\r\ndoes not match the update file: the file was changed or cut short after "
    "it was signed, or the signature belongs to another file.";
inline constexpr std::string_view kSignatureCommentChanged =
    "The signature file\r\n   %s\r\nhas a trusted comment that was changed after it was signed.";
inline constexpr std::string_view kKeyFileUnreadable = "Cannot read the trusted key file\r\n   %s\r\n%s";
inline constexpr std::string_view kKeyFileMalformed = "The trusted key file\r\n   %s\r\nis not a minisign public key.";
inline constexpr std::string_view kKeyFileIgnored = "Not used as a trusted key (only root may own and write it): %s";

// File operations and undo.
inline constexpr std::string_view kNoTempName = "Cannot create a unique name for a temporary file.";
inline constexpr std::string_view kCannotDeleteOld =
    "Cannot delete old file. The file may be read-only. If so, change the attribute and try again.";
inline constexpr std::string_view kFileInUse =
    "%s\r\nFile may be in use by another process or may be marked read-only.";
inline constexpr std::string_view kAddedFailsCrc = "Added file fails CRC check.";
inline constexpr std::string_view kCannotReplace =
    "Cannot replace file. The file may be read-only. If so, change the attribute and try again.";
inline constexpr std::string_view kFileNotFound = "File not found.";
inline constexpr std::string_view kAlreadyUpdated = "File already updated to version \"%s\"";
inline constexpr std::string_view kNotExpectedVersion = "File is not expected version \"%s\"";
inline constexpr std::string_view kErrorApplying = "Error applying changes.";
inline constexpr std::string_view kUpdatedFailsCrc = "Updated file fails CRC check.";
inline constexpr std::string_view kAddedNewFile = "Added new file:\r\n   %s\r\n";
inline constexpr std::string_view kDeletedObsolete = "Deleted obsolete file:\r\n   %s\r\n";
inline constexpr std::string_view kUpdatedFile = "Updated file to version \"%s\":\r\n   %s\r\n";
inline constexpr std::string_view kUndoing = "Undoing changes because this update must be \"all or nothing.\"";
inline constexpr std::string_view kCannotDeleteChanged = "Cannot delete changed version of file\r\n   %s";
inline constexpr std::string_view kCannotRestore =
    "Cannot restore original file\r\n   %s\r\nwhich had been temporarily renamed\r\n   %s";
inline constexpr std::string_view kCannotDeleteTemp = "Cannot delete temporary file\r\n   %s";
inline constexpr std::string_view kNameKeptForTheRun =
    "The file name is one the updater keeps for itself (its journal, log file or working files); "
    "the entry is refused.";
inline constexpr std::string_view kNameOutsideTarget =
    "The file name leads outside the target folder; the entry is refused.";

// Difference applier (never shown to the user: the engine reports it as
// kErrorApplying).
inline constexpr std::string_view kCrcError = "CRC Error";

}  // namespace rivelo::msg

namespace rivelo {

// Replaces each "%s" of `format`, left to right, by the next argument.
// Missing arguments leave the placeholder empty; extra arguments are ignored.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args);

// Text read from a file for showing on a terminal or in a log: control bytes,
// DEL and bytes above 0x7F become "\xNN", so that a damaged or foreign
// label cannot send binary bytes (or terminal commands) to the screen.
std::string PrintableText(std::string_view text);

}  // namespace rivelo
