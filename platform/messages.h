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
// Used without FormatMessage: WriteError wraps it in std::string, because a view does not turn
// into a string by itself, and keeps the cause in reason_ instead of in this text.
inline constexpr std::string_view kStreamWrite = "Stream-Write-Fehler";
// The literal is split after \xB6 because a hex escape takes in every hex digit that follows it:
// joined to "ffnet", both f's would become part of a number that no char can hold. C3 B6 is the
// UTF-8 form of an o with two dots. EFOpenError fills in the path only and hands the reason to
// FileError separately.
inline constexpr std::string_view kFileOpen = "Datei %s kann nicht ge\xC3\xB6" "ffnet werden";
inline constexpr std::string_view kFileCreate = "Datei %s kann nicht erstellt werden";
inline constexpr std::string_view kRegistryType = "Invalid data type for '%s'";
// The text has no line end, so whoever appends a cause such as kRegistryLocked has to put a line
// break between the two.
inline constexpr std::string_view kRegistryWrite = "Failed to set data for '%s'";
// Why a hive was not read or written (after kRegistryWrite on a line of its
// own for a write).
inline constexpr std::string_view kRegistryLocked =
    "The registry file\r\n   %s\r\nis locked by another process (waited %s seconds); the value was not "
    "written. Let the other update end, or end the process that holds the file, then try again.";
// The second argument completes the sentence after "is", so it has to be a phrase such as
// kNotRegularFile, without a capital or a full stop.
inline constexpr std::string_view kRegistryFileRefused =
    "The registry file\r\n   %s\r\nis %s; it was left as it is. Remove it, then run the update again.";
// The format closes the phrase with its own full stop and then states the whole rule for the
// folder, so the argument names only what broke it, for example kSymbolicLink or
// kWritableByOthers.
inline constexpr std::string_view kRegistryFolderRefused =
    "The registry folder\r\n   %s\r\nis %s. It must be a folder (not a symbolic link) of root or of the user "
    "running that nobody else can write to.";
// Path first, then the reason. With the path alone the text would end in "cannot be written: ",
// because FormatMessage drops a placeholder for which it has no argument.
inline constexpr std::string_view kRegistryCannotWrite = "The registry file\r\n   %s\r\ncannot be written: %s";

// Update file header and payload.
inline constexpr std::string_view kCantFindFile = "Can't find file containing changes\r\n   %s";
inline constexpr std::string_view kErrorReading = "Error reading the changes in file\r\n   %s";
// Takes the path, the expected label and the found label, in this order. The found label is
// whatever bytes the file holds, and FormatMessage copies them unchanged, so PrintableText has to
// be applied before the label is passed in.
inline constexpr std::string_view kNotAnUpdateFile =
    "The file\r\n   %s\r\nis not an Update File supported by this version of Rivelo.\r\n"
    "Expecting ID label \"%s\" but found \"%s\" instead.";
inline constexpr std::string_view kInvalidChanges = "Invalid changes. The Update File may be corrupt.";
// An entry of an unknown operation: its name, the operation, its N and the
// bytes that the payload holds after N.
inline constexpr std::string_view kImpossibleEntryLength =
    "The entry %s (operation %s) declares %s bytes of data, but the payload holds %s more bytes: "
    "the Update File is corrupt.";

// Update run.
inline constexpr std::string_view kSkippingFile = "Skipping file: %s\r\n   %s\r\n";
// The argument is a finished message of its own. Nesting works because FormatMessage looks for
// placeholders in the format only: a file called "50%s.upd" in the inner text comes out unchanged.
inline constexpr std::string_view kUpdatesNotApplied = "Updates not applied.\r\n%s";
inline constexpr std::string_view kNoMessages = "There are no messages to report.";
inline constexpr std::string_view kErrorInUpdate = "Error in Update !";
// Path, then the reason on the last line; an empty reason leaves the text ending in a line break.
inline constexpr std::string_view kLogNotSaved = "This log could not be saved as\r\n   %s\r\n%s";
inline constexpr std::string_view kAnotherRun = "Another update is running in this folder";
inline constexpr std::string_view kOutOfMemory = "Out of memory.";
// FormatMessage takes string views, so a count has to be text already. A std::to_string written
// inside the call lives long enough, since the result owns a copy of the characters.
inline constexpr std::string_view kLogLinesLeftOut =
    "This log has reached its greatest length; %s further lines were left out.";
// The number is that of the failed entries, not of the entries tried.
inline constexpr std::string_view kTooManyFailedEntries =
    "The update was stopped after %s entries had failed; the rest of the Update File was not applied.";
// A run stopped by a signal: what stopped it, then what became of the
// folder.
inline constexpr std::string_view kRunStopped = "The update was stopped by %s before its end.\r\n%s";
// One of three endings for the second placeholder of kRunStopped, with kRunStoppedKept and
// kRunStoppedUndone. Each makes a different statement about the folder, so the choice has to
// follow what was really done; this one holds only as long as no file has been touched.
inline constexpr std::string_view kRunStoppedBeforeStart =
    "Nothing in the folder was changed. Run the update again to apply it.";
// Names --accept-applied because a repeated run finds the finished files at their new version
// already, and by the usage text that is a failure unless the option is given.
inline constexpr std::string_view kRunStoppedKept =
    "The files updated before the stop keep their new version; every other file is as it was. To finish the "
    "update, run it again with --accept-applied.";
// The second run needs no option here, since no file is left at its new version.
inline constexpr std::string_view kRunStoppedUndone =
    "Every change was undone: the folder is as it was before the update. Run the update again to apply it.";
// The three kInterrupted texts tell how far the earlier run came. Stopped before its end, its
// changes are rolled back; stopped after the last file, the new files stay and the saved originals
// go; kInterruptedCleaned speaks of working files alone.
inline constexpr std::string_view kInterruptedUndone =
    "An earlier update of this folder was interrupted before its end; its changes were undone.";
inline constexpr std::string_view kInterruptedFinished =
    "An earlier update of this folder was interrupted after its last file; its saved originals were removed.";
inline constexpr std::string_view kInterruptedCleaned =
    "An earlier update of this folder was interrupted; its working files were removed.";
// The format supplies "cannot be trusted: " and the full stop after the reason, so the reasons
// from kJournalIsLink to kJournalSavedElsewhere start in lower case and carry no stop. With
// kJournalIsLink the line ends in "cannot be trusted: it is a symbolic link." The question marks
// in the working name are ordinary text to FormatMessage.
inline constexpr std::string_view kJournalNotTrusted =
    "The journal of an interrupted update\r\n   %s\r\ncannot be trusted: %s.\r\n"
    "Nothing in the folder was changed. Make sure that no other update is running there and that the folder "
    "holds what it should (an original may lie under a working name Riv????.TMP), then remove the journal and "
    "run the update again.";
inline constexpr std::string_view kJournalIsLink = "it is a symbolic link";
inline constexpr std::string_view kJournalNotRegular = "it is not a regular file";
// A second name leads to the same content, so the journal could be changed through it from outside
// the folder.
inline constexpr std::string_view kJournalSeveralNames = "the same file has another name (a hard link)";
inline constexpr std::string_view kJournalOtherOwner =
    "it belongs to another user (run the update as the user who ran the interrupted one)";
inline constexpr std::string_view kJournalOpenToOthers = "other users may write to it";
// The system's words go into the brackets, and the finished phrase is then an argument of
// kJournalNotTrusted. That takes two FormatMessage calls, the inner one first.
inline constexpr std::string_view kJournalCannotOpen = "it cannot be read (%s)";
inline constexpr std::string_view kJournalTooLarge = "it is larger than any journal of an update (%s bytes)";
inline constexpr std::string_view kJournalLineDamaged = "line %s is damaged";
inline constexpr std::string_view kJournalFolderNotOwn =
    "its working folder %s is not the updater's own (another user's, or others may write to it)";
inline constexpr std::string_view kJournalNoHeader = "it does not begin with the header of a journal";
// Kept apart from kJournalLineDamaged, because an unknown kind of line points to a difference
// between versions and not to a broken file.
inline constexpr std::string_view kJournalUnknownLine = "line %s is of a kind this version does not know";
// A reason to refuse the whole journal, not just the one line: inside kJournalNotTrusted it stands
// beside the statement that nothing in the folder was changed.
inline constexpr std::string_view kJournalNameOutside = "line %s names a file outside the target folder";
// Such a name can look as if it lay inside the folder while a link on its way leads elsewhere,
// which a check of the name's text alone would not notice.
inline constexpr std::string_view kJournalNameThroughLink = "line %s names a file through a symbolic link";
inline constexpr std::string_view kJournalNotWorkingName =
    "line %s names a working file that does not have the form of the updater's own";
// Compares two statements of the same journal: the name under which an original is set aside must
// also be given there as a working name.
inline constexpr std::string_view kJournalSavedElsewhere =
    "line %s sets an original aside under a name that the journal does not give as a working name";
// The usage text ties a damaged code table to exit status 1, which is the value
// RunWithCodeTableGuard returns when it catches DamagedCodeTable. A change of that value has to
// reach both.
inline constexpr std::string_view kDamagedCodeTable =
    "The update file %s has a damaged code table; it was not applied.";

// Signatures (with trusted keys, only signed update files are applied).
inline constexpr std::string_view kSignatureMissing =
    "The update file\r\n   %s\r\nis not signed: its signature file\r\n   %s\r\nis missing. "
    "Only update files signed with a trusted key are applied.";
// Minisign can sign a file directly or sign its hash. An intact signature of the first kind gets
// this message too, so the text does not have to mean a broken file.
inline constexpr std::string_view kSignatureMalformed =
    "The signature file\r\n   %s\r\nis damaged or is not a minisign signature of the prehashed kind.";
// Says nothing about whether the signature is right, because without the matching public key that
// cannot be checked.
inline constexpr std::string_view kSignatureUnknownKey =
    "The update file\r\n   %s\r\nis signed with the key %s, which is not a trusted key.";
// A failed check cannot tell which of the two files is the wrong one, so the text gives the causes
// on both sides.
inline constexpr std::string_view kSignatureMismatch =
    "The signature file\r\n   %s\r\ndoes not match the update file: the file was changed or cut short after "
    "it was signed, or the signature belongs to another file.";
// Minisign protects the trusted comment with a second signature, so the comment can fail while the
// signature of the file itself holds. That is why it has a message apart from kSignatureMismatch.
inline constexpr std::string_view kSignatureCommentChanged =
    "The signature file\r\n   %s\r\nhas a trusted comment that was changed after it was signed.";
// Takes the path, the name that was signed and the name the file has now. If the last two are
// swapped the sentence still reads well but says the opposite.
inline constexpr std::string_view kSignatureOtherFile =
    "The update file\r\n   %s\r\nis signed for the file name \"%s\", not \"%s\": a signed update file is applied "
    "only under the name it was signed with.";
// Both label arguments are finished kSignedLabels texts, which bring their own quotes. For labels
// 1.0, 1.1 and 1.2 the result can read: from version "1.0" to "1.1", but its header says from
// version "1.0" to "1.2".
inline constexpr std::string_view kSignatureOtherLabels =
    "The update file\r\n   %s\r\nis signed for the update from version %s, but its header says from version %s.";
inline constexpr std::string_view kSignedLabels = "\"%s\" to \"%s\"";
inline constexpr std::string_view kKeyFileUnreadable = "Cannot read the trusted key file\r\n   %s\r\n%s";
inline constexpr std::string_view kKeyFileMalformed = "The trusted key file\r\n   %s\r\nis not a minisign public key.";
// Stops every update instead of passing over the one key. Signatures are demanded only when there
// are trusted keys, so a run that merely skipped a refused key could end up with none and apply
// unsigned files.
inline constexpr std::string_view kKeyFileRefused =
    "No update is applied: the system's trusted keys cannot be trusted (only the administrator may own and "
    "change the keys, their folder and the folders above it): %s";

// File operations and undo.
inline constexpr std::string_view kNoTempName = "Cannot create a unique name for a temporary file.";
inline constexpr std::string_view kCannotDeleteOld =
    "Cannot delete old file. The file may be read-only. If so, change the attribute and try again.";
// The argument comes first here, so an empty one would leave the text starting with a blank line.
inline constexpr std::string_view kFileInUse =
    "%s\r\nFile may be in use by another process or may be marked read-only.";
inline constexpr std::string_view kAddedFailsCrc = "Added file fails CRC check.";
inline constexpr std::string_view kCannotReplace =
    "Cannot replace file. The file may be read-only. If so, change the attribute and try again.";
inline constexpr std::string_view kFileNotFound = "File not found.";
// Its opening words are quoted in kRiveloUsage, kVerifyRunFails and kCheckAlreadyNew, so a change
// of wording has to be made in those texts as well.
inline constexpr std::string_view kAlreadyUpdated = "File already updated to version \"%s\"";
// Concerns the file as it was found before the change; kUpdatedFailsCrc concerns the result after
// it.
inline constexpr std::string_view kNotExpectedVersion = "File is not expected version \"%s\"";
inline constexpr std::string_view kErrorApplying = "Error applying changes.";
inline constexpr std::string_view kUpdatedFailsCrc = "Updated file fails CRC check.";
inline constexpr std::string_view kAddedNewFile = "Added new file:\r\n   %s\r\n";
inline constexpr std::string_view kDeletedObsolete = "Deleted obsolete file:\r\n   %s\r\n";
// The version comes before the path. Like kAddedNewFile and kDeletedObsolete this text ends in a
// line break, while the failure reasons above it have none.
inline constexpr std::string_view kUpdatedFile = "Updated file to version \"%s\":\r\n   %s\r\n";
inline constexpr std::string_view kUndoing = "Undoing changes because this update must be \"all or nothing.\"";
inline constexpr std::string_view kCannotDeleteChanged = "Cannot delete changed version of file\r\n   %s";
// The original name comes first and the temporary one second. Swapped, they would send the user to
// the wrong file when restoring it by hand.
inline constexpr std::string_view kCannotRestore =
    "Cannot restore original file\r\n   %s\r\nwhich had been temporarily renamed\r\n   %s";
inline constexpr std::string_view kCannotDeleteTemp = "Cannot delete temporary file\r\n   %s";
// An entry allowed to use the journal's name could overwrite the record from which an interrupted
// run is recovered.
inline constexpr std::string_view kNameKeptForTheRun =
    "The file name is one the updater keeps for itself (its journal, log file or working files); "
    "the entry is refused.";
inline constexpr std::string_view kNameOutsideTarget =
    "The file name leads outside the target folder; the entry is refused.";
// Control characters in a name could break or forge lines of a log. To show the refused name
// itself, it has to go through WithControlBytesEscaped first.
inline constexpr std::string_view kNameHasControlCharacters =
    "The file name holds control characters, which no file name of a product has; the entry is refused.";

// rivelo: its usage and its usage errors.
inline constexpr std::string_view kDisplayUnusable =
    "rivelo: the windows cannot be shown (%s); nothing was applied. Run with RIVELO_UI=console to update "
    "without windows";
// Holds no placeholder, so it can be printed as it stands, with bare line feeds for a terminal. It
// repeats facts kept elsewhere that have to change together with it: the label kApplyButton, the
// wording of kAlreadyUpdated and the value 1 of RunWithCodeTableGuard. The statuses after a signal
// are 128 plus its number: SIGINT is 2 and gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129.
inline constexpr std::string_view kRiveloUsage =
    "Usage:\n"
    "  rivelo [OPTIONS] [--] UPDFILE TARGETDIR [PROGRAM]\n"
    "      apply one update file to TARGETDIR, then start PROGRAM\n"
    "  rivelo [OPTIONS] [--] 'DIR/NAME???.upd' TARGETDIR 'KEY\\PATH\\VALUE' [PROGRAM]\n"
    "      apply the next files of a numbered series (NAME001.upd, NAME002.upd, ...); the number of the\n"
    "      last applied file is kept in the registry value KEY\\PATH\\VALUE below HKEY_LOCAL_MACHINE\n"
    "  rivelo [--choose UPDFILE]\n"
    "      window mode: the main window, with UPDFILE chosen; nothing is applied until \"Update ausf\xC3\xBChren\"\n"
    "  rivelo UPDFILE\n"
    "      window mode: apply UPDFILE to the current folder at once and show the result\n"
    "  rivelo --help | --version\n"
    "\n"
    "After each update file, NAME.log (or NAME.err after a failure) is written into TARGETDIR.\n"
    "The registry hives are kept in $RIVELO_REGISTRY when it is set, else in /var/lib/rivelo.\n"
    "While a run works, TARGETDIR holds its journal (Rivelo.journal) and a lock: the next run finishes\n"
    "an interrupted one, and a second run on the same folder is refused.\n"
    "\n"
    "Options are read only in front of the arguments and only as spelled here; any other leading\n"
    "--word is refused, and so is an option put after the arguments (exit status 2, nothing applied):\n"
    "  --help          show this text\n"
    "  --version       show the version and the update-file format it reads\n"
    "  --exit-status   let the exit status tell the outcome (without it, it is 0 whatever happened)\n"
    "  --check-first   before anything changes, check every entry of every update file the run would apply\n"
    "                  (versions, files present, held by another program or read-only, names, free space);\n"
    "                  if any would fail, nothing changes, NAME.err lists every reason, and the run fails\n"
    "  --quiet         nothing on standard error when a series is up to date or every update file\n"
    "                  applied (no progress line, no summary); failures and refusals are still said\n"
    "  --no-progress   no progress line on a terminal\n"
    "  --summary       the one-line summary of each update file also when standard error is not a\n"
    "                  terminal\n"
    "  --allow-unsafe-path\n"
    "                  run by root, apply also to a TARGETDIR whose path another user can change (a folder\n"
    "                  on the way that is theirs or that they may write); without it such a folder is refused\n"
    "  --accept-applied\n"
    "                  a changed file found already at its new version (applied by hand) is skipped as done,\n"
    "                  \"File already updated to version ...\" in the log, not a failure of the update file\n"
    "  --trusted-key KEYFILE\n"
    "                  apply an update file only when NAME.upd.minisig beside it is a valid signature by\n"
    "                  this minisign public key (repeatable: any of the keys); keys in\n"
    "                  /etc/rivelo/trusted-keys/*.pub (owned and writable by root only) count as given\n"
    "  --report FILE   write what the run did (every update file, entry and refusal, the counter) into\n"
    "                  FILE as one JSON document, put in place whole, also when the run fails\n"
    "  --choose FILE   open the main window with FILE chosen as the update file\n"
    "  --              end of options: every argument after it is a path, even one that starts with --\n"
    "                  (rivelo --exit-status -- UPDFILE TARGETDIR --odd-program)\n"
    "\n"
    "Exit status: 0 (with --exit-status: every update file applied), 1 an update file's payload has a\n"
    "damaged code table, 2 a usage error, a trusted key that cannot be used, a TARGETDIR refused as\n"
    "unsafe or no desktop for window mode; with --exit-status also 3 an update file failed or its\n"
    "signature was refused (see its .err file) or the --report FILE could not be written, 4 the arguments\n"
    "were refused and nothing was applied, 5 a series had nothing newer to apply.  A run stopped by\n"
    "SIGINT, SIGTERM or SIGHUP cleans up (see its .err file) and ends with 128 + the signal (130, 143,\n"
    "129), with or without --exit-status.\n"
    "\n"
    "Front end: RIVELO_UI=console or RIVELO_UI=qt decides; otherwise a command-line run typed at a\n"
    "terminal uses the console, and window mode and runs without a terminal use the windows when a\n"
    "desktop session (DISPLAY or WAYLAND_DISPLAY) is there.  The windows are in rivelo-desktop\n"
    "(package rivelo-desktop).\n";
// The program's name is part of this text and of the usage errors after it. The tool's
// counterpart, kTrustedKeyNeedsFile, leaves the name out and so fits into a format that brings it,
// such as kToolUsageError.
inline constexpr std::string_view kRiveloTrustedKeyNeedsFile =
    "rivelo: option --trusted-key needs a public key file; see rivelo --help";
inline constexpr std::string_view kRiveloChooseNeedsFile = "rivelo: option --choose needs an update file; see rivelo --help";
inline constexpr std::string_view kRiveloReportNeedsFile = "rivelo: option --report needs a file name; see rivelo --help";
// About a wrong combination of arguments; a missing file name after --report is the case of
// kRiveloReportNeedsFile.
inline constexpr std::string_view kRiveloReportNeedsRun =
    "rivelo: --report is for a command-line run (UPDFILE TARGETDIR ...); see rivelo --help";
// The --report file could not be written (the reason is the platform's
// message, with the system's words).
inline constexpr std::string_view kReportNotWritten = "rivelo: the report was not written: %s";
// The report's error when the windows were chosen and could not be had
// (standard error says why).
inline constexpr std::string_view kDesktopNotStarted = "the desktop windows could not be started";
// A run by root on a target folder whose path another user can change.
inline constexpr std::string_view kTargetPathUnsafe =
    "Target folder %s is refused: %s. Nothing was read or changed there; if every user named may be trusted "
    "with the folder, use --allow-unsafe-path to accept it.";
// An option's spelling after the arguments, where it would be taken as a path.
inline constexpr std::string_view kRiveloOptionAfterArguments =
    "rivelo: option %s after the arguments; options go in front of them (a path that starts with -- goes "
    "after --, as in: rivelo [OPTIONS] -- UPDFILE TARGETDIR PROGRAM); see rivelo --help";
// The hint in brackets is for paths: a file called --odd looks like an option until a bare -- has
// ended the options.
inline constexpr std::string_view kRiveloUnknownOption =
    "rivelo: unknown option %s; see rivelo --help (a path that starts with -- goes after --)";

// The windows, in both window front ends: captions, labels, hints.  Each
// view turns them into its toolkit's strings (they are UTF-8 here).
inline constexpr std::string_view kMainTitle = "Quorvel Updater";
// The window texts are German, as are kFileOpen and kFileCreate, while the messages of the update
// run are English. A new text has to follow the language of its group.
inline constexpr std::string_view kMainHeading = "Quorvel Patch Datei einspielen";
// The leading spaces belong to the label, here and in kUpdateFileButton, so a comparison with the
// bare word does not match.
inline constexpr std::string_view kTargetFolderButton = "   Zielverzeichnis";
inline constexpr std::string_view kTargetFolderHint = "Verzeichnis des Quorvel Programmes";
inline constexpr std::string_view kUpdateFileButton = "     Update Datei";
inline constexpr std::string_view kUpdateFileHint = "das einzuspielende Patch";
// C3 BC is the UTF-8 form of a u with two dots. The escape ends by itself because h is no hex
// digit, so this literal needs no split like the one in kFileOpen. The label is also quoted in
// kRiveloUsage.
inline constexpr std::string_view kApplyButton = "Update ausf\xC3\xBChren";
inline constexpr std::string_view kApplyHint = "Patch einspielen";
inline constexpr std::string_view kQuitButton = "Beenden";
inline constexpr std::string_view kVersionLabel = "Version %s";
inline constexpr std::string_view kUpdateFileDialogTitle = "Patch Datei";
inline constexpr std::string_view kFolderPickerTitle = "Quorvel Verzeichnis";
// An n follows \xB6 and is no hex digit, so the literal can stay in one piece.
inline constexpr std::string_view kPickerHome = "Pers\xC3\xB6nlicher Ordner";
inline constexpr std::string_view kPickerFileSystem = "Dateisystem";
inline constexpr std::string_view kPickerFolder = "Ordner:";
inline constexpr std::string_view kCancelButton = "Abbrechen";
inline constexpr std::string_view kProgressCaption = "Update in Arbeit";
inline constexpr std::string_view kProgressFile = "Datei";
// Stands for the whole set of files, while kProgressFile stands for the single one.
inline constexpr std::string_view kProgressAll = "Alle Dateien";
// Says that the update is finished, not that it succeeded; the outcome has to come from another
// text.
inline constexpr std::string_view kResultCaption = "Update abgeschlossen";

// The command-line series: each message's parts joined by a line feed and a
// carriage return, as the series has always shown them in its error boxes.
inline constexpr std::string_view kErrorCaption = "Fehler";
// Line feed comes before carriage return here, the reverse of the update run's texts, so code that
// looks for "\r\n" does not find the breaks around the argument.
inline constexpr std::string_view kNotAnUpdFile = "The first parameter:\n\r%s\n\ris not an .Upd-file.";
inline constexpr std::string_view kTargetDirMissing = "TargetDir:\n\r%s\n\rdoes not exist.";
// The wording asks for three digits and not just a number: a counter at seven has to be written
// 007.
inline constexpr std::string_view kCounterNotThreeDigits = "RegKeyValue:\n\r%s\n\rdoes not contain a three-digit number";
inline constexpr std::string_view kFirstFileMissing = "The file:\n\r%s\n\rdoesn't exist (anymore)";
// The counter's file, spelt as the product has always spelt it (".Upd"):
// scripts that read this message rely on that ending.
inline constexpr std::string_view kNoNewerFile = "There is no newer .Upd-file than:\n\r%s.Upd";
inline constexpr std::string_view kProgramMissing = "The EXE-file:\n\r%s\n\rdoesn't exist";
inline constexpr std::string_view kUpdatingFilesIn = "Updating files in: %s";
// For a mask without a single match. A gap between matching files is the case of kMissingInRow.
inline constexpr std::string_view kNoFileMatchesMask = "There are no .Upd-files that match the mask:\n\r%s";
inline constexpr std::string_view kNotInList = "Internal error:\n\r%s\n\ris not in stringlist";
// About a gap and not an end: with 001, 002 and 004 present, the file to name is 003. A row that
// simply stops is the case of kNoNewerFile, whose argument comes without the ending because that
// format adds ".Upd" itself.
inline constexpr std::string_view kMissingInRow =
    "There is an missing file in the row of .Upd-files\n\rThe file:\n\r%s\n\rdoesn't exists";
inline constexpr std::string_view kCannotChangeFolder = "Cannot change to folder %s: %s";
// Unlike kProgramMissing, this is for a file that exists but fails to start.
inline constexpr std::string_view kProgramNotStarted = "The EXE-file:\n\r%s\n\rcould not be started";

// Difference applier (never shown to the user: the engine reports it as
// kErrorApplying).
inline constexpr std::string_view kCrcError = "CRC Error";

// The platform's own reasons and the helper tool (rivelo-tool), its
// signatures and the files it writes.  Its texts are its own: they go to a
// terminal, never into an update log.

// Why a file could not be used: the reason part of a file error.
inline constexpr std::string_view kInUseElsewhere = "in use by another process";
// The phrases from here to kSymbolicLink are parts of sentences and have to read well after "is",
// as in kRegistryFileRefused. A new one with a capital, a verb in front or a full stop would spoil
// the text around it.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
inline constexpr std::string_view kLinkOrJunction = "a symbolic link or junction";
inline constexpr std::string_view kOutsideOrThroughLink = "outside the target folder or through a link";
inline constexpr std::string_view kNotAFolder = "not a folder";
inline constexpr std::string_view kNotOwnedByRoot = "not owned by root";
inline constexpr std::string_view kNotOwnedByOwner = "not owned by the required owner";
inline constexpr std::string_view kNotOwnedByAdministrators = "not owned by the administrators";
inline constexpr std::string_view kWritableByOthers = "writable by others";
inline constexpr std::string_view kOwnedByOtherUser = "owned by another user";
inline constexpr std::string_view kSymbolicLink = "a symbolic link";
inline constexpr std::string_view kNoFreeName = "no free name";
inline constexpr std::string_view kErrorNumber = "error %s";
// Why another user can change where a target folder's path leads (see
// platform/path_safety.h): the component, then who and how.
inline constexpr std::string_view kPathFolderOfOtherUser =
    "%s belongs to user %s, who could swap %s for a link to another folder";
// Write permission on a folder is the right to rename and replace its entries, even those that
// belong to somebody else, so the folder's mode counts here and not the entry's. The arguments are
// the folder, the group and the entry. No full stop ends the text, because kTargetPathUnsafe adds
// one after it.
inline constexpr std::string_view kPathFolderWritableByGroup =
    "%s is writable by group %s, whose members could swap %s for a link to another folder";
// Takes only the folder and the entry, since there is no single group to name. Given the three
// arguments of kPathFolderWritableByGroup, it would show the group's name in the entry's place and
// drop the last one.
inline constexpr std::string_view kPathFolderWritableByAll =
    "%s is writable by every user, and any of them could swap %s for a link to another folder";
// The sticky bit keeps users from renaming entries of others, but an entry's own owner may still
// rename it. So the owner of the entry matters in such a folder, and the third argument is the
// folder that holds it.
inline constexpr std::string_view kPathStickyOtherOwner =
    "%s belongs to user %s, who may rename it in %s (sticky, but writable by others) and put a link to another "
    "folder in its place";
inline constexpr std::string_view kPathLinkOfOtherUser = "the symbolic link %s belongs to user %s, not to root";
// A missing part of the path matters too, because whoever creates it first decides where the path
// leads.
inline constexpr std::string_view kPathMissingInOpenFolder =
    "%s does not exist, and users other than root may create it in %s, as a link to another folder";
// Two links that point to each other would exceed any limit, so a loop ends here as well. The
// limit is the second argument.
inline constexpr std::string_view kPathTooManyLinks = "%s leads through more than %s symbolic links";
inline constexpr std::string_view kPathCannotExamine = "%s cannot be examined: %s";
// Files written whole (output_file.h): the name of standard output, and what
// could not be done.
inline constexpr std::string_view kStandardOutput = "standard output";
inline constexpr std::string_view kCannotCreateOutput = "cannot create %s: %s";
// Names the target and not the file that could not be made. A new file beside the target can be
// renamed into its place, which would not work from another file system.
inline constexpr std::string_view kCannotCreateBeside = "cannot create a file beside %s: %s";
// The first argument can be kStandardOutput instead of a path, which gives "cannot write standard
// output: " and the reason.
inline constexpr std::string_view kCannotWriteOutput = "cannot write %s: %s";
// Takes the present name, the wanted name and the reason, in this order.
inline constexpr std::string_view kCannotRenameOutput = "cannot rename %s to %s: %s";
inline constexpr std::string_view kCannotMakeFolder = "cannot make the folder %s: %s";
inline constexpr std::string_view kCannotReadTime = "cannot read the time of %s: %s";

// Signatures.
inline constexpr std::string_view kSignaturesUnavailable =
    "this build of Rivelo cannot check or make signatures (it was built without libsodium)";
// The library is built in but fails to start; kSignaturesUnavailable is for a build without it.
inline constexpr std::string_view kCryptoUnavailable = "the cryptography library cannot be initialised";
// The limit counts bytes and not characters, so a letter that takes two bytes in UTF-8 counts
// twice.
inline constexpr std::string_view kCommentNotOneLine = "a comment must be one line of at most %s bytes";

// rivelo-tool: usage.
inline constexpr std::string_view kToolUsageHead =
    "Usage: rivelo-tool COMMAND [ARGUMENTS]\n       rivelo-tool --help | --version\n\nCommands:\n";
// Starts with a line feed to leave a blank line after the command texts, each of which ends its
// own last line. The verify command has further statuses, which its own usage text lists.
inline constexpr std::string_view kToolExitStatus =
    "\nExit status: 0 on success, 1 when a file could not be read, written or checked, 2 for wrong arguments.\n";
inline constexpr std::string_view kToolUsageTail = "\nrivelo-tool COMMAND --help shows one command's usage.\n";
// The two arguments are joined with nothing between them and nothing after them, so any space or
// line end has to come with the arguments.
inline constexpr std::string_view kToolUsageOfOne = "Usage: rivelo-tool %s%s";
// Each command's usage is a complete block with its own indentation and final line end, so blocks
// can be printed one after another after kToolUsageHead.
inline constexpr std::string_view kToolUsageFingerprint =
    "  fingerprint FILE...      print \"CRC SIZE PATH\" for each file (CRC-32 in hex, size in bytes)\n";
inline constexpr std::string_view kToolUsageInfo =
    "  info [--json] UPDFILE    show the header and the entries of an update file, checking its payload CRC\n"
    "       [--trusted-key PUBFILE]...\n"
    "                           and the signature UPDFILE.minisig against the keys\n";
// The option --no-password is also spelt out in kNewKeyNoPassword, so renaming it means changing
// both.
inline constexpr std::string_view kToolUsageKeygen =
    "  keygen PUBFILE SECFILE [--no-password]\n"
    "                           make a key pair in minisign's format; the secret key is protected by a password\n"
    "                           (asked on the terminal, or read as one line from standard input)\n";
// The options named here return in the failure texts kMakeOutExists, kMakeFastAndBest and
// kSignNeedsKeyFile's neighbours only by their spelling, so a renamed option has to be searched
// for in the whole table.
inline constexpr std::string_view kToolUsageMake =
    "  make OLD_DIR NEW_DIR OUT.upd [--all-or-nothing] [--old-label TEXT] [--new-label TEXT] [--no-check]\n"
    "       [--force] [--fast|--best] [--sign SECFILE]\n"
    "                           write an update file that brings OLD_DIR to NEW_DIR, then check it on a copy;\n"
    "                           an existing OUT.upd is replaced only with --force; --fast writes in one pass,\n"
    "                           --best tries harder for a smaller file; --sign SECFILE also writes OUT.upd.minisig\n";
inline constexpr std::string_view kToolUsageSign =
    "  sign UPDFILE... --key SECFILE\n"
    "                           write UPDFILE.minisig beside each file, a minisign signature by the secret key\n";
// The statuses are not those of the updater: 3 means already applied here, but a failed update
// file in kRiveloUsage with --exit-status, and 4 means partly applied here, but refused arguments
// there. A script must not treat the two programs alike.
inline constexpr std::string_view kToolUsageVerify =
    "  verify [--json] UPDFILE TARGETDIR\n"
    "                           a dry run: would each entry apply to TARGETDIR? (changes nothing); exit status 0\n"
    "                           every entry would apply, 3 already applied, 4 partly applied, 1 another version,\n"
    "                           a missing file, a file that cannot be read or a refused signature\n"
    "       [--trusted-key PUBFILE]...\n"
    "                           and would the signature UPDFILE.minisig be accepted with these keys?\n"
    "  verify [--json] --series 'DIR/NAME???.upd' TARGETDIR COUNTER\n"
    "                           the check of rivelo --check-first for the series files after COUNTER (the\n"
    "                           number of the last one applied; empty for none), each against the folder as\n"
    "                           the ones before leave it, and the free space; exit status 0 every file would\n"
    "                           apply, 3 none is newer, 1 a reason is listed\n";
inline constexpr std::string_view kToolUsageUnpack =
    "  unpack UPDFILE OUT       check an update file and write its decoded payload to OUT (a file, a device,\n"
    "                           or - for standard output)\n";

// rivelo-tool: wrong arguments and failures.
inline constexpr std::string_view kToolFailure = "rivelo-tool: %s\n";
inline constexpr std::string_view kToolCommandFailure = "rivelo-tool: %s: %s\n";
// Ends in two line feeds, so a usage text printed after it is set off by a blank line;
// kToolUnknownCommand does the same.
inline constexpr std::string_view kToolUsageError = "rivelo-tool: %s: %s\n\n";
inline constexpr std::string_view kToolUnknownCommand = "rivelo-tool: unknown command \"%s\"\n\n";
// The option's name is the argument and the text has no program name or line end, so it fits as
// the message part of kToolUsageError.
inline constexpr std::string_view kToolNeedsValue = "%s needs a value";
inline constexpr std::string_view kToolUnknownOption = "unknown option %s";
inline constexpr std::string_view kToolWrongArgumentCount = "wrong number of arguments";
inline constexpr std::string_view kToolCannotOpen = "cannot open %s: %s";
inline constexpr std::string_view kToolCannotCreate = "cannot create %s: %s";
// The file comes first, and the brackets hold the detail of where or why it ended.
inline constexpr std::string_view kToolFileEndsEarly = "%s: the file ends too early (%s)";
inline constexpr std::string_view kToolAboutFile = "%s: %s";
inline constexpr std::string_view kToolDamagedCodeTable = "damaged code table: the payload cannot be decoded";

// rivelo-tool info.
inline constexpr std::string_view kInfoFile = "File:            %s\n";
// The blanks after each label bring the values of the header lines into one column. "All or
// nothing:" is the longest label and keeps two blanks, so a longer new label would mean padding
// all the others again.
inline constexpr std::string_view kInfoIdLabel = "ID label:        %s\n";
inline constexpr std::string_view kInfoOldVersion = "Old version:     %s\n";
inline constexpr std::string_view kInfoNewVersion = "New version:     %s\n";
inline constexpr std::string_view kInfoAllOrNothing = "All or nothing:  %s\n";
inline constexpr std::string_view kInfoYes = "yes";
inline constexpr std::string_view kInfoNo = "no";
// The third argument is kInfoCrcOk or kInfoCrcMismatch, and the format puts the brackets around
// it.
inline constexpr std::string_view kInfoPayloadCrc = "Payload CRC:     stored %s, computed %s (%s)\n";
inline constexpr std::string_view kInfoCrcOk = "ok";
inline constexpr std::string_view kInfoCrcMismatch = "MISMATCH";
inline constexpr std::string_view kInfoPayloadSize = "Payload size:    %s bytes decoded, %s bytes compressed\n";
// Stands in for kInfoPayloadSize when the size field itself is cut off. The 0 is fixed text, as
// there is no size to fill in.
inline constexpr std::string_view kInfoPayloadSizeCut = "Payload size:    0 (the file ends inside the size field)\n";
inline constexpr std::string_view kInfoEntries = "Entries:\n";
// The operation (padded to 7 columns), the name, the fingerprints, the date
// part, the data size, the size-field part.
inline constexpr std::string_view kInfoEntry = "  %s %s\n          old %s  new %s%s  data %s bytes%s\n";
// The two leading spaces belong to the optional part, so an entry without a date passes an empty
// argument to kInfoEntry and leaves no gap. kInfoWithSizeField brings its leading space for the
// same reason.
inline constexpr std::string_view kInfoEntryDate = "  date %s";
inline constexpr std::string_view kInfoWithSizeField = " (with size field)";
inline constexpr std::string_view kInfoNoEntries = "  (none)\n";
// Takes the place of an operation's name in kInfoEntry and needs the same padding: "op 12" has
// five characters and two blanks fill it to seven columns.
inline constexpr std::string_view kInfoUnknownOperation = "op %s";
inline constexpr std::string_view kInfoCutInSizeField = "the payload ends inside an entry's size field";

// rivelo-tool make.
inline constexpr std::string_view kMakeNotAFolder = "%s is not a folder";
inline constexpr std::string_view kMakeSkippingLink = "rivelo-tool: skipping the symbolic link %s\n";
// The program's name and the line end are included here and in kMakeSkippingLink, so the text is
// printed as it is; put into kToolFailure, it would show the name twice.
inline constexpr std::string_view kMakeSkippingSpecial = "rivelo-tool: skipping %s (not a regular file)\n";
inline constexpr std::string_view kMakeFolderOnlyInNew =
    "the folder %s exists only in the new tree; the update file format has no way to create a folder (its "
    "entries only rebuild, add or delete files), so create it in the old tree first and in the target folders "
    "before the update";
inline constexpr std::string_view kMakeFolderBecomesFile =
    "%s is a folder in the old tree and a file in the new one; an update file cannot express that";
// The limit is an argument, so the text need not change when the limit does.
inline constexpr std::string_view kMakeNameTooLong =
    "the name %s is longer than the %s characters an update file can hold";
// Progress lines, redrawn in place: the file's number and how many there
// are, its name; its percentage (3 columns) and the rate in MB/s.
inline constexpr std::string_view kMakeProgress = "\r\033[K[%s/%s] %s";
// The carriage return goes back to the start of the line, and ESC [K clears it to its end; without
// the clearing, a short name would leave the tail of a longer one on the screen. There is no line
// feed, so the next text redraws the same line, and whatever ends the progress has to clear it or
// move on.
inline constexpr std::string_view kMakeProgressWithin = "\r\033[K[%s/%s] %s  %s%  %s MB/s";
// The percent sign after the second placeholder is literal, because a space and not an s follows
// it: with "a.dll", " 45" and "8.1" the line reads "check: a.dll   45%  8.1 MB/s". Padding the
// percentage to three columns keeps the rate from jumping, and has to be done before the call, as
// FormatMessage knows no widths.
inline constexpr std::string_view kMakeCheckProgress = "\r\033[Kcheck: %s  %s%  %s MB/s";
// "It" is the update file, so the text needs a lead-in that names the file, such as the one
// kMakeCheckFailed gives.
inline constexpr std::string_view kMakeCopyFailed = "applying it to a copy of %s failed:\n%s";
inline constexpr std::string_view kMakeCopyDiffers = "applied to a copy of %s, it does not give %s:\n%s";
inline constexpr std::string_view kMakeFastAndBest = "--fast and --best cannot be used together";
inline constexpr std::string_view kMakeExpectedFolders = "expected OLD_DIR NEW_DIR OUT.upd";
// Takes the label, its length and the limit, in this order.
inline constexpr std::string_view kMakeLabelTooLong =
    "the label \"%s\" has %s characters; at most %s fit in an update file";
inline constexpr std::string_view kMakeOutExists = "%s already exists; give --force to replace it";
inline constexpr std::string_view kMakeFileTooLarge = "%s is too large for an update file";
// Six arguments: the file, the counts of changed, added, deleted and unchanged files, then the
// size. The counts look alike, so a wrong order would not show in the output.
inline constexpr std::string_view kMakeSummary = "%s: %s changed, %s added, %s deleted, %s unchanged; %s bytes\n";
// The text states that the file is not written, so the check has to end before the output is put
// in its place. It has no line end, while kMakeChecked has one.
inline constexpr std::string_view kMakeCheckFailed = "rivelo-tool: %s: check failed, the file is not written: %s";
inline constexpr std::string_view kMakeChecked = "checked: applied to a copy of %s it gives %s\n";
inline constexpr std::string_view kMakeSigned = "signed: %s\n";

// rivelo-tool verify.
inline constexpr std::string_view kVerifyNoTarget = "rivelo-tool: %s: the target folder does not exist\n";
// The fourth argument is kVerifyAllOrNothing or empty. That part begins with its own comma, so
// nothing is left hanging when it is absent.
inline constexpr std::string_view kVerifyHeading = "%s: from \"%s\" to \"%s\"%s\n";
inline constexpr std::string_view kVerifyAllOrNothing = ", all or nothing";
// The verdict (padded to 16 columns), the name, and ": detail" when there is one.
inline constexpr std::string_view kVerifyEntry = "%s %s%s\n";
// The optional third part of kVerifyEntry: it brings the colon, so an entry without a detail
// passes an empty argument and ends after its name.
inline constexpr std::string_view kVerifyDetail = ": %s";
// States only what is wrong with the name. The run's own text, kNameOutsideTarget, adds that the
// entry is refused, which would not fit a command that changes nothing.
inline constexpr std::string_view kVerifyOutside = "the name leads outside the target folder";
inline constexpr std::string_view kVerifyNothingToRebuild = "the file to rebuild does not exist";
inline constexpr std::string_view kVerifyUnreadable = "the file cannot be read (in use?)";
inline constexpr std::string_view kVerifyRebuild = "rebuild";
inline constexpr std::string_view kVerifyHeld = "the file is held by another program";
inline constexpr std::string_view kVerifyCannotOpen = "the file cannot be opened: %s";
inline constexpr std::string_view kVerifyReadOnly = "the file is read-only";
inline constexpr std::string_view kVerifyControlCharacters = "the name holds control characters";
inline constexpr std::string_view kVerifyKeptForRun = "the name is one the run keeps for its own files";
// The fingerprint found comes first, the expected one second.
inline constexpr std::string_view kVerifyOtherFingerprint = "fingerprint %s, expected %s";
inline constexpr std::string_view kVerifyNoFolder = "its folder does not exist";
inline constexpr std::string_view kVerifyReplace = "replace";
inline constexpr std::string_view kVerifyAdd = "add";
inline constexpr std::string_view kVerifyAlreadyGone = "already gone";
inline constexpr std::string_view kVerifyDelete = "delete";
inline constexpr std::string_view kVerifyUnknownOperation = "unknown operation %s";
// The state lines match the exit statuses in kToolUsageVerify: ready is 0, already applied 3,
// partly applied 4 and not ready 1. A new state needs an entry there too.
inline constexpr std::string_view kVerifyNotReady = "not ready: see the entries above\n";
// Points to the journal line printed before it, where kVerifyNotReady points to the entries.
inline constexpr std::string_view kVerifyNotReadyJournal = "not ready: the run would refuse the journal above\n";
inline constexpr std::string_view kVerifyReady = "ready: every entry would apply\n";
inline constexpr std::string_view kVerifyUpToDate = "already applied: the folder is up to date\n";
// Does not mean that a plain run succeeds: files already at their new version make it fail without
// --accept-applied, which is what kVerifyRunFails tells.
inline constexpr std::string_view kVerifyPartly =
    "partly applied: some entries are already applied, the others would apply\n";
inline constexpr std::string_view kVerifyInterrupted =
    "interrupted: a run of this update file was cut short here; running the update completes it\n";
// What the run will do, after the state line.
inline constexpr std::string_view kVerifyRunNote = "%s\n";
// Has no line end, because kVerifyRunNote adds it. "file(s)" fits one as well as many, so the
// count needs no second text.
inline constexpr std::string_view kVerifyRunFails =
    "running the update fails: %s file(s) to rebuild already at the new version (File already updated), "
    "unless the run is given --accept-applied";
inline constexpr std::string_view kVerifyRunCompletes = "running the update completes it";
// The journal of an interrupted run, before the state line.
inline constexpr std::string_view kVerifyJournalNote = "journal: %s\n";
inline constexpr std::string_view kVerifyJournalOther =
    "an interrupted run of another update file left its journal here; the next run recovers it first";
// Used for a journal that gives no update file, so it cannot be said whether the interrupted run
// was of this one or, as in kVerifyJournalOther, of another.
inline constexpr std::string_view kVerifyJournalUnnamed =
    "an interrupted run left a journal here that does not name its update file; the next run recovers it first";

// The check before a run (rivelo --check-first, rivelo-tool verify --series).
// A reason names the update file, then the entry's file when it is one's.
inline constexpr std::string_view kCheckReasonOfFile = "%s: %s";
// One argument more than kCheckReasonOfFile: the update file, the entry's file, then the reason.
inline constexpr std::string_view kCheckReasonOfEntry = "%s: %s: %s";
inline constexpr std::string_view kCheckOtherVersion = "other version: %s";
inline constexpr std::string_view kCheckAlreadyNew =
    "the file to rebuild is at its new version already (File already updated)";
// The argument is a reason in the style of kJournalIsLink, which fits after the colon without
// change.
inline constexpr std::string_view kCheckJournalRefused = "the run would refuse the journal in the folder: %s";
// The peak counts and not the final size, because saved originals and new files lie side by side
// for a while. A folder that hardly grows can still need much space during the run.
inline constexpr std::string_view kCheckNoSpace =
    "not enough free space: the run needs about %s bytes at its peak, %s are free on the target folder's file system";
// The log of a run that the check stopped before anything changed.
inline constexpr std::string_view kCheckFailed =
    "The check before the run found %s reason(s) why it would fail; nothing was changed:";
// rivelo-tool verify --series.
inline constexpr std::string_view kVerifySeriesReason = "reason: %s\n";
inline constexpr std::string_view kVerifySeriesReady = "ready: every file of the series would apply (%s)\n";
// The reasons are printed before this line, each through kVerifySeriesReason, and the number
// should equal theirs.
inline constexpr std::string_view kVerifySeriesNotReady = "not ready: %s reason(s) above\n";
inline constexpr std::string_view kVerifySeriesUpToDate = "up to date: no file of the series is newer than %s\n";
// Gives the two figures without judging them; kCheckNoSpace is the text that says the space is not
// enough.
inline constexpr std::string_view kVerifySeriesSpace = "space: about %s bytes needed at the peak, %s free\n";
// The three question marks stand for the digits of the file number, as in NAME001.upd and
// NAME002.upd.
inline constexpr std::string_view kToolSeriesMask = "the series mask must hold \"???\": %s";
inline constexpr std::string_view kToolSeriesNoKeys = "--series takes no --trusted-key: the check does not look at signatures";
// Up to three digits are accepted in this wording, so 7 is as good as 007, while
// kCounterNotThreeDigits asks for three in the registry value.
inline constexpr std::string_view kVerifySeriesCounter = "the counter must be a number of up to three digits: %s";

// rivelo-tool keygen, sign and the signature lines of info and verify.
inline constexpr std::string_view kSignatureLine = "signature: %s%s\n";
// The optional end of kSignatureLine. The leading space belongs to it, so a line without a key
// passes an empty argument and has no blank at its end.
inline constexpr std::string_view kSignatureKey = " (key %s)";
// The comment is text from a file, and FormatMessage does not escape it, so control bytes have to
// be replaced before the call.
inline constexpr std::string_view kSignatureTrustedComment = "trusted comment: %s\n";
inline constexpr std::string_view kTrustedKeyNeedsFile = "--trusted-key needs a public key file";
inline constexpr std::string_view kNotASecretKey = "%s: not a minisign secret key";
// No line end, so that the cursor stays behind the prompt; the same holds for the two prompts for
// a new key.
inline constexpr std::string_view kPasswordFor = "Password for %s: ";
inline constexpr std::string_view kNoPasswordGiven = "%s: the key has a password, and none was given";
// A wrong password and a damaged key both show only as a decrypted key that fails its check, so
// the text has to name both.
inline constexpr std::string_view kWrongPassword = "%s: wrong password (or a damaged key)";
inline constexpr std::string_view kNewKeyPassword = "Password for the new secret key: ";
inline constexpr std::string_view kNewKeyPasswordAgain = "The same password again: ";
// An empty password is not taken as a wish for an unprotected key; that has to be said with
// --no-password.
inline constexpr std::string_view kNewKeyNoPassword = "no password given; give --no-password for a key without one";
// States that nothing was written, so the two passwords have to be compared before either key file
// is created.
inline constexpr std::string_view kNewKeyPasswordsDiffer = "the two passwords differ; nothing was written";
// There is no --force as with kMakeOutExists: an overwritten secret key cannot be made again, and
// nothing more could be signed with it.
inline constexpr std::string_view kKeyNeverReplaced = "%s already exists; a key is never replaced";
// Takes the key, the path of the public key and the path of the secret key. Swapping the paths
// would lead the user to hand out the secret file.
inline constexpr std::string_view kKeyMade = "key %s: public key in %s, secret key in %s\n";
// For --key without a value; kSignKeyRequired is for a command line without --key.
inline constexpr std::string_view kSignNeedsKeyFile = "--key needs a secret key file";
inline constexpr std::string_view kSignKeyRequired = "--key SECFILE is required";
inline constexpr std::string_view kSignNoFile = "no update file to sign";
// One path on each line and nothing else, so the output for several files can be read as a list.
inline constexpr std::string_view kSignedFile = "%s\n";

}  // namespace rivelo::msg

namespace rivelo {

// Replaces each "%s" of `format`, left to right, by the next argument.
// Missing arguments leave the placeholder empty; extra arguments are ignored.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args);

// Text read from a file for showing on a terminal or in a log: control bytes,
// DEL and bytes above 0x7F become "\xNN", so that a damaged or foreign
// label cannot send binary bytes (or terminal commands) to the screen.
std::string PrintableText(std::string_view text);

// The same for names, which may hold any other byte of the system's code
// page: only control bytes and DEL become "\xNN", so that a name cannot
// break or forge a line of a log.
std::string WithControlBytesEscaped(std::string_view text);

}  // namespace rivelo
