// The engine state of one update run: the streams, names, labels and undo
// records that live from the header to the end of the run (what one entry
// needs besides is its job, engine/file_operations.h).  One
// object per run, owned by the run; its destructor releases everything, so
// every way out of a run, errors included, closes the update file and frees
// the payload.  Where the next entry begins is the payload walk's business
// (engine/payload_walk.h), not the run's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/diff_apply.h"
#include "engine/errors.h"
#include "engine/payload_source.h"
#include "engine/placement_batch.h"
#include "engine/signed_update_file.h"
#include "engine/undo_list.h"
#include "platform/file_system.h"
#include "platform/stream.h"

namespace rivelo {

class UndoJournal;

struct RunContext {
  // The verdict on the update file's signature while it is reached
  // (engine/signed_update_file.h): nothing in the target folder changes and
  // nothing is logged before AwaitCheckedPayload().  It holds the file that
  // UpdateFileStream reads, so it is released last.
  std::unique_ptr<SignatureCheck> Signature;
  std::size_t LogLinesBeforeFile = 0;  // the log's length when the file was opened
  std::size_t FailedEntries = 0;       // entries that failed so far (skips that are harmless not counted)
  std::string TargetDir;  // ends in the separator
  std::unique_ptr<FileStream> UpdateFileStream;
  // The decoded payload: in memory, or decoded from UpdateFileStream as it is
  // read (engine/payload_source.h).  Released before UpdateFileStream.
  std::unique_ptr<Stream> PayloadStream;
  // A streamed payload's coding check (engine/payload_source.h), begun at the
  // first AwaitCheckedPayload() or BeginPayloadCheck(): nothing in the target
  // folder changes before AwaitCheckedPayload().
  std::unique_ptr<CodingCheck> PayloadCheck;
  DiffWorkspace DiffBuffers;  // the difference applier's, reused by every rebuild entry
  // Where the run builds its files and sets originals aside: TargetDir, or,
  // when others may write there (FileSystem::OpenToOthers), a private folder
  // of the run inside it, reached through its own descriptor.  Ends in the
  // separator.
  std::string WorkFolder;
  // The private folders the run made (WorkFolder, and those in folders on
  // other file systems mounted below the target), each ending in the
  // separator; removed when the run ends.
  std::vector<std::string> PrivateFolders;
  std::string TempFileName;  // the run's working name; no file between entries
  // Further working names, reserved as batches grow: the Nth entry waiting
  // in a batch builds its file under the Nth name.  No file lies under any
  // of them once the batch is placed.
  std::vector<std::string> SpareWorkingNames;
  PlacementBatch Batch;          // checked new versions waiting to be put in place
  std::uint8_t AllOrNothing = 0;
  std::optional<UndoList> undo_list;  // only in an all-or-nothing run
  // A rebuild entry whose file is already at its new version is a harmless
  // skip, not a failure: when the run applies the very update file whose run
  // a kill interrupted in this folder (the journal named it), that run did
  // the file; when the caller accepts files applied by hand
  // (UpdateRun::SetAcceptApplied), someone did.  Otherwise the strict rule.
  bool AlreadyNewIsHarmless = false;
  std::string OldLabel;
  std::string NewLabel;
  UndoJournal* Journal = nullptr;   // the run's journal, once its entries begin
  // The files the run keeps for itself besides its working names (its
  // journal, the log file it will write), as PathKey()s: no entry may
  // change them.
  std::vector<std::string> ReservedKeys;
  // Asked at every safe point: the signal that asks the run to stop, 0 while
  // none did.  Empty: nothing stops the run.
  std::function<int()> StopRequested;
  // Called at every safe point too, while the run's entries are walked:
  // shows the run's progress once the payload's check has passed, so a
  // large first file of a streamed payload shows it before it is done.
  std::function<void()> ShowProgressWhenChecked;

  // A point where nothing of the folder is half changed (before an entry,
  // while a working file is being written): raises RunStopped when a stop
  // was asked for, and lets the progress show once it may.
  void AtSafePoint() const {
    if (StopRequested) {
      if (const int signal = StopRequested()) throw RunStopped{signal};
    }
    if (ShowProgressWhenChecked) ShowProgressWhenChecked();
  }

  // Waits until the file's signature (when one is asked for) is known good
  // and the payload's coding is known to be sound; raises UpdateFileError
  // for a refused signature, DamagedCodeTable (or the check's read error)
  // for a damaged coding.
  // The coding check begins first, so that it runs while the signature's
  // verdict is awaited.
  void AwaitCheckedPayload() {
    BeginPayloadCheck();
    if (Signature) Signature->Await();
    if (PayloadCheck) PayloadCheck->Await();
  }
  // Begins the coding check from where the walk's decoder stands, without
  // waiting, for a caller with work meanwhile that changes nothing in the
  // folder.  The walk reads no further until AwaitCheckedPayload().
  void BeginPayloadCheck() {
    if (PayloadCheck) PayloadCheck->Begin();
  }
};

}  // namespace rivelo
